/*
 * Registers control points under handles and carries their searches, actions and subscriptions to
 * discovery and control, handing the results back through the callbacks each one supplied. Calls
 * that name a handle look up the shared GenericCPInfo under lock_ and go on with it once the lock
 * is released. An action leaves with a heap-allocated GcpActionContext and returns through the
 * gate to OnResponseReceived, which frees the context and has __Report turn the SOAP body into one
 * callback. Device notices enter at device_notify_callback and are matched by type against the
 * registered control points. Initialize has to succeed before notices arrive, and Terminate undoes
 * it.
 */
#include "generic_cp/GenericCPManager.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "control/FrameworkCore.h"
#include "control/ManagerAnswerGate.h"
#include "discovery/DiscoveryInterface.h"
#include "utils/CallbackSingleton.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>

#include <new>
#include <utility>
#include <vector>

namespace lontavo {
namespace genericcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_GCP;

namespace discovery = qnd_upnp::cp_discovery;

namespace {

// Plays two parts: the search target Initialize registers with discovery, and a registered type
// that TypeMatches accepts for every device.
const char kRootDevice[] = "upnp:rootdevice";
// Stands in when a fault was parsed but its description is missing or empty, so the callback still
// gets a text in that case.
const char kActionFailed[] = "Action Failed";
// Poll step of the wait for deliveries in progress.
const int kTerminatePollMs = 5;

// What travels with every action: the control point's handle and the manager that sent it.
struct GcpActionContext {
    // A number rather than a pointer: the answer looks it up again, so a control point
    // unregistered in the meantime is simply not found.
    int handle;
    // Weak, so that an action still waiting for its answer does not keep the manager alive.
    boost::weak_ptr<GenericCPManager> manager;
};

// The text as a whole decimal number (digits only, no overflow); false otherwise.
bool WholeNumber(const std::string& text, long long& value) {
    // Nine digits are the limit because 999999999 still fits, which is why the loop needs no
    // overflow check.
    if (text.empty() || text.size() > 9) return false;
    // Written while scanning: "12x" returns false but leaves 12 behind, so a caller must not use
    // the value after false.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The version of a type: the text after its last ':' as a whole number, else 0.
long long VersionOf(const std::string& type) {
    // "urn:a:device:Light:2" gives 2, while "urn:a:device:Light" gives 0 because "Light" is not a
    // number. The failure path returns a literal 0, since the variable may hold a half-read number
    // by then.
    const std::string::size_type colon = type.rfind(':');
    long long version = 0;
    if (colon == std::string::npos || !WholeNumber(type.substr(colon + 1), version)) return 0;
    return version;
}

// Whether a registered type hears of a device of `deviceType` (version `deviceVersion`).
bool TypeMatches(const std::string& type, const std::string& deviceType, long long deviceVersion) {
    // Comes before the version logic because this type is a wildcard and would never equal a
    // device's own type.
    if (type == kRootDevice) return true;
    const std::string::size_type colon = type.rfind(':');
    // Without a colon there is no version to split off, so only an identical text matches.
    if (colon == std::string::npos) return type == deviceType;
    // Compares the part before the last colon only. The size test comes first so that a shorter
    // device type is rejected at once.
    if (deviceType.size() < colon || deviceType.compare(0, colon, type, 0, colon) != 0)
        return false;
    // A device matches a type of its own version or a lower one: registered "urn:a:device:Light:2"
    // hears of Light:3 (3 >= 2) but not of Light:1. A device version of 0 means none could be
    // read, and then the equal prefix is enough.
    return deviceVersion == 0 || deviceVersion >= VersionOf(type);
}

}  // namespace

boost::shared_ptr<GenericCPManager> GenericCPManager::m_instance;
boost::mutex GenericCPManager::m_singleton_lock_;

// SendAction passes this object as the listener in place of the manager. The local static is
// created on the first call, once only even when several threads arrive together.
qnd_upnp::cp_control::ControlResponseListener& GenericCPManager::__Gate() {
    // Never destroyed: late answers meet it.
    static auto* gate =
        new qnd_upnp::cp_control::ManagerAnswerGate<GenericCPManager, GcpActionContext>(
            QND_MOD_GCP);
    return *gate;
}

// -1 marks "not registered with discovery"; Initialize and Terminate both test for it.
GenericCPManager::GenericCPManager() : discovery_id_(-1) {}

GenericCPManager::~GenericCPManager() = default;

boost::shared_ptr<GenericCPManager> GenericCPManager::GetInstance() {
    // The constructor is private, so creation is handed over as a lambda, which has this member's
    // access. With nothrow, a failed allocation yields null instead of an exception.
    return qnd_upnp::utils::GetOrCreateInstance(m_instance, m_singleton_lock_, [] {
        return new (std::nothrow) GenericCPManager();
    });
}

boost::shared_ptr<GenericCPManager> GenericCPManager::PeekInstance() {
    return qnd_upnp::utils::PeekInstance(m_instance);
}

void GenericCPManager::DestroyInstance() {
    qnd_upnp::utils::DropInstance(m_instance, m_singleton_lock_);
}

int GenericCPManager::TerminateAndDestroy() {
    // Peeks rather than gets, so that ending never creates an instance just to end it.
    boost::shared_ptr<GenericCPManager> manager = PeekInstance();
    if (!manager) return GCP_NOT_STARTED;
    // Runs before the wait, so actions are cancelled and discovery is unregistered while the
    // manager is still whole. The result is kept because the object may be gone by the return.
    const int rc = manager->Terminate();
    // From inside one of its own deliveries this thread's use is given back first: the wait
    // is for the others, and the delivery in progress keeps the manager alive until it returns.
    qnd_upnp::utils::ReleaseThreadUses(*manager);
    // Gives up this function's own reference before the shared teardown starts.
    manager.reset();
    qnd_upnp::utils::TerminateSharedInstance(m_instance, m_singleton_lock_, __func__, QND_MOD_GCP,
                                             kTerminatePollMs);
    return rc;
}

int GenericCPManager::Initialize() {
    if (qnd_upnp::framework_core::InitializeUPnP(
            qnd_upnp::framework_core::DISCOVERY_AND_CONTROL) != QND_SUCCESS) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Generic CP initialization failed.");
        return GCP_INIT_FAILED;
    }
    if (discovery_id_ != -1) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Generic CP already initialized.");
        return GCP_ALREADY_INITIALIZED;
    }
    // The registration carries the agent as it is now, so SetUserAgent has to come before this
    // call to affect it. Actions read the agent afresh on each send.
    std::string agent;
    GetUserAgent(agent);
    int id = -1;
    if (discovery::RegisterCP(kRootDevice, agent, &device_notify_callback, &id) != QND_SUCCESS) {
        // Undoes the start above, so a failed registration does not leave the profile running on
        // its behalf.
        qnd_upnp::framework_core::TerminateUPnP();
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Generic CP initialization failed.");
        return GCP_INIT_FAILED;
    }
    // Stored only after success: a failed attempt leaves -1 in place and Initialize can be tried
    // again.
    discovery_id_ = id;
    return QND_SUCCESS;
}

