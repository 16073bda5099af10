/*
 * The process-wide manager that keeps a renderer object for each known device and a content server
 * for each local address, and brings action answers back to renderers and application listeners.
 * Device notices and answers pass a delivery gate, which Stop and DestroyInstance close before
 * they take anything down. An answer runs from DeliverResult through __Handle, which checks it
 * against the action named in its context, to a handler chosen by action type. Renderer list,
 * server map and listeners have separate locks, and renderers are terminated after the list lock
 * is released, because ending one may wait for a listener call.
 */
#include "renderer_cp/Mrcp.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "control/CPValueUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "renderer_cp/ActionType.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/MrcpActionContext.h"
#include "renderer_cp/MrcpUtils.h"
#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace lontavo {
namespace mrcp {

using qnd_upnp::cp_discovery::DeviceEventType;
using qnd_upnp::cp_discovery::DeviceInfo;
using qnd_upnp::cp_utils::CPUtilsArgument;
using qnd_upnp::cp_utils::CPUtilsArgumentList;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

// The pair reported when an answer brings no usable UPnP fault: an unreadable body, a fault code
// of 0 or less, or a success that names another action.
constexpr int kActionFailedCode = 501;
const char kActionFailed[] = "Action Failed";
// Used for HTTP 401 with an empty body. With a body, the fault inside it decides.
constexpr int kNotAuthorizedCode = 606;
const char kNotAuthorized[] = "Action not authorized";
// The placeholder takes the version given to Start: "1" yields a type ending in MediaRenderer:1.
const char kDeviceTypeFormat[] = "urn:schemas-upnp-org:device:MediaRenderer:%s";
// The port each new server is started with. Servers are told apart by address, not by port.
constexpr int kContentServerPort = 3434;

// A call of the playback or rendering-control listener: counted, never waited for by another
// call, so a listener may stop or rescan from inside.
typedef boost::lock_guard<ListenerCalls> ListenerLock;

// The listener that control and eventing calls for every renderer action. It lives as long as
// the process, so a result that is being delivered while the manager is destroyed meets the
// use count, never a freed manager, and a cancelled action's context is freed without one.
class ResultGate : public qnd_upnp::cp_control::ControlResponseListener {
  public:
    void OnResponseReceived(const int& actionId, const int& httpStatus, const std::string& body,
                            void* context) override;
    void DeleteContext(void* context) override { delete static_cast<MrcpActionContext*>(context); }
    // The control point's own handling of a result never blocks; whether the whole delivery
    // only records is up to the application's two result listeners, told here as they are
    // set (read without a lock: an action is sent with renderer locks held).
    bool RecordsOnly() const override { return playback_records_only_ && rcs_records_only_; }
    // Both start false and are reset by each new manager. With a listener missing, RecordsOnly is
    // therefore false, the cautious answer.
    std::atomic<bool> playback_records_only_{false};
    std::atomic<bool> rcs_records_only_{false};
};

ResultGate& Gate() {
    static ResultGate* gate = new ResultGate();  // never destroyed: late results meet it
    return *gate;
}

// The local name of the first element of a document ("u:PlayResponse" -> "PlayResponse").
std::string RootElementName(const std::string& xml) {
    std::string::size_type at = 0;
    for (;;) {
        // Walks from one opening bracket to the next and steps over those followed by a question
        // or exclamation mark, which begin declarations, comments and doctypes. Without an element
        // the result is empty, and that can match no action name with "Response" added.
        at = xml.find('<', at);
        if (at == std::string::npos || at + 1 >= xml.size()) return std::string();
        if (xml[at + 1] != '?' && xml[at + 1] != '!') break;
        ++at;
    }
    std::string::size_type end = xml.find_first_of(" \t\r\n/>", at + 1);
    // When nothing delimits the name, npos is passed as the length and the rest of the text is
    // taken.
    std::string name = xml.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    std::string::size_type colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The leading decimal digits of a text (blanks and a sign before them allowed); 0 without.
int LeadingNumber(const std::string& text) {
    // Meant for fields where a rough reading is enough: "3 tracks" gives 3 and "none" gives 0.
    // WholeInt is the strict counterpart.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// A whole decimal integer in the range of int (optional sign, no blanks, nothing after).
bool WholeInt(const std::string& text, int& value) {
    // strtol would skip leading blanks by itself, so they are refused first. The cast matters
    // because isspace is undefined for negative char values.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // "25%" fails because a character is left over, and "-5" passes. "3000000000" fails either
    // way: where long has 64 bits the INT_MAX comparison catches it, where it has 32 bits ERANGE
    // does.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || parsed < INT_MIN ||
        parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

// Atomic, so that GetInstance can read it without the mutex. These four are static so that a late
// answer or device notice can be judged while no manager exists.
std::atomic<Mrcp*> Mrcp::instance_(nullptr);
boost::mutex Mrcp::singleton_mutex_;
qnd_upnp::utils::CallbackUseCount Mrcp::use_count_;
qnd_upnp::utils::DeliveryGate Mrcp::deliveries_;

void ResultGate::OnResponseReceived(const int& actionId, const int& httpStatus,
                                    const std::string& body, void* context) {
    Mrcp::DeliverResult(actionId, httpStatus, body, context);
}

// ---- lifecycle ------------------------------------------------------------------------------

Mrcp::Mrcp()
    : device_listener_(nullptr),
      registered_(false),
      playback_listener_(nullptr),
      rcs_listener_(nullptr),
      event_listener_(nullptr) {
    // The gate outlives each manager, so flags left by an earlier manager's listeners are dropped
    // here. The new manager has no listeners yet.
    Gate().playback_records_only_ = false;
    Gate().rcs_records_only_ = false;
    // The counterpart is the null owner that DestroyInstance sets before the manager is deleted.
    SetContentServerOwner(this);
}

Mrcp::~Mrcp() {
    std::map<std::string, boost::shared_ptr<MRCPServer> > servers;
    std::list<boost::shared_ptr<MediaRendererImpl> > renderers;
    {
        // Nowhere else in this file are these two mutexes taken in one scope. New code that needs
        // both should keep this order, server map first.
        boost::lock_guard<boost::mutex> serverLock(server_map_mutex_);
        boost::lock_guard<boost::mutex> listLock(renderer_list_mutex_);
        servers.swap(servers_);
        renderers.swap(renderers_);
        resubscribe_.Clear();
    }
    // Released with no lock held: a server stops its listener, a renderer unsubscribes (and
    // control and eventing waits for an event in delivery, whose listener may take the lists).
    // The shared content registry was emptied by DestroyInstance before a later manager could
    // be made: emptied here, it would take that manager's content.
    servers.clear();
    for (const boost::shared_ptr<MediaRendererImpl>& renderer : renderers) renderer->Terminate();
    renderers.clear();
}

Mrcp* Mrcp::GetInstance() {
    // The usual call finds the manager here without locking. The second load under the mutex is
    // needed because two threads may both see null, and the later one must find what the first one
    // made.
    Mrcp* manager = instance_.load();
    if (manager) return manager;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    manager = instance_.load();
    if (!manager) {
        manager = new Mrcp();
        // Reset before the pointer is published, so that a thread that sees the new manager also
        // finds its use count ready.
        use_count_.ResetUseCount();
        instance_ = manager;
    }
    return manager;
}

void Mrcp::DestroyInstance() {
    // No listener is called from here on; a device notice meanwhile makes no new manager.
    deliveries_.Close();
    // Called from a listener, this thread is itself one of the deliveries in progress, and waiting
    // for idle would mean waiting for itself.
    if (!deliveries_.InsideDelivery()) deliveries_.WaitIdle();
    // Stays null when there was no manager, in which case the delete below does nothing.
    Mrcp* ended = nullptr;
    qnd_upnp::utils::TerminateWhenIdle(
        singleton_mutex_,
        []() -> qnd_upnp::utils::CallbackUseCount* {
            // Names the use count to be watched, or null when there is no manager whose users
            // could be awaited.
            return instance_.load() ? &use_count_ : nullptr;
        },
        [&ended] {
            // Taking the pointer out and clearing it is one atomic step, so GetInstance cannot
            // hand out the manager from here on.
            ended = instance_.exchange(nullptr);
            // Before a later manager registers itself; a report in progress ends first.
            SetContentServerOwner(nullptr);
            // A manager made from here on finds port 3434 free and keeps its own content.
            if (ended) ended->__EndContent();
        },
        __func__, QND_MOD_MRCP, GetMRCPSettings().terminate_poll_ms);
    // Deleted after the singleton mutex is released: its renderers unsubscribe, which waits for
    // an event in delivery, and that event's listener may ask for the manager.
    delete ended;
    // Reopened so that deliveries work for a manager made later. Start opens the gate too, which
    // covers a restart after Stop.
    deliveries_.Open();
}

void Mrcp::__EndContent() {
    std::map<std::string, boost::shared_ptr<MRCPServer> > servers;
    {
        boost::lock_guard<boost::mutex> lock(server_map_mutex_);
        servers.swap(servers_);
    }
    // The servers end before the registry is cleared, and outside the map mutex. Swapping them out
    // leaves the map empty for the destructor.
    servers.clear();
    MRCPServer::ClearServerInfo();
}

qnd_upnp::utils::DeliveryGate& Mrcp::Deliveries() {
    return deliveries_;
}

qnd_upnp::cp_control::ControlResponseListener* Mrcp::ResponseListener() {
    return &Gate();
}

int Mrcp::Start(const std::string& version, int& cpId) {
    // Opened before RegisterCP, because device notices may follow registration at once and a
    // closed gate would drop them. After a Stop the gate is closed until this line.
    deliveries_.Open();
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        // Kept for later: the list queries and the rescan build their device type from it, each
        // from a copy taken under this mutex.
        version_ = version;
    }
    const std::string deviceType = (boost::format(kDeviceTypeFormat) % version).str();
    std::string userAgent;
    GetUserAgent(userAgent);
    int rc = qnd_upnp::cp_discovery::RegisterCP(deviceType, userAgent, device_notification_callback,
                                                &cpId);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Registering CP Unsuccessful for id =%d", cpId);
        return rc;
    }
    rc = qnd_upnp::streaming::InitializeStreamingManager();
    if (rc != QND_SUCCESS) {
        // Undoes the registration, so that a failed Start leaves no control point behind. The
        // caller gets the streaming error, and a failure to unregister is just logged.
        if (qnd_upnp::cp_discovery::UnRegisterCP(cpId) != QND_SUCCESS)
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Unregister Control Point failed.");
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Streaming Manager Initialization failed!");
        return rc;
    }
    // Set last, once both layers are up. Until then SetDeviceStatusListener and
    // ReportListedRenderers start no walk over the device list.
    registered_ = true;
    return QND_SUCCESS;
}

void Mrcp::ReportListedRenderers() {
    // Does nothing before a successful Start or after Stop.
    if (registered_) __ReportListed();
}

int Mrcp::Stop(const int& cpId) {
    // Cleared first, so that a listener set while the stop is running starts no new walk over the
    // device list.
    registered_ = false;
    deliveries_.Close();
    // From inside a listener call the calls of other threads may wait for what this thread
    // holds (control and eventing's delivery lock): later calls are dropped, none is awaited.
    if (deliveries_.InsideDelivery())
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Stopped from inside a listener call");
    else
        deliveries_.WaitIdle();
    std::map<std::string, boost::shared_ptr<MRCPServer> > servers;
    {
        boost::lock_guard<boost::mutex> lock(server_map_mutex_);
        // Moved out under the mutex and ended outside it, ahead of the streaming manager below.
        servers.swap(servers_);
    }
    servers.clear();
    // From here on failures are logged and the stop carries on. Leaving early would keep the
    // remaining parts registered, and the method returns success in either case.
    if (qnd_upnp::streaming::TerminateStreamingManager() != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Streaming Manager termination failed!");
    if (qnd_upnp::cp_discovery::UnRegisterCP(cpId) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Un-registering CP failed!");
    std::list<boost::shared_ptr<MediaRendererImpl> > removed;
    {
        boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
        // Comes after the unregistration, when the control point has been asked to send no more
        // notices that could add renderers.
        _RemoveAllMediaRenderers(removed);
        // Forgets which renderers were to be subscribed again, so the marks do not carry over into
        // a later Start.
        resubscribe_.Clear();
    }
    for (const boost::shared_ptr<MediaRendererImpl>& renderer : removed) renderer->Terminate();
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Unregistering CP Successful ");
    return QND_SUCCESS;
}

void Mrcp::SetUserAgent(const std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    // Keeps the text up to the first zero byte: "abc", a zero byte and "def" is stored as "abc".
    // Without a zero byte find gives npos, and substr takes the whole text.
    user_agent_ = userAgent.substr(0, userAgent.find('\0'));
}

void Mrcp::GetUserAgent(std::string& userAgent) {
    boost::lock_guard<boost::mutex> lock(agent_mutex_);
    userAgent = user_agent_;
}

int Mrcp::SetPlaybackReponseListener(MediaRendererPlaybackResponseListener* listener) {
    // Returns once no call of the listener it replaces is in progress on another thread.
    playback_listener_mutex_.Change([this, listener] {
        playback_listener_ = listener;
        // Set inside the same change as the pointer, so that flag and listener belong together. A
        // null listener gives false.
        Gate().playback_records_only_ = listener != nullptr && listener->RecordsOnly();
    });
    return QND_SUCCESS;
}

int Mrcp::SetRCSReponseListener(MediaRendererRCSResponseListener* listener) {
    rcs_listener_mutex_.Change([this, listener] {
        rcs_listener_ = listener;
        Gate().rcs_records_only_ = listener != nullptr && listener->RecordsOnly();
    });
    return QND_SUCCESS;
}

int Mrcp::SetEventListener(MediaRendererEventListener* listener) {
    // Takes effect for renderers created from now on, since _CreateMediaRenderer passes it to
    // them. Objects already in the list are not told here.
    event_listener_ = listener;
    return QND_SUCCESS;
}

int Mrcp::SetDeviceStatusListener(const MRCPDeviceNotificationListener* listener) {
    // The exchange swaps and compares in one step. A different listener starts with an empty
    // record of what it was told, while setting the same one again keeps the record.
    if (device_listener_.exchange(listener) != listener) reports_.Reset();
    // A listener set after Start gets the devices that are already known from this walk. One set
    // earlier depends on the notices that follow.
    if (listener && registered_) __ReportListed();
    return QND_SUCCESS;
}

bool Mrcp::IncrementUseCount() {
    // True means that the manager is ending and no use was counted. DeliverResult relies on this
    // and does not decrement in that case.
    return use_count_.IncrementUseCount();
}

void Mrcp::DecrementUseCount() {
    use_count_.DecrementUseCount();
}

void Mrcp::AddControlActionReference(const int& actionId) {
    boost::lock_guard<boost::mutex> lock(action_id_mutex_);
    // The result may have come before the sender got here: nothing is in flight then.
    if (answered_early_.erase(actionId) > 0) return;
    action_ids_.push_back(actionId);
}

void Mrcp::RemoveControlActionReference(const int& actionId) {
    boost::lock_guard<boost::mutex> lock(action_id_mutex_);
    for (auto it = action_ids_.begin(); it != action_ids_.end(); ++it) {
        if (*it == actionId) {
            action_ids_.erase(it);
            return;
        }
    }
    // The id is not listed yet, so the answer overtook its sender. Example: the answer to action 7
    // arrives first and 7 is noted here; AddControlActionReference(7) then erases the note and
    // lists nothing. Without the note, 7 would stay listed as in flight although its answer has
    // come.
    answered_early_.insert(actionId);
}

void Mrcp::CancelAllControlActionReferences() {
    std::list<int> pending;
    {
        boost::lock_guard<boost::mutex> lock(action_id_mutex_);
        pending.swap(action_ids_);
        // Notes of early answers go together with the listed ids, so the bookkeeping starts
        // afresh.
        answered_early_.clear();
    }
    // Cancelled with the mutex released: a result in delivery may still remove its id.
    for (int id : pending) qnd_upnp::cp_control::CancelAction(id);
}

// ---- renderer list --------------------------------------------------------------------------

void device_notification_callback(int, DeviceEventType type, DeviceInfo* info) {
    // A stopped or ending control point hears nothing (and makes no manager).
    qnd_upnp::utils::DeliveryGate::Pass pass(Mrcp::Deliveries());
    if (!pass.Admitted()) return;
    Mrcp::GetInstance()->_Device_Notification(type, info);
}

// The caller must hold renderer_list_mutex_. When no renderer matches, out keeps its value, so
// callers pass an empty pointer.
bool Mrcp::_CheckMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRendererImpl>& out) {
    if (renderers_.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "media renderer list empty");
        return false;
    }
    for (const boost::shared_ptr<MediaRendererImpl>& renderer : renderers_) {
        if (renderer->DeviceUdn() == udn) {
            out = renderer;
            return true;
        }
    }
    return false;
}

boost::shared_ptr<MediaRendererImpl> Mrcp::__Find(const MrcpActionContext& step) {
    // The lock covers just the lookup. The shared pointer that is returned keeps the renderer
    // alive afterwards, even if a rescan drops it from the list.
    boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
    boost::shared_ptr<MediaRendererImpl> found;
    // A later object of the same device key runs sequences of its own.
    if (_CheckMediaRenderer(step.udn, found) && found->Serial() != step.renderer) found.reset();
    if (!found)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "MediaRenderer is not valid on this udn");
    return found;
}

// The caller holds renderer_list_mutex_ and adds the new object to the list itself. On failure out
// is left alone and the half-made object is freed by its shared pointer.
bool Mrcp::_CreateMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRendererImpl>& out) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS,
                "Error in getting the detailed device info for UDN %s", udn.c_str());
        return false;
    }
    boost::shared_ptr<MediaRendererImpl> renderer(new (std::nothrow) MediaRendererImpl());
    if (!renderer || renderer->SetDeviceInfo(info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in storing the device info");
        return false;
    }
    int requestId = 0;
    // Sent at once, since the answer fills the Sink list and mask through StoreProtocolInfo. That
    // answer is matched under renderer_list_mutex_, which the caller still holds, so it waits
    // until the caller has listed the object. Releasing the lock before the object is listed would
    // let the answer find no renderer.
    if (renderer->Send_GetProtocolInfo(requestId) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in sending GetProtocolInfo action!!!");
        return false;
    }
    out = renderer;
    // The playback and rendering-control listeners are the manager's own (installing them on
    // the renderer would only store them again) and their locks are not taken here: a listener
    // that looks a renderer up holds its lock and waits for the renderer-list mutex.
    MediaRendererEventListener* events = event_listener_;
    if (events) renderer->SetEventListener(events);
    return true;
}

