#include "sync_cp/DORVCPManager.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "control/ManagerAnswerGate.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoveryWorker.h"
#include "server_cp/DeviceIconList.h"
#include "sync_cp/DORVCPSettings.h"
#include "sync_cp/DorvCallbackScope.h"
#include "sync_cp/DorvDeviceImpl.h"
#include "sync_cp/DorvServiceTypes.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>

#include <future>
#include <memory>
#include <new>

namespace lontavo {
namespace dorvcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_DORV_CP;

using qnd_upnp::cp_discovery::DeviceEventType;
using qnd_upnp::cp_discovery::DeviceInfo;
using qnd_upnp::cp_utils::CPUtilsArgument;
using qnd_upnp::cp_utils::CPUtilsArgumentList;

namespace {

constexpr int kUpnpActionFailed = 501;
const char kActionFailed[] = "Action Failed";

// Answers kept for ids whose sender has not recorded them yet: a sender records its id
// microseconds after control and eventing accepted it, so a few are plenty; older ones are
// answers that raced a cancel.
const std::size_t kEarlyAnswerLimit = 64;

// What travels with every action: the device's UDN, the action's name, the device object
// that sent it (for an answer whose device left the list meanwhile) and the manager that
// sent it. The pending action owns it.
struct DorvActionContext {
    std::string udn;
    std::string action;
    boost::weak_ptr<DorvDevice> device;
    boost::weak_ptr<DORVCPManager> manager;
};

// The thread that cancels the subscriptions of devices that leave while a lower layer holds
// a lock the unsubscription may wait behind. Never destroyed: a manager may end on it.
qnd_upnp::cp_discovery::DiscoveryWorker& Unsubscriber() {
    static qnd_upnp::cp_discovery::DiscoveryWorker* worker =
        new qnd_upnp::cp_discovery::DiscoveryWorker("qnd-dorv-unsub");
    return *worker;
}
std::atomic<bool> g_unsubscriber_used(false);

// Cancels the device's subscriptions: at once, or on the worker when the calling thread is
// inside a notification of discovery or an event (whose locks an unsubscription must not
// wait for). The device lives until its unsubscription has run.
void UnsubscribeOutsideLocks(const boost::shared_ptr<DorvDevice>& device) {
    if (!device) return;
    if (DorvCallbackScope::Inside()) {
        qnd_upnp::cp_discovery::DiscoveryWorker& worker = Unsubscriber();
        g_unsubscriber_used = true;
        if (worker.Start() && worker.Post([device] { device->UnSubscribe(); })) return;
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Unsubscription worker unavailable");
    }
    device->UnSubscribe();
}

// Waits until every unsubscription handed to the worker so far has run.
void WaitForUnsubscriptions() {
    if (!g_unsubscriber_used) return;
    std::shared_ptr<std::promise<void> > done = std::make_shared<std::promise<void> >();
    std::future<void> ran = done->get_future();
    if (!Unsubscriber().Post([done] { done->set_value(); })) return;
    ran.wait();
}

}  // namespace

boost::shared_ptr<DORVCPManager> DORVCPManager::instance_;
boost::mutex DORVCPManager::singleton_mutex_;
std::atomic<DORVCPDeviceNotificationListener*> DORVCPManager::device_listener_(nullptr);

qnd_upnp::cp_control::ControlResponseListener& DORVCPManager::__Gate() {
    // Never destroyed: late answers meet it.
    static auto* gate =
        new qnd_upnp::cp_control::ManagerAnswerGate<DORVCPManager, DorvActionContext>(
            QND_MOD_DORV_CP);
    return *gate;
}

DORVCPManager::DORVCPManager() : action_listener_(nullptr), event_listener_(nullptr) {}

DORVCPManager::~DORVCPManager() {
    std::list<boost::shared_ptr<DorvDevice> > released;
    {
        boost::lock_guard<boost::mutex> lock(device_mutex_);
        released.swap(devices_);
    }
}

boost::shared_ptr<DORVCPManager> DORVCPManager::GetInstance() {
    return qnd_upnp::utils::GetOrCreateInstance(instance_, singleton_mutex_,
                                                [] { return new DORVCPManager(); });
}

boost::shared_ptr<DORVCPManager> DORVCPManager::PeekInstance() {
    return qnd_upnp::utils::PeekInstance(instance_);
}

void DORVCPManager::DestroyInstance() {
    {
        // From inside one of its own answers this thread's uses are given back first: the
        // wait is for the other answers only, and the answer in delivery keeps the manager
        // alive until it returns.
        boost::shared_ptr<DORVCPManager> current = qnd_upnp::utils::PeekInstance(instance_);
        if (current) qnd_upnp::utils::ReleaseThreadUses(*current);
    }
    qnd_upnp::utils::TerminateSharedInstance(instance_, singleton_mutex_, __func__, QND_MOD_DORV_CP,
                                             GetDORVCPSettings().terminate_poll_ms);
    // Inside a notification or an event the worker may be waiting for this thread's lock.
    if (!DorvCallbackScope::Inside()) WaitForUnsubscriptions();
}

void DORVCPManager::SetUserAgent(const std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    user_agent_ = userAgent.c_str();
}

void DORVCPManager::GetUserAgent(std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    userAgent = user_agent_;
}

void DORVCPManager::SetDorvDeviceVersion(const std::string& version) {
    boost::lock_guard<boost::mutex> lock(version_mutex_);
    device_version_ = version;
}

std::string DORVCPManager::__DeviceType() {
    boost::lock_guard<boost::mutex> lock(version_mutex_);
    return DorvDeviceType(device_version_);
}

void DORVCPManager::SetDeviceNotificationListener(
    const DORVCPDeviceNotificationListener* listener) {
    // The control point only calls the listener; the flat API hands it over as const.
    device_listener_ = const_cast<DORVCPDeviceNotificationListener*>(listener);
}

void DORVCPManager::SetActionResponseListener(DorvDeviceActionResponseListener* listener) {
    action_listener_ = listener;
}

void DORVCPManager::SetEventListener(DorvDeviceEventListener* listener) {
    event_listener_ = listener;
}

// ---------------------------------------------------------------------------------------------
// Device list

bool DORVCPManager::__FindLocked(const std::string& udn, boost::shared_ptr<DorvDevice>& device) {
    for (const boost::shared_ptr<DorvDevice>& listed : devices_) {
        std::string uid;
        listed->GetUID(uid);
        if (uid == udn) {
            device = listed;
            return true;
        }
    }
    return false;
}

boost::shared_ptr<DorvDevice> DORVCPManager::__NewListedDevice(const std::string& udn) {
    // Without listeners of its own: it follows the manager's in force at each delivery.
    boost::shared_ptr<DorvDevice> device;
    if (!GetDorvDeviceInfo(udn, device)) return boost::shared_ptr<DorvDevice>();
    return device;
}

bool DORVCPManager::__FormListLocked(const std::string& deviceType) {
    if (!devices_.empty()) return false;
    std::list<DeviceInfo> found;
    if (qnd_upnp::cp_discovery::GetDeviceList(deviceType, &found) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Getting Device List Failed");
        return false;
    }
    for (const DeviceInfo& info : found) {
        boost::shared_ptr<DorvDevice> device = __NewListedDevice(info.udn);
        if (device) devices_.push_back(device);
    }
    return true;
}

void DORVCPManager::GetDorvDeviceList(std::list<boost::shared_ptr<DorvDevice> >& devices) {
    const std::string type = __DeviceType();
    boost::lock_guard<boost::mutex> lock(device_mutex_);
    if (devices_.empty()) __FormListLocked(type);
    devices = devices_;
}

bool DORVCPManager::isDorvDeviceAdded(const std::string& udn,
                                      boost::shared_ptr<DorvDevice>& device) {
    boost::lock_guard<boost::mutex> lock(device_mutex_);
    return __FindLocked(udn, device);
}

bool DORVCPManager::GetDorvDeviceInfo(const std::string& udn,
                                      boost::shared_ptr<DorvDevice>& device) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetDeviceDetailInfo Failed");
        return false;
    }
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons;
    if (!profile_utils::MakeDeviceIconList(info.iconList, icons)) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "memory allocation failed");
        return false;
    }
    boost::shared_ptr<DorvDeviceImpl> made(new (std::nothrow) DorvDeviceImpl());
    if (!made) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "memory allocation failed");
        return false;
    }
    made->SetDeviceInfo(info.udn, info.friendlyName, info.modelName, info.deviceIp, info.port,
                        icons);
    device = made;
    return true;
}

