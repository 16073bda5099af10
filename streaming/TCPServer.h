#ifndef QND_STREAMING_TCPSERVER_H
#define QND_STREAMING_TCPSERVER_H

#include "streaming/HeaderInfo.h"
#include "streaming/IncomingSession.h"
#include "streaming/StreamingRecords.h"
#include "streaming/StreamingSettings.h"

#include <boost/asio.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qnd_upnp {
namespace streaming {

class StreamingManager;

/// A streaming listener on one local IPv4 address and port. Each accepted connection becomes
/// an IncomingSession; the listener keeps them by session id until they end.
class TCPServer : public boost::enable_shared_from_this<TCPServer> {
  public:
    /// Copies the table and stores the rest; the acceptor stays closed until Start.
    TCPServer(ServerAppCallbacks const* callbacks, std::string const& ip,
              std::string const& interfaceName, int const& port, boost::asio::io_service& loop,
              int const& serverId, StreamingManager* manager);
    ~TCPServer();

    /// Binds the port asked for or the next free one up to 99 higher and starts accepting;
    /// 0 with boundPort set, 1004 incomplete table, 1007 no port bound, 1009 invalid port.
    int Start(int& boundPort);
    /// Closes the acceptor and every session, without callbacks; 0.
    int Stop();
    /// Completion of an accept.
    void handle_accept(boost::system::error_code const& error);
    /// The session with that id, kept alive by `out`.
    bool FindSession(int const& sessionId, boost::shared_ptr<IncomingSession>& out);
    /// Forms the response of a session; the session's result, or 1011.
    int SendResponse(int const& sessionId, ResHeaderInfo const*& response, bool const& close);
    /// Writes a payload piece of a session; the session's result, or 1011.
    int SendPayload(int const& sessionId, void* data, unsigned int const& length, bool const& last);
    /// Writes a file piece of a session; the session's result, or 1011.
    int SendFilePayload(int const& sessionId, int fd, long long offset, unsigned int length,
                        bool last);
    /// Closes and removes the session (the user's or the listener's stop: nothing is reported).
    void SessionCompleted(int const& sessionId);
    /// Forgets a session that has ended by itself (and has reported its end).
    void SessionEnded(int const& sessionId);
    /// Appends a node per session whose request was read; 0, or 1 when allocation failed.
    int GetAllConnectedDeviceInfo(stRunningSession** out);

    /// Local address, dotted text.
    std::string GetIP() const { return ip_; }
    /// Interface name.
    std::string GetInterfaceName() const { return interface_name_; }
    /// The port asked for; after Start, the port bound.
    int GetPort() const { return port_; }
    /// Listener id.
    int GetServerId() const { return server_id_; }
    /// The manager that runs the listener.
    StreamingManager* GetManager() const { return manager_; }
    /// A session of `peer` left the count of open sessions (it is closing or gone).
    void SessionLeftLimit(std::string const& peer);
    /// Starts (again) accepting into the waiting session (completion entry of the back-off).
    void AcceptRetryDone(boost::system::error_code const& error);
    /// The settings the listener and its sessions use (read when the listener was made).
    StreamingSettings const& Settings() const { return settings_; }
    /// A session waits for its request header or body: the sweep checks its deadline.
    void WatchInput();
    /// Closes the lingering session once its longest linger has passed.
    void ScheduleClose(boost::shared_ptr<IncomingSession> const& session);
    /// The sweep timer fired (completion entry): ends the sessions whose linger has passed and
    /// those whose request header or body is overdue.
    void SweepDone(boost::system::error_code const& error);

  private:
    void _StartAccept();
    boost::shared_ptr<IncomingSession> _NewWaitingLocked();
    std::vector<boost::shared_ptr<IncomingSession> > _SessionsInOrder(bool take);
    void _ArmSweepLocked(boost::posix_time::ptime const& at);
    boost::shared_ptr<IncomingSession> _Lookup(int sessionId);

    boost::asio::io_service& io_service_;
    boost::mutex acceptor_mutex_;               // guards acceptor_, accept_timer_ and stopped_
    boost::asio::ip::tcp::acceptor acceptor_;   // guarded by acceptor_mutex_
    boost::asio::deadline_timer accept_timer_;  // guarded by acceptor_mutex_
    bool stopped_;                              // guarded by acceptor_mutex_
    ServerAppCallbacks* callbacks_;             // own copy, set at construction
    std::string ip_;
    std::string interface_name_;
    int server_id_;
    int port_;  // written only by Start
    StreamingManager* manager_;
    // The listener's own: lookups and accepts of one listener do not wait for another's.
    boost::mutex session_list_mutex_;
    int next_session_id_;  // guarded by session_list_mutex_
    // Every session by id (ids grow, so sorting them gives the order of creation); one of
    // them waits for the next connection. Guarded by session_list_mutex_.
    std::unordered_map<int, boost::shared_ptr<IncomingSession> > incoming_session_list_;
    boost::shared_ptr<IncomingSession> waiting_;     // guarded by session_list_mutex_
    std::atomic<int> counted_sessions_;              // sessions that count against the limit
    boost::mutex peer_mutex_;                        // guards peer_sessions_; taken last of all
    std::map<std::string, unsigned> peer_sessions_;  // counted sessions per peer address
    StreamingSettings settings_;                     // set at construction
    unsigned max_sessions_;                          // set at construction
    unsigned max_sessions_per_peer_;                 // set at construction
    unsigned accept_retry_ms_;                       // set at construction

    // One timer per listener ends the sessions whose linger has passed (in order: every linger
    // is as long) and checks the request header and body deadlines, so that a session needs
    // no timer of its own.
    boost::mutex sweep_mutex_;                    // guards the sweep fields; taken last of all
    boost::asio::deadline_timer sweep_timer_;     // guarded by sweep_mutex_
    bool sweep_armed_;                            // guarded by sweep_mutex_
    boost::posix_time::ptime sweep_at_;           // guarded by sweep_mutex_
    boost::posix_time::ptime next_header_check_;  // guarded by sweep_mutex_
    // guarded by sweep_mutex_
    std::deque<std::pair<boost::posix_time::ptime, boost::weak_ptr<IncomingSession> > > closing_;
};

/// Completion of an accept; a listener that is gone drops it (logged with its id).
void HandleAcceptCallback(boost::system::error_code const& error,
                          boost::weak_ptr<TCPServer> const& ref, int serverId);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
