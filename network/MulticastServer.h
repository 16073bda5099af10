#ifndef QND_NETWORK_MULTICASTSERVER_H
#define QND_NETWORK_MULTICASTSERVER_H

#include "network/ServerNotify.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <string>

namespace qnd_upnp {
namespace network_layer {

/// The multicast server of one interface: bound to the wildcard address and the group's
/// port, a member of the group on that interface only. It takes only the datagrams that
/// arrived on its own interface, so several interfaces never hand one datagram up twice.
class MulticastServer : public boost::enable_shared_from_this<MulticastServer>,
                        public ServerNotify {
  public:
    /// A server for interface address `ip` (`interface_name`), group `multicast_ip`, `port`.
    MulticastServer(std::string const& ip, std::string const& interface_name,
                    std::string const& multicast_ip, int port, boost::asio::io_service& loop);
    /// Leaves the group and closes a socket that is still open.
    ~MulticastServer() override;

    /// Datagram servers have no sessions.
    void SessionCompleted(int const& id) override;
    /// Opens, binds 0.0.0.0:`port`, joins the group on the interface and arms the first
    /// receive. 0, 2004 (open), 2005 (option or join), 2006 (bind, addresses).
    int Start(int& port) override;
    /// Start on the server's own port.
    int Start();
    /// The interface address.
    std::string GetIP() override;
    /// The interface name.
    std::string GetInterfaceName() override;
    /// The port.
    int GetPort() override;
    /// The multicast group this server has joined.
    std::string GetGroup() const { return multicast_address_; }
    /// Leaves the group and closes the socket: 0, or 2004 when the close fails.
    int Stop() override;
    /// The receive buffer the system gives the socket, in bytes; 0 when it is closed.
    std::size_t ReceiveBufferBytes();
    /// Drops the self reference.
    void Reset() override;
    /// Completion of a receive: `bytes` are in the buffer.
    void receive_handler(boost::system::error_code const& error, std::size_t bytes);

  private:
    void __ArmReceive(unsigned generation);
    void __OnReadable(unsigned generation, boost::system::error_code const& error);
    int __StopLocked();

    boost::mutex mutex_;  // guards socket_, self_, generation_, port_ and interface_index_
    int port_;
    char data_[8192];  // written by the armed receive only
    std::string ip_address_;
    std::string interface_name_;
    std::string multicast_address_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint remote_endpoint_;  // written by the armed receive only
    boost::shared_ptr<MulticastServer> self_;
    unsigned generation_;       // grows with every start; receives of older starts stop quietly
    unsigned interface_index_;  // the interface's index; 0 when the system has no such name
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
