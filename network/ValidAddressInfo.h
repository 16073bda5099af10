#ifndef QND_NETWORK_VALIDADDRESSINFO_H
#define QND_NETWORK_VALIDADDRESSINFO_H

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// One device address whose reachability IsReachable checks.
struct valid_address_info {
    std::string ip;      ///< the device's address, or a host name
    int port = 0;        ///< the TCP port to try
    bool valid = false;  ///< written by IsReachable: accepted a connection within the time
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