bool DORVCPManager::FormDorvDeviceList() {
    const std::string type = __DeviceType();
    boost::lock_guard<boost::mutex> lock(device_mutex_);
    return __FormListLocked(type);
}

void DORVCPManager::RebuildDorvDeviceList() {
    const std::string type = __DeviceType();
    std::list<boost::shared_ptr<DorvDevice> > previous;
    {
        boost::lock_guard<boost::mutex> lock(device_mutex_);
        previous.swap(devices_);
        reported_.clear();
        __FormListLocked(type);
    }
    // Devices that left while the control point was stopped were never reported removed.
    for (const boost::shared_ptr<DorvDevice>& device : previous) UnsubscribeOutsideLocks(device);
}

int DORVCPManager::CreateDorvDevice(const std::string& udn, boost::shared_ptr<DorvDevice>& device) {
    const std::string type = __DeviceType();
    // Look-up and creation are one step under the list lock: two callers never list two
    // objects of one UDN, and a removal notice that comes meanwhile finds the listed object.
    boost::lock_guard<boost::mutex> lock(device_mutex_);
    if (__FindLocked(udn, device)) return QND_SUCCESS;
    if (__FormListLocked(type) && __FindLocked(udn, device)) return QND_SUCCESS;
    boost::shared_ptr<DorvDevice> made = __NewListedDevice(udn);
    if (!made) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Create Device Failed");
        return QND_FAILURE;
    }
    devices_.push_back(made);
    device = made;
    return QND_SUCCESS;
}