// The caller holds renderer_list_mutex_ and calls Terminate on removed after releasing it. If the
// device is not listed, removed stays as it was.
bool Mrcp::_RemoveMediaRenderer(const std::string& udn,
                                boost::shared_ptr<MediaRendererImpl>& removed) {
    for (auto it = renderers_.begin(); it != renderers_.end(); ++it) {
        std::string uid;
        (*it)->GetUID(uid);
        if (uid == udn) {
            removed = *it;
            // The erase makes the iterator invalid, so the search must end here. The pointer
            // copied just before keeps the object alive.
            renderers_.erase(it);
            return true;
        }
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Media Renderer not found.");
    return false;
}

bool Mrcp::_RemoveAllMediaRenderers(std::list<boost::shared_ptr<MediaRendererImpl> >& removed) {
    // Moves the list nodes without copying and leaves renderers_ empty. The caller holds the list
    // mutex and owns the ending of what it receives.
    removed.splice(removed.end(), renderers_);
    return true;
}

void Mrcp::__Resubscribe(const boost::shared_ptr<MediaRendererImpl>& renderer) {
    // Null is a normal input: callers pass the pointer whether or not a resubscription was due.
    if (!renderer) return;
    std::string udn;
    renderer->GetUID(udn);
    // Run without the renderer-list mutex. A failure is logged and does not undo the creation of
    // the renderer.
    if (renderer->Subscribe() != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Subscribing again to %s failed", udn.c_str());
}

void Mrcp::__Arrived(const std::string& udn) {
    boost::shared_ptr<MediaRendererImpl> again;
    {
        boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
        boost::shared_ptr<MediaRendererImpl> renderer;
        // The order of the two calls matters: a renderer that is already listed is kept with its
        // state, and an object is created for an unknown device alone.
        if (!_CheckMediaRenderer(udn, renderer) && _CreateMediaRenderer(udn, renderer)) {
            renderers_.push_back(renderer);
            // The mark left by a rescan or a departure is used up just for a new object. The
            // subscription itself waits until the lock is gone.
            if (resubscribe_.Take(udn)) again = renderer;
        }
    }
    __Resubscribe(again);
}

void Mrcp::__ReportListed() {
    if (!device_listener_.load()) return;
    std::string version;
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version = version_;
    }
    // Begun before the list is read, so that a departure meanwhile keeps a renderer unreported.
    reports_.BeginWalk();
    std::list<DeviceInfo> devices;
    qnd_upnp::cp_discovery::GetDeviceList((boost::format(kDeviceTypeFormat) % version).str(),
                                          &devices);
    for (const DeviceInfo& device : devices) {
        // Devices the record does not want reported are passed over, so nothing is told twice by a
        // walk and a notice that run side by side.
        if (!reports_.WalkFound(device.udn)) continue;
        // The object is made before the listener hears of the device, so a GetMediaRenderer from
        // inside the call finds it in the list.
        __Arrived(device.udn);
        {
            // Admission is asked for each call separately, after __Arrived is done. A Stop in the
            // middle of the walk thus silences the devices that are left.
            qnd_upnp::utils::DeliveryGate::Pass pass(deliveries_);
            if (pass.Admitted()) __TellDevice(MRCP_DEVICE_ADDED, device.friendlyName, device.udn);
        }
        // True when the device went away while its arrival was being told. The removal is then
        // told here, after the arrival, so the listener hears the two in the right order.
        if (reports_.WalkReported(device.udn)) {
            qnd_upnp::utils::DeliveryGate::Pass pass(deliveries_);
            if (pass.Admitted())
                __TellDevice(MRCP_DEVICE_REMOVED, device.friendlyName, device.udn);
        }
    }
    reports_.EndWalk();
}

void Mrcp::__TellDevice(MRCPDeviceStatus status, const std::string& name, const std::string& udn) {
    // Read once: the listener may be exchanged meanwhile, and the test and the call must use the
    // same pointer.
    const MRCPDeviceNotificationListener* listener = device_listener_;
    if (!listener) return;
    // Handed over in shared pointers, so the listener can keep the texts after the call has
    // returned.
    boost::shared_ptr<std::string> nameText(new (std::nothrow) std::string(name));
    boost::shared_ptr<std::string> udnText(new (std::nothrow) std::string(udn));
    if (!nameText || !udnText) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "memory allocation failed");
        return;
    }
    listener->OnDeviceStatusChanged(status, nameText, udnText);
}

