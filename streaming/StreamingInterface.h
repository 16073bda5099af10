#ifndef QND_STREAMING_STREAMINGINTERFACE_H
#define QND_STREAMING_STREAMINGINTERFACE_H

#include "streaming/HeaderInfo.h"
#include "streaming/StreamingRecords.h"

#include <string>

// The streaming engine's plain functions: take and release the engine, start and stop
// listeners, answer requests, and run asynchronous and blocking clients. Each checks its
// arguments (1003), finds the engine's manager (1000 when there is none) and forwards to it.
// Every function may be called from any thread, also from inside a callback.

namespace qnd_upnp {
namespace streaming {

/// Takes a reference on the engine; 0, or 1001.
int InitializeStreamingManager();
/// Releases a reference; the last one stops and destroys the engine. 0, or 1002 when no
/// reference was held (nothing changes then).
int TerminateStreamingManager();

/// Starts listeners on every active interface (ip NULL) or on the interface of that address;
/// the nodes are appended to *servers. 0, 1003, 1005, 1007 or 1000.
int StartServers(ServerAppCallbacks const* callbacks, char const* ip, int port, stServer** servers,
                 int* configurationId);
/// A new stServer node for the listener, or NULL.
stServer* GetConfiguredServers(int listenerId);
/// The bound port of a configuration's listener on that address; 0, 1003, 1010 or 1000.
int GetStreamingServerPort(int configurationId, char const* ip, int* port);
/// Ends every listener of a configuration with its sessions, with no report of their ends;
/// 0, 1003, 1010 or 1000.
int StopServers(int configurationId);
/// Ends one server session, with no report of its end (no SOCKET_CLOSED follows); 0 (also
/// without such a session), 1003, 1010 or 1000.
int StopServerTransfer(int listenerId, int sessionId);
/// The peer address (dotted text) of a server session whose request was read; 0, 1003, 1011
/// (no such listener or session) or 1000.
int GetServerSessionPeer(int listenerId, int sessionId, std::string& ip);
/// Answers a request; 0, 1003, 1010, 1011, 1012 (the session awaits no response) or 1000.
int SendHTTPResponse(int listenerId, int sessionId, ResHeaderInfo const* response, bool close);
/// Hands in a payload piece of a server session, or of the asynchronous client sessionId
/// when id is 100; 0, 1003, 1010, 1011, 1012 or 1000.
int SendHTTPPayload(int id, int sessionId, void* data, unsigned int length, bool last);
/// Hands in a payload piece of a server session that is `length` bytes of the open regular
/// file `fd` from `offset`; the system sends them from the file, with no copy through user
/// memory. Otherwise it is a piece as SendHTTPPayload's: PayloadSent follows a piece that is
/// not the last, the connection closes after the last. The descriptor stays the caller's and
/// may be closed at once. A file that ends before the piece ends the session (SOCKET_CLOSED).
/// 0, 1003 (also: not a regular file), 1010, 1011, 1012 (also: the response is chunked, whose
/// pieces go through SendHTTPPayload) or 1000.
int SendHTTPFilePayload(int listenerId, int sessionId, int fd, long long offset,
                        unsigned int length, bool last);

/// Starts an asynchronous client; the connection's result (0, 1006, 1009), 1003, 1012 or 1000.
int StartClient(ClientAppCallbacks const* callbacks, char const* host, int port, int* clientId);
/// Sends the request of an asynchronous client; the session's result, 1003, 1011 or 1000.
int SendHTTPRequest(int clientId, ReqHeaderInfo const* request);
/// Connects a blocking client; 0 with *clientId, 1003, 1006, 1009 or 1000.
int StartSyncClient(char const* host, int port, int* clientId);
/// StartSyncClient with deadlines of its own for the connect and for each read or write (0:
/// the engine's settings).
int StartSyncClient(char const* host, int port, int* clientId, unsigned connectTimeoutMs,
                    unsigned ioTimeoutMs);
/// Writes the request of a blocking client; 0, a forming failure, 2004, 1003 or 1011.
int SendSyncHTTPRequest(int clientId, ReqHeaderInfo const* request);
/// Writes a body piece of a blocking client; 0, 1012, 2004, 1003 or 1011.
int SendSyncHTTPPayload(int clientId, void* data, unsigned int length, bool last);
/// Reads the response header of a blocking client; 0, 1012, 2004, 2009, 1003 or 1011.
int ReadHTTPHeader(int clientId, ResHeaderInfo** response, void** body, unsigned int& length,
                   bool& complete);
/// Reads more body of a blocking client; 0, 2004, 2009, 1003 or 1011.
int ReadHTTPData(int clientId, void** data, unsigned int& length, bool& complete);
/// Ends a client session and forgets its id; 0 whether or not it existed, 1003 or 1000.
int StopClientTransfer(int clientId);
/// The asynchronous clients, then the server sessions whose request was read; 0, or 1.
int GetRunningSessionInfo(stRunningSession** sessions);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
