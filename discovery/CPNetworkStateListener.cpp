/*
 * Keeps the device list in step with interface changes and manages the listener's own lifetime. An
 * event is first counted in use_count_, then turned into removals, a new search or both through
 * CPDiscoveryManager and DeviceList, and finally uncounted by a local guard object.
 * DestroyInstance unhooks the singleton and sets the top bit of the count, after which events are
 * turned away. Whichever side finds the count at zero, DestroyInstance or the last event to leave,
 * deletes the object.
 */
#include "discovery/CPNetworkStateListener.h"

#include "discovery/CPDiscoveryManager.h"
#include "discovery/DeviceList.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <memory>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;
using network_layer::NicEvent;

namespace {

// Written just before the delete. Its top bit is set too, so the test at the start of
// OnNetworkChanged also matches it.
const uint32_t kDestroyed = 0xFFFFFFFFu;

}  // namespace

CPNetworkStateListener* CPNetworkStateListener::instance_ = nullptr;
boost::mutex CPNetworkStateListener::singleton_mutex_;

CPNetworkStateListener::CPNetworkStateListener() = default;

CPNetworkStateListener::~CPNetworkStateListener() = default;

CPNetworkStateListener* CPNetworkStateListener::GetInstance() {
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    if (instance_ == nullptr) instance_ = new CPNetworkStateListener();
    return instance_;
}

void CPNetworkStateListener::DestroyInstance() {
    CPNetworkStateListener* listener = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        listener = instance_;
        instance_ = nullptr;
    }
    if (listener == nullptr) return;
    bool idle = false;
    {
        boost::lock_guard<boost::mutex> lock(listener->mutex_);
        idle = listener->use_count_ == 0;
        // Marked destroyed with the count kept in the upper bit: an event in progress (also
        // one on this very thread, whose callback ended discovery) deletes it as it leaves.
        listener->use_count_ |= 0x80000000u;
        if (idle) listener->use_count_ = kDestroyed;
    }
    if (idle) delete listener;
}

void CPNetworkStateListener::OnNetworkChanged(std::string& interfaceName, NicEvent event) {
    {
        // Testing the bit and raising the count under one lock means DestroyInstance either sees
        // this event counted or has already shut it out.
        boost::lock_guard<boost::mutex> lock(mutex_);
        if ((use_count_ & 0x80000000u) != 0) return;
        ++use_count_;
    }
    // A destructor does the uncounting so that each return below passes through it.
    struct Leave {
        CPNetworkStateListener* self;
        ~Leave() {
            bool last = false;
            {
                boost::lock_guard<boost::mutex> lock(self->mutex_);
                --self->use_count_;
                // With two events running, DestroyInstance turns 2 into 0x80000002; the first to
                // leave makes it 0x80000001, the second 0x80000000, and that one deletes.
                last = self->use_count_ == 0x80000000u;
                if (last) self->use_count_ = kDestroyed;
            }
            // The lock's scope has ended by now, because mutex_ is a member of the object being
            // deleted.
            if (last) delete self;
        }
    } leave{this};

    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_STATUS, "Received NIC change event [%d] for [%s]",
            static_cast<int>(event), interfaceName.c_str());
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny();
    if (!manager || manager->Terminating()) return;
    if (event == network_layer::NIC_ADDED) {
        manager->CancelRescanTimers();
        manager->Rescan("ssdp:all");
        return;
    }
    if (event != network_layer::NIC_REMOVED && event != network_layer::NIC_IPCHANGED) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Unknown change in network!");
        return;
    }
    std::unique_ptr<DeviceRecordList> removed;
    {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
        // The records are taken off under the list's mutex but reported after it is released, so
        // the notices below run without this lock.
        removed = list->RemoveAndGetDevicesByInterface(interfaceName);
    }
    if (removed) {
        // The list holds the embedded devices found through the interface as well.
        for (const boost::shared_ptr<Device>& device : *removed) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_STATUS,
                    "For Remove - Device Interface IP [%s], Name [%s]", device->localIp.c_str(),
                    device->interfaceName.c_str());
            manager->RemoveNowRequestingByUdn(device->udn);
            if (device->ready) manager->NotifyToDeviceChangeListener(DEVICE_STATUS_REMOVED, device);
        }
    }
    // The search follows the removals, so devices that answer from the new address are not swept
    // out with the old records.
    if (event == network_layer::NIC_IPCHANGED) {
        manager->CancelRescanTimers();
        manager->Rescan("ssdp:all");
    }
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
