/*
 * Keeps a list of media servers in step with discovery, sends SOAP actions to them and turns each
 * answer into a call on a listener. ActionInvoke attaches a heap-allocated context to every
 * action. The answer enters through a gate that outlives the manager and holds a use count during
 * delivery, then passes through OnResponseReceived to __Dispatch, which parses it and picks the
 * callback. Separate mutexes guard the servers, the pending action ids, the reported UDNs and the
 * settings. Server objects are released with no manager lock held, because their release can wait
 * for an event handler that needs one.
 */
#include "server_cp/MSCPManager.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "server_cp/MSCPManagerUtil.h"
#include "server_cp/MSCPSettings.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <new>

namespace lontavo {
namespace mscp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MSCP;

using profile_utils::BrowseItems;
using profile_utils::DeviceDomain;
using qnd_upnp::cp_discovery::DeviceEventType;
using qnd_upnp::cp_discovery::DeviceInfo;

namespace {

// Used with the text below when no UPnP fault supplies a code, for example when an answer cannot
// be parsed.
constexpr int kUpnpActionFailed = 501;
const char kActionFailed[] = "Action Failed";

// The action's name in a SOAPACTION line ("...#Name\""); empty when it has none.
std::string ActionNameOf(const std::string& soapAction) {
    const std::string::size_type hash = soapAction.rfind('#');
    if (hash == std::string::npos) return std::string();
    const std::string::size_type end = soapAction.find('"', hash);
    // For a line ending in ContentDirectory:1#Browse" this returns Browse. Without the closing
    // quote the count is npos, and substr takes everything after the '#'.
    return soapAction.substr(hash + 1, end == std::string::npos ? end : end - hash - 1);
}

// The listener that control and eventing calls for every server action. It lives as long as
// the process, so an answer that is being delivered while the manager is destroyed meets the
// use count, never a freed manager, and a cancelled action's context is freed without one.
class ResponseGate : public qnd_upnp::cp_control::ControlResponseListener {
  public:
    void OnResponseReceived(const int& actionId, const int& httpStatus, const std::string& body,
                            void* context) override;
    // The cast back to the real type is required: deleting through a void pointer would not
    // destroy the context's strings.
    void DeleteContext(void* context) override { delete static_cast<MSCPActionContext*>(context); }
};

ResponseGate& Gate() {
    static ResponseGate* gate = new ResponseGate();  // never destroyed: late answers meet it
    return *gate;
}

}  // namespace

std::atomic<MSCPManager*> MSCPManager::instance_(nullptr);
boost::mutex MSCPManager::singleton_mutex_;
// Static like the instance pointer, so that a late answer can ask for a use count when no manager
// exists any more.
qnd_upnp::utils::CallbackUseCount MSCPManager::use_count_;
std::atomic<const MSCPDeviceNotificationListener*> MSCPManager::device_listener_(nullptr);
boost::mutex MSCPManager::reported_mutex_;
std::set<std::string> MSCPManager::reported_;

void ResponseGate::OnResponseReceived(const int& actionId, const int& httpStatus,
                                      const std::string& body, void* context) {
    // A non-zero result means the manager has ended. The count must be taken before GetInstance,
    // which would otherwise create a new manager just to receive an old answer.
    if (MSCPManager::IncrementUseCount()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Received after CP termination");
        // The context came with this answer and no manager will take it over, so it is freed here.
        DeleteContext(context);
        return;
    }
    MSCPManager* manager = MSCPManager::GetInstance();
    // The manager takes ownership of the context; it must not be touched after this call.
    manager->OnResponseReceived(actionId, httpStatus, body, context);
    MSCPManager::DecrementUseCount();
}

MSCPManager::MSCPManager() : action_listener_(nullptr), event_listener_(nullptr) {}

MSCPManager::~MSCPManager() {
    std::list<boost::shared_ptr<MediaServer> > released;
    {
        boost::lock_guard<boost::mutex> lock(server_mutex_);
        released.swap(servers_);
    }
    // The servers' unsubscriptions run here, with no lock of the manager held.
    released.clear();
}

MSCPManager* MSCPManager::GetInstance() {
    // The usual path takes no lock. Only when no manager is found does the caller queue on the
    // mutex, and it then looks again, since another thread may have created one meanwhile.
    MSCPManager* manager = instance_.load();
    if (manager) return manager;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    manager = instance_.load();
    if (!manager) {
        manager = new MSCPManager();
        use_count_.ResetUseCount();
        // Listener and reported set are static and would otherwise carry over from an earlier
        // manager. The instance is stored last, so that a thread on the path without a lock cannot
        // obtain the manager before this state is reset. The lock order here is singleton_mutex_,
        // then reported_mutex_.
        boost::lock_guard<boost::mutex> reported(reported_mutex_);
        device_listener_ = nullptr;
        reported_.clear();
        instance_ = manager;
    }
    return manager;
}

void MSCPManager::DestroyInstance() {
    // The servers go first, with no lock held: a server's release unsubscribes and waits for an
    // event delivery in progress, whose handler may ask for the manager (and so for
    // singleton_mutex_). Until they are gone the terminated manager stays the instance.
    std::list<boost::shared_ptr<MediaServer> > released;
    // The first callback gives null when there is no manager to end. The second only moves the
    // servers into the local list; they are released by the clear that follows, outside the
    // callback.
    qnd_upnp::utils::TerminateWhenIdle(
        singleton_mutex_,
        []() -> qnd_upnp::utils::CallbackUseCount* {
            return instance_.load() ? &use_count_ : nullptr;
        },
        [&released] { instance_.load()->__TakeServers(released); }, __func__, QND_MOD_MSCP,
        GetMSCPSettings().terminate_poll_ms);
    released.clear();
    MSCPManager* ended = nullptr;
    std::list<int> pending;
    {
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        // Exchanging under the mutex means that of several concurrent calls only one gets the
        // pointer. The others get null, for which the delete below does nothing.
        ended = instance_.exchange(nullptr);
        // Servers listed meanwhile are released after the unlock too.
        if (ended) {
            ended->__TakeServers(released);
            boost::lock_guard<boost::mutex> pendingLock(ended->pending_mutex_);
            // The ids are moved out before the delete, because the list holding them dies with the
            // manager while the cancelling has to wait for the unlock.
            pending.swap(ended->pending_);
        }
        delete ended;
    }
    released.clear();
    // Actions still in flight end with their manager, their contexts handed back now: the
    // control layer's own end drops what is pending without handing anything back.
    for (int id : pending) qnd_upnp::cp_control::CancelAction(id);
}

void MSCPManager::__TakeServers(std::list<boost::shared_ptr<MediaServer> >& out) {
    boost::lock_guard<boost::mutex> lock(server_mutex_);
    // Splicing moves the list nodes, so no reference is dropped under the lock. It appends, so
    // servers already in the output list stay there.
    out.splice(out.end(), servers_);
}

void MSCPManager::SetUserAgent(const std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    user_agent_ = userAgent;
}

void MSCPManager::GetUserAgent(std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    userAgent = user_agent_;
}

void MSCPManager::SetMediaserverVersion(const std::string& version) {
    boost::lock_guard<boost::mutex> lock(version_mutex_);
    device_version_ = version;
}

// Affects servers created from now on: FormMediaServerList and CreateMediaServer copy the pointer
// into each new server, and those already listed are not updated here.
void MSCPManager::SetActionResponseListener(MediaServerActionResponseListener* listener) {
    action_listener_ = listener;
}

void MSCPManager::SetEventListener(MediaServerEventListener* listener) {
    event_listener_ = listener;
}

void MSCPManager::SetDeviceNotificationListener(const MSCPDeviceNotificationListener* listener) {
    boost::lock_guard<boost::mutex> lock(reported_mutex_);
    // A different listener has been told of nothing yet, so the record starts afresh. Setting the
    // same listener again keeps the record and so avoids repeated reports.
    if (listener != device_listener_.load()) reported_.clear();
    device_listener_ = listener;
}

// Decides whether a caller may report an added server. The first call for a UDN inserts it and
// returns true; a second one finds it present and returns false. If the listener was replaced
// after the caller read it, the result is false and nothing is recorded, so the new listener's
// record is not marked by a report meant for the old one.
bool MSCPManager::__MarkReported(const std::string& udn,
                                 const MSCPDeviceNotificationListener* listener) {
    boost::lock_guard<boost::mutex> lock(reported_mutex_);
    if (listener != device_listener_.load()) return false;
    return reported_.insert(udn).second;
}

// Sends one SOAP action and returns QND_SUCCESS or an error code. The action id is written only on
// success, so a caller must not use it after any other result.
int MSCPManager::ActionInvoke(const std::string& udn, const std::string& serviceType,
                              const std::string& soapAction, const std::string& body,
                              int& actionId, int requested) {
    // Without a service type the device's first service would be taken: nothing is sent.
    if (serviceType.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetHostAndControlUri has  failed");
        return MSCP_DEVICE_OR_URI_FAILED;
    }
    std::string type = serviceType;
    std::string hostLine;
    std::string controlUri;
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn, type, hostLine, controlUri) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetHostAndControlUri has  failed");
        return MSCP_DEVICE_OR_URI_FAILED;
    }
    // Allocated on the heap because it must outlive this call: it is needed again when the answer
    // arrives on another path.
    MSCPActionContext* context = new (std::nothrow) MSCPActionContext();
    if (!context) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation failed");
        return MSCP_ALLOC_FAILED;
    }
    context->udn = udn;
    context->action = ActionNameOf(soapAction);
    context->requested = requested;
    // Remembers the listener in force at sending time. __Dispatch falls back on it when the server
    // has left the list before its answer arrives.
    GetResponseListenerContext(udn, &context->listener);
    std::string userAgent;
    GetUserAgent(userAgent);
    int id = 0;
    const int rc = qnd_upnp::cp_control::SendAction(udn, hostLine, soapAction, controlUri, body,
                                                    userAgent, &Gate(), context, id);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "cp_control::SendAction has  failed");
        // A refused action leaves the context with this method. Once SendAction succeeds,
        // ownership goes with the action, and the context is freed by the answer or the
        // cancellation.
        delete context;
        return rc;
    }
    actionId = id;
    AddControlActionReference(id);
    return QND_SUCCESS;
}

