#ifndef QND_DISCOVERY_DEVICELIST_H
#define QND_DISCOVERY_DEVICELIST_H

#include "discovery/Device.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <string>

// The one list of every device that discovery knows, root and embedded devices as separate
// entries, each found by its device key. It forms display names, answers lookups by key, type
// and interface, and carries out the validity procedure of a search: clearing the valid flag
// when the search is sent, probing the devices still invalid a few seconds later.
//
// Locking: the list's recursive mutex (Mutex()) guards the entries and every listed record.
// Callers hold it around a sequence of calls and around their use of the records they get;
// every operation also takes it itself, so a single call is safe without. The lock order is
// the observer lock (Observable) before this mutex: nothing that holds this mutex notifies.

namespace qnd_upnp {
namespace cp_discovery {

/// A list of device records handed out by the device list; it belongs to the caller.
typedef std::list<boost::shared_ptr<Device> > DeviceRecordList;

/// The singleton list of discovered devices.
class DeviceList : private QNDUncopyable {
  public:
    ~DeviceList() override;

    /// The list, created on first use. Holders keep it alive: after Terminate a holder may
    /// still lock it and find it empty, while the next GetInstance makes a fresh list.
    static boost::shared_ptr<DeviceList> GetInstance();
    /// Forgets the singleton and empties it under its mutex, waiting for a thread that holds
    /// it; logs "exit".
    static void Terminate();

    /// The recursive mutex that guards the entries and the listed records.
    boost::recursive_mutex& Mutex() { return mutex_; }

    /// Forms the display name (from empty), sets the valid flag and appends the record. 0; 1
    /// for an empty pointer or key, or a key that is listed already (the list then stays as
    /// it was).
    int Add(const boost::shared_ptr<Device>& device);
    /// Removes every entry that holds this very record.
    void Remove(const boost::shared_ptr<Device>& device);
    /// Removes the first entry with that key.
    void RemoveByUdn(const std::string& udn);
    /// Removes the record and, to any depth, its embedded records; returns the records that
    /// were listed and left the list, parent before children, in document order.
    DeviceRecordList RemoveDeviceHierarchy(boost::shared_ptr<Device> device);
    /// The entry with that key, ready or not; empty when none.
    boost::shared_ptr<Device> IsDeviceAdded(const std::string& udn);
    /// The ready entry with that key; empty when none. Logs "device udn matched" on a hit.
    boost::shared_ptr<Device> GetDeviceByUdn(const std::string& udn);
    /// The ready entry with that key, found under the mutex; empty when none.
    boost::shared_ptr<Device> LockAndGetDeviceByUdn(const std::string& udn);
    /// The ready entries of that device type ("upnp:rootdevice": every ready entry); a new
    /// list, possibly empty; NULL only when it cannot be allocated.
    std::unique_ptr<DeviceRecordList> GetDeviceListByType(const std::string& type);
    /// Removes every entry whose interface name is empty or that name, each with its embedded
    /// records, and returns the records found by the name, in list order.
    std::unique_ptr<DeviceRecordList> RemoveAndGetDevicesByInterface(
        const std::string& interfaceName);
    /// Before a search for `searchTarget`: clears the valid flag of the ready entries it
    /// concerns, except those whose host the streaming engine is serving or fetching from.
    void ResetDeviceListValidity(const std::string& searchTarget);
    /// After a search: probes by TCP (up to `seconds`) the entries of `searchTarget` that are
    /// still invalid, and removes each unreachable one with its embedded records. Returns NULL
    /// when no entry was invalid, an empty list when the probe failed or was stopped, else the
    /// removed records that head a removed hierarchy (a removed embedded record comes only
    /// within its removed parent's hierarchy): the caller reports each hierarchy as a byebye
    /// does. Called without the list's mutex held; `lock` is the caller's held lock on its own
    /// mutex, with which the probe waits on `cond` until the time is up or `stop` is set.
    std::unique_ptr<DeviceRecordList> RemoveAndGetInvalidDevicesByType(
        const std::string& searchTarget, int seconds, boost::unique_lock<boost::mutex>& lock,
        boost::condition_variable& cond, bool& stop);
    /// Empties the list; logs "exit".
    void ClearDeviceList();
    /// Every entry; NULL when the list is empty.
    std::unique_ptr<DeviceRecordList> GetAllDevices();
    /// The number of entries, root and embedded devices alike.
    std::size_t Size();
    /// The number of entries announced from `senderIp` (the address of their datagram).
    std::size_t CountFromSender(const std::string& senderIp);

  private:
    DeviceList();

    /// True when the search target selects the record for the validity procedure.
    static bool _SelectedBy(const std::string& searchTarget, const Device& device);
    /// Removes every entry that holds the record; true when there was one.
    bool _RemoveRecord(const boost::shared_ptr<Device>& device);

    boost::recursive_mutex mutex_;
    std::list<boost::shared_ptr<Device> > entries_;  // guarded by mutex_

    static boost::shared_ptr<DeviceList> instance_;  // guarded by singleton_mutex_
    static boost::mutex singleton_mutex_;
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
