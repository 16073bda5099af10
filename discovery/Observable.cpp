/*
 * Keeps the registered observers and carries device arrivals and departures to those whose type
 * matches. A registration is listed first and searched for afterwards, so devices that answer the
 * search find the observer in the list. The notices share one scheme: copy what is to be walked,
 * call back under the recursive observer lock, and look the observer up again before the call.
 * Where both locks are needed, the observer lock is taken before the device list's mutex.
 */
#include "discovery/Observable.h"

#include "discovery/DeviceList.h"
#include "discovery/DeviceType.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <algorithm>
#include <vector>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

const char kBuiltInUserAgent[] = "DLNADOC/1.50 QOR_HHP_Corvane Mobile/1.0 UPnP/1.0";

namespace {

typedef boost::lock_guard<boost::recursive_mutex> ObserverLock;

bool Wants(const std::string& registered, const std::string& deviceType) {
    // A search for "ssdp:all" finds every device, so its observers hear of every device too.
    if (registered == "upnp:rootdevice" || registered == "ssdp:all") return true;
    return DeviceTypeMatches(registered, deviceType);
}

}  // namespace

Observable::Observable() : last_cp_id_(0) {}

Observable::~Observable() = default;

int Observable::AddDeviceChangeListener(boost::shared_ptr<Observer> observer) {
    if (!observer) return 0;
    const int id = ++last_cp_id_;
    // The id is set before the observer becomes visible in the list, so a walk on another thread
    // cannot meet it still carrying 0.
    observer->SetId(id);
    {
        ObserverLock lock(observer_mutex_);
        observers_.push_back(observer);
    }
    std::string type;
    observer->GetDeviceType(type);
    if (SearchForObserver(type) != QND_SUCCESS)
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Rescan failed. ");
    return id;
}

void Observable::RemoveDeviceChangeListener(const int& id) {
    // A notice running on another thread holds this lock through its callbacks, so the removal
    // waits for it to finish; a callback that removes an observer re-enters the lock on its own
    // thread.
    ObserverLock lock(observer_mutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if ((*it)->GetId() == id) {
            observers_.erase(it);
            // The erase invalidates the iterator, so the walk must end here; ids are unique, so
            // nothing further could match.
            return;
        }
    }
}

void Observable::NotifyToDeviceChangeListener(DeviceStatus_ status,
                                              boost::shared_ptr<Device> device) {
    if (!device) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "DevicePtr NULL");
        return;
    }
    const std::string deviceType = device->deviceType;
    ObserverLock lock(observer_mutex_);
    // Callbacks may change the list; the walk keeps its own copy and skips an observer that
    // left the list meanwhile.
    const std::vector<boost::shared_ptr<Observer> > snapshot(observers_.rbegin(),
                                                             observers_.rend());
    // The snapshot's shared pointers keep an observer alive through the loop even when a callback
    // erases it from the list.
    for (const boost::shared_ptr<Observer>& observer : snapshot) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) continue;
        std::string registered;
        observer->GetDeviceType(registered);
        if (Wants(registered, deviceType)) observer->Update(status, device);
    }
}

void Observable::ReportListedDevices(const int& id) {
    ObserverLock lock(observer_mutex_);
    boost::shared_ptr<Observer> observer;
    for (const boost::shared_ptr<Observer>& entry : observers_)
        if (entry->GetId() == id) observer = entry;
    if (!observer) return;
    std::string registered;
    observer->GetDeviceType(registered);
    // Matches are collected under the device list's mutex and reported after this hold on it ends.
    // The shared pointers keep the devices alive in between, even if they leave the list.
    std::vector<boost::shared_ptr<Device> > ready;
    {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        boost::lock_guard<boost::recursive_mutex> listLock(list->Mutex());
        std::unique_ptr<DeviceRecordList> all = list->GetAllDevices();
        if (all)
            for (const boost::shared_ptr<Device>& device : *all)
                if (device->ready && Wants(registered, device->deviceType)) ready.push_back(device);
    }
    // A callback may remove the observer: it is not called after that.
    for (boost::shared_ptr<Device>& device : ready) {
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) return;
        observer->Update(DEVICE_STATUS_ADDED, device);
    }
}

void Observable::NotifyRemovedDeviceHierarchy(boost::shared_ptr<Device> device) {
    // No observer lock across the walk: dropping a request cancels its timer, and the timer
    // thread takes the observer lock with the timer service's lock held.
    ForEachInHierarchy(device, [this](const boost::shared_ptr<Device>& current) {
        // Done for a device that is not ready too, since its description may still be in flight.
        DropRequestsOf(current->udn);
        // A device that never became ready was never reported added.
        if (current->ready) NotifyToDeviceChangeListener(DEVICE_STATUS_REMOVED, current);
    });
}

void Observable::GetUserAgentByDeviceType(const std::string& type, std::string& userAgent) {
    if (type.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Invalid param!");
        userAgent = DefaultUserAgent();
        return;
    }
    ObserverLock lock(observer_mutex_);
    if (observers_.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "No control points!");
        userAgent = DefaultUserAgent();
        return;
    }
    for (const boost::shared_ptr<Observer>& observer : observers_) {
        std::string registered, agent;
        observer->GetDeviceType(registered);
        observer->GetUserAgent(agent);
        // The comparison is exact, unlike the matching for notices: an observer registered for
        // ssdp:all is told of every device but does not supply the user agent for a specific type.
        if (registered == type && !agent.empty()) {
            userAgent = agent;
            return;
        }
    }
    userAgent = DefaultUserAgent();
    if (userAgent.empty()) userAgent = kBuiltInUserAgent;
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