void MSCPManager::CancelAllControlActionReferences() {
    std::list<int> pending;
    {
        boost::lock_guard<boost::mutex> lock(pending_mutex_);
        // The swap empties the member in one step; ids added while the loop below runs stay for a
        // later call.
        pending.swap(pending_);
    }
    // Cancelled with the pending mutex unlocked: an answer in delivery may still remove its id.
    for (int id : pending) qnd_upnp::cp_control::CancelAction(id);
}

void MSCPManager::AddControlActionReference(int actionId) {
    boost::lock_guard<boost::mutex> lock(pending_mutex_);
    pending_.push_back(actionId);
}

// Removes the first match. An id that is not present is ignored, which happens when a cancellation
// has already taken the whole list.
void MSCPManager::RemoveControlActionReference(int actionId) {
    boost::lock_guard<boost::mutex> lock(pending_mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (*it == actionId) {
            pending_.erase(it);
            return;
        }
    }
}

bool MSCPManager::IncrementUseCount() {
    return use_count_.IncrementUseCount();
}

void MSCPManager::DecrementUseCount() {
    use_count_.DecrementUseCount();
}

void MSCPManager::DeleteContext(void* context) {
    delete static_cast<MSCPActionContext*>(context);
}

void MSCPManager::__ReportFailure(const int& actionId, int code,
                                  MediaServerActionResponseListener* listener) {
    // A named pointer is needed because the listener takes it by non-const reference.
    boost::shared_ptr<std::string> description(new std::string(kActionFailed));
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "error response code is %d, error_desc %s", code,
            description->c_str());
    listener->OnErrorResponseReceived(actionId, code, description);
}

