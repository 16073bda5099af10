/*
 * Keeps the flat list of known devices, in which root and embedded devices are entries of their
 * own, and hands out shared pointers to the same records. Add admits a key once, and the removals
 * take out single entries or whole hierarchies. Stale devices go in two steps:
 * ResetDeviceListValidity clears the valid flag of idle devices, and
 * RemoveAndGetInvalidDevicesByType later probes those whose flag is still clear and removes the
 * ones that do not answer. The list's mutex guards the entries, while a separate one guards the
 * singleton pointer.
 */
#include "discovery/DeviceList.h"

#include "discovery/DeviceType.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <map>
#include <new>
#include <set>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;
using qnd_upnp::network_layer::valid_address_info;

namespace {

// The mutex has to be recursive: Add calls IsDeviceAdded, and the bulk removals call
// RemoveDeviceHierarchy, while they already hold it.
typedef boost::lock_guard<boost::recursive_mutex> ListLock;

const char kRootDevice[] = "upnp:rootdevice";
const char kAllDevices[] = "ssdp:all";

// "Corvane TV 2012" with "Living Room" gives "[TV]Living Room": the maker's own devices show
// their product line in front of the name.
std::string ComposeDisplayName(const Device& device) {
    static const std::string kMaker = "Corvane ";
    std::string name;
    if (device.modelDescription.compare(0, kMaker.size(), kMaker) == 0) {
        std::string rest = device.modelDescription.substr(kMaker.size());
        std::string::size_type blank = rest.find(' ');
        // In "TV 2012" the blank is at index 2, which gives "[TV]". A one-letter word, or a rest
        // without any blank, adds no prefix.
        if (blank != std::string::npos && blank >= 2) name = "[" + rest.substr(0, blank) + "]";
    }
    name += device.friendlyName;
    return name;
}

// Every record of the hierarchies below `heads` (the heads themselves not included).
std::set<const Device*> DescendantsOf(const DeviceRecordList& heads) {
    // A head that is itself embedded below another head does land in the set; the caller relies on
    // this to tell the topmost devices from the rest.
    std::set<const Device*> below;
    for (const boost::shared_ptr<Device>& head : heads) {
        for (const boost::shared_ptr<Device>& child : head->embeddedDevices)
            ForEachInHierarchy(child, [&](const boost::shared_ptr<Device>& device) {
                below.insert(device.get());
            });
    }
    return below;
}

}  // namespace

boost::shared_ptr<DeviceList> DeviceList::instance_;
boost::mutex DeviceList::singleton_mutex_;

DeviceList::DeviceList() = default;

DeviceList::~DeviceList() = default;

boost::shared_ptr<DeviceList> DeviceList::GetInstance() {
    // The common case takes no lock. The atomic load pairs with the atomic stores made under
    // singleton_mutex_.
    boost::shared_ptr<DeviceList> instance = boost::atomic_load(&instance_);
    if (instance) return instance;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    // Checked again under the lock, because another thread may have created the list since the
    // load above.
    if (!instance_)
        boost::atomic_store(&instance_, boost::shared_ptr<DeviceList>(new DeviceList()));
    return instance_;
}

void DeviceList::Terminate() {
    boost::shared_ptr<DeviceList> list;
    {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        // The list is detached first and cleared after singleton_mutex_ is free, so the two
        // mutexes are never held together here. The local pointer keeps the list alive until its
        // own lock is released; callers that still hold it find it empty.
        list = instance_;
        boost::atomic_store(&instance_, boost::shared_ptr<DeviceList>());
    }
    if (!list) return;
    ListLock lock(list->mutex_);
    list->entries_.clear();
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "exit");
}

int DeviceList::Add(const boost::shared_ptr<Device>& device) {
    if (!device || device->udn.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Error, invalid device in DeviceList::Add");
        return QND_FAILURE;
    }
    // Held from the duplicate check to the insertion, so two threads cannot both add the same key.
    ListLock lock(mutex_);
    if (IsDeviceAdded(device->udn)) {
        // A second entry under one key could never be removed by a byebye or a probe.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device already listed [%s]",
                device->udn.c_str());
        return QND_FAILURE;
    }
    // Formed from empty each time, so a record listed again keeps one copy of its name.
    device->displayName = ComposeDisplayName(*device);
    device->valid = true;
    entries_.push_back(device);
    return QND_SUCCESS;
}

