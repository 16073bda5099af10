#ifndef QND_SYNC_CP_DORVCPPROFILE_H
#define QND_SYNC_CP_DORVCPPROFILE_H

#include "discovery/DeviceRecords.h"
#include "sync_cp/DORVCPListeners.h"
#include "sync_cp/DorvDevice.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <string>

namespace lontavo {
namespace dorvcp {

/// The front door of the PC-sync control point: registers the maker's SyncServer device type
/// with discovery (and lists the devices discovery knows of it anew), lists the devices and
/// finds one by UDN, and stops by unsubscribing every device, cancelling every action in
/// flight and unregistering. Everything but its state lives in the PC-sync manager. Results:
/// 0; 1 not started or no such device; 13000 a listener set while not started; or
/// discovery's registration code.
class DORVCPProfile : private QNDUncopyable {
  public:
    /// State values.
    enum State { CREATED = 1, STARTED = 2, STOPPED = 3 };

    /// The singleton, created on first use.
    static DORVCPProfile* GetInstance();
    /// Cancels the actions in flight, destroys the manager (which waits for answers in
    /// delivery) and makes the profile a fresh one (state 1); does not stop it. The object
    /// itself stays: a pointer that GetInstance gave stays valid.
    static void DestroyInstance();

    /// From state 1 or 3: registers "urn:<maker>:device:SyncServer:<version>", moves to 2 and
    /// reports the devices discovery lists already to the device listener in force; 0 and
    /// the id, or discovery's code (state unchanged). 0, id unwritten, when started.
    int Start(const std::string& version, int& controlPointId);
    /// When started: unsubscribes every device, cancels the actions in flight, unregisters
    /// and moves to 3 (the devices stay listed). May be called from inside any of the control
    /// point's callbacks.
    void Stop(int& controlPointId);
    /// The user agent of every action and subscription.
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent.
    void GetUserAgent(std::string& userAgent);
    /// A copy of the devices (built from discovery when none is listed); 0, or 1.
    int GetDorvDeviceList(std::list<boost::shared_ptr<DorvDevice> >& devices);
    /// The device of a UDN, made from discovery's details when not yet listed; 0, or 1.
    int GetDorvDevice(const std::string& udn, boost::shared_ptr<DorvDevice>& device);
    /// The process-wide device listener, told at once of the listed devices it has not heard
    /// of; 0, or 13000 (nothing stored) when not started.
    int SetDeviceNotificationListener(const DORVCPDeviceNotificationListener* listener);
    /// The action listener of every device without one of its own; 0, or 13000.
    int SetActionResponseListener(DorvDeviceActionResponseListener* listener);
    /// The event listener of every device without one of its own; 0, or 13000.
    int SetEventListener(DorvDeviceEventListener* listener);
    /// The current state (1, 2 or 3).
    int GetState() const { return state_; }

  private:
    DORVCPProfile();
    virtual ~DORVCPProfile();

    std::atomic<int> state_;  // written by Start, Stop and the destructor

    static std::atomic<DORVCPProfile*> instance_;  // written under singleton_mutex_
    static boost::mutex singleton_mutex_;          // guards creation and deletion of instance_
};

/// The callback given to discovery: hands the notice to the PC-sync manager.
void Device_Notification_Callback(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType type,
                                  qnd_upnp::cp_discovery::DeviceInfo* info);

}  // namespace dorvcp
}  // namespace lontavo

#endif