void MSCPManager::OnResponseReceived(const int& actionId, const int& httpStatus,
                                     const std::string& body, void* context) {
    // Done before any check, so that the id leaves the pending list even if the answer cannot be
    // processed.
    RemoveControlActionReference(actionId);
    if (!context) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                "CRITICAL ERROR  !!!!!!!!!! MSCP UI Callback is NULL. We cannot process the "
                "request");
        return;
    }
    // Frees the context on every way out of __Dispatch, and only after the listener has been
    // called.
    std::unique_ptr<MSCPActionContext> owned(static_cast<MSCPActionContext*>(context));
    __Dispatch(actionId, httpStatus, body, *owned);
}

// Finds the listener, checks the answer step by step and makes the matching callback. Every path
// after the listener has been found ends in exactly one listener call, either the result or a
// failure; a new branch must keep to this, or the caller waits for its action id in vain or hears
// of it twice.
void MSCPManager::__Dispatch(const int& actionId, const int& httpStatus, const std::string& body,
                             MSCPActionContext& context) {
    boost::shared_ptr<MediaServer> server;
    MediaServerActionResponseListener* listener = nullptr;
    const bool listed = IsMediaServerAdded(context.udn, server);
    if (listed) GetResponseListenerContext(context.udn, &listener);
    // The listener now set on the server takes precedence over the one stored when the action was
    // sent.
    if (!listener) listener = context.listener;
    if (!listener) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "ActionResponselistener NULL");
        return;
    }
    // A server that left the list meanwhile: its answer cannot be read against it any more.
    if (!listed) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "MediaServer not listed any more");
        __ReportFailure(actionId, kUpnpActionFailed, listener);
        return;
    }
    // Only 200 carries an action result. UPnP faults arrive with status 500 and are read by
    // ResponseErrorHandling.
    if (httpStatus != 200) {
        ResponseErrorHandling(actionId, httpStatus, body, listener);
        return;
    }
    if (body.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Soapbody empty");
        __ReportFailure(actionId, kUpnpActionFailed, listener);
        return;
    }
    std::string action, serviceType;
    std::list<OutputResponse> outputs;
    if (MSCPManagerUtil::ParseSoapBody(body, action, serviceType, outputs) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "ParseSoapBody failed");
        __ReportFailure(actionId, kUpnpActionFailed, listener);
        return;
    }
    // An answer naming another action would reach that action's slot with this id.
    if (!context.action.empty() && action != context.action) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Answer of %s to %s refused", action.c_str(),
                context.action.c_str());
        __ReportFailure(actionId, kUpnpActionFailed, listener);
        return;
    }
    BrowseItems items;
    // Actions that return one text deliver it in the first pointer; GetTransferProgress uses all
    // three, as status, length and total.
    boost::shared_ptr<std::string> first, second, third;
    if (MSCPManagerUtil::ParsedResponse(context.udn, outputs, items, first, second, third,
                                        context.requested) != QND_SUCCESS) {
        __ReportFailure(actionId, kUpnpActionFailed, listener);
        return;
    }
    const errorcodes ok = QND_SUCCESS;
    if (action == "GetTransferProgress") {
        listener->OnTransferProgressResponseReceived(actionId, ok, first, second, third);
        return;
    }
    if (action == "GetProtocolInfo") {
        boost::shared_ptr<std::string> source, sink;
        // The lists as the server meant them: their references decoded once.
        for (const OutputResponse& output : outputs) {
            boost::shared_ptr<std::string>* target =
                output.name == "Source" ? &source : output.name == "Sink" ? &sink : nullptr;
            // Outputs with other names are skipped. If Source or Sink is missing, its pointer
            // stays null and is passed to the listener that way.
            if (!target) continue;
            // A value such as a&amp;b reaches the listener as a&b; text without an ampersand skips
            // the decoding. Should a name occur twice, the later value replaces the earlier one.
            target->reset(new std::string(output.value));
            if (output.value.find('&') != std::string::npos)
                qnd_upnp::utils::XmlUnescapeInPlace(**target);
        }
        listener->OnProtocoInfoResponseReceived(actionId, ok, source, sink);
        return;
    }
    if (action == "Browse" || action == "Search" || action == "CreateObject") {
        // A false result here means that a CreateObject answer contained no object; no callback
        // has been made yet, so the failure report is still the only one.
        if (!ResponseSentItemList(action, actionId, ok, listener, items))
            __ReportFailure(actionId, kUpnpActionFailed, listener);
        return;
    }
    // Each helper returns true only if it knew the action name and made the callback, so a name
    // unknown to both falls through to the failure report.
    if (ResponseSentActionId(action, actionId, ok, listener)) return;
    if (ResponseSentStringResponse(action, actionId, ok, listener, first)) return;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Unknown action %s", action.c_str());
    __ReportFailure(actionId, kUpnpActionFailed, listener);
}