void Mrcp::_Device_Notification(DeviceEventType type, DeviceInfo* info) {
    if (!info) return;
    bool tell = false;
    if (type == qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "***[DEVICE_ADDED] : %s and UDN : %s ",
                info->friendlyName.c_str(), info->udn.c_str());
        // Creation comes before the report, as in the walk over the listed devices. Whether to
        // tell is decided by the record and not by success here, so a device whose object could
        // not be made can still be announced.
        __Arrived(info->udn);
        tell = reports_.Added(info->udn);
    } else if (type == qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "***[DEVICE_REMOVED] : %s and UDN : %s ",
                info->friendlyName.c_str(), info->udn.c_str());
        boost::shared_ptr<MediaRendererImpl> removed;
        {
            boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
            _RemoveMediaRenderer(info->udn, removed);
            // A renderer that leaves while subscribed (a restart says goodbye first) is
            // subscribed again when it comes back, as after a rescan; one that a rescan
            // dropped before it left keeps its mark.
            if (removed && removed->IsSubscribed())
                resubscribe_.Mark(info->udn);
            else if (removed)
                resubscribe_.Forget(info->udn);
        }
        // Ended after the list lock is gone, because an unsubscription may wait for an event whose
        // listener asks for the list.
        if (removed) removed->Terminate();
        // A departure is told only of a renderer that was listed: one the listener was told
        // of (a rescan drops the objects, not what the listener holds) or one it had an object
        // of (made when a caller asked for it).
        tell = reports_.Removed(info->udn) || removed;
    } else {
        return;
    }
    // For a departure the record is asked first in the or-expression above, so it is brought up to
    // date even when an object was removed.
    if (!tell) return;
    __TellDevice(type == qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED ? MRCP_DEVICE_ADDED
                                                                     : MRCP_DEVICE_REMOVED,
                 info->friendlyName, info->udn);
}

