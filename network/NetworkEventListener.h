#ifndef QND_NETWORK_NETWORKEVENTLISTENER_H
#define QND_NETWORK_NETWORKEVENTLISTENER_H

#include "network/NetInfo.h"

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// Receiver of interface change events (discovery, the streaming engine).
class NetworkEventListener {
public:
    /// Called once per event, on a notifier thread; one listener's calls never overlap and
    /// arrive in the order the events were raised.
    virtual void OnNetworkChanged(std::string& ifname, NicEvent event) = 0;
    /// Listeners are not owned by the network layer.
    virtual ~NetworkEventListener() = default;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
