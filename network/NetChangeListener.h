#ifndef QND_NETWORK_NETCHANGELISTENER_H
#define QND_NETWORK_NETCHANGELISTENER_H

#include "network/NetworkEventListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/strand.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <string>

namespace qnd_upnp {
namespace network_layer {

/// The registration of one interface-event listener. Its deliveries go through a strand of
/// their own, so one listener sees the events one at a time and in the order they were raised.
class NetChangeListener : private QNDUncopyable {
public:
    /// A registration with its id, its (not owned) listener, delivering on `loop`.
    NetChangeListener(int const& id, NetworkEventListener* listener,
                      boost::asio::io_service& loop);

    /// The registration id.
    int GetID() const;

    /// Forgets the listener; waits for a callback that runs on another thread. Called from
    /// inside the listener's own callback it returns at once (the mutex is recursive).
    void ResetEventListener();

    /// Calls the listener, unless it was reset, under the registration's mutex.
    void InvokeListenerCallback(std::string& ifname, NicEvent event);

    /// The strand through which this registration's deliveries are posted.
    boost::asio::io_service::strand& GetStrand();

private:
    int id_;
    NetworkEventListener* listener_;  // guarded by mutex_
    boost::recursive_mutex mutex_;
    boost::asio::io_service::strand strand_;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
