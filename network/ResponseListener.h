#ifndef QND_NETWORK_RESPONSELISTENER_H
#define QND_NETWORK_RESPONSELISTENER_H

#include <boost/shared_ptr.hpp>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// Where the response to an outgoing request reaches its listener.
enum class ResponseDelivery {
    /// On the dispatch component's response threads: the listener may block.
    kDispatchPool,
    /// On the client thread that read the response, with no lock of the layer held: for a
    /// listener that only records the response (it never blocks nor waits for another
    /// thread), so that no thread is woken only to hand it over.
    kReadingThread,
};

/// Receiver of the response to one outgoing HTTP request, found by its handler id.
class ResponseListener {
public:
    /// The complete response, or the canned "500 Internal Server Error" reply (UPnP error
    /// 501) when the exchange failed; called at most once per handler id.
    virtual void OnResponseReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response,
                                    int const& handlerId) = 0;
    /// Held by shared pointer.
    virtual ~ResponseListener() = default;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
