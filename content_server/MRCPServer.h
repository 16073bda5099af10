#ifndef QND_CONTENT_SERVER_MRCPSERVER_H
#define QND_CONTENT_SERVER_MRCPSERVER_H

#include "content_server/ContentInfo.h"
#include "content_server/HTTPGetSessionInterface.h"
#include "streaming/HeaderInfo.h"
#include "streaming/StreamingRecords.h"
#include "utils/ProfileRecords.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <map>
#include <string>

// The HTTP content server on the phone, one object per local interface address, from which
// renderers fetch what the shared registry publishes. Listeners, connections and worker threads
// belong to the streaming engine; every request, written piece and interface event comes back
// through five static callbacks on the engine's worker threads, several at once.
//
// Locks: a server's own mutex, then map_mutex_ (the owner's server-map lock comes before
// both). No engine call and no session call runs while either is held, and no session is
// destroyed under map_mutex_, so the engine may call in while it holds its own locks.

namespace lontavo {
namespace mrcp {

/// One content server (one listener of the engine on one interface address).
class MRCPServer {
  public:
    /// Sessions of one listener: engine session id -> session.
    typedef std::map<int, boost::shared_ptr<HTTPGetSessionInterface> > SessionMap;
    /// The live sessions of every content server: listener id -> its sessions.
    typedef std::map<int, boost::shared_ptr<SessionMap> > ServerSessionMap;
    /// Subtitles by extension: extension -> path or URI.
    typedef std::map<std::string, std::string> CaptionMap;

    /// A server that is not started (listener id -1, no address, port 0).
    MRCPServer();
    /// Stops the listeners and drops their sessions when started, as StopMRCPServer does.
    ~MRCPServer();
    MRCPServer(MRCPServer const&) = delete;
    MRCPServer& operator=(MRCPServer const&) = delete;

    /// Starts listeners on the interface of `address` (port 3434 from the owner); 0, or 1
    /// for an empty address or when the engine starts none.
    int StartMRCPServer(std::string const& address, int port);
    /// Stops the listeners and drops their sessions; 0, or the engine's error (then nothing
    /// changes).
    int StopMRCPServer();
    /// Replaces address, port and listener id (the engine restarted the listener).
    void UpdateServerInfo(std::string const& address, int port, int listener_id);

    /// Publishes a local file (kind 0) with its subtitles and album art, or forms the URI of a
    /// relay record (kind 1) and publishes its subtitle. A local path that names a folder is
    /// published as a folder: its URI ends in "/", and that URI followed by the name of a
    /// regular file directly in the folder serves that file (nothing else below it is served).
    /// A subtitle file keeps one record however often it is published. An empty `uri` means
    /// failure.
    void GenerateURI(profile_utils::LocalContentInfo const* content, MrcpContentType const& kind,
                     std::string const& protocol_info, std::string& uri, CaptionMap& captions,
                     std::string& album_art_uri);
    /// Publishes a generated document (kind 0 only) under the hash of its id; a document id
    /// holding "playlist.xml" always replaces its earlier record.
    void GenerateURI(std::string const& content_id, std::string const& mime_type,
                     MrcpContentType const& kind, profile_utils::Item::ItemType& item_type,
                     std::string& uri);

    /// True with the record registered under `token`; false with `info` untouched.
    static bool GetContentInfo(std::string const& token, boost::shared_ptr<ContentInfo>& info);
    /// Empties the registry (relay records included) and every session map.
    static void ClearServerInfo();
    /// The record that serves a request for a file of a published folder, from the request URI
    /// as it came (before decoding): 0 when the URI names no published folder, 200 with `info`
    /// for a regular file directly in it, 404 for anything else below it (more than one path
    /// segment, "." or "..", an encoded '/' or NUL, a name that is no regular file, a link
    /// that leads out of the folder).
    static int GetFolderEntry(std::string const& raw_uri, boost::shared_ptr<ContentInfo>& info);

    /// Finds subtitle files beside a video ("srt", "smi", "sub", "idx", "txt", "ttxt").
    void GetSubtitleFilePath(std::string const& video_path, CaptionMap& found);
    /// Enters base + extension (or its upper-case form) in `found` when the file opens.
    void CheckSubtitleExistance(std::string const& extension, std::string const& base,
                                CaptionMap& found);

    /// Copy of the interface address.
    void GetIP(std::string& address);
    /// The listener id.
    void GetServerId(int& listener_id);
    /// The running flag.
    bool IsServerRunning();
    /// Sets the running flag.
    void SetServerStatus(bool running);
    /// Copy of the interface name (written once when started).
    void GetInterfaceName(std::string& name);
    /// Always 0; sessions end with their connections.
    int StopAllActiveSessions();

    /// Engine callback: a connection was accepted (logged only).
    static void ConnectNotificationCallback(int listener_id, int session_id, errorcodes result);
    /// Engine callback: interface lost or back, a session closed or failed.
    static void ExceptionNotification(int listener_id, int session_id,
                                      qnd_upnp::streaming::HTTPException event);
    /// Engine callback: a request header; serves it through a new session.
    static void HTTPRequestReceived(int listener_id, int session_id,
                                    qnd_upnp::streaming::ReqHeaderInfo* request, void* body,
                                    unsigned int body_length, bool complete);
    /// Engine callback: request body bytes, which are not read (released).
    static void PayloadReceived(int listener_id, int session_id, void* data, unsigned int length,
                                bool last);
    /// Engine callback: the previous write of a session is done; sends its next piece.
    static void PayloadSent(int listener_id, int session_id, unsigned int bytes);

    /// Removes a session from the map and closes it; 0, 1010 (no such listener) or 1011.
    static int StopMRCPServerSession(int listener_id, int session_id);
    /// Sends an answer of that status with "Connection: close" and no body.
    static void SendErrorResponse(unsigned status, int listener_id, int session_id);
    /// The registry token of a request URI (changed in place); false when there is none.
    static bool GetPath(char* uri, std::string& token);
    /// True when host and port name a running content server of this process (its address,
    /// or "localhost" and loopback addresses for a server on loopback).
    static bool IsContentServerEndpoint(std::string const& host, int port);

    /// The live sessions of every content server; guarded by map_mutex_.
    static ServerSessionMap active_server_map_;
    /// Numbers the subtitle records (incremented before each use); guarded by map_mutex_.
    static int local_file_id_;
    /// The token of each subtitle file published (file path -> token); guarded by map_mutex_.
    static std::map<std::string, std::string> subtitle_tokens_;

  private:
    void _FormURI(std::string const& token, std::string& uri);
    bool _PublishSubtitle(std::string const& extension, std::string const& file,
                          CaptionMap& captions, std::string& token);
    void _PublishFolder(std::string const& path, std::string& uri);
    static void _DropSessions(boost::shared_ptr<SessionMap> const& sessions);
    static void _SetEndpoint(std::string const& old_address, int old_port,
                             std::string const& address, int port);

    boost::mutex mutex_;                 // guards server_id_, ip_, port_ and running_
    int server_id_;                      // guarded by mutex_
    std::string ip_;                     // guarded by mutex_
    int port_;                           // guarded by mutex_
    bool running_;                       // guarded by mutex_
    std::atomic<int> configuration_id_;  // set by Start and Stop, read by UpdateServerInfo
    std::string interface_name_;         // written once by StartMRCPServer, then only read
};

}  // namespace mrcp
}  // namespace lontavo

#endif
