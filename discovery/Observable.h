#ifndef QND_DISCOVERY_OBSERVABLE_H
#define QND_DISCOVERY_OBSERVABLE_H

#include "discovery/Device.h"
#include "discovery/DeviceRecords.h"
#include "discovery/Observer.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <list>
#include <string>

namespace qnd_upnp {
namespace cp_discovery {

/// The user agent of a description request when neither a control point nor the default
/// user agent gives one.
extern const char kBuiltInUserAgent[];

/// The observer list of the discovery manager, which derives from it: registration and
/// removal of control points, the notice of added and removed devices to those whose type
/// matches, and the user agent per device type. What it needs of the manager (the search of
/// a registration, dropping the requests in flight of a removed device, the default user
/// agent) it asks through three hooks that the manager implements.
///
/// Locking: the observer lock (recursive) guards the list and is held while observers are
/// called back, on the thread that reported the device. A callback may register or remove
/// observers (itself included) and read the device list: the walk runs over a snapshot, an
/// observer removed meanwhile is not called, and the device list's mutex comes after the
/// observer lock. Nothing here takes the observer lock while holding the device list's mutex.
class Observable {
  public:
    Observable();
    virtual ~Observable();

    /// Gives the observer the next id (1, 2, ..., unique across threads), appends it and then,
    /// with no lock held, searches for its device type ("Rescan failed. " logged when the
    /// search fails or is refused; the registration stands). Returns the id; 0 for an empty
    /// pointer.
    int AddDeviceChangeListener(boost::shared_ptr<Observer> observer);
    /// Removes the observer with that id; once this returns it is never called again. An
    /// unknown id changes nothing.
    void RemoveDeviceChangeListener(const int& id);
    /// Calls Update of every observer whose type matches the device, newest registration
    /// first, with the observer lock held. "upnp:rootdevice" and "ssdp:all" match every
    /// device; other types match by DeviceTypeMatches.
    void NotifyToDeviceChangeListener(DeviceStatus_ status, boost::shared_ptr<Device> device);
    /// Tells the observer with that id of every ready listed device its type matches, as
    /// added, in list order, with the observer lock held as for discovery's own notices (so a
    /// departure is never told before the arrival this walk reports). A device that becomes
    /// ready meanwhile may also be told by its own notice: the observer keeps one report per
    /// device. An unknown id changes nothing.
    void ReportListedDevices(const int& id);
    /// The removal notice of a device and its embedded devices, depth first, parent before
    /// children: for each, drops its requests in flight and, when it had been announced (it
    /// is ready), tells the matching observers that it was removed.
    void NotifyRemovedDeviceHierarchy(boost::shared_ptr<Device> device);
    /// The user agent for a description request of a device of that type: the first
    /// observer, in registration order, of exactly that type with a user agent; else the
    /// default user agent, else the built-in one. With an empty type or no observer at all,
    /// the default user agent (which may be empty).
    void GetUserAgentByDeviceType(const std::string& type, std::string& userAgent);

    /// The observer lock.
    boost::recursive_mutex& ObserverMutex() { return observer_mutex_; }

  protected:
    /// Sends the search of a new registration; 0 when sent.
    virtual int SearchForObserver(const std::string& deviceType) = 0;
    /// Drops the description requests in flight for a device key.
    virtual void DropRequestsOf(const std::string& deviceKey) = 0;
    /// The default user agent, empty until one is set.
    virtual std::string DefaultUserAgent() = 0;

    std::list<boost::shared_ptr<Observer> > observers_;  // guarded by observer_mutex_
    boost::recursive_mutex observer_mutex_;
    std::atomic<int> last_cp_id_;  // raised atomically by each registration
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
