#ifndef QND_NETWORK_PROTOCOL_H
#define QND_NETWORK_PROTOCOL_H

namespace qnd_upnp {
namespace utils {

/// Transport of an outgoing session.
enum Protocol {
    TCP = 1,
    UDP = 2,
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