int GenericCPManager::Terminate() {
    std::map<int, boost::shared_ptr<GenericCPInfo> > taken;
    {
        boost::lock_guard<boost::mutex> lock(lock_);
        // Empties the map in one step. From here lookups of the old handles fail, and the
        // cancelling below can run without the lock.
        taken.swap(control_points_);
    }
    for (auto& entry : taken) {
        entry.second->CancelAllActions();
        entry.second->UnSubscribeAllServices();
    }
    // The exchange hands the id to one caller only, so two threads ending at once cannot
    // unregister it twice. It also restores -1, which lets a later Initialize register again.
    const int id = discovery_id_.exchange(-1);
    if (id != -1) discovery::UnRegisterCP(id);
    qnd_upnp::framework_core::TerminateUPnP();
    return QND_SUCCESS;
}

void GenericCPManager::SetUserAgent(const std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_lock_);
    user_agent_ = userAgent;
}

void GenericCPManager::GetUserAgent(std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_lock_);
    userAgent = user_agent_;
}

// The returned pointer shares ownership, so the control point stays valid for the caller even if
// another thread unregisters it right after. An unknown handle gives null.
boost::shared_ptr<GenericCPInfo> GenericCPManager::__Find(int handle) {
    boost::lock_guard<boost::mutex> lock(lock_);
    auto it = control_points_.find(handle);
    return it == control_points_.end() ? boost::shared_ptr<GenericCPInfo>() : it->second;
}

