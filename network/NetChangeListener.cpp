/*
 * Keeps one listener pointer behind a recursive mutex, so that clearing it and calling through it
 * exclude each other across threads.
 */
#include "network/NetChangeListener.h"

#include <boost/thread/locks.hpp>

namespace qnd_upnp {
namespace network_layer {

NetChangeListener::NetChangeListener(int const& id, NetworkEventListener* listener,
                                     boost::asio::io_service& loop)
    : id_(id), listener_(listener), strand_(loop) {}

int NetChangeListener::GetID() const { return id_; }

void NetChangeListener::ResetEventListener() {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    listener_ = nullptr;
}

void NetChangeListener::InvokeListenerCallback(std::string& ifname, NicEvent event) {
    boost::lock_guard<boost::recursive_mutex> lock(mutex_);
    // Check and call share one lock, so the listener cannot be cleared between them; a delivery
    // that comes after the reset ends here.
    if (listener_ != nullptr) listener_->OnNetworkChanged(ifname, event);
}

boost::asio::io_service::strand& NetChangeListener::GetStrand() { return strand_; }

}  // namespace network_layer
}  // namespace qnd_upnp
