#ifndef QND_NETWORK_IPINFO_H
#define QND_NETWORK_IPINFO_H

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// One record of a configured or running server; always held by boost::shared_ptr.
struct IpInfo {
    /// A running server's interface address; "INADDR_ANY" in a TCP or UDP configuration
    /// record; the group address in a multicast record.
    std::string ip_address;
    /// The port the server bound (the configured port in a configuration record).
    int port = 0;
    /// The port of the configure call that made the record.
    int configured_port = 0;
    /// 1 TCP, 2 unicast UDP, 3 multicast group.
    int server_type = 1;
    /// The interface's name; "empty" in configuration and multicast records.
    std::string interface_name;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