int GenericCPManager::RegisterCP(const CPDeviceTypeInfo* types, ControlPointCalbacks* callbacks,
                                 int* handle) {
    if (!types || !handle) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Invalid params.");
        return GCP_INVALID_PARAMS;
    }
    // Built before the lock is taken, to keep the locked part down to the map and the counter.
    boost::shared_ptr<GenericCPInfo> info(new GenericCPInfo(callbacks, types));
    boost::lock_guard<boost::mutex> lock(lock_);
    // The counter starts at -1, so the handles run 1, 3, 5. They are not handed out again after
    // UnRegisterCP, so a late answer for handle 3 cannot reach a newer control point.
    last_handle_ += 2;
    control_points_[last_handle_] = info;
    *handle = last_handle_;
    return QND_SUCCESS;
}

// The entry leaves the map first and is cleaned up afterwards without the lock. Of two threads
// unregistering the same handle, one gets the entry and the other gets GCP_INVALID_PARAMS.
int GenericCPManager::UnRegisterCP(int handle) {
    boost::shared_ptr<GenericCPInfo> info;
    {
        boost::lock_guard<boost::mutex> lock(lock_);
        auto it = control_points_.find(handle);
        if (it == control_points_.end()) {
            QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Invalid params.");
            return GCP_INVALID_PARAMS;
        }
        info = it->second;
        control_points_.erase(it);
    }
    info->CancelAllActions();
    info->UnSubscribeAllServices();
    return QND_SUCCESS;
}

// The handle only proves that the caller is registered. The result is not narrowed to the types
// that control point registered for.
int GenericCPManager::GetDeviceList(int handle, const std::string& type,
                                    std::list<discovery::DeviceInfo>* devices) {
    if (!__Find(handle)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Invalid params.");
        return GCP_INVALID_PARAMS;
    }
    return discovery::GetDeviceList(type, devices);
}

int GenericCPManager::GetDetailedDeviceInfo(int handle, const std::string& udn,
                                            discovery::DetailedDeviceInfo* info) {
    if (!__Find(handle)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Invalid params.");
        return GCP_INVALID_PARAMS;
    }
    return discovery::GetDeviceDetailInfo(udn, info);
}

int GenericCPManager::GetServiceDescription(int handle, const std::string& udn,
                                            const std::string& serviceType,
                                            std::string& description) {
    if (!__Find(handle)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Invalid params.");
        return GCP_INVALID_PARAMS;
    }
    return discovery::GetServiceDescription(udn, serviceType, description);
}

int GenericCPManager::Rescan(int handle, const std::string& type) {
    boost::shared_ptr<GenericCPInfo> info = __Find(handle);
    if (!info) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Handle not valid");
        // Differs from the GCP_INVALID_PARAMS that other calls return for an unknown handle, so
        // callers comparing codes must allow for both.
        return QND_FAILURE;
    }
    if (!type.empty()) {
        // The outcome of the search is not looked at: success means only that the handle was
        // known.
        discovery::Rescan(type);
        return QND_SUCCESS;
    }
    for (const std::string& registered : info->DeviceTypes()) discovery::Rescan(registered);
    return QND_SUCCESS;
}

void GenericCPManager::DeviceNotifyCallback(int controlPointId, discovery::DeviceEventType event,
                                            discovery::DeviceInfo* device) {
    (void)controlPointId;
    if (!device) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "device info is null.");
        return;
    }
    // One record serves all callbacks of this notice and is freed after the last of them, so a
    // callback must copy what it wants to keep.
    CPDeviceInfo* record = nullptr;
    if (GetCPDeviceInfoFromDeviceInfo(&record, *device) != QND_SUCCESS) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "GetCPDeviceInfoFromDeviceInfo failed.");
        return;
    }
    // Any event other than an addition is reported as a removal.
    const CPDeviceStatus status =
        event == discovery::DEVICE_EVENT_ADDED ? CP_DEVICE_ADDED : CP_DEVICE_REMOVED;
    const long long version = VersionOf(device->deviceType);
    // Callbacks are collected under the lock and called after it is released. The mutex is not
    // recursive, so a callback that called back into the manager, say to SendAction, would
    // otherwise block on itself.
    std::vector<CPDeviceCallback> calls;
    {
        boost::lock_guard<boost::mutex> lock(lock_);
        for (const auto& entry : control_points_) {
            const CPDeviceCallback callback = entry.second->Callbacks().deviceCallback;
            // One call is queued for each matching type: a control point registered for both
            // "upnp:rootdevice" and "urn:a:device:Light:1" hears twice of a Light:1 device.
            for (const std::string& type : entry.second->DeviceTypes())
                if (callback && TypeMatches(type, device->deviceType, version))
                    calls.push_back(callback);
        }
    }
    for (CPDeviceCallback callback : calls) callback(status, record);
    FreeCPDeviceInfo(record);
}

