#ifndef QND_CONTENT_SERVER_CONTENTSERVEROWNER_H
#define QND_CONTENT_SERVER_CONTENTSERVEROWNER_H

#include <string>

// The way up from the content servers to whoever owns them (the renderer control point's
// manager): the loss and the return of a server's interface. One owner is registered for the
// process; reports run on the streaming engine's threads with no content-server lock held.

namespace lontavo {
namespace mrcp {

/// Receives the interface events of the content servers.
class ContentServerOwner {
  public:
    virtual ~ContentServerOwner() = default;
    /// The interface of the listener went away: clear the running flag of its server.
    virtual void ServerShutdownNotification(int listener_id) = 0;
    /// The engine restarted a listener on an interface that came back: update the server of
    /// that interface (address, port, listener id) and mark it running.
    virtual void ServerStartNotification(std::string interface_name, std::string address, int port,
                                         int listener_id) = 0;
};

/// Registers the owner (null unregisters). When it returns, the previous owner is called no
/// more; it must not be called from inside a report.
void SetContentServerOwner(ContentServerOwner* owner);

/// Reports a lost interface to the owner, if one is registered.
void NotifyServerShutdown(int listener_id);

/// Reports a returned interface to the owner, if one is registered.
void NotifyServerStart(std::string const& interface_name, std::string const& address, int port,
                       int listener_id);

}  // namespace mrcp
}  // namespace lontavo

#endif