void DORVCPManager::UpdateDorvDeviceList(const std::string& udn) {
    boost::shared_ptr<DorvDevice> device;
    CreateDorvDevice(udn, device);
}

void DORVCPManager::RemoveDorvDeviceFromList(const std::string& udn) {
    boost::shared_ptr<DorvDevice> removed;
    {
        boost::lock_guard<boost::mutex> lock(device_mutex_);
        for (auto it = devices_.begin(); it != devices_.end(); ++it) {
            std::string uid;
            (*it)->GetUID(uid);
            if (uid == udn) {
                removed = *it;
                devices_.erase(it);
                break;
            }
        }
    }
    UnsubscribeOutsideLocks(removed);
}

void DORVCPManager::UnsubscribeAllDevices() {
    std::list<boost::shared_ptr<DorvDevice> > devices;
    GetDorvDeviceList(devices);
    for (const boost::shared_ptr<DorvDevice>& device : devices) UnsubscribeOutsideLocks(device);
}

bool DORVCPManager::__ClaimReport(const std::string& udn,
                                  DORVCPDeviceNotificationListener* listener, bool mustBeListed) {
    boost::lock_guard<boost::mutex> lock(device_mutex_);
    // A new listener has heard of nothing yet.
    if (listener != reported_to_) {
        reported_.clear();
        reported_to_ = listener;
    }
    if (reported_.count(udn) || leaving_.count(udn)) return false;
    boost::shared_ptr<DorvDevice> listed;
    if (mustBeListed && !__FindLocked(udn, listed)) return false;
    reported_.insert(udn);
    return true;
}

