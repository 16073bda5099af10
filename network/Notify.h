#ifndef QND_NETWORK_NOTIFY_H
#define QND_NETWORK_NOTIFY_H

namespace qnd_upnp {
namespace network_layer {

/// How an owner hears that one of its sessions has ended.
class Notify {
public:
    /// Owners are held elsewhere.
    virtual ~Notify() = default;
    /// The session with this id has ended and may be forgotten.
    virtual void SessionCompleted(int const& id) = 0;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