bool DeviceList::_RemoveRecord(const boost::shared_ptr<Device>& device) {
    std::list<boost::shared_ptr<Device> >::size_type before = entries_.size();
    // Compares pointers, not keys: another record with the same UDN stays. The size tells whether
    // anything was removed. Callers hold the mutex.
    entries_.remove(device);
    return entries_.size() != before;
}

void DeviceList::Remove(const boost::shared_ptr<Device>& device) {
    ListLock lock(mutex_);
    _RemoveRecord(device);
}

void DeviceList::RemoveByUdn(const std::string& udn) {
    ListLock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->udn == udn) {
            entries_.erase(it);
            // Add keeps keys unique, so the first match is the only one. Embedded devices of the
            // entry stay listed.
            return;
        }
    }
}

// Returns only the records that were really listed, parents before children. The parameter is a
// copy, so the top record stays alive while its entry is erased.
DeviceRecordList DeviceList::RemoveDeviceHierarchy(boost::shared_ptr<Device> device) {
    DeviceRecordList removed;
    ListLock lock(mutex_);
    ForEachInHierarchy(device, [&](const boost::shared_ptr<Device>& current) {
        if (_RemoveRecord(current)) removed.push_back(current);
    });
    return removed;
}

// Also finds devices that are not ready yet, unlike the two lookups below, so Add refuses a second
// copy while the first still waits for its service descriptions.
boost::shared_ptr<Device> DeviceList::IsDeviceAdded(const std::string& udn) {
    ListLock lock(mutex_);
    for (const boost::shared_ptr<Device>& device : entries_) {
        if (device->udn == udn) return device;
    }
    return boost::shared_ptr<Device>();
}

boost::shared_ptr<Device> DeviceList::GetDeviceByUdn(const std::string& udn) {
    ListLock lock(mutex_);
    for (const boost::shared_ptr<Device>& device : entries_) {
        if (device->ready && device->udn == udn) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "device udn matched");
            return device;
        }
    }
    return boost::shared_ptr<Device>();
}

// The mutex is held for the search only. The returned pointer keeps the record alive but does not
// lock it.
boost::shared_ptr<Device> DeviceList::LockAndGetDeviceByUdn(const std::string& udn) {
    ListLock lock(mutex_);
    for (const boost::shared_ptr<Device>& device : entries_) {
        if (device->ready && device->udn == udn) return device;
    }
    return boost::shared_ptr<Device>();
}

std::unique_ptr<DeviceRecordList> DeviceList::GetDeviceListByType(const std::string& type) {
    std::unique_ptr<DeviceRecordList> found(new (std::nothrow) DeviceRecordList());
    if (!found) return found;
    ListLock lock(mutex_);
    // The root device target selects all ready entries here, embedded ones included.
    const bool every = type == kRootDevice;
    for (const boost::shared_ptr<Device>& device : entries_) {
        if (!device->ready) continue;
        if (every || DeviceTypeMatches(type, device->deviceType)) found->push_back(device);
    }
    return found;
}

std::unique_ptr<DeviceRecordList> DeviceList::RemoveAndGetDevicesByInterface(
    const std::string& interfaceName) {
    std::unique_ptr<DeviceRecordList> found(new (std::nothrow) DeviceRecordList());
    if (!found) return found;
    ListLock lock(mutex_);
    for (const boost::shared_ptr<Device>& device : entries_) {
        // A device without a known interface is taken along whatever interface is asked for.
        if (device->interfaceName.empty() || device->interfaceName == interfaceName)
            found->push_back(device);
    }
    // Removal runs over the copy, since erasing from entries_ would break a loop over it. An
    // embedded device already gone with its parent is simply not found again.
    for (const boost::shared_ptr<Device>& device : *found) RemoveDeviceHierarchy(device);
    return found;
}

// The type has to be equal to the target here, while GetDeviceListByType leaves the comparison to
// DeviceTypeMatches.
bool DeviceList::_SelectedBy(const std::string& searchTarget, const Device& device) {
    return searchTarget == kAllDevices || searchTarget == kRootDevice ||
           device.deviceType == searchTarget;
}