void DORVCPManager::ReportListedDevices() {
    DORVCPDeviceNotificationListener* listener = device_listener_;
    if (!listener) return;
    std::list<boost::shared_ptr<DorvDevice> > devices;
    {
        boost::lock_guard<boost::mutex> lock(device_mutex_);
        devices = devices_;
    }
    for (const boost::shared_ptr<DorvDevice>& device : devices) {
        std::string udn, name;
        device->GetUID(udn);
        // Discovery's notice for it may be running meanwhile: whichever claims it reports it.
        if (!__ClaimReport(udn, listener, true)) continue;
        device->GetDeviceName(name);
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_STATUS, "***[DEVICE_LISTED] : %s  UDN : %s ",
                name.c_str(), udn.c_str());
        listener->OnDeviceStatusChanged(DORVCP_DEVICE_ADDED, boost::make_shared<std::string>(name),
                                        boost::make_shared<std::string>(udn));
    }
}

void DORVCPManager::DeviceNotificationCallback(const int& controlPointId, DeviceEventType& type,
                                               DeviceInfo* info) {
    (void)controlPointId;
    // Discovery holds its observer lock while it calls here.
    DorvCallbackScope scope;
    DORVCPDeviceNotificationListener* listener = device_listener_;
    if (!info) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "No one Registered for Device Notifications");
        return;
    }
    boost::shared_ptr<std::string> name(new (std::nothrow) std::string(info->friendlyName));
    boost::shared_ptr<std::string> udn(new (std::nothrow) std::string(info->udn));
    if (!name || !udn) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "memory allocation failed");
        return;
    }
    // The list follows discovery whether or not anyone listens.
    if (type == qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_STATUS, "***[DEVICE_ADDED] : %s  UDN : %s ",
                name->c_str(), udn->c_str());
        UpdateDorvDeviceList(*udn);
        if (!listener)
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "No one Registered for Device Notifications");
        else if (__ClaimReport(*udn, listener, false))
            listener->OnDeviceStatusChanged(DORVCP_DEVICE_ADDED, name, udn);
    } else if (type == qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_STATUS, "***[DEVICE_REMOVED] : %s  UDN : %s ",
                name->c_str(), udn->c_str());
        {
            // No report of it added while its removal is told; it may come back later.
            boost::lock_guard<boost::mutex> lock(device_mutex_);
            leaving_.insert(*udn);
            reported_.erase(*udn);
        }
        if (listener)
            listener->OnDeviceStatusChanged(DORVCP_DEVICE_REMOVED, name, udn);
        else
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "No one Registered for Device Notifications");
        RemoveDorvDeviceFromList(*udn);
        boost::lock_guard<boost::mutex> lock(device_mutex_);
        leaving_.erase(*udn);
    }
}

// ---------------------------------------------------------------------------------------------
// Actions

int DORVCPManager::ActionInvoke(const std::string& udn, const std::string& actionName,
                                const std::string& serviceType,
                                const std::list<CPUtilsArgument>& arguments, int& actionId) {
    std::string type = serviceType;
    std::string hostLine, controlUri;
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn, type, hostLine, controlUri) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetHostAndControlUri failed");
        return MRCP_DEVICE_NOT_FOUND;
    }
    // The caller's texts are character data: escaped here once; the body builder adds nothing.
    CPUtilsArgumentList escaped;
    for (const CPUtilsArgument& argument : arguments) {
        CPUtilsArgument copy = argument;
        if (!argument.m_value.empty())
            qnd_upnp::utils::XmlEscapeValue(argument.m_value, copy.m_value);
        escaped.push_back(copy);
    }
    std::string body;
    if (qnd_upnp::cp_utils::GenerateSoapRequestBody(actionName, type, escaped, body) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GenerateSoapRequestBody failed");
        return QND_FAILURE;
    }
    std::unique_ptr<DorvActionContext> context(new (std::nothrow) DorvActionContext());
    if (!context) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "memory allocation failed");
        return DORVCP_ALLOC_FAILED;
    }
    context->udn = udn;
    context->action = actionName;
    context->manager = shared_from_this();
    boost::shared_ptr<DorvDevice> sender;
    isDorvDeviceAdded(udn, sender);
    context->device = sender;
    const std::string soapAction = "SOAPACTION: \"" + type + "#" + actionName + "\"";
    std::string userAgent;
    GetUserAgent(userAgent);
    int id = 0;
    const int rc = qnd_upnp::cp_control::SendAction(udn, hostLine, soapAction, controlUri, body,
                                                    userAgent, &__Gate(), context.get(), id);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "SendAction failed!");
        return rc;
    }
    context.release();  // the pending action owns it now
    actionId = id;
    AddControlActionReference(id);
    return QND_SUCCESS;
}