int Mrcp::GetMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRenderer>& renderer) {
    boost::shared_ptr<MediaRendererImpl> found, again;
    {
        boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
        if (!_CheckMediaRenderer(udn, found)) {
            // An unknown device, a refused device record and a GetProtocolInfo that could not be
            // sent all end in this one code. The caller's pointer is then left unchanged.
            if (!_CreateMediaRenderer(udn, found)) return MRCP_DEVICE_NOT_FOUND;
            renderers_.push_back(found);
            if (resubscribe_.Take(udn)) again = found;
        }
    }
    __Resubscribe(again);
    renderer = found;
    return QND_SUCCESS;
}

// Finds or creates an object for each device that discovery knows. Results are appended, so a list
// that already holds entries keeps them.
int Mrcp::GetMediaRenderersList(std::list<boost::shared_ptr<MediaRenderer> >& renderers) {
    std::string version;
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version = version_;
    }
    std::list<DeviceInfo> devices;
    if (qnd_upnp::cp_discovery::GetDeviceList((boost::format(kDeviceTypeFormat) % version).str(),
                                              &devices) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in getting the devices list from UPNP layer");
        return QND_FAILURE;
    }
    std::list<boost::shared_ptr<MediaRendererImpl> > again;
    {
        // Held over the whole loop, so that no other thread creates a second object for one of
        // these devices.
        boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
        for (const DeviceInfo& device : devices) {
            boost::shared_ptr<MediaRendererImpl> found;
            if (!_CheckMediaRenderer(device.udn, found)) {
                if (!_CreateMediaRenderer(device.udn, found)) {
                    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in creating new MediaRenderer");
                    // One device that fails does not spoil the list: it is left out and the others
                    // are still returned.
                    continue;
                }
                renderers_.push_back(found);
                if (resubscribe_.Take(device.udn)) again.push_back(found);
            }
            renderers.push_back(found);
        }
    }
    // Collected above and subscribed here, since subscribing under the list mutex could block
    // other lookups.
    for (const boost::shared_ptr<MediaRendererImpl>& renderer : again) __Resubscribe(renderer);
    return QND_SUCCESS;
}

int Mrcp::RescanNetwork() {
    std::string version;
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version = version_;
    }
    std::list<boost::shared_ptr<MediaRendererImpl> > removed;
    {
        boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
        for (const boost::shared_ptr<MediaRendererImpl>& renderer : renderers_) {
            // Marks are set before the objects go, because the subscription state is lost with
            // them. The marks are used up when __Arrived or a lookup makes the new object.
            if (!renderer->IsSubscribed()) continue;
            std::string udn;
            renderer->GetUID(udn);
            resubscribe_.Mark(udn);
        }
        _RemoveAllMediaRenderers(removed);
    }
    // The old objects end before discovery is asked to search again, outside the list mutex.
    for (const boost::shared_ptr<MediaRendererImpl>& renderer : removed) renderer->Terminate();
    qnd_upnp::cp_discovery::Rescan((boost::format(kDeviceTypeFormat) % version).str());
    return QND_SUCCESS;
}

// ---- content servers ------------------------------------------------------------------------

void Mrcp::ServerShutdownNotification(int listener_id) {
    boost::lock_guard<boost::mutex> lock(server_map_mutex_);
    for (auto& entry : servers_) {
        int id = -1;
        entry.second->GetServerId(id);
        if (id == listener_id) {
            // The server stays in the map with its status off. __KnownServer then reports the
            // address as known but gives no server, so __ServerFor does not start a second one
            // beside it. ServerStartNotification switches it on again.
            entry.second->SetServerStatus(false);
            return;
        }
    }
}

void Mrcp::ServerStartNotification(std::string interface_name, std::string address, int port,
                                   int listener_id) {
    // A server that the moved one replaces is released after the mutex: its end stops
    // listeners and sessions and empties the relay cache, none of which may hold every URI
    // request (and a stop) waiting.
    boost::shared_ptr<MRCPServer> replaced;
    // Declared after replaced on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the replaced server ends after that.
    boost::lock_guard<boost::mutex> lock(server_map_mutex_);
    for (auto it = servers_.begin(); it != servers_.end(); ++it) {
        std::string name;
        it->second->GetInterfaceName(name);
        if (name != interface_name) continue;
        // A pointer of its own is needed, as the erase below drops the one in the map and could
        // free the server.
        boost::shared_ptr<MRCPServer> server = it->second;
        server->UpdateServerInfo(address, port, listener_id);
        server->SetServerStatus(true);
        // The map is keyed by address, so a server that moved from address A to B needs a new
        // entry. Whatever stood under B goes into replaced; if B is new, the slot starts empty and
        // replaced stays null.
        if (it->first != address) {
            servers_.erase(it);
            boost::shared_ptr<MRCPServer>& slot = servers_[address];
            replaced.swap(slot);
            slot = server;
        }
        // Needed after the erase too, since the iterator is no longer valid.
        break;
    }
}

