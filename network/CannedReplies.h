#ifndef QND_NETWORK_CANNEDREPLIES_H
#define QND_NETWORK_CANNEDREPLIES_H

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// The 557-byte "400 Bad Request" (UPnP 402 "Invalid Args") sent for a request that no
/// listener takes; its first four lines end in a blank.
std::string NoListenerReply();

/// The 553-byte "400 Bad Request" (UPnP 402 "Invalid Args") an incoming session sends when it
/// cannot hand a complete request on.
std::string HandUpFailureReply();

/// The 564-byte "500 Internal Server Error" (UPnP 501 "Action Failed") an outgoing session
/// hands up in place of a response that could not be read.
std::string ReadFailureReply();

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