void DORVCPManager::AddControlActionReference(const int& actionId) {
    boost::lock_guard<boost::mutex> lock(reference_mutex_);
    // The answer may overtake the sending call's return: then nothing is left to track.
    if (answered_.erase(actionId) > 0) return;
    references_.push_back(actionId);
}

std::size_t DORVCPManager::EarlyAnswerCount() {
    boost::lock_guard<boost::mutex> lock(reference_mutex_);
    return answered_.size();
}

bool DORVCPManager::__RemoveReferenceLocked(const int& actionId) {
    for (auto it = references_.begin(); it != references_.end(); ++it) {
        if (*it == actionId) {
            references_.erase(it);
            return true;
        }
    }
    return false;
}

void DORVCPManager::RemoveControlActionReference(const int& actionId) {
    boost::lock_guard<boost::mutex> lock(reference_mutex_);
    __RemoveReferenceLocked(actionId);
}

void DORVCPManager::__AnswerArrived(const int& actionId) {
    boost::lock_guard<boost::mutex> lock(reference_mutex_);
    if (__RemoveReferenceLocked(actionId)) return;
    answered_.insert(actionId);
    // Ids grow: the smallest is the oldest.
    while (answered_.size() > kEarlyAnswerLimit) answered_.erase(answered_.begin());
}

void DORVCPManager::CancelAllControlActionReferences() {
    std::list<int> pending;
    {
        boost::lock_guard<boost::mutex> lock(reference_mutex_);
        pending.swap(references_);
        answered_.clear();
    }
    // Cancelled with the mutex unlocked: an answer in delivery may still remove its id.
    for (int id : pending) qnd_upnp::cp_control::CancelAction(id);
}

std::list<int> DORVCPManager::ControlActionReferences() {
    boost::lock_guard<boost::mutex> lock(reference_mutex_);
    return references_;
}

void DORVCPManager::DeleteContext(void* context) {
    delete static_cast<DorvActionContext*>(context);
}

void DORVCPManager::OnResponseReceived(const int& actionId, const int& statusCode,
                                       const std::string& body, void* context) {
    __AnswerArrived(actionId);
    if (!context) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "UI callback null");
        return;
    }
    std::unique_ptr<DorvActionContext> sent(static_cast<DorvActionContext*>(context));
    __Dispatch(actionId, statusCode, body, sent->udn, sent->action, sent->device.lock());
}

void DORVCPManager::__ReportFailure(const int& actionId,
                                    DorvDeviceActionResponseListener* listener) {
    boost::shared_ptr<std::string> description(new std::string(kActionFailed));
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "error response code is %d, error_desc %s",
            kUpnpActionFailed, description->c_str());
    listener->OnErrorResponseReceived(actionId, kUpnpActionFailed, description);
}