boost::shared_ptr<MRCPServer> Mrcp::__KnownServer(const std::string& address, bool& known) {
    boost::lock_guard<boost::mutex> lock(server_map_mutex_);
    std::map<std::string, boost::shared_ptr<MRCPServer> >::iterator found = servers_.find(address);
    // Together with the result this gives three cases: known is false when no server was ever
    // stored for the address, a known server that runs is returned, and a known one that is down
    // gives null. Callers stop on known and do not read null as permission to start another.
    known = found != servers_.end();
    if (!known) return boost::shared_ptr<MRCPServer>();
    if (found->second->IsServerRunning()) return found->second;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Server network interface is down");
    return boost::shared_ptr<MRCPServer>();
}

boost::shared_ptr<MRCPServer> Mrcp::__ServerFor(const std::string& address, bool document) {
    if (address.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Renderer ip empty");
        return boost::shared_ptr<MRCPServer>();
    }
    bool known = false;
    // The common case, answered without touching the start mutex.
    boost::shared_ptr<MRCPServer> server = __KnownServer(address, known);
    if (known) return server;
    // Two first requests for one address start one server: the second one finds it here.
    boost::lock_guard<boost::mutex> start(server_start_mutex_);
    server = __KnownServer(address, known);
    if (known) return server;
    server.reset(new (std::nothrow) MRCPServer());
    // A failed start stores nothing, so the next request for this address tries again. The
    // document flag does no more than choose the log line.
    if (!server || server->StartMRCPServer(address, kContentServerPort) != QND_SUCCESS) {
        if (document)
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "MRCP server cannot be started.");
        else
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "can not create server for ip %s",
                    address.c_str());
        return boost::shared_ptr<MRCPServer>();
    }
    boost::lock_guard<boost::mutex> lock(server_map_mutex_);
    // Stored after the start has succeeded, so other threads do not find a server that is still
    // starting.
    servers_[address] = server;
    return server;
}

void Mrcp::GenerateURI(const std::string& address, const profile_utils::LocalContentInfo* content,
                       const MrcpContentType& kind, const std::string& protocolInfo,
                       std::string& uri, std::map<std::string, std::string>& captions,
                       std::string& albumArtUri) {
    boost::shared_ptr<MRCPServer> server = __ServerFor(address, false);
    // Without a server the output arguments stay as they were, which is why callers clear uri
    // first and test it for emptiness.
    if (server) server->GenerateURI(content, kind, protocolInfo, uri, captions, albumArtUri);
}

void Mrcp::GenerateURI(const std::string& address, const std::string& id,
                       const std::string& mimeType, const MrcpContentType& kind,
                       profile_utils::Item::ItemType& itemType, std::string& uri) {
    boost::shared_ptr<MRCPServer> server = __ServerFor(address, true);
    // Here too, itemType and uri keep the caller's values when there is no server.
    if (server) server->GenerateURI(id, mimeType, kind, itemType, uri);
}

// ---- results --------------------------------------------------------------------------------

void Mrcp::DeliverResult(const int& actionId, const int& httpStatus, const std::string& body,
                         void* context) {
    // True means refused because the manager is ending. The context belongs to this function and
    // is freed here, and no decrement follows, because no use was counted.
    if (use_count_.IncrementUseCount()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Received after CP termination");
        delete static_cast<MrcpActionContext*>(context);
        return;
    }
    {
        qnd_upnp::utils::DeliveryGate::Pass pass(deliveries_);
        if (pass.Admitted()) {
            // The use counted above holds the manager while the answer is handled. __Handle takes
            // over the context and frees it.
            GetInstance()->__Handle(actionId, httpStatus, body, context);
        } else {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Received after CP stop");
            delete static_cast<MrcpActionContext*>(context);
        }
    }
    // The pass ends with its block, before the use is given back, so the manager outlasts the
    // delivery.
    use_count_.DecrementUseCount();
}

void Mrcp::OnResponseReceived(const int& actionId, const int& httpStatus, const std::string& body,
                              void* context) {
    DeliverResult(actionId, httpStatus, body, context);
}

void Mrcp::DeleteContext(void* context) {
    delete static_cast<MrcpActionContext*>(context);
}

bool Mrcp::_CheckPlayFlag(const std::string& action) {
    // Seek is the one action whose failure the renderer is asked about first: OnSeekErrorResponse
    // may absorb it, so that a play request does not fail over its start offset.
    return action == "Seek";
}

void Mrcp::__Handle(const int& actionId, const int& httpStatus, const std::string& body,
                    void* context) {
    // Done before anything else, so the id is settled on each path below, including the one
    // without a context.
    RemoveControlActionReference(actionId);
    if (!context) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Context is invalid");
        return;
    }
    MrcpActionContext step;
    {
        // The contents are moved out and the heap object is freed at the end of this block. None
        // of the returns below has to think about ownership.
        std::unique_ptr<MrcpActionContext> owned(static_cast<MrcpActionContext*>(context));
        step = std::move(*owned);
    }
    // Steps the renderer sent for its own use go back to it and are not reported to the
    // application.
    if (step.internal) {
        __HandleInternal(step, httpStatus, body);
        return;
    }
    const std::string& udn = step.udn;
    const std::string& action = step.action;
    // A step of a play sequence reports under the request id the caller got for the play.
    const int reportId = step.play_request_id != 0 ? step.play_request_id : actionId;
    // A renderer that left (or was dropped by a rescan) before its answer: the answer is
    // reported as it came all the same; only its play sequence cannot go on.
    boost::shared_ptr<MediaRendererImpl> renderer = __Find(step);
    if (httpStatus != 200) {
        bool handled = false;
        if (renderer) {
            // A handled Seek failure keeps the play sequence going and is not reported. In the
            // other cases the sequence is ended before the error goes out.
            if (_CheckPlayFlag(action)) renderer->OnSeekErrorResponse(step.sequence, handled);
            if (!handled) renderer->EndPlaySequence(step.sequence);
            // Told of the failure whether or not the Seek error was absorbed, since the offset
            // bookkeeping is separate from the sequence.
            if (step.offset_of != 0) renderer->OnStartOffsetSeek(step.offset_of, false);
        }
        if (!handled) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "response_code %d", httpStatus);
            _ResponseErrorHandle(httpStatus, action, body, reportId, udn);
        }
        return;
    }
    std::string xml;
    // A status of 200 with an unreadable envelope is still a failure for the caller: the sequence
    // ends and the error goes out under reportId.
    if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error framing xml");
        if (renderer) renderer->EndPlaySequence(step.sequence);
        __ReportError(action, reportId, udn, kActionFailedCode, kActionFailed);
        return;
    }
    // An answer naming another action would reach that action's operation under this id.
    const std::string answered = RootElementName(xml);
    // For the action Play the root must be PlayResponse. The comparison ignores the namespace
    // prefix, which RootElementName has cut off.
    if (answered != action + "Response") {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Answer %s to the action %s refused",
                answered.c_str(), action.c_str());
        if (renderer) renderer->EndPlaySequence(step.sequence);
        __ReportError(action, reportId, udn, kActionFailedCode, kActionFailed);
        return;
    }
    // Released before any listener runs, so that this reference does not keep a removed renderer
    // alive through the call. Later steps look it up again through __Find.
    renderer.reset();
    CPUtilsArgumentList arguments;
    __OutputArguments(xml, arguments);
    _ControlResponseReceived(step, actionId, arguments);
}

