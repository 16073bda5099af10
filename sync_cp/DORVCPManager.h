#ifndef QND_SYNC_CP_DORVCPMANAGER_H
#define QND_SYNC_CP_DORVCPMANAGER_H

#include "control/CPUtilsArgument.h"
#include "control/ControlResponseListener.h"
#include "discovery/DeviceRecords.h"
#include "sync_cp/DORVCPListeners.h"
#include "sync_cp/DorvDevice.h"
#include "utils/CallbackSingleton.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDUncopyable.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <set>
#include <string>

namespace lontavo {
namespace dorvcp {

/// The PC-sync manager: the list of PC-sync device objects made from discovery's records (one
/// object per UDN, looked up and made in one step under the list lock, so discovery's removal
/// notice never leaves a ghost behind), the listeners and user agent every new device gets,
/// the actions in flight, the sending point of every sync-manager action and the receiving
/// point of their answers, which it hands to the device's DorvDeviceActionResponseListener.
/// Every action whose sending succeeded gets exactly one listener call, also when its answer
/// is no SOAP at all, reported as it came also when its device left meanwhile, unless it was
/// cancelled, no listener is in force when it comes, or the manager was destroyed first. The
/// listeners in force are those of the moment of delivery: a device without listeners of its
/// own follows the manager's. The device listener hears of each listed device once: when
/// discovery reports it, when the control point starts, or when the listener is set.
///
/// Answers reach the manager through a receiver of process lifetime that holds a shared
/// reference to the manager that sent the action and one use of its count while it delivers,
/// so the "terminated" mark is never read on freed memory. DestroyInstance waits until no
/// answer is in delivery, except the one its own thread may be delivering.
///
/// Locks: the action-reference, device-list and agent mutexes are plain and never held
/// together, nor while a listener runs or control and eventing is called; the device-list
/// mutex is held across discovery's device calls (discovery's own list lock comes after it).
class DORVCPManager : public qnd_upnp::cp_control::ControlResponseListener,
                      public qnd_upnp::utils::CallbackUseCount,
                      public boost::enable_shared_from_this<DORVCPManager>,
                      private QNDUncopyable {
  public:
    /// The singleton, created on first use.
    static boost::shared_ptr<DORVCPManager> GetInstance();
    /// The singleton, or null; never creates one.
    static boost::shared_ptr<DORVCPManager> PeekInstance();
    /// Waits in steps until no answer is in delivery, refuses later ones, drops the manager
    /// (it goes with its last user) and waits for the unsubscriptions handed on by removals.
    static void DestroyInstance();

    /// Stores the user agent of every action and subscription (up to a first zero byte).
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent (empty until set).
    void GetUserAgent(std::string& userAgent);
    /// Stores the SyncServer device version that devices are listed from discovery with.
    void SetDorvDeviceVersion(const std::string& version);
    /// The process-wide device listener (null: notifications are not reported).
    static void SetDeviceNotificationListener(const DORVCPDeviceNotificationListener* listener);
    /// The action listener of every device without one of its own, from now on.
    void SetActionResponseListener(DorvDeviceActionResponseListener* listener);
    /// The event listener of every device without one of its own, from now on.
    void SetEventListener(DorvDeviceEventListener* listener);
    /// The action listener in force (null when none).
    DorvDeviceActionResponseListener* ActionResponseListener() const { return action_listener_; }
    /// The event listener in force (null when none).
    DorvDeviceEventListener* EventListener() const { return event_listener_; }
    /// Tells the device listener in force of every listed device it was not told of yet
    /// (once each), on the calling thread, no lock held.
    void ReportListedDevices();

    /// A copy of the device list; an empty list is first built from discovery.
    void GetDorvDeviceList(std::list<boost::shared_ptr<DorvDevice> >& devices);
    /// True and the listed device whose UDN equals `udn`; `device` untouched when none.
    bool isDorvDeviceAdded(const std::string& udn, boost::shared_ptr<DorvDevice>& device);
    /// The listed device of that UDN, else one made from discovery's details and listed (the
    /// whole list is built first when it is empty); 0, or 1 when discovery has no ready
    /// device of that UDN.
    int CreateDorvDevice(const std::string& udn, boost::shared_ptr<DorvDevice>& device);
    /// A new, unlisted device object made from discovery's details; false when there are none.
    bool GetDorvDeviceInfo(const std::string& udn, boost::shared_ptr<DorvDevice>& device);
    /// Builds an empty list from discovery's SyncServer devices; true when it was built.
    bool FormDorvDeviceList();
    /// Replaces the list by one built from discovery's SyncServer devices now (at start); the
    /// devices are reported anew.
    void RebuildDorvDeviceList();
    /// CreateDorvDevice unless the UDN is listed.
    void UpdateDorvDeviceList(const std::string& udn);
    /// Unlists the device of that UDN and cancels its subscriptions (inside a notification
    /// of discovery on a worker thread, so discovery's observer lock is never held then).
    void RemoveDorvDeviceFromList(const std::string& udn);
    /// UnSubscribe of every listed device in list order (the list built first when empty);
    /// inside a notification of discovery or an event, on the worker thread.
    void UnsubscribeAllDevices();
    /// Discovery's notice of a SyncServer device added (1) or removed (2).
    void DeviceNotificationCallback(const int& controlPointId,
                                    qnd_upnp::cp_discovery::DeviceEventType& type,
                                    qnd_upnp::cp_discovery::DeviceInfo* info);

    /// Sends one action of the device `udn`; the argument values are the caller's texts and
    /// are escaped once into the body. 0 and the action id; 9001 when the host or control URL
    /// cannot be resolved; 1 when the body cannot be built; 13001 when the context cannot be
    /// allocated; or the code of control and eventing (nothing sent, the id untouched).
    int ActionInvoke(const std::string& udn, const std::string& actionName,
                     const std::string& serviceType,
                     const std::list<qnd_upnp::cp_utils::CPUtilsArgument>& arguments,
                     int& actionId);
    /// Appends an action id to the in-flight list (unless its answer came first).
    void AddControlActionReference(const int& actionId);
    /// Removes the first in-flight entry of the id.
    void RemoveControlActionReference(const int& actionId);
    /// Cancels every action in flight in control and eventing and empties the list.
    void CancelAllControlActionReferences();
    /// The ids in flight, in sending order.
    std::list<int> ControlActionReferences();
    /// How many answered ids wait for their record (the latest few, emptied by a cancel-all).
    std::size_t EarlyAnswerCount();

    /// The answer of one action: handed to the device's listener.
    void OnResponseReceived(const int& actionId, const int& statusCode, const std::string& body,
                            void* context) override;
    /// Frees the context of a cancelled action; null is ignored.
    void DeleteContext(void* context) override;

    /// The action listener of the listed device `udn`; `listener` untouched when none.
    void GetResponseListenerContext(const std::string& udn,
                                    DorvDeviceActionResponseListener** listener);
    /// The value of the last output argument named "Result" (empty when there is none).
    void GetSyncConnectionStatus(const std::list<qnd_upnp::cp_utils::CPUtilsArgument>& outputs,
                                 std::string& result);
    /// Reports a failed action: the fault's code and description; the HTTP status (300 to
    /// 599, else 501) and "Action Failed" when `faultXml` holds no readable fault; the code
    /// and "Action Failed" when the description is empty.
    void ErrorResponseHandling(const int& actionId, const int& statusCode, std::string& faultXml,
                               DorvDeviceActionResponseListener* listener);

    /// Runs with the last shared reference (the answer being delivered may hold it).
    ~DORVCPManager() override;

  private:
    DORVCPManager();

    bool __FormListLocked(const std::string& deviceType);
    bool __ClaimReport(const std::string& udn, DORVCPDeviceNotificationListener* listener,
                       bool mustBeListed);
    bool __FindLocked(const std::string& udn, boost::shared_ptr<DorvDevice>& device);
    boost::shared_ptr<DorvDevice> __NewListedDevice(const std::string& udn);
    static qnd_upnp::cp_control::ControlResponseListener& __Gate();
    std::string __DeviceType();
    void __AnswerArrived(const int& actionId);
    bool __RemoveReferenceLocked(const int& actionId);
    void __Dispatch(const int& actionId, const int& statusCode, const std::string& body,
                    const std::string& udn, const std::string& actionName,
                    const boost::shared_ptr<DorvDevice>& sentBy);
    static void __ReportFailure(const int& actionId, DorvDeviceActionResponseListener* listener);

    boost::mutex reference_mutex_;
    std::list<int> references_;  // guarded by reference_mutex_
    std::set<int> answered_;     // guarded by reference_mutex_; answers that came before Add
    boost::mutex version_mutex_;
    std::string device_version_;  // guarded by version_mutex_
    boost::mutex device_mutex_;
    std::list<boost::shared_ptr<DorvDevice> > devices_;  // guarded by device_mutex_
    // The UDNs told added to reported_to_ (the device listener they were told to), and those
    // whose removal is being told; guarded by device_mutex_.
    std::set<std::string> reported_;
    std::set<std::string> leaving_;
    DORVCPDeviceNotificationListener* reported_to_ = nullptr;
    boost::mutex agent_mutex_;
    std::string user_agent_;                                          // guarded by agent_mutex_
    std::atomic<DorvDeviceActionResponseListener*> action_listener_;  // atomic
    std::atomic<DorvDeviceEventListener*> event_listener_;            // atomic

    static boost::shared_ptr<DORVCPManager> instance_;  // guarded by singleton_mutex_
    static boost::mutex singleton_mutex_;  // guards creation and destruction of instance_
    // Class-wide, so it outlives an instance.
    static std::atomic<DORVCPDeviceNotificationListener*> device_listener_;
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
