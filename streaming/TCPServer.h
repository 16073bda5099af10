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
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qnd_upnp {
namespace streaming {

class StreamingManager;

/// A streaming listener on one local IPv4 address and port. Each accepted connection becomes
/// an IncomingSession; the listener keeps them by session id until they end. The listener has
/// a listening socket on every event loop that serves connections, all bound to its port
/// (shared with SO_REUSEPORT when there are several): the system deals the connections out over
/// them, and each connection is accepted and served by the workers of one loop, with no hand-off
/// between loops.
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
    /// Stops accepting, then closes every accepted session, without callbacks; 0.
    int Stop();
    /// Completion of an accept on the listening socket of that index.
    void handle_accept(boost::system::error_code const& error, std::size_t acceptor);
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
    /// Starts (again) accepting into the waiting session of a listening socket (completion
    /// entry of the back-off).
    void AcceptRetryDone(boost::system::error_code const& error, std::size_t acceptor);
    /// The settings the listener and its sessions use (read when the listener was made).
    StreamingSettings const& Settings() const { return settings_; }
    /// A session waits for its request header or body, or for its response to leave: the
    /// sweep checks its deadline.
    void WatchDeadlines();
    /// Closes the lingering session once its longest linger has passed.
    void ScheduleClose(boost::shared_ptr<IncomingSession> const& session);
    /// The sweep timer fired (completion entry): ends the sessions whose linger has passed and
    /// those whose request header or body is overdue or whose response made no progress.
    void SweepDone(boost::system::error_code const& error);

  private:
    // One listening socket, on the loop whose workers serve what it accepts. Each has a lock
    // of its own, so that the loops accept without waiting for one another. Stop destroys the
    // socket and the timer (while every loop still exists): the listener may be destroyed
    // later, as a handler of another loop lets it go when that loop is torn down.
    struct Acceptor {
        explicit Acceptor(boost::asio::io_service& on);
        boost::asio::io_service& loop;
        boost::mutex mutex;                                      // guards the three below
        std::unique_ptr<boost::asio::ip::tcp::acceptor> socket;  // null once stopped
        std::unique_ptr<boost::asio::deadline_timer> retry;      // null once stopped
        boost::shared_ptr<IncomingSession> waiting;              // its accept is armed
    };
    // The accepted sessions, spread over a few maps by id, so that the loops rarely meet on a
    // lock when they list, find and forget their sessions.
    struct SessionShard {
        boost::mutex mutex;  // guards sessions
        std::unordered_map<int, boost::shared_ptr<IncomingSession> > sessions;
    };
    static constexpr std::size_t kShards = 16;

    bool _Listen(boost::asio::ip::tcp::acceptor& socket,
                 boost::asio::ip::tcp::endpoint const& endpoint, bool shared);
    void _CloseAcceptors();
    void _StartAccept(std::size_t acceptor);
    boost::shared_ptr<IncomingSession> _NewWaitingLocked(Acceptor& acceptor);
    std::vector<boost::shared_ptr<IncomingSession> > _SessionsInOrder(bool take);
    void _ArmSweepLocked(boost::posix_time::ptime const& at);
    boost::shared_ptr<IncomingSession> _Lookup(int sessionId);
    SessionShard& _ShardOf(int sessionId) {
        return shards_[static_cast<unsigned>(sessionId) % kShards];
    }

    boost::asio::io_service& io_service_;
    boost::mutex start_mutex_;  // held by Start while it fills acceptors_
    // Filled by Start before the first accept, unchanged afterwards (Stop only closes them).
    std::vector<std::unique_ptr<Acceptor> > acceptors_;
    std::atomic<bool> stopped_;
    ServerAppCallbacks* callbacks_;  // own copy, set at construction
    std::string ip_;
    std::string interface_name_;
    int server_id_;
    int port_;  // written only by Start
    StreamingManager* manager_;
    // Ids are given at the accept and grow, so sorting them gives the order of the
    // connections; the sessions waiting for a connection are the acceptors'.
    std::atomic<int> next_session_id_;
    SessionShard shards_[kShards];
    std::atomic<int> listed_;                        // sessions in the shards
    std::atomic<int> counted_sessions_;              // sessions that count against the limit
    boost::mutex peer_mutex_;                        // guards peer_sessions_; taken last of all
    std::map<std::string, unsigned> peer_sessions_;  // counted sessions per peer address
    StreamingSettings settings_;                     // set at construction
    unsigned max_sessions_;                          // set at construction
    unsigned max_sessions_per_peer_;                 // set at construction
    unsigned accept_retry_ms_;                       // set at construction

    // One timer per listener ends the sessions whose linger has passed (in order: every linger
    // is as long) and checks the request header, body and response deadlines, so that a
    // session needs no timer of its own.
    boost::mutex sweep_mutex_;                    // guards the sweep fields; taken last of all
    boost::asio::deadline_timer sweep_timer_;     // guarded by sweep_mutex_
    bool sweep_armed_;                            // guarded by sweep_mutex_
    boost::posix_time::ptime sweep_at_;           // guarded by sweep_mutex_
    boost::posix_time::ptime next_header_check_;  // guarded by sweep_mutex_
    // Set while next_header_check_ is: a deadline armed then needs no lock to be watched.
    std::atomic<bool> check_pending_;
    // guarded by sweep_mutex_
    std::deque<std::pair<boost::posix_time::ptime, boost::weak_ptr<IncomingSession> > > closing_;
};

/// Completion of an accept into the session `into`; a listener that is gone drops it (logged
/// with its id).
void HandleAcceptCallback(boost::system::error_code const& error,
                          boost::weak_ptr<TCPServer> const& ref, int serverId, std::size_t acceptor,
                          boost::shared_ptr<IncomingSession> const& into);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