void Mrcp::__OutputArguments(const std::string& xml, CPUtilsArgumentList& arguments) {
    CPUtilsArgumentList raw;
    // An empty list is no error, because some actions, such as Stop, answer without arguments.
    if (qnd_upnp::cp_utils::GetOutputArglist(xml, raw) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "There are no response arguments!");
    // The texts stand as the answer carries them: entity references are decoded here, once. A
    // value without a reference (or a zero byte, where decoding stops) is taken as it is.
    for (CPUtilsArgument& argument : raw) {
        arguments.emplace_back();
        CPUtilsArgument& decoded = arguments.back();
        // Names are swapped over instead of copied, as raw is thrown away afterwards.
        decoded.m_name.swap(argument.m_name);
        const std::string& value = argument.m_value;
        // The length 2 is given explicitly, since a plain literal would end at its zero byte and
        // that byte would not be searched for.
        if (value.find_first_of(std::string("&\0", 2)) == std::string::npos) {
            decoded.m_value.swap(argument.m_value);
        } else if (qnd_upnp::cp_utils::UnescapeXmlValue(value, decoded.m_value) != QND_SUCCESS) {
            // A value that cannot be decoded becomes empty and does not reach the readers half
            // decoded. Its name stays, so the argument still counts as present.
            decoded.m_value.clear();
        }
    }
}

void Mrcp::__HandleInternal(const MrcpActionContext& step, const int& httpStatus,
                            const std::string& body) {
    boost::shared_ptr<MediaRendererImpl> renderer = __Find(step);
    if (!renderer) return;
    std::string xml;
    CPUtilsArgumentList arguments;
    // The order of the conditions matters: the envelope must be opened before the root name is
    // read from xml. Any failure gives false, and the renderer is still told, so that its waiting
    // step can go on or end.
    const bool answered = httpStatus == 200 &&
                          qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) == QND_SUCCESS &&
                          RootElementName(xml) == step.action + "Response";
    if (answered) __OutputArguments(xml, arguments);
    // A nonzero offset_of means that the answer belongs to a start-offset step and is a position.
    // Otherwise it is a probe made for a play sequence.
    if (step.offset_of != 0)
        renderer->OnStartOffsetPosition(step.offset_of, answered, arguments);
    else
        renderer->OnStartOffsetProbe(step.sequence, answered, arguments);
}

void Mrcp::_ControlResponseReceived(const MrcpActionContext& step, const int& actionId,
                                    CPUtilsArgumentList& arguments) {
    const std::string& action = step.action;
    const std::string& udn = step.udn;
    if (action == "GetProtocolInfo") {
        // Kept while the information is stored, so the renderer's mutex_ is taken inside the list
        // mutex. Code that holds a renderer's mutex_ must therefore not ask for the list.
        boost::lock_guard<boost::mutex> lock(renderer_list_mutex_);
        boost::shared_ptr<MediaRendererImpl> renderer;
        // The serial must match as in __Find, so that an answer meant for a dropped object does
        // not fill its successor. The application is not told of this action.
        if (_CheckMediaRenderer(udn, renderer) && renderer->Serial() == step.renderer)
            renderer->StoreProtocolInfo(arguments);
        else
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    "MediaRenderer is not valid on this udn for the GetProtocolInfo");
        return;
    }
    std::string type;
    if (!GetActionType(action, type)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Unknown action response received (%s)",
                action.c_str());
        return;
    }
    if (type == "playback") {
        _OnPlayback_Response_Received(step, arguments, actionId);
    } else if (type == "volume") {
        _OnRCS_Response_Received(action, arguments, actionId, udn);
    } else {
        // _OnWHA_Response_Received takes the same lock again. That works because the lock counts
        // calls and does not exclude them.
        ListenerLock lock(rcs_listener_mutex_);
        if (!rcs_listener_) return;
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "@@_ControlResponseReceived  rideruvorazova - %s",
                action.c_str());
        _OnWHA_Response_Received(action, arguments, actionId, udn);
    }
}

errorcodes Mrcp::_OnPlayback_Handle_AVTransport(const MrcpActionContext& step, const int& actionId,
                                                bool& goesOn) {
    boost::shared_ptr<MediaRendererImpl> renderer = __Find(step);
    if (!renderer) return MRCP_DEVICE_NOT_FOUND;
    // goesOn tells the caller to stay silent, as the sequence has a next step. If the renderer is
    // gone it keeps the caller's false, and the failure is reported.
    goesOn = renderer->OnSetAVTransport_Response(step.sequence, actionId);
    return goesOn ? QND_SUCCESS : MRCP_RESPONSE_FAILED;
}

errorcodes Mrcp::_OnPlayback_Handle_Play(const MrcpActionContext& step) {
    boost::shared_ptr<MediaRendererImpl> renderer = __Find(step);
    // A play sequence cannot go on without its renderer; a Resume was answered as it was.
    if (!renderer) return step.sequence != 0 ? MRCP_DEVICE_NOT_FOUND : QND_SUCCESS;
    // Sequence 0 stands for a Play outside a play sequence. Otherwise a false result means that
    // the sequence did not accept this answer.
    return renderer->OnPlay_Response(step.sequence) ? QND_SUCCESS : MRCP_RESPONSE_FAILED;
}

errorcodes Mrcp::_OnPlayback_Handle_Seek(const MrcpActionContext& step) {
    boost::shared_ptr<MediaRendererImpl> renderer = __Find(step);
    if (!renderer) return step.sequence != 0 ? MRCP_DEVICE_NOT_FOUND : QND_SUCCESS;
    // The offset step is told before the sequence is asked, and without regard to the result of
    // that.
    if (step.offset_of != 0) renderer->OnStartOffsetSeek(step.offset_of, true);
    return renderer->OnSeekResponse(step.sequence) ? QND_SUCCESS : MRCP_RESPONSE_FAILED;
}

void Mrcp::_OnPlayback_Handle_GetTransportInfo(const MrcpActionContext& step,
                                               const CPUtilsArgumentList& arguments,
                                               MediaRendererState& state) {
    boost::shared_ptr<MediaRendererImpl> renderer = __Find(step);
    if (!renderer) {
        // The state as the answer gives it.
        state = MEDIA_RENDERER_UNKNOWN;
        for (const CPUtilsArgument& argument : arguments) {
            if (argument.m_name != "CurrentTransportState") continue;
            // An unrecognised text leaves the preset MEDIA_RENDERER_UNKNOWN, because PlayerStateOf
            // does not write then.
            MediaRendererImpl::PlayerStateOf(argument.m_value, state);
            break;
        }
        return;
    }
    // Stored first and read back, so that the listener gets the state the renderer object holds. A
    // text that is not recognised therefore reports the last known state, unlike the branch above.
    renderer->StoreTransportInfo(arguments);
    int unused = 0;
    renderer->GetPlayerState(state, unused);
}

