#ifndef QND_NETWORK_UDPSERVER_H
#define QND_NETWORK_UDPSERVER_H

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

/// The unicast UDP server of one interface address (SSDP search answers arrive here).
class UDPServer : public boost::enable_shared_from_this<UDPServer>, public ServerNotify {
  public:
    /// A server for `ip` of `interface_name` on `port`, working on `loop`; opens nothing.
    UDPServer(std::string const& ip, std::string const& interface_name, int port,
              boost::asio::io_service& loop);
    /// Closes a socket that is still open.
    ~UDPServer() override;

    /// Datagram servers have no sessions.
    void SessionCompleted(int const& id) override;
    /// Binds `port` or the next free one (100 attempts) and arms the first receive; `port`
    /// becomes the port bound. 0, or 2006.
    int Start(int& port) override;
    /// Start on the server's own port.
    int Start();
    /// The interface address.
    std::string GetIP() override;
    /// The interface name.
    std::string GetInterfaceName() override;
    /// The current port.
    int GetPort() override;
    /// Closes the socket: 0, or 2004 when the close fails.
    int Stop() override;
    /// The receive buffer the system gives the socket, in bytes; 0 when it is closed.
    std::size_t ReceiveBufferBytes();
    /// Drops the self reference.
    void Reset() override;
    /// Sends one datagram from the server's own socket, so that answers to it arrive here:
    /// 0, 2000 when the send failed, 1 when the socket is not open.
    int SendDatagram(boost::asio::ip::udp::endpoint const& destination, std::string const& data);
    /// Completion of a receive of the current generation.
    void read_handler(boost::system::error_code const& error, std::size_t const& bytes);

  private:
    void __OnReceive(unsigned generation, boost::system::error_code const& error,
                     std::size_t bytes);
    void __ArmReceive(unsigned generation);

    boost::mutex mutex_;  // guards socket_, self_, generation_ and port_
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint remote_endpoint_;  // written by the armed receive only
    std::string ip_address_;
    std::string interface_name_;
    int port_;
    char data_[8192];  // written by the armed receive only
    boost::shared_ptr<UDPServer> self_;
    unsigned generation_;  // grows with every start; receives of older starts stop quietly
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