bool MSCPManager::ResponseSentItemList(const std::string& action, const int& actionId,
                                       errorcodes result,
                                       MediaServerActionResponseListener* listener,
                                       const BrowseItems& items) {
    if (action == "Browse") {
        listener->OnBrowseResponseReceived(actionId, result, items);
        return true;
    }
    if (action == "Search") {
        listener->OnSearchResponseReceived(actionId, result, items);
        return true;
    }
    if (action == "CreateObject")
        return SendCreateObjectResponse(actionId, items, listener, result);
    return false;
}

bool MSCPManager::SendCreateObjectResponse(const int& actionId, const BrowseItems& items,
                                           MediaServerActionResponseListener* listener,
                                           errorcodes result) {
    // Checked first because calling back() on an empty list is undefined. The caller turns the
    // false result into a failure report.
    if (items.items.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "BrowseItems list empty");
        return false;
    }
    if (listener) listener->OnCreateObjectResponseReceived(actionId, result, items.items.back());
    return true;
}

bool MSCPManager::ResponseSentActionId(const std::string& action, const int& actionId,
                                       errorcodes result,
                                       MediaServerActionResponseListener* listener) {
    // Handles the actions whose answer carries no value, so the listener gets just the id and the
    // result. False means that the name belongs to another group.
    if (action == "DestroyObject")
        listener->OnDestroyObjectResponseReceived(actionId, result);
    else if (action == "StopTransferResource")
        listener->OnStopTransferResponseReceived(actionId, result);
    else if (action == "DeleteResource")
        listener->OnDeleteResourceResponseReceived(actionId, result);
    else if (action == "X_SetBookmark")
        listener->OnXSetBookMarkResponseReceived(actionId, result);
    else
        return false;
    return true;
}