void DORVCPManager::__Dispatch(const int& actionId, const int& statusCode, const std::string& body,
                               const std::string& udn, const std::string& actionName,
                               const boost::shared_ptr<DorvDevice>& sentBy) {
    // The device did the action whether or not it is still listed: its answer is reported as
    // it came, to the listener in force now.
    boost::shared_ptr<DorvDevice> device;
    if (!isDorvDeviceAdded(udn, device)) device = sentBy;
    DorvDeviceActionResponseListener* listener = action_listener_;
    if (device) static_cast<DorvDeviceImpl*>(device.get())->GetActionResponseListener(&listener);
    if (!listener) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Action Response Listener callback Null");
        return;
    }
    std::string xml;
    const bool framed =
        !body.empty() && qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) == QND_SUCCESS;
    if (body.empty())
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Soap Body empty");
    else if (!framed)
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Error Framing XML");
    if (statusCode != 200) {
        std::string fault = framed ? xml : std::string();
        ErrorResponseHandling(actionId, statusCode, fault, listener);
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Response code not 200 ok.");
        return;
    }
    if (!framed) {
        __ReportFailure(actionId, listener);
        return;
    }
    CPUtilsArgumentList outputs;
    if (qnd_upnp::cp_utils::GetOutputArglist(xml, outputs) != QND_SUCCESS &&
        !qnd_upnp::cp_utils::IsAnswerWithoutArguments(xml)) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Error in Getting Output Arguments");
        __ReportFailure(actionId, listener);
        return;
    }
    std::string result;
    GetSyncConnectionStatus(outputs, result);
    const errorcodes ok = QND_SUCCESS;
    if (actionName == "SetSyncConnectionInfo") {
        listener->OnSetSyncConnectionInfoResponseReceived(result, actionId, ok);
    } else if (actionName == "SetAutoSyncConnectionInfo") {
        listener->OnSetAutoSyncConnectionInfoResponseReceived(result, actionId, ok);
    } else if (actionName == "OptionalCommand") {
        listener->OnOptionalCommandResponseReceived(result, actionId, ok);
    } else {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Unknown action %s", actionName.c_str());
        __ReportFailure(actionId, listener);
    }
}

void DORVCPManager::GetResponseListenerContext(const std::string& udn,
                                               DorvDeviceActionResponseListener** listener) {
    boost::lock_guard<boost::mutex> lock(device_mutex_);
    if (devices_.empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Device List Null");
        return;
    }
    boost::shared_ptr<DorvDevice> device;
    if (__FindLocked(udn, device))
        static_cast<DorvDeviceImpl*>(device.get())->GetActionResponseListener(listener);
}

void DORVCPManager::GetSyncConnectionStatus(const std::list<CPUtilsArgument>& outputs,
                                            std::string& result) {
    for (const CPUtilsArgument& output : outputs) {
        if (output.m_name != "Result") continue;
        // The element's text as it stands is escaped once; the result is the text it means.
        std::string text;
        if (qnd_upnp::utils::XmlUnescapeValue(output.m_value, text) != QND_SUCCESS)
            text = output.m_value;
        result.swap(text);
    }
}

void DORVCPManager::ErrorResponseHandling(const int& actionId, const int& statusCode,
                                          std::string& faultXml,
                                          DorvDeviceActionResponseListener* listener) {
    if (!listener) return;
    int code = kUpnpActionFailed;
    boost::shared_ptr<std::string> description(new std::string("Unknown"));
    if (qnd_upnp::cp_utils::GetErrCodeDescription(faultXml, code, description) != QND_SUCCESS) {
        // No UPnP fault to read (an empty body, an HTML error page): the HTTP status tells.
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Failed to Get erro Description");
        code = statusCode >= 300 && statusCode <= 599 ? statusCode : kUpnpActionFailed;
        description.reset(new std::string(kActionFailed));
    }
    // The fault's code as it came; only a missing description is filled in.
    if (!description || description->empty()) description.reset(new std::string(kActionFailed));
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "error response code is %d, error_desc %s", code,
            description->c_str());
    listener->OnErrorResponseReceived(actionId, code, description);
}

}  // namespace dorvcp
}  // namespace lontavo
