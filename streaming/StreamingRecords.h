#ifndef QND_STREAMING_STREAMINGRECORDS_H
#define QND_STREAMING_STREAMINGRECORDS_H

#include "utils/ErrorCodes.h"

// The plain records through which the streaming engine and its users meet: the two callback
// tables, the exception events, the lists of started listeners and running sessions, and the
// small functions that check tables, release lists and decode percent escapes.

namespace qnd_upnp {
namespace streaming {

struct ReqHeaderInfo;
struct ResHeaderInfo;

/// Event of ExceptionNotification (server) and ExceptionNotificationClient (client).
enum HTTPException : int {
    NETWORK_DISABLED = 0,  ///< the listener's interface went away; the listener is gone
    SEND_FAILED = 1,
    RECEIVE_FAILED = 2,
    TIMEOUT = 3,
    SOCKET_CLOSED = 4,  ///< the session ended (error, peer close, or end of a client exchange)
    NETWORK_CHANGED = 5,
    PARSE_FAILED = 6,     ///< a client's response could not be parsed
    ALLOC_FAILED = 8,     ///< a client's response record could not be allocated
    NETWORK_ENABLED = 9,  ///< a listener was started again on an interface that came back
};

/// The five callbacks of a server configuration, in slot order. All must be non-NULL.
struct ServerAppCallbacks {
    /// A connection was accepted (result 0).
    void (*ConnectNotificationCallback)(int listenerId, int sessionId, errorcodes result);
    /// A session ended (SOCKET_CLOSED: once per announced connection, after its last other
    /// callback, whether it failed or served its response; not after StopServerTransfer or
    /// StopServers), or the listener's interface went away or came back (session id 0).
    void (*ExceptionNotification)(int listenerId, int sessionId, HTTPException event);
    /// The request header was read; request and body pass to the callee.
    void (*HTTPRequestReceived)(int listenerId, int sessionId, ReqHeaderInfo* request, void* body,
                                unsigned int bodyLength, bool complete);
    /// A further piece of the request body; data passes to the callee.
    void (*PayloadReceived)(int listenerId, int sessionId, void* data, unsigned int length,
                            bool complete);
    /// The response header or a payload piece (not the last) was written.
    void (*PayloadSent)(int listenerId, int sessionId, unsigned int bytes);
};

/// The four callbacks of an asynchronous client, in slot order. All must be non-NULL.
struct ClientAppCallbacks {
    /// The session ended or failed.
    void (*ExceptionNotificationClient)(int handlerId, int clientId, HTTPException event);
    /// The response header arrived; response and body pass to the callee.
    void (*HTTPResponseReceived)(int handlerId, int clientId, ResHeaderInfo* response, void* body,
                                 unsigned int bodyLength, bool complete);
    /// A further piece of the response body; data passes to the callee.
    void (*ClientPayloadReceived)(int handlerId, int clientId, void* data, unsigned int length,
                                  bool complete);
    /// The request header (0) or a request body piece was written.
    void (*POSTClientPayloadSent)(int handlerId, int clientId, unsigned int bytes);
};

/// A started listener; a singly linked list released with FreeServerInfoList.
struct stServer {
    int serverId;         ///< listener id
    char* ip;             ///< local IPv4 address, dotted text (malloc'd; NULL when malloc failed)
    char* interfaceName;  ///< interface name (malloc'd; NULL when malloc failed)
    int port;             ///< the port bound
    stServer* next;       ///< next node, NULL at the end
};

/// A live session; a singly linked list released with FreeRunningSession.
struct stRunningSession {
    char* peerIp;            ///< peer address (server session) or host text (client), malloc'd
    int sessionType;         ///< 0 server session, 1 asynchronous client
    stRunningSession* next;  ///< next node, NULL at the end
};

/// The client handler id: first argument of every client callback once a request was sent.
constexpr int kClientHandlerId = 100;

/// 0 when the table and its five slots are non-NULL; else logs "Invalid params." and 1003.
int ValidateServerCallbacks(ServerAppCallbacks const* callbacks);

/// 0 when the table and its four slots are non-NULL; else logs "Invalid params." and 1003.
int ValidateClientCallbacks(ClientAppCallbacks const* callbacks);

/// Releases a list of StartServers or GetConfiguredServers; NULL allowed.
void FreeServerInfoList(stServer* list);

/// Releases a list of GetRunningSessionInfo; NULL allowed.
void FreeRunningSession(stRunningSession* list);

/// Releases a buffer handed out by the engine (free); NULL allowed.
void Free(void* buffer);

/// Decodes percent escapes in place; NULL allowed. A plus sign stays a plus sign.
void UnEscapeURI(char* text);

/// Appends a node {malloc'd copy of `peer`, `sessionType`} at *tail and moves tail onto its
/// next field; false, with nothing appended, when an allocation failed.
bool AppendRunningSession(stRunningSession**& tail, char const* peer, int sessionType);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