bool MSCPManager::ResponseSentStringResponse(const std::string& action, const int& actionId,
                                             errorcodes result,
                                             MediaServerActionResponseListener* listener,
                                             boost::shared_ptr<std::string>& text) {
    // The text is passed on as parsed and may be null when the answer lacked the value.
    if (action == "GetSearchCapabilities")
        listener->OnSearchCapabilitiesResponseReceived(actionId, result, text);
    else if (action == "GetSortCapabilities")
        listener->OnSortCapabilitiesResponseReceived(actionId, result, text);
    else if (action == "GetSystemUpdateID")
        listener->OnSystemUpdateIDResponseReceived(actionId, result, text);
    else if (action == "ImportResource")
        listener->OnImportResourceResponseReceived(actionId, result, text);
    else if (action == "ExportResource")
        listener->OnExportResourceResponseReceived(actionId, result, text);
    else
        return false;
    return true;
}

void MSCPManager::ResponseErrorHandling(const int& actionId, const int& httpStatus,
                                        const std::string& body,
                                        MediaServerActionResponseListener* listener) {
    if (!listener) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "MediaServerActionResponseListener null");
        return;
    }
    // Three cases show the outcome. Status 500 with a fault of code 701 and a text reports 701 and
    // that text. Status 404 with an HTML page reports 404 and "Action Failed". A status outside
    // 300 to 599 without a readable fault, such as 0, reports 501.
    int code = kUpnpActionFailed;
    boost::shared_ptr<std::string> description(new std::string("Unknown"));
    std::string xml;
    bool fault = false;
    if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetXMLFromSoap failed");
    } else if (qnd_upnp::cp_utils::GetErrCodeDescription(xml, code, description) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetErrCodeDescription failed");
    } else {
        fault = true;
    }
    if (!fault) {
        // No UPnP fault to read (an HTML error page, a bare 404): the HTTP status tells.
        code = httpStatus >= 300 && httpStatus <= 599 ? httpStatus : kUpnpActionFailed;
        description.reset(new std::string(kActionFailed));
    }
    // The parser receives the pointer by reference and could leave it null, so it is refilled
    // before being dereferenced.
    if (!description) description.reset(new std::string());
    if (description->empty()) {
        *description = kActionFailed;
        // A fault without a text is reported as the general failure: its own code is replaced
        // together with the missing description.
        code = kUpnpActionFailed;
    }
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "error response code is %d, error_desc %s", httpStatus,
            description->c_str());
    listener->OnErrorResponseReceived(actionId, code, description);
}