int GenericCPManager::GetEventListenerForCP(int handle, CPEventCallback& callback) {
    boost::shared_ptr<GenericCPInfo> info = __Find(handle);
    if (!info) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Registered cp list for given handle is empty.");
        return GCP_INVALID_PARAMS;
    }
    callback = info->Callbacks().eventCallback;
    return QND_SUCCESS;
}

int GenericCPManager::SendAction(int handle, const std::string& udn,
                                 const std::string& serviceType, const std::string& actionName,
                                 qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                 int* actionId) {
    boost::shared_ptr<GenericCPInfo> info = __Find(handle);
    if (!info) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Invalid params.");
        return GCP_INVALID_PARAMS;
    }
    // Checked before anything is sent, because the answer would have nowhere to go.
    if (!info->Callbacks().actionResponseCallback) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Callback not registered for given handle.");
        return GCP_NO_CALLBACK;
    }
    // The lookup replaces the caller's text (which may leave the version out) by the device's
    // full service type: devices match the SOAPACTION and the body's namespace exactly.
    std::string fullType = serviceType;
    std::string hostLine, controlUrl;
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn, fullType, hostLine, controlUrl) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "GetHostAndControlUri Operation failed.");
        return GCP_SEND_FAILED;
    }
    // The caller's values are text: escaped once here (a caller may send a literal "&amp;").
    for (qnd_upnp::cp_utils::CPUtilsArgument& argument : arguments) {
        // Changes the caller's list in place, so the same list must not be sent again as it
        // stands: "a&b" becomes "a&amp;b", and a second pass would make it "a&amp;amp;b".
        std::string escaped;
        if (!argument.m_value.empty() &&
            qnd_upnp::utils::XmlEscapeValue(argument.m_value, escaped) == QND_SUCCESS)
            argument.m_value.swap(escaped);
    }
    std::string body;
    if (qnd_upnp::cp_utils::GenerateSoapRequestBody(actionName, fullType, arguments, body) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "GenerateSoapRequestBody Operation failed.");
        return GCP_SEND_FAILED;
    }
    // Owned here until the send succeeds, and deleted below if it fails. After a successful send
    // it belongs to the answer path and must not be touched, since the answer may already have
    // freed it. shared_from_this requires the manager to be held by a shared pointer, as
    // GetInstance ensures.
    GcpActionContext* context = new GcpActionContext{handle, shared_from_this()};
    // Holds the whole header line, name and quotes included: type "urn:a:service:Power:1" with
    // action "Get" gives SOAPACTION: "urn:a:service:Power:1#Get".
    const std::string soapAction = "SOAPACTION: \"" + fullType + "#" + actionName + "\"";
    std::string agent;
    GetUserAgent(agent);
    int id = 0;
    if (qnd_upnp::cp_control::SendAction(udn, hostLine, soapAction, controlUrl, body, agent,
                                         &__Gate(), context, id) != QND_SUCCESS) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "SendAction Operation failed.");
        delete context;
        return GCP_SEND_FAILED;
    }
    // The action went out: its id is the caller's, whose callback may have had the answer
    // already. Unregistered meanwhile, it is withdrawn (no later callback).
    *actionId = id;
    // The call still returns success after withdrawing the action, because it did go out and its
    // id was handed over.
    if (!info->RecordActionId(id)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Control point unregistered while sending");
        qnd_upnp::cp_control::CancelAction(id);
    }
    return QND_SUCCESS;
}

// Ends quietly in every case: an unknown handle, another control point's id and an action already
// answered are not reported to the caller.
void GenericCPManager::CancelAction(int handle, int actionId) {
    boost::shared_ptr<GenericCPInfo> info = __Find(handle);
    if (!info) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Invalid cp handle");
        return;
    }
    // Only an action of this control point: action ids are shared by every control point of
    // the process, and another's cancelled action would never be answered.
    if (info->TakeActionId(actionId)) qnd_upnp::cp_control::CancelAction(actionId);
}

void GenericCPManager::DeleteContext(void* context) {
    // A void pointer carries no type, so this must be a context made by SendAction. Deleting null
    // does nothing.
    delete static_cast<GcpActionContext*>(context);
}