void DeviceList::ResetDeviceListValidity(const std::string& searchTarget) {
    std::set<std::string> busy;
    streaming::stRunningSession* sessions = nullptr;
    if (streaming::GetRunningSessionInfo(&sessions) != QND_SUCCESS)
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "GetRunningSession failed.");
    for (streaming::stRunningSession* s = sessions; s != nullptr; s = s->next) {
        // The address is copied into a string because the session list is freed before the set is
        // used.
        if (s->peerIp != nullptr) busy.insert(s->peerIp);
    }
    streaming::FreeRunningSession(sessions);

    // Taken only after the streaming calls, so the list is not blocked while they run.
    ListLock lock(mutex_);
    for (const boost::shared_ptr<Device>& device : entries_) {
        if (!_SelectedBy(searchTarget, *device) || !device->ready) continue;
        // A device at an address with a running session keeps its flag and so escapes the later
        // probe.
        if (busy.count(device->deviceIp) == 0) device->valid = false;
    }
}

std::unique_ptr<DeviceRecordList> DeviceList::RemoveAndGetInvalidDevicesByType(
    const std::string& searchTarget, int seconds, boost::unique_lock<boost::mutex>& lock,
    boost::condition_variable& cond, bool& stop) {
    std::unique_ptr<DeviceRecordList> removed(new (std::nothrow) DeviceRecordList());
    if (!removed) return removed;
    std::map<std::string, boost::shared_ptr<valid_address_info> > probes;
    {
        ListLock listLock(mutex_);
        for (const boost::shared_ptr<Device>& device : entries_) {
            if (!_SelectedBy(searchTarget, *device) || device->valid) continue;
            // The map and this loop share the probe object; its `valid` member is read after
            // IsReachable returns.
            boost::shared_ptr<valid_address_info> probe(new valid_address_info());
            probe->ip = device->deviceIp;
            probe->port = device->port;
            probes[device->udn] = probe;
        }
    }
    // Nothing to probe gives a null pointer, whereas an empty list means that the probe failed or
    // no device had to go.
    if (probes.empty()) return std::unique_ptr<DeviceRecordList>();

    // The list's mutex is free during the probe, so announcements keep setting valid flags.
    if (network_layer::IsReachable(probes, seconds, lock, cond, stop) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "IsReachable failed!!");
        return removed;
    }

    ListLock listLock(mutex_);
    DeviceRecordList unreachable;
    for (const boost::shared_ptr<Device>& device : entries_) {
        // The flags are read again because they may have changed during the probe; a device that
        // has announced itself since then is kept.
        if (!_SelectedBy(searchTarget, *device) || device->valid) continue;
        auto probe = probes.find(device->udn);
        if (probe == probes.end()) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "invalid device info not found!!");
        } else if (probe->second->valid) {
            device->valid = true;
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO,
                    "Device is valid and busy in performing other activity!!");
        } else {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Invalid device found. adding to list!!");
            unreachable.push_back(device);
        }
    }
    // A device that leaves takes its embedded devices with it; one whose parent leaves too is
    // reported within the parent's hierarchy, not a second time on its own.
    const std::set<const Device*> below = DescendantsOf(unreachable);
    // If a root and its embedded device both fail, `below` holds the embedded one: only the root
    // is reported, and both leave the list. If only the embedded device fails, it leaves alone and
    // its root stays.
    for (const boost::shared_ptr<Device>& device : unreachable) {
        if (below.count(device.get()) != 0) continue;
        RemoveDeviceHierarchy(device);
        removed->push_back(device);
    }
    return removed;
}

void DeviceList::ClearDeviceList() {
    ListLock lock(mutex_);
    entries_.clear();
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "exit");
}

std::unique_ptr<DeviceRecordList> DeviceList::GetAllDevices() {
    ListLock lock(mutex_);
    if (entries_.empty()) return std::unique_ptr<DeviceRecordList>();
    // Copies the pointers, not the records, and includes devices that are not ready. An empty list
    // is reported as null.
    return std::unique_ptr<DeviceRecordList>(new DeviceRecordList(entries_));
}

std::size_t DeviceList::Size() {
    ListLock lock(mutex_);
    return entries_.size();
}

std::size_t DeviceList::CountFromSender(const std::string& senderIp) {
    ListLock lock(mutex_);
    std::size_t count = 0;
    // Counts entries, not hosts: embedded and unready devices count as well when they carry this
    // sender address.
    for (const boost::shared_ptr<Device>& entry : entries_)
        if (entry->senderIp == senderIp) ++count;
    return count;
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
