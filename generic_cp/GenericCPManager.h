#ifndef QND_GENERIC_CP_GENERICCPMANAGER_H
#define QND_GENERIC_CP_GENERICCPMANAGER_H

#include "control/CPUtilsArgument.h"
#include "control/ControlResponseListener.h"
#include "discovery/DeviceRecords.h"
#include "generic_cp/GenericCPInfo.h"
#include "generic_cp/GenericCPRecords.h"
#include "utils/CallbackSingleton.h"
#include "utils/QNDUncopyable.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <map>
#include <string>

namespace lontavo {
namespace genericcp {

/// The generic control point: the process-wide object behind the generic plain functions. It
/// starts the UPnP profile with discovery and control, registers once with discovery for
/// "upnp:rootdevice", keeps the registered control points under odd handles 1, 3, 5, ...,
/// fans discovery's device notices out to those whose types match, sends their actions and
/// receives the answers (it is the ControlResponseListener of every action), and keeps their
/// subscriptions. Held by shared pointer: every user holds it while it works. Locks: the
/// manager lock guards the map and the last handle; each control point has its own lock
/// (GenericCPInfo). The two are never held together, neither is held while a caller's callback
/// runs, and neither is held across a call into discovery or control and eventing (searches,
/// sends, cancels, subscriptions), so a time-out on the timer thread or an event on a dispatch
/// thread may always take them. The user agent has a lock of its own.
///
/// Deliveries (action answers and time-outs, device notices, events) each take a use of the
/// manager's count; control and eventing call a listener of process lifetime that finds the
/// manager through the action's context, so a late time-out never meets a freed manager.
/// TerminateAndDestroy waits until no delivery is in progress (but the one its own thread may
/// be in) and refuses later ones: after it returns, no callback of a caller runs.
class GenericCPManager : public qnd_upnp::cp_control::ControlResponseListener,
                         public qnd_upnp::utils::CallbackUseCount,
                         public boost::enable_shared_from_this<GenericCPManager>,
                         private QNDUncopyable {
  public:
    /// The instance, created on first use (safe from any number of threads).
    static boost::shared_ptr<GenericCPManager> GetInstance();
    /// The instance, or null; never creates one.
    static boost::shared_ptr<GenericCPManager> PeekInstance();
    /// Drops the instance; the object goes with its last user.
    static void DestroyInstance();
    /// Terminate, then waits for the deliveries in progress, refuses later ones and drops the
    /// instance; Terminate's result (0), or 15003 when there is no instance.
    static int TerminateAndDestroy();

    /// Starts the profile and registers with discovery: 0, 15001 already registered, 15002
    /// when the profile does not start or the registration fails.
    int Initialize();
    /// Takes every control point out, cancels its actions and subscriptions, unregisters from
    /// discovery and stops the profile; 0.
    int Terminate();
    /// Stores the user agent of the discovery registration and of every action.
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent (empty until set).
    void GetUserAgent(std::string& userAgent);

    /// Registers a control point: 0 and its handle; 15000 for null types or out-handle.
    int RegisterCP(const CPDeviceTypeInfo* types, ControlPointCalbacks* callbacks, int* handle);
    /// Unregisters a control point, cancelling its actions and subscriptions; 0, or 15000.
    int UnRegisterCP(int handle);
    /// Discovery's device list for `type`; 15000 for an unknown handle, else discovery's result.
    int GetDeviceList(int handle, const std::string& type,
                      std::list<qnd_upnp::cp_discovery::DeviceInfo>* devices);
    /// Discovery's full record of a device; 15000 for an unknown handle, else discovery's result.
    int GetDetailedDeviceInfo(int handle, const std::string& udn,
                              qnd_upnp::cp_discovery::DetailedDeviceInfo* info);
    /// Discovery's service description; 15000 for an unknown handle, else discovery's result.
    int GetServiceDescription(int handle, const std::string& udn, const std::string& serviceType,
                              std::string& description);
    /// Searches for `type`, or for every registered type of the control point when empty; 0,
    /// or 1 for an unknown handle.
    int Rescan(int handle, const std::string& type);
    /// Discovery's notice of a device added or removed, handed to the matching control points.
    void DeviceNotifyCallback(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType event,
                              qnd_upnp::cp_discovery::DeviceInfo* device);
    /// The event callback of a control point (possibly null); 0, or 15000 for an unknown handle.
    int GetEventListenerForCP(int handle, CPEventCallback& callback);

    /// Sends an action to the service of the device whose type contains `serviceType`; the
    /// device's full service type goes into the body and the SOAPACTION line. 0 and the id;
    /// 15000 unknown handle; 15005 no action-response callback; 15004 not formable or sent.
    int SendAction(int handle, const std::string& udn, const std::string& serviceType,
                   const std::string& actionName,
                   qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, int* actionId);
    /// Cancels an action pending for that control point (another's action is left alone).
    void CancelAction(int handle, int actionId);
    /// The answer, failure or time-out of an action (its context as SendAction made it): to the
    /// control point's callback.
    void OnResponseReceived(const int& actionId, const int& httpStatus, const std::string& body,
                            void* context) override;
    /// Releases the context of a cancelled action (null allowed).
    void DeleteContext(void* context) override;

    /// Subscribes every service of a device in description order; 0 or the first failure's
    /// code (15000 for an unknown handle or device).
    int SubscribeDevice(int handle, const std::string& udn);
    /// Unsubscribes every service of a device, the results not looked at; 0 or 15000.
    int UnSubscribeDevice(int handle, const std::string& udn);
    /// Subscribes one service: 0; 15000; 15009 already subscribed; else the subscription's
    /// code.
    int SubscribeService(int handle, const std::string& udn, const std::string& serviceType);
    /// Unsubscribes one service: 0; 15000; 15010 not subscribed; else control and eventing's
    /// code (the entry then stays).
    int UnSubscribeService(int handle, const std::string& udn, const std::string& serviceType);

    ~GenericCPManager() override;

  private:
    GenericCPManager();

    static qnd_upnp::cp_control::ControlResponseListener& __Gate();
    boost::shared_ptr<GenericCPInfo> __Find(int handle);
    int __DeviceServices(int handle, const std::string& udn,
                         std::list<std::string>& serviceTypes);
    void __Report(int actionId, CPActionResponseCallback callback, int httpStatus,
                  const std::string& body);

    boost::mutex lock_;
    int last_handle_ = -1;                                        // guarded by lock_
    std::map<int, boost::shared_ptr<GenericCPInfo> > control_points_;  // guarded by lock_
    std::atomic<int> discovery_id_;                               // atomic
    boost::mutex agent_lock_;
    std::string user_agent_;  // guarded by agent_lock_

    static boost::shared_ptr<GenericCPManager> m_instance;  // guarded by m_singleton_lock_
    static boost::mutex m_singleton_lock_;  // guards creation and destruction of m_instance
};

/// The device callback registered with discovery: the notice to the manager (created when
/// there is none).
void device_notify_callback(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType event,
                            qnd_upnp::cp_discovery::DeviceInfo* device);

}  // namespace genericcp
}  // namespace lontavo

#endif
