#ifndef QND_DISCOVERY_CPNETWORKSTATELISTENER_H
#define QND_DISCOVERY_CPNETWORKSTATELISTENER_H

#include "network/NetworkEventListener.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <string>

// Discovery's listener for the network layer's interface events. An interface that goes
// away or changes its address takes the devices found through it (and those found through no
// interface) off the device list, with a removal notice for each device that had been
// announced; a new or readdressed interface starts a search for all devices.
//
// Threads: events arrive on the network layer's interface-event threads. The use count
// (guarded by mutex_) lets DestroyInstance wait for an event in progress, so a late event never
// touches a freed listener.

namespace qnd_upnp {
namespace cp_discovery {

/// The interface-event listener singleton.
class CPNetworkStateListener : public network_layer::NetworkEventListener {
  public:
    ~CPNetworkStateListener() override;

    /// The listener, created on first use.
    static CPNetworkStateListener* GetInstance();
    /// Refuses later events, waits for one in progress and deletes the listener.
    static void DestroyInstance();

    /// One interface event.
    void OnNetworkChanged(std::string& interfaceName, network_layer::NicEvent event) override;

  private:
    CPNetworkStateListener();

    boost::mutex mutex_;
    uint32_t use_count_ = 0;  // guarded by mutex_; all bits set once destroyed

    static CPNetworkStateListener* instance_;  // guarded by singleton_mutex_
    static boost::mutex singleton_mutex_;
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