void Mrcp::_OnPlayback_Response_Received(const MrcpActionContext& step,
                                         CPUtilsArgumentList& arguments, const int& actionId) {
    const std::string& action = step.action;
    const std::string& udn = step.udn;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Response Received for action_name [%s]", action.c_str());
    const errorcodes ok = QND_SUCCESS;
    // Example: the caller's play request has id 12 and its later Play step goes out as 13 with
    // play_request_id 12. The listener hears 12, the number the caller can match.
    const int reportId = step.play_request_id != 0 ? step.play_request_id : actionId;
    // The renderer's own steps run before the listener lock is taken.
    if (action == "SetAVTransportURI") {
        bool goesOn = false;
        const errorcodes result = _OnPlayback_Handle_AVTransport(step, actionId, goesOn);
        // Nothing is told yet: the play request is answered by a later step of its sequence.
        if (goesOn) return;
        ListenerLock lock(playback_listener_mutex_);
        if (playback_listener_) playback_listener_->OnPlayResponseReceived(udn, result, actionId);
        return;
    }
    if (action == "Play") {
        // Worked out before the listener lock, since the handler takes the renderer list and may
        // send the next action.
        const errorcodes result = _OnPlayback_Handle_Play(step);
        ListenerLock lock(playback_listener_mutex_);
        if (playback_listener_) playback_listener_->OnPlayResponseReceived(udn, result, reportId);
        return;
    }
    if (action == "Seek") {
        const errorcodes result = _OnPlayback_Handle_Seek(step);
        ListenerLock lock(playback_listener_mutex_);
        // Three cases follow. A failed Seek that belongs to a play request is reported as that
        // play's answer; one that succeeds, and a Seek the caller sent himself, go to the Seek
        // callback under their own id. The -1 stands for a position the answer does not carry.
        if (!playback_listener_) return;
        // A Seek before Play that ends its sequence is the play request's answer.
        if (step.play_request_id != 0 && result != ok)
            playback_listener_->OnPlayResponseReceived(udn, result, step.play_request_id);
        else
            playback_listener_->OnSeekResponseReceived(udn, -1, result, actionId);
        return;
    }
    if (action == "GetTransportInfo") {
        MediaRendererState state = MEDIA_RENDERER_UNKNOWN;
        _OnPlayback_Handle_GetTransportInfo(step, arguments, state);
        ListenerLock lock(playback_listener_mutex_);
        if (playback_listener_)
            playback_listener_->OnGetTransportInfoResponseReceived(udn, ok, actionId, state);
        return;
    }
    // The remaining actions have no step in the renderer, so one lock covers them all. Failures
    // were sorted out in __Handle, which is why each of them reports success. A name outside the
    // chain is dropped without a report.
    ListenerLock lock(playback_listener_mutex_);
    MediaRendererPlaybackResponseListener* listener = playback_listener_;
    if (!listener) return;
    if (action == "SetNextAVTransportURI") {
        listener->OnSetNextAVTransportURIResponseReceived(udn, ok, actionId);
    } else if (action == "GetMediaInfo") {
        boost::shared_ptr<MediaInfo> info(new MediaInfo());
        _ExtractMediaInfo(arguments, *info);
        listener->OnGetMediaInfoResponseReceived(udn, info, ok, actionId);
    } else if (action == "Stop") {
        listener->OnStopResponseReceived(udn, ok, actionId);
    } else if (action == "Pause") {
        listener->OnPauseResponseReceived(udn, ok, actionId);
    } else if (action == "Previous") {
        listener->OnPreviousResponseReceived(udn, ok, actionId);
    } else if (action == "Next") {
        listener->OnNextResponseReceived(udn, ok, actionId);
    } else if (action == "GetPositionInfo") {
        // Stays -1 when the answer has no RelTime or an empty one, so the listener can tell that
        // from position 0.
        long position = -1;
        _OnPlayback_Extract_Position(arguments, position);
        listener->OnGetPlayPositionResponseReceived(udn, position, ok, actionId);
    } else if (action == "X_GetZoomPort") {
        // Either text stays empty if the answer does not contain it.
        std::string port, additional;
        _OnPlayback_Handle_XGetZoomPort(arguments, port, additional);
        listener->OnXGetZoomPortResponseReceived(udn, ok, actionId, port, additional);
    } else if (action == "X_SetPlayList") {
        listener->OnXSetPlaylistResponseReceived(udn, ok, actionId);
    } else if (action == "X_UpdatePlayList") {
        listener->OnXUpdatePlaylistResponseReceived(udn, ok, actionId);
    } else if (action == "X_SetBGM") {
        listener->OnXSetBGMListResponseReceived(udn, ok, actionId);
    } else if (action == "X_SetBGMVolume") {
        listener->OnXSetBGMVolumeResponseReceived(udn, ok, actionId);
    } else if (action == "X_StartSlideShow") {
        listener->OnXStartSlideShowResponseReceived(udn, ok, actionId);
    } else if (action == "X_StopSlideShow") {
        listener->OnXStopSlideShowResponseReceived(udn, ok, actionId);
    } else if (action == "X_SkipDynamicBuffer") {
        listener->OnXSkipDynamicBufferResponseReceived(udn, ok, actionId);
    } else if (action == "X_GetStoppedReason") {
        std::string reason, data;
        _OnPlayback_Handle_XGetStoppedReason(arguments, reason, data);
        listener->OnXGetStoppedReasonResponseReceived(udn, ok, actionId, reason, data);
    }
}

void Mrcp::_OnRCS_Response_Received(const std::string& action, CPUtilsArgumentList& arguments,
                                    const int& actionId, const std::string& udn) {
    const errorcodes ok = QND_SUCCESS;
    ListenerLock lock(rcs_listener_mutex_);
    MediaRendererRCSResponseListener* listener = rcs_listener_;
    if (!listener) return;
    if (action == "X_SetAutoSlideShowMode") {
        listener->OnXSetAutoSlideShowModeResponseReceived(udn, ok, actionId);
    } else if (action == "X_SetSlideShowEffectHint") {
        listener->OnXSetSlideShowEffectHintReceived(udn, ok, actionId);
    } else if (action == "GetVolume") {
        // Stays -1 when the answer holds no valid volume.
        int volume = -1;
        _OnVolume_Extract_Volumelevel(arguments, volume);
        listener->OnGetVolumeResponseReceived(udn, volume, ok, actionId);
    } else if (action == "SetVolume") {
        // The answer to SetVolume is not read for a level, so -1 is passed in its place.
        listener->OnSetVolumeResponseReceived(udn, -1, ok, actionId);
    } else if (action == "GetMute") {
        bool mute = false;
        _OnVolume_Extract_Mutestatus(arguments, mute);
        listener->OnGetMuteResponseReceived(udn, mute, ok, actionId);
    } else if (action == "SetMute") {
        // False unless the answer itself carries CurrentMute with the text "1". It does not repeat
        // what the caller asked for.
        bool mute = false;
        _OnVolume_Extract_Mutestatus(arguments, mute);
        listener->OnSetMuteResponseReceived(udn, mute, ok, actionId);
    }
}

void Mrcp::_OnWHA_Response_Received(const std::string& action, CPUtilsArgumentList& arguments,
                                    const int& actionId, const std::string& udn) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Response Received for action_name [%s]", action.c_str());
    const errorcodes ok = QND_SUCCESS;
    // Stays -1 in the party and device-status reports when the answer has no ActionStatus, while a
    // status without digits reads as 0.
    int status = -1;
    ListenerLock lock(rcs_listener_mutex_);
    MediaRendererRCSResponseListener* listener = rcs_listener_;
    if (!listener) return;
    if (action == "GetDeviceStatusInfo") {
        boost::shared_ptr<WHAInfo> info(new WHAInfo());
        _OnWHA_Extract_DeviceInfo(arguments, *info, status);
        listener->OnWHAGetDeviceStatusInfoResponseReceived(udn, info, status, ok, actionId);
    } else if (action == "CreateParty") {
        std::string partyId;
        _OnWHA_Extract_Create_PartyId(arguments, partyId, status);
        listener->OnWHACreatePartyResponseReceived(udn, partyId, status, ok, actionId);
    } else if (action == "JoinParty") {
        _OnWHA_Extract_ActionStatus(arguments, status);
        listener->OnWHAJoinPartyResponseReceived(udn, status, ok, actionId);
    } else if (action == "LeaveParty") {
        _OnWHA_Extract_ActionStatus(arguments, status);
        listener->OnWHALeavePartyResponseReceived(udn, status, ok, actionId);
    }
}

