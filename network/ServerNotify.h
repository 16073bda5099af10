#ifndef QND_NETWORK_SERVERNOTIFY_H
#define QND_NETWORK_SERVERNOTIFY_H

#include "network/Notify.h"

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// A server as the server manager sees it: started, stopped, queried and released.
class ServerNotify : public Notify {
public:
    /// Opens the server on `port` and arms its first read; 0 or an errorcodes value. The
    /// port may be moved to the port really bound.
    virtual int Start(int& port) = 0;
    /// The local IPv4 address text the server was built for.
    virtual std::string GetIP() = 0;
    /// The name of that interface.
    virtual std::string GetInterfaceName() = 0;
    /// The server's current port.
    virtual int GetPort() = 0;
    /// Closes the server's socket; 0 or an errorcodes value.
    virtual int Stop() = 0;
    /// Drops the server's reference to itself (after the event loops have stopped).
    virtual void Reset() = 0;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
