#ifndef QND_NETWORK_NETINFO_H
#define QND_NETWORK_NETINFO_H

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// One local IPv4 interface.
struct NetInfo {
    std::string name;     ///< interface name as the system gives it; the key of every lookup
    std::string ip;       ///< dotted-decimal IPv4 address
    std::string netmask;  ///< dotted-decimal netmask; may be empty
};

/// The kind of an interface change.
enum NicEvent {
    NIC_ADDED = 0,      ///< an interface became active
    NIC_REMOVED = 1,    ///< an active interface went away, or was unselected
    NIC_IPCHANGED = 2,  ///< an active interface has a new address (always after NIC_REMOVED)
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