// Writes the output only when the UDN is listed. On an empty list or an unknown UDN the caller's
// value remains, so it has to be set to null beforehand if it is to be tested.
void MSCPManager::GetResponseListenerContext(const std::string& udn,
                                             MediaServerActionResponseListener** listener) {
    boost::lock_guard<boost::mutex> lock(server_mutex_);
    if (servers_.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "MediaServer list empty");
        return;
    }
    for (const boost::shared_ptr<MediaServer>& server : servers_) {
        std::string uid;
        server->GetUID(uid);
        if (uid == udn) {
            // The downcast holds because FormMediaServerList and CreateMediaServer, the places
            // that add to the list, insert only MediaServerImpl objects. Adding another kind of
            // server would break it.
            MediaServerImpl* impl = static_cast<MediaServerImpl*>(server.get());
            impl->GetResponseListener(*listener);
            return;
        }
    }
}

void MSCPManager::GetMediaServerList(std::list<boost::shared_ptr<MediaServer> >& servers) {
    {
        boost::lock_guard<boost::mutex> lock(server_mutex_);
        if (!servers_.empty()) {
            servers = servers_;
            return;
        }
    }
    // Called with the mutex released, since FormMediaServerList locks it itself and a boost::mutex
    // cannot be locked twice by one thread. The list is then read under a new lock.
    FormMediaServerList();
    boost::lock_guard<boost::mutex> lock(server_mutex_);
    servers = servers_;
}

// Hands out a shared pointer, so the server stays alive for the caller even if it is removed from
// the list right afterwards. The output is untouched when the result is false.
bool MSCPManager::IsMediaServerAdded(const std::string& udn,
                                     boost::shared_ptr<MediaServer>& server) {
    boost::lock_guard<boost::mutex> lock(server_mutex_);
    for (const boost::shared_ptr<MediaServer>& listed : servers_) {
        std::string uid;
        listed->GetUID(uid);
        if (uid == udn) {
            server = listed;
            return true;
        }
    }
    return false;
}