void GenericCPManager::OnResponseReceived(const int& actionId, const int& httpStatus,
                                          const std::string& body, void* context) {
    if (!context) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Invalid context!");
        return;
    }
    // Read before the context is freed. Freeing it ahead of the try block means that no later
    // return or exception can leak it.
    const int handle = static_cast<GcpActionContext*>(context)->handle;
    DeleteContext(context);
    // Keeps standard exceptions, including those thrown by the caller's callback, from reaching
    // the thread that delivers the answer.
    try {
        boost::shared_ptr<GenericCPInfo> info = __Find(handle);
        if (!info) {
            QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO,
                    "Registered cp list for given context is empty.");
            return;
        }
        // Done before the callback runs, so the action no longer counts as pending if the callback
        // tries to cancel it.
        info->RemoveActionId(actionId);
        const CPActionResponseCallback callback = info->Callbacks().actionResponseCallback;
        if (callback) __Report(actionId, callback, httpStatus, body);
    } catch (const std::exception& e) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

// Calls the callback once on each path. An unreadable body is a failure without text even at
// status 200; any other status is a failure, with text if the fault could be parsed; status 200 is
// then judged by its output arguments.
void GenericCPManager::__Report(int actionId, CPActionResponseCallback callback, int httpStatus,
                                const std::string& body) {
    std::string xml;
    if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != QND_SUCCESS) {
        callback(actionId, GCP_ACTION_FAILED, nullptr, nullptr);
        return;
    }
    if (httpStatus != 200) {
        // Needed by the parser but not passed on: the callback sees GCP_ACTION_FAILED and the
        // text, not the device's own code.
        int code = 0;
        boost::shared_ptr<std::string> description;
        if (qnd_upnp::cp_utils::GetErrCodeDescription(xml, code, description) != QND_SUCCESS) {
            callback(actionId, GCP_ACTION_FAILED, nullptr, nullptr);
            return;
        }
        // A failure status is a failure whatever the body holds: without a UPnP error code
        // too, its elements are no output arguments.
        const bool described = description && !description->empty();
        // The text belongs to a local string, so it is valid only during the callback.
        callback(actionId, GCP_ACTION_FAILED, nullptr,
                 described ? description->c_str() : kActionFailed);
        return;
    }
    qnd_upnp::cp_utils::CPUtilsArgumentList outputs;
    if (qnd_upnp::cp_utils::GetOutputArglist(xml, outputs) != QND_SUCCESS) {
        // An action without output arguments (Play, Stop, ...) answers with an empty
        // response element: a success as it came.
        const bool none = qnd_upnp::cp_utils::IsAnswerWithoutArguments(xml);
        callback(actionId, none ? QND_SUCCESS : GCP_ACTION_FAILED, nullptr, nullptr);
        return;
    }
    // The values as the device meant them: their references decoded once.
    for (qnd_upnp::cp_utils::CPUtilsArgument& output : outputs) {
        // Without an ampersand there is no reference to decode. Otherwise "Tom &amp; Ann" becomes
        // "Tom & Ann", and "&amp;lt;" becomes "&lt;" and stays so, because only one pass is made.
        if (output.m_value.find('&') == std::string::npos) continue;
        qnd_upnp::utils::XmlUnescapeInPlace(output.m_value);
    }
    CPArgument* chain = nullptr;
    const int rc = GetCPArgumentListFromArgumentList(&chain, outputs);
    // The conversion's own result becomes the reported code. The chain is freed as soon as the
    // callback returns, so the callback must copy the values it needs.
    callback(actionId, static_cast<errorcodes>(rc), chain, nullptr);
    FreeCPArgumentList(chain);
}

