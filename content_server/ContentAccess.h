#ifndef QND_CONTENT_SERVER_CONTENTACCESS_H
#define QND_CONTENT_SERVER_CONTENTACCESS_H

#include <string>

// Who may fetch from a content server: a peer on the subnet of the serving interface (a
// loopback peer for a server on a loopback address), asking by the server's own address and
// port. A Host naming anything else (another address, a host name, another port) is refused,
// which also stops DNS rebinding from a web page.

namespace lontavo {
namespace mrcp {

/// True when `peer` lies in the subnet of `server` under `netmask` (all dotted IPv4); for a
/// loopback server, when the peer is a loopback address. False for unparsable texts.
bool IsPeerOnServerSubnet(std::string const& peer, std::string const& server,
                          std::string const& netmask);

/// True when a Host value names the server: its address, with its port or, for port 80,
/// without one. An absent Host (null) is accepted; HTTP/1.1 requires it elsewhere.
bool IsHostOfServer(char const* host, std::string const& server, int port);

}  // namespace mrcp
}  // namespace lontavo

#endif
