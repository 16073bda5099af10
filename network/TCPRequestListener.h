#ifndef QND_NETWORK_TCPREQUESTLISTENER_H
#define QND_NETWORK_TCPREQUESTLISTENER_H

#include <boost/shared_ptr.hpp>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// Receiver of incoming HTTP requests (GENA NOTIFY) matched by its token patterns.
class TCPRequestListener {
public:
    /// One complete request; `session` is the handle to pass to exactly one of the network
    /// layer's response functions, which writes the reply and releases it.
    virtual void OnTCPRequestReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> request,
                                      void* session) = 0;
    /// Held by shared pointer.
    virtual ~TCPRequestListener() = default;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
