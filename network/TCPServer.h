#ifndef QND_NETWORK_TCPSERVER_H
#define QND_NETWORK_TCPSERVER_H

#include "network/IncomingTCPSession.h"
#include "network/ServerNotify.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <list>
#include <string>

namespace qnd_upnp {
namespace network_layer {

/// The framework's HTTP server on one interface address: one request and one reply per
/// connection, a bounded number of connections at once. Always owned by a shared pointer.
class TCPServer : public boost::enable_shared_from_this<TCPServer>, public ServerNotify {
  public:
    /// A server for `ip` of interface `interface_name`, working on `loop`; opens nothing.
    TCPServer(std::string const& ip, std::string const& interface_name,
              boost::asio::io_service& loop);
    /// Closes an acceptor that is still open.
    ~TCPServer() override;

    /// Forgets the session with that id.
    void SessionCompleted(int const& id) override;
    /// Binds `port` or the next free one (100 attempts), listens and arms the first accept;
    /// `port` becomes the port really bound. 0, or 2005.
    int Start(int& port) override;
    /// The interface address.
    std::string GetIP() override;
    /// The interface name.
    std::string GetInterfaceName() override;
    /// The bound port (0 before Start).
    int GetPort() override;
    /// Closes the acceptor and shuts every session down. Always 0.
    int Stop() override;
    /// Drops the server's reference to itself.
    void Reset() override;
    /// Completion of the accept armed into `session`.
    void handle_accept(boost::shared_ptr<IncomingTCPSession> session,
                       boost::system::error_code const& error);

  private:
    void __ArmAccept();
    void __NewSession();

    std::list<boost::shared_ptr<IncomingTCPSession> > sessions_;  // guarded by sessions_mutex_
    // The session an accept is armed into: its socket belongs to the accept until the
    // completion runs, so Stop leaves it to the completion (which holds it; a weak reference
    // here, as the session holds its server). Guarded by sessions_mutex_.
    boost::weak_ptr<IncomingTCPSession> accepting_;
    boost::recursive_mutex sessions_mutex_;
    boost::asio::io_service& io_service_;
    boost::asio::ip::tcp::acceptor acceptor_;  // guarded by acceptor_mutex_
    boost::mutex acceptor_mutex_;
    std::string ip_;
    std::string interface_name_;
    int port_;
    int next_handler_id_;                  // used by Start and by the (serial) accept completions
    boost::shared_ptr<TCPServer> ref_;     // guarded by acceptor_mutex_
    boost::asio::deadline_timer backoff_;  // guarded by acceptor_mutex_
    int max_sessions_;
    int max_sessions_per_peer_;
    int backoff_ms_;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