// Builds a server object from discovery's detailed record without listing it or giving it
// listeners; both are left to the caller. The output is assigned only at the end, so a false
// result leaves it as it was.
bool MSCPManager::GetMediaServerInfo(const std::string& udn,
                                     boost::shared_ptr<MediaServerImpl>& server) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetDeviceDetailInfo Failed");
        return false;
    }
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons;
    for (const qnd_upnp::cp_discovery::DeviceIconInfo& icon : info.iconList) {
        boost::shared_ptr<profile_utils::CPDeviceIcon> made(
            new (std::nothrow) profile_utils::CPDeviceIcon(icon.mimetype, icon.width, icon.height,
                                                           icon.depth, icon.url));
        if (!made) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation failed");
            return false;
        }
        icons.push_back(made);
    }
    std::string contentDirectory, connectionManager;
    // The match ignores case and looks for a substring, so ContentDirectory:1 and
    // ContentDirectory:2 both qualify, and the full type with its version is stored. With several
    // matches the last one wins; with none the text stays empty.
    for (const qnd_upnp::cp_discovery::DeviceServiceInfo& service : info.serviceList) {
        if (boost::algorithm::icontains(service.serviceType,
                                        "urn:schemas-upnp-org:service:ContentDirectory"))
            contentDirectory = service.serviceType;
        if (boost::algorithm::icontains(service.serviceType,
                                        "urn:schemas-upnp-org:service:ConnectionManager"))
            connectionManager = service.serviceType;
    }
    boost::shared_ptr<MediaServerImpl> made(new (std::nothrow) MediaServerImpl());
    if (!made) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation failed");
        return false;
    }
    made->SetDeviceInfo(info.udn, info.friendlyName, info.modelName, info.deviceIp, info.port,
                        MapDeviceDomainTypeToDeviceDomain(info.domain), icons, contentDirectory,
                        connectionManager);
    server = made;
    return true;
}

// Fills an empty list with all media servers that discovery knows. True means that this call did
// the filling, even if no server was added; false means that the list already had entries or
// discovery gave no device list.
bool MSCPManager::FormMediaServerList() {
    std::string version;
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version = device_version_;
    }
    // Held from the emptiness check to the last insertion, so that two threads cannot both fill
    // the list. The version was copied beforehand, so the two mutexes are not held together.
    boost::lock_guard<boost::mutex> lock(server_mutex_);
    if (!servers_.empty()) return false;
    // A version of 1 gives urn:schemas-upnp-org:device:MediaServer:1 as the type to look up.
    const std::string type =
        (boost::format("urn:schemas-upnp-org:device:MediaServer:%s") % version).str();
    std::list<DeviceInfo> devices;
    if (qnd_upnp::cp_discovery::GetDeviceList(type, &devices) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetDeviceList Failed");
        return false;
    }
    for (const DeviceInfo& device : devices) {
        boost::shared_ptr<MediaServerImpl> server;
        // A device whose details cannot be read is left out, and the others are still listed.
        if (!GetMediaServerInfo(device.udn, server)) continue;
        // Both listeners are set before the insertion, so that no server enters the list without
        // them.
        server->SetEventListener(event_listener_);
        server->SetResponseListener(action_listener_);
        servers_.push_back(server);
    }
    return true;
}

// Returns the one listed object for a UDN, adding it if necessary. The new object is built before
// the list is locked and is dropped if a listed one turns up.
int MSCPManager::CreateMediaServer(const std::string& udn, boost::shared_ptr<MediaServer>& server) {
    boost::shared_ptr<MediaServerImpl> made;
    if (!GetMediaServerInfo(udn, made)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Creating MediaServer Failed");
        return QND_FAILURE;
    }
    made->SetEventListener(event_listener_);
    made->SetResponseListener(action_listener_);
    boost::shared_ptr<MediaServer> listed;
    // With an empty list and devices A and B known to discovery, a request for A lists both and
    // returns the listed A. If the list was filled already, FormMediaServerList returns false and
    // the search below decides.
    if (FormMediaServerList() && IsMediaServerAdded(udn, listed)) {
        server = listed;
        return QND_SUCCESS;
    }
    // Declared after the new object, so it is destroyed first: if an existing server wins, the
    // spare one is released with the mutex already unlocked.
    boost::lock_guard<boost::mutex> lock(server_mutex_);
    // Another thread may have listed the same server meanwhile: one object per UDN.
    for (const boost::shared_ptr<MediaServer>& existing : servers_) {
        std::string uid;
        existing->GetUID(uid);
        if (uid == udn) {
            server = existing;
            return QND_SUCCESS;
        }
    }
    servers_.push_back(made);
    server = made;
    return QND_SUCCESS;
}

