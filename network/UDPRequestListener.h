#ifndef QND_NETWORK_UDPREQUESTLISTENER_H
#define QND_NETWORK_UDPREQUESTLISTENER_H

#include <boost/shared_ptr.hpp>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// Receiver of datagrams (SSDP announcements and search responses) matched by its patterns.
class UDPRequestListener {
public:
    /// One datagram, stamped with the sender's address and port and the receiving interface's
    /// local address.
    virtual void OnUDPRequestReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> datagram) = 0;
    /// Held by shared pointer.
    virtual ~UDPRequestListener() = default;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
