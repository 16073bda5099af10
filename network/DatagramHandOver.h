#ifndef QND_NETWORK_DATAGRAMHANDOVER_H
#define QND_NETWORK_DATAGRAMHANDOVER_H

#include <boost/asio/ip/udp.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// Log texts of one datagram server kind.
struct DatagramLogTexts {
    const char* parser_failure;  ///< format with the parse stage (%d) and the text (%s)
    const char* exception;       ///< format with the exception's text (%s)
    const char* unknown_exception;
};

/// Parses one received datagram as one whole message (a datagram that is not a complete
/// message is dropped and logged, never continued by the next one), stamps it with the
/// sender's address and port and with `local_ip`, and queues it for the datagram listeners.
/// `data` must have a zero byte after `bytes` (for logging it as text). True when queued.
bool HandDatagramUp(char const* data, std::size_t bytes,
                    boost::asio::ip::udp::endpoint const& sender, std::string const& local_ip,
                    bool local_first, DatagramLogTexts const& texts);

/// Gives a datagram server's socket the receive buffer of the network settings: SO_RCVBUF,
/// and SO_RCVBUFFORCE where the system caps that below the setting and the process may pass
/// the cap (a shortfall is logged). The size the system reports afterwards, in bytes.
std::size_t SetDatagramReceiveBuffer(int fd);

/// The receive buffer size the system reports for a socket, in bytes; 0 when unknown.
std::size_t DatagramReceiveBuffer(int fd);

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