int GenericCPManager::SubscribeService(int handle, const std::string& udn,
                                       const std::string& serviceType) {
    boost::shared_ptr<GenericCPInfo> info = __Find(handle);
    if (!info) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Registered cp list for given handle is empty.");
        return GCP_INVALID_PARAMS;
    }
    boost::shared_ptr<GenericSubscribeHandle> entry;
    // The place is reserved before the request goes out, so a second call for the same service is
    // refused while the first is still under way.
    if (!info->ReserveSubscription(udn, serviceType, handle, entry)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR,
                "Cannot subscribe service again. Service is already subscribed.");
        return GCP_ALREADY_SUBSCRIBED;
    }
    // Subscribed with no lock held: control and eventing hand events to the manager with
    // their subscription lock held.
    int rc = GCP_SEND_FAILED;
    try {
        rc = entry->SubscribeService();
    } catch (...) {
        // Closes the reservation before passing the exception on, so it is not left open by a
        // subscription that never finished.
        info->CompleteSubscription(entry, false);
        throw;
    }
    // CompleteSubscription must stay the left operand: it has to run for a failed subscription
    // too, and && would skip it if the rc test came first. A failed request falls through and
    // returns its own code.
    if (!info->CompleteSubscription(entry, rc == QND_SUCCESS) && rc == QND_SUCCESS) {
        // The control point went meanwhile: nothing may keep the subscription.
        entry->UnSubscribeService();
        // The same code as for an unknown handle, which is what the handle has become by now.
        return GCP_INVALID_PARAMS;
    }
    return rc;
}

int GenericCPManager::UnSubscribeService(int handle, const std::string& udn,
                                         const std::string& serviceType) {
    boost::shared_ptr<GenericCPInfo> info = __Find(handle);
    if (!info) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Registered cp list for given handle is empty.");
        return GCP_INVALID_PARAMS;
    }
    boost::shared_ptr<GenericSubscribeHandle> entry;
    if (!info->GetSubscribeHandle(udn, serviceType, entry)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR,
                "Cannot unsubscribe service. Service is not subscribed.");
        return GCP_NOT_SUBSCRIBED;
    }
    const int rc = entry->UnSubscribeService();
    // Returns before the entry is removed, so a later attempt still finds the subscription and can
    // try again.
    if (rc != QND_SUCCESS) return rc;
    info->RemoveSubscribeHandle(entry);
    return QND_SUCCESS;
}

// Adds to the list only after both lookups succeed, so on failure the callers loop over an empty
// list. An unknown device gives the same code as an unknown handle.
int GenericCPManager::__DeviceServices(int handle, const std::string& udn,
                                       std::list<std::string>& serviceTypes) {
    if (!__Find(handle)) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Registered cp list for given handle is empty.");
        return GCP_INVALID_PARAMS;
    }
    discovery::DetailedDeviceInfo details;
    if (discovery::GetDeviceDetailInfo(udn, &details) != QND_SUCCESS) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed.");
        return GCP_INVALID_PARAMS;
    }
    for (const discovery::DeviceServiceInfo& service : details.serviceList)
        serviceTypes.push_back(service.serviceType);
    return QND_SUCCESS;
}

int GenericCPManager::SubscribeDevice(int handle, const std::string& udn) {
    std::list<std::string> types;
    int rc = __DeviceServices(handle, udn, types);
    // Stops at the first failure and keeps what was subscribed before it. With three services of
    // which the second is already subscribed, the first stays subscribed, the third is not tried
    // and the result is GCP_ALREADY_SUBSCRIBED.
    for (auto it = types.begin(); rc == QND_SUCCESS && it != types.end(); ++it)
        rc = SubscribeService(handle, udn, *it);
    return rc;
}

int GenericCPManager::UnSubscribeDevice(int handle, const std::string& udn) {
    std::list<std::string> types;
    const int rc = __DeviceServices(handle, udn, types);
    // Unlike SubscribeDevice this goes on after a failure, so a service that was never subscribed
    // does not keep the others from being released.
    for (const std::string& type : types) UnSubscribeService(handle, udn, type);
    return rc;
}

void device_notify_callback(int controlPointId, discovery::DeviceEventType event,
                            discovery::DeviceInfo* device) {
    try {
        // A notice that comes while the manager ends, or after it, reaches nobody.
        boost::shared_ptr<GenericCPManager> manager = GenericCPManager::PeekInstance();
        if (!manager) return;
        // Counts this delivery for as long as the scope lasts, which is what TerminateAndDestroy
        // waits on. Declared after the shared pointer, it is destroyed first, while the manager it
        // refers to is still held.
        qnd_upnp::utils::CallbackUseCount::ThreadUse use(*manager);
        // Refused once the manager is ending, and then the notice is dropped without touching the
        // control points.
        if (!use.Refused()) manager->DeviceNotifyCallback(controlPointId, event, device);
    } catch (const std::exception& e) {
        QND_LOG(QND_MOD_GCP, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

}  // namespace genericcp
}  // namespace lontavo