void MSCPManager::RemoveMediaServerFromList(const std::string& udn) {
    boost::shared_ptr<MediaServer> released;
    {
        boost::lock_guard<boost::mutex> lock(server_mutex_);
        for (auto it = servers_.begin(); it != servers_.end(); ++it) {
            std::string uid;
            (*it)->GetUID(uid);
            if (uid == udn) {
                // The extra reference is taken before the erase, so that erasing cannot destroy
                // the server while the mutex is held.
                released = *it;
                servers_.erase(it);
                break;
            }
        }
    }
    // The last reference may go here: the server unsubscribes with no lock of the manager held.
    released.reset();
}

int MSCPManager::UpdateMediaServerList(const std::string& udn) {
    boost::shared_ptr<MediaServer> server;
    // Makes a repeated arrival cheap, as no second object is built. The list may change between
    // this check and the creation, which is why CreateMediaServer searches again under its own
    // lock.
    if (IsMediaServerAdded(udn, server)) return QND_SUCCESS;
    return CreateMediaServer(udn, server);
}

void MSCPManager::DeviceNotificationCallback(DeviceEventType& type, DeviceInfo* device) {
    if (!device) return;
    // The server list follows discovery whether or not anyone listens.
    const MSCPDeviceNotificationListener* listener = device_listener_;
    if (!listener)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "No one Registered for Device Notifications");
    boost::shared_ptr<std::string> name(new (std::nothrow) std::string(device->friendlyName));
    boost::shared_ptr<std::string> udn(new (std::nothrow) std::string(device->udn));
    if (!name || !udn) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "memory allocation failed");
        return;
    }
    if (type == qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "***[DEVICE_ADDED] : %s  UDN : %s ", name->c_str(),
                udn->c_str());
        // The list is updated before the listener is told, so that the listener can already look
        // the server up. On removal the order is reversed, and the server can still be found
        // during the callback.
        UpdateMediaServerList(*udn);
        if (listener && __MarkReported(*udn, listener))
            listener->OnDeviceStatusChanged(MSCP_DEVICE_ADDED, name, udn);
    } else if (type == qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "***[DEVICE_REMOVED] : %s  UDN : %s ",
                name->c_str(), udn->c_str());
        {
            // A server that comes back is told again.
            boost::lock_guard<boost::mutex> lock(reported_mutex_);
            // The inner block unlocks the mutex before the callback below, so the listener may
            // call SetDeviceNotificationListener, which takes the same mutex.
            reported_.erase(*udn);
        }
        // Unlike an arrival, a removal is reported without consulting the reported set.
        if (listener) listener->OnDeviceStatusChanged(MSCP_DEVICE_REMOVED, name, udn);
        RemoveMediaServerFromList(*udn);
    }
}

DeviceDomain MSCPManager::MapDeviceDomainTypeToDeviceDomain(
    const qnd_upnp::cp_discovery::DeviceDomainType& type) {
    switch (type) {
        // Unknown has its own result; it must not fall into the default, which would present an
        // undetermined device as a remote one.
        case qnd_upnp::cp_discovery::DEVICE_DOMAIN_UNKNOWN:
            return profile_utils::DEVICE_DOMAIN_UNDETERMINED;
        case qnd_upnp::cp_discovery::DEVICE_DOMAIN_THIS_HOST:
            return profile_utils::DEVICE_DOMAIN_LOCAL;
        case qnd_upnp::cp_discovery::DEVICE_DOMAIN_SAME_SUBNET:
            return profile_utils::DEVICE_DOMAIN_SUBNET;
        // Any value other than the three above counts as remote, including ones added to the
        // enumeration later.
        default:
            return profile_utils::DEVICE_DOMAIN_REMOTE;
    }
}

}  // namespace mscp
}  // namespace lontavo