void Mrcp::_ResponseErrorHandle(const int& httpStatus, const std::string& action,
                                const std::string& body, const int& actionId,
                                const std::string& udn) {
    // The defaults stand unless the answer gives something better, so a listener is told of the
    // failure even when the body is useless.
    int code = kActionFailedCode;
    std::string description = kActionFailed;
    if (!body.empty()) {
        // A body that is no UPnP fault (an HTML error page) still gets its answer, as 501.
        std::string xml;
        boost::shared_ptr<std::string> text;
        int faultCode = 0;
        // The envelope is opened first, as the fault is read from its content. If either step
        // fails, the code stays 501.
        if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != QND_SUCCESS ||
            qnd_upnp::cp_utils::GetErrCodeDescription(xml, faultCode, text) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GetErrCodeDescription failed");
        } else if (faultCode > 0) {
            code = faultCode;
            // Code and text are taken separately: a fault 701 without a description is reported as
            // 701 with "Action Failed".
            if (text && !text->empty()) description = *text;
        }
    } else if (httpStatus == 401) {
        code = kNotAuthorizedCode;
        description = kNotAuthorized;
    }
    std::string type;
    // An action with no known type has no listener to go to. __ReportError checks this too;
    // testing it here puts the failure in the log.
    if (!GetActionType(action, type)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GetActionType failed - %s", action.c_str());
        return;
    }
    __ReportError(action, actionId, udn, code, description);
}

void Mrcp::__ReportError(const std::string& action, const int& actionId, const std::string& udn,
                         int code, const std::string& description) {
    std::string type;
    // Callers such as __Handle come here directly, without a check of the type before.
    if (!GetActionType(action, type)) return;
    // Copied into a shared string that the listener can keep after the call.
    boost::shared_ptr<std::string> text(new std::string(description));
    if (type == "playback") {
        ListenerLock lock(playback_listener_mutex_);
        if (playback_listener_)
            playback_listener_->OnErrorResponseReceived(udn, action, actionId, code, text);
        return;
    }
    // Types other than playback, volume and the party actions alike, report to the
    // rendering-control listener. This matches the way successful answers are routed.
    ListenerLock lock(rcs_listener_mutex_);
    if (!rcs_listener_) return;
    if (type == "rideruvorazova") QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "@@@rideruvorazova");
    rcs_listener_->OnErrorResponseReceived(udn, action, actionId, code, text);
}

// ---- argument readers -----------------------------------------------------------------------

void Mrcp::_ExtractMediaInfo(const CPUtilsArgumentList& arguments, MediaInfo& info) {
    for (const CPUtilsArgument& argument : arguments) {
        const std::string& name = argument.m_name;
        const std::string& value = argument.m_value;
        // Read leniently, so a count without digits becomes 0. The other fields are kept as text,
        // and a name that occurs twice keeps its later value.
        if (name == "NrTracks")
            info.NrTracks = LeadingNumber(value);
        else if (name == "MediaDuration")
            info.MediaDuration = value;
        else if (name == "CurrentURI")
            info.CurrentURI = value;
        else if (name == "CurrentURIMetaData")
            info.CurrentURIMetaData = value;
        else if (name == "NextURI")
            info.NextURI = value;
        else if (name == "NextURIMetaData")
            info.NextURIMetaData = value;
        else if (name == "PlayMedium")
            info.PlayMedium = value;
        else if (name == "RecordMedium")
            info.RecordMedium = value;
        else
            info.WriteStatus = value;
    }
}

void Mrcp::_OnPlayback_Extract_Position(const CPUtilsArgumentList& arguments, long& position) {
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name != "RelTime") continue;
        const std::string& text = argument.m_value;
        // The first RelTime decides, and an empty one leaves the caller's -1 in place instead of
        // becoming 0.
        if (text.empty()) return;
        position = SecondsOfDuration(text);
        return;
    }
}

void Mrcp::_OnPlayback_Handle_XGetZoomPort(const CPUtilsArgumentList& arguments, std::string& port,
                                           std::string& additionalInfo) {
    // Order does not matter, and a repeated name keeps its last value. Missing names leave the
    // caller's strings unchanged.
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name == "Port")
            port = argument.m_value;
        else if (argument.m_name == "AdditionalInfo")
            additionalInfo = argument.m_value;
    }
}

void Mrcp::_OnPlayback_Handle_XGetStoppedReason(const CPUtilsArgumentList& arguments,
                                                std::string& reason, std::string& reasonData) {
    // Reason and data are independent: an answer with just StoppedReason leaves reasonData as the
    // caller passed it.
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name == "StoppedReason")
            reason = argument.m_value;
        else if (argument.m_name == "StoppedReasonData")
            reasonData = argument.m_value;
    }
}

void Mrcp::_OnVolume_Extract_Volumelevel(const CPUtilsArgumentList& arguments, int& volume) {
    // Points into the argument list, which is not changed while the pointer is in use. The last
    // CurrentVolume wins, unlike the readers that stop at the first match.
    const std::string* last = nullptr;
    for (const CPUtilsArgument& argument : arguments)
        if (argument.m_name == "CurrentVolume") last = &argument.m_value;
    if (!last || last->empty()) return;
    int value = -1;
    // "25" gives 25. "25%" is logged and leaves the caller's -1, as a partly read level would pass
    // for a real one. An empty text leaves -1 as well, but without a log line.
    if (!WholeInt(*last, value)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "volme_level in the response is invalid");
        return;
    }
    volume = value;
}

void Mrcp::_OnVolume_Extract_Mutestatus(const CPUtilsArgumentList& arguments, bool& mute) {
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name == "CurrentMute") {
            // The first CurrentMute decides, and just the exact text "1" counts as muted. Without
            // one, mute keeps the caller's value.
            mute = argument.m_value == "1";
            return;
        }
    }
}

void Mrcp::_OnWHA_Extract_DeviceInfo(const CPUtilsArgumentList& arguments, WHAInfo& info,
                                     int& actionStatus) {
    // The first ActionStatus is kept, while the other fields take the last value of their name. A
    // separate flag is used because -1, the caller's preset, could also be a status that was read.
    bool statusSeen = false;
    for (const CPUtilsArgument& argument : arguments) {
        const std::string& name = argument.m_name;
        if (name == "DeviceStatus")
            info.DeviceStatus = LeadingNumber(argument.m_value);
        else if (name == "PartyState")
            info.PartyState = LeadingNumber(argument.m_value);
        else if (name == "Volume")
            info.Volume = LeadingNumber(argument.m_value);
        else if (name == "FriendlyName")
            info.FriendlyName = argument.m_value;
        else if (name == "PartyId")
            info.PartyId = argument.m_value;
        else if (name == "ActionStatus" && !statusSeen) {
            actionStatus = LeadingNumber(argument.m_value);
            statusSeen = true;
        }
    }
}

void Mrcp::_OnWHA_Extract_Create_PartyId(const CPUtilsArgumentList& arguments, std::string& partyId,
                                         int& actionStatus) {
    bool statusSeen = false;
    for (const CPUtilsArgument& argument : arguments) {
        // The id does not depend on the status: it is filled in even when ActionStatus is missing
        // or tells of a failure.
        if (argument.m_name == "PartyId") {
            partyId = argument.m_value;
        } else if (argument.m_name == "ActionStatus" && !statusSeen) {
            actionStatus = LeadingNumber(argument.m_value);
            statusSeen = true;
        }
    }
}

void Mrcp::_OnWHA_Extract_ActionStatus(const CPUtilsArgumentList& arguments, int& actionStatus) {
    for (const CPUtilsArgument& argument : arguments) {
        // Stops at the first match, the same rule that statusSeen enforces in the two readers
        // above. Here nothing else has to be read, so no flag is needed.
        if (argument.m_name == "ActionStatus") {
            actionStatus = LeadingNumber(argument.m_value);
            return;
        }
    }
}

}  // namespace mrcp
}  // namespace lontavo
