/*
 * Keeps one renderer's identity, turns control calls and queries into SOAP actions, and connects
 * the renderer to its listeners and its event subscription. The action methods build an argument
 * list and go through __Simple, _SendAction or __SendPlay to __SendAction, which looks the device
 * up by udn_, sends, and returns without waiting for the answer. The identity must therefore be
 * set through SetDeviceInfo before an action is sent. Play state, such as a pending stop or start
 * offset, and the renderer's protocol list are guarded by mutex_, which is released before an
 * action is sent.
 */
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "content_server/MRCPServer.h"
#include "content_server/RelayHandler.h"
#include "content_server/RelaySessionManager.h"
#include "renderer_cp/DidlLiteWriter.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpActionContext.h"
#include "renderer_cp/MrcpUtils.h"
#include "renderer_cp/PlayCapability.h"
#include "renderer_cp/PlaylistFile.h"
#include "server_cp/DeviceIconList.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"
#include "utils/XmlEscape.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace lontavo {
namespace mrcp {

// These end before the version number; the lookup in __SendAction replaces the prefix with the
// full type the device declares.
const char* const kAVTransportPrefix = "urn:schemas-upnp-org:service:AVTransport:";
const char* const kRenderingControlPrefix = "urn:schemas-upnp-org:service:RenderingControl:";
const char* const kConnectionManagerPrefix = "urn:schemas-upnp-org:service:ConnectionManager:";

namespace {

// Stands in for an empty device name; kNotAvailable does the same for the model name, manufacturer
// and model description.
const char kNoName[] = "VAVodizi";
const char kNotAvailable[] = "NA";

// The serial number of the next renderer object.
std::atomic<unsigned long> next_serial(1);

}  // namespace

// Zero in sequence_ means no play sequence is running, and -1 in seek_target_ means no start
// offset is waiting. The serial differs for each object, even when two stand for the same device.
// The event handler gets pointers to an object still being built.
MediaRendererImpl::MediaRendererImpl()
    : port_(0),
      domain_(profile_utils::DEVICE_DOMAIN_UNDETERMINED),
      event_handler_(this, this),
      player_state_(MEDIA_RENDERER_UNKNOWN),
      seek_target_(-1),
      play_action_id_(0),
      web_uri_playable_(false),
      content_kind_(NOTHING),
      didl_s_mask_(0),
      seek_play_flag_(false),
      image_in_play_(false),
      stop_pending_(false),
      sequence_(0),
      last_sequence_(0),
      seek_armed_(false),
      probe_sequence_(0),
      probes_left_(0),
      probe_timer_(0),
      offset_sequence_(0),
      offset_target_(-1),
      offset_tries_left_(0),
      offset_pause_ms_(0),
      serial_(next_serial++) {}

// By now no shared pointer to the renderer is left, so the keep-alive given in Subscribe has
// expired. The probe is cancelled before the handler is detached.
MediaRendererImpl::~MediaRendererImpl() {
    __CancelProbe();
    // The handler's mutex alone, as on the event path (handler before renderer): a NOTIFY in
    // delivery finishes first, later ones are dropped.
    event_handler_.UnRegisterListeners();
    // A renderer released without Terminate must not leave control and eventing holding its
    // handler as a subscription's listener.
    if (event_handler_.IsSubscribed()) event_handler_.UnSubscribe();
}

// Stops at the first required value that is empty: udn, device address or local address. Fields
// set before that stay changed, so an empty localIp leaves the new udn, address and port in place.
// No lock is taken, so callers must not run this beside readers of the same fields.
int MediaRendererImpl::SetDeviceInfo(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info) {
    if (SetDeviceUID(info.udn) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " Error in setting device UID");
        return QND_FAILURE;
    }
    if (SetIPAddress(info.deviceIp) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " Error in setting IP Address");
        return QND_FAILURE;
    }
    SetPort(info.port);
    if (SetInterfaceIP(info.localIp) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " Error in setting interface ip");
        return QND_FAILURE;
    }
    SetDeviceName(info.friendlyName);
    SetModelName(info.modelName);
    SetManufacturer(info.manufacturer);
    SetModelDescription(info.modelDescription);
    // The icons are built in a local list and swapped in at the end, so a failed allocation leaves
    // the previous icons untouched.
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons;
    if (!profile_utils::MakeDeviceIconList(info.iconList, icons)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "memory allocation failed");
        return QND_FAILURE;
    }
    icons_.swap(icons);
    return QND_SUCCESS;
}

// An empty text is replaced rather than refused, so this succeeds either way; the name,
// manufacturer and description setters do likewise.
int MediaRendererImpl::SetModelName(const std::string& name) {
    model_name_ = name.empty() ? kNotAvailable : name;
    return QND_SUCCESS;
}

// An empty address is refused and the old one kept, as with the interface address and the udn,
// since these have no usable placeholder.
int MediaRendererImpl::SetIPAddress(const std::string& ip) {
    if (ip.empty()) return QND_FAILURE;
    ip_address_ = ip;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetPort(const int& port) {
    port_ = port;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetDeviceName(const std::string& name) {
    device_name_ = name.empty() ? kNoName : name;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetInterfaceIP(const std::string& ip) {
    if (ip.empty()) return QND_FAILURE;
    interface_ip_ = ip;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetDeviceUID(const std::string& udn) {
    if (udn.empty()) return QND_FAILURE;
    udn_ = udn;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetManufacturer(const std::string& manufacturer) {
    manufacturer_ = manufacturer.empty() ? kNotAvailable : manufacturer;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetModelDescription(const std::string& description) {
    model_description_ = description.empty() ? kNotAvailable : description;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetDeviceDomain(const profile_utils::DeviceDomain& domain) {
    domain_ = domain;
    return QND_SUCCESS;
}

// Copies the shared pointers, not the icons, so both lists refer to the same icon objects.
int MediaRendererImpl::SetIconList(
    const std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons) {
    icons_ = icons;
    return QND_SUCCESS;
}

void MediaRendererImpl::GetInterfaceIP(std::string& ip) {
    ip = interface_ip_;
}
void MediaRendererImpl::GetModelName(std::string& modelName) {
    modelName = model_name_;
}
void MediaRendererImpl::GetIPAdress(std::string& ip) {
    ip = ip_address_;
}
void MediaRendererImpl::GetPort(int& port) {
    port = port_;
}
void MediaRendererImpl::GetDeviceName(std::string& name) {
    name = device_name_;
}
void MediaRendererImpl::GetIconList(
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons) {
    icons = icons_;
}
void MediaRendererImpl::GetUID(std::string& udn) {
    udn = udn_;
}
void MediaRendererImpl::GetDeviceDomain(profile_utils::DeviceDomain& domain) {
    domain = domain_;
}
void MediaRendererImpl::GetManufacturer(std::string& manufacturer) {
    manufacturer = manufacturer_;
}
void MediaRendererImpl::GetModelDescription(std::string& description) {
    description = model_description_;
}

// Creates the string when the caller passes a null pointer, and otherwise fills the existing one,
// which other holders of the pointer then see changed. After a failure a newly created string
// stays with the caller.
int MediaRendererImpl::GetDeviceDescription(boost::shared_ptr<std::string>& description) {
    if (!description) description.reset(new std::string());
    if (qnd_upnp::cp_discovery::GetDeviceDescription(udn_, *description) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "device description not found!");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int MediaRendererImpl::GetServiceDescription(const std::string& serviceType,
                                             boost::shared_ptr<std::string>& description) {
    if (serviceType.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Service Type is Empty");
        return QND_FAILURE;
    }
    // As above, a null pointer gets a new string. Here discovery's own return code is passed on
    // unchanged.
    if (!description) description.reset(new std::string());
    return qnd_upnp::cp_discovery::GetServiceDescription(udn_, serviceType, *description);
}

// Sequence 0 and play id 0 mark an action that is not a step of a play sequence.
int MediaRendererImpl::_SendAction(const std::string& action, const std::string& prefix,
                                   const CPUtilsArgumentList& arguments, int& requestId) {
    return __SendAction(action, prefix, arguments, 0, 0, requestId);
}

// Resolves the service, escapes the arguments, builds the body and sends it with a context that
// ties the later answer to this renderer and play sequence. Each failure returns before requestId
// is written. mutex_ is not taken here.
int MediaRendererImpl::__SendAction(const std::string& action, const std::string& prefix,
                                    const CPUtilsArgumentList& arguments, int sequence,
                                    int playRequestId, int& requestId, bool internal,
                                    int offsetOf) {
    // Only the host, the service's full type and its control URL are read from discovery,
    // not the device's whole record.
    std::string serviceType = prefix;
    // serviceType goes in as a prefix and comes back as the full type, which both the body and the
    // SOAPACTION header need.
    std::string hostLine, controlUri;
    if (qnd_upnp::cp_discovery::GetServiceControlInfo(udn_, serviceType, hostLine, controlUri) !=
        QND_SUCCESS)
        return MRCP_DEVICE_NOT_FOUND;
    // Values are text: escaped once here, so that a name with "&" or a document (metadata, a
    // playlist) reaches the renderer as the caller gave it.
    CPUtilsArgumentList escaped;
    // For example, the value "Tom & Ann" goes out as "Tom &amp;amp; Ann" if it was already
    // escaped, so callers must hand over plain text. Argument names are copied as they are.
    for (const CPUtilsArgument& argument : arguments) {
        escaped.emplace_back();
        CPUtilsArgument& out = escaped.back();
        out.m_name = argument.m_name;
        if (!argument.m_value.empty())
            qnd_upnp::utils::XmlEscapeValue(argument.m_value, out.m_value);
    }
    std::string body;
    if (qnd_upnp::cp_utils::GenerateSoapRequestBody(action, serviceType, escaped, body) !=
        QND_SUCCESS)
        return QND_FAILURE;
    // The context has to outlive this call, because the answer comes later. Once the send has
    // succeeded it must not be touched here any more.
    MrcpActionContext* context = new (std::nothrow) MrcpActionContext();
    if (!context) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "memory allocation failed");
        return QND_FAILURE;
    }
    context->udn = udn_;
    context->action = action;
    context->sequence = sequence;
    context->play_request_id = playRequestId;
    context->internal = internal;
    context->offset_of = offsetOf;
    // The udn alone cannot tell this object from another one made for the same device; the serial
    // can.
    context->renderer = serial_;
    // For Stop on a version 1 service the line reads: SOAPACTION:
    // "urn:schemas-upnp-org:service:AVTransport:1#Stop". The reserve only saves reallocations.
    std::string soapAction;
    soapAction.reserve(14 + serviceType.size() + action.size());
    soapAction.append("SOAPACTION: \"").append(serviceType).append("#").append(action);
    soapAction.append("\"");
    Mrcp* manager = Mrcp::GetInstance();
    std::string userAgent;
    manager->GetUserAgent(userAgent);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Sending Action [%s] to DMR [%s]", action.c_str(),
            udn_.c_str());
    // A local id keeps the caller's requestId unchanged when the send fails.
    int id = 0;
    const int rc =
        qnd_upnp::cp_control::SendAction(udn_, hostLine, soapAction, controlUri, body, userAgent,
                                         Mrcp::ResponseListener(), context, id);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendAction failed!");
        // A failed send brings no answer that could take the context over, so it is released here.
        delete context;
        return rc;
    }
    // The id exists only after the send, so the manager can be told of it no earlier.
    manager->AddControlActionReference(id);
    requestId = id;
    return QND_SUCCESS;
}

// For actions with no argument but the instance: `instance` adds InstanceID 0, and false sends an
// empty argument list, as the party status query needs.
int MediaRendererImpl::__Simple(const char* action, const char* prefix, bool instance,
                                int& requestId) {
    CPUtilsArgumentList arguments;
    if (instance) SetListArgument("InstanceID", "0", arguments);
    return _SendAction(action, prefix, arguments, requestId);
}

// ---- play capability ------------------------------------------------------------------------

std::list<ProtocolInfo> MediaRendererImpl::__ProtocolEntries() {
    // Returns a copy so that matching can run without the lock. When the list cannot be read, the
    // failure is only logged and callers match against what was copied, normally nothing.
    std::list<ProtocolInfo> entries;
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (protocol_list_.GetProtocolInfoList(entries) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Getting Protocol Information of player failed.");
    return entries;
}

// Appends to the caller's list without clearing it, so a second call with the same list doubles
// the entries. The conversion runs on a copy, outside the lock.
int MediaRendererImpl::GetProtocolInfoList(std::list<ProtocolInformation>& entries) {
    std::list<ProtocolInfo> kept;
    int rc = QND_SUCCESS;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        rc = protocol_list_.GetProtocolInfoList(kept);
    }
    for (const ProtocolInfo& entry : kept)
        entries.push_back(ProtocolInformation{entry.protocol, entry.network, entry.content_format,
                                              entry.additional_info, entry.mime_type});
    return rc;
}

// Must not be called with mutex_ held: __ProtocolEntries locks it, and a boost::mutex cannot be
// locked twice by one thread. playUri receives the URI to play.
bool MediaRendererImpl::_CheckPlayCapability(const std::list<profile_utils::ItemRes>& resources,
                                             std::string& playUri) {
    return CheckPlayCapability(ip_address_, __ProtocolEntries(), resources, playUri);
}

int MediaRendererImpl::_MatchProtcolInfo(std::list<ProtocolInfo>& entries,
                                         const profile_utils::ItemRes& res, std::string& uri) {
    return MatchProtocolInfo(entries, res, uri);
}

// Hands back the candidates separately, where the overload above gives a single URI.
int MediaRendererImpl::_MatchProtcolInfo(std::list<ProtocolInfo>& entries,
                                         const profile_utils::ItemRes& res, std::string& exact,
                                         std::string& mimeMatch, std::string& protocolMatch) {
    return MatchProtocolInfoCandidates(entries, res, exact, mimeMatch, protocolMatch);
}

// The mask is copied under the lock and judged after it, so the kind check does not hold up other
// users of mutex_.
int MediaRendererImpl::CheckPlaylistCapability(profile_utils::Item::ItemType kind) {
    int mask = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        mask = didl_s_mask_;
    }
    return CheckPlaylistKind(mask, kind);
}

// Sets item.play_uri first, then builds the metadata from that same item. If the metadata fails,
// the item keeps its new URI although the result is false.
bool MediaRendererImpl::CheckMediaItem(profile_utils::MediaItem& item, std::string& metadata) {
    if (!_CheckPlayCapability(item.resources, item.play_uri)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "%s", kNoItemFits);
        return false;
    }
    if (CreateMetaData(item, metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaData failed");
        return false;
    }
    return true;
}

// Only the MIME type counts; the first argument is ignored.
bool MediaRendererImpl::_CheckLocalPlayCapability(const std::string&, const std::string& mimeType) {
    return CheckLocalPlayCapability(__ProtocolEntries(), mimeType);
}

// The state is changed before the action goes out, so an answer arriving meanwhile already finds
// the stop noted. The changes remain even when the send fails.
int MediaRendererImpl::Stop(int& requestId) {
    __CancelProbe();
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Only a play sequence in progress can be broken off; a start offset that has not gone
        // out yet is dropped with the content it was for.
        if (sequence_ != 0) stop_pending_ = true;
        // An empty unit, -1 and an unarmed seek together mean that no start offset is left to
        // send.
        seek_unit_.clear();
        seek_target_ = -1;
        seek_armed_ = false;
    }
    return __Simple("Stop", kAVTransportPrefix, true, requestId);
}

// Sends the action alone: unlike Stop, it leaves stop_pending_ and the start offset as they are.
// The request id and the return code are dropped, so a failure shows only in the log.
void MediaRendererImpl::__SendStop() {
    int dropped = 0;
    __Simple("Stop", kAVTransportPrefix, true, dropped);
}

// Leaves a waiting start offset and a running sequence untouched.
int MediaRendererImpl::Pause(int& requestId) {
    return __Simple("Pause", kAVTransportPrefix, true, requestId);
}

// The inner block releases mutex_ before the send.
int MediaRendererImpl::Resume(int& requestId) {
    // A resume is the caller's new intent: a stop requested earlier must not break it off.
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = false;
    }
    return Send_Play(requestId);
}

// The sequence and the play request id travel in the action's context, so the answer can be
// matched to its play. Any send error becomes QND_FAILURE: a device not found, which __Simple
// would report as MRCP_DEVICE_NOT_FOUND, loses its own code here.
int MediaRendererImpl::__SendPlay(int sequence, int playRequestId, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Speed", "1", arguments);
    if (__SendAction("Play", kAVTransportPrefix, arguments, sequence, playRequestId, requestId) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sendaction for Play failed");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

// With both numbers 0 this Play stands alone and does not continue a play sequence.
int MediaRendererImpl::Send_Play(int& requestId) {
    return __SendPlay(0, 0, requestId);
}

int MediaRendererImpl::GetVolume(int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Channel", "Master", arguments);
    return _SendAction("GetVolume", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::SetVolume(const int& level, int& requestId) {
    // A level of -1 is refused before anything is sent, while 0 is valid. There is no upper limit
    // here, so 150 goes out as "150" and the answer is left to the renderer.
    if (level < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " invalid level value");
        return MRCP_INVALID_ARGUMENT;
    }
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Channel", "Master", arguments);
    SetListArgument("DesiredVolume", std::to_string(level), arguments);
    return _SendAction("SetVolume", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::GetMute(int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Channel", "Master", arguments);
    return _SendAction("GetMute", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::SetMute(bool mute, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Channel", "Master", arguments);
    // UPnP booleans travel as text, "1" for true and "0" for false.
    SetListArgument("DesiredMute", mute ? "1" : "0", arguments);
    return _SendAction("SetMute", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::GetDeviceStatusInfo(int& requestId) {
    // The settings are a temporary copy that lives until the end of this full expression, so the
    // c_str() pointer stays valid during the call. Keeping that pointer in a variable for a later
    // statement would leave it dangling.
    return __Simple("GetDeviceStatusInfo", GetMRCPSettings().party_service_prefix.c_str(), false,
                    requestId);
}


int MediaRendererImpl::Previous(int& requestId) {
    return __Simple("Previous", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::Next(int& requestId) {
    return __Simple("Next", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::XGetZoomPort(int& requestId) {
    return __Simple("X_GetZoomPort", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::XGetStoppedReason(int& requestId) {
    return __Simple("X_GetStoppedReason", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::X_SkipDynamicBuffer(int& requestId) {
    // This vendor action goes out without an InstanceID, unlike its neighbours.
    return __Simple("X_SkipDynamicBuffer", kAVTransportPrefix, false, requestId);
}


int MediaRendererImpl::GetPlayPosition(int& requestId) {
    return __Simple("GetPositionInfo", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::GetMediaInfo(int& requestId) {
    // The code is passed on unchanged; the test below only adds a log line.
    const int rc = __Simple("GetMediaInfo", kAVTransportPrefix, true, requestId);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sendaction for GetMediaInfo failed");
    return rc;
}

int MediaRendererImpl::GetTransportInfo(int& requestId) {
    return __Simple("GetTransportInfo", kAVTransportPrefix, true, requestId);
}


// Gives 0 as long as no play action id has been recorded, and succeeds in that case too.
int MediaRendererImpl::GetPlayActionID(int& requestId) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    requestId = play_action_id_;
    return QND_SUCCESS;
}

// The listener goes to the manager and so serves the whole process, not just this renderer. Null
// is turned away here, which leaves an installed listener in place.
int MediaRendererImpl::SetPlaybackResponseListener(
    MediaRendererPlaybackResponseListener* listener) {
    if (!listener) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "MediaRendererPlaybackResponseListener empty");
        return QND_FAILURE;
    }
    return Mrcp::GetInstance()->SetPlaybackReponseListener(listener);
}

int MediaRendererImpl::SetRCSResponseListener(MediaRendererRCSResponseListener* listener) {
    if (!listener) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "MediaRendererRCSResponseListener empty");
        return QND_FAILURE;
    }
    return Mrcp::GetInstance()->SetRCSReponseListener(listener);
}

// This listener belongs to this renderer's own event handler, unlike the two above.
int MediaRendererImpl::SetEventListener(MediaRendererEventListener* listener) {
    if (!listener) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "MediaRendererEventListener callback is empty.");
        return QND_FAILURE;
    }
    return event_handler_.SetEventListner(listener);
}

int MediaRendererImpl::Subscribe() {
    // Set before subscribing, because events may arrive as soon as the subscription stands. The
    // pointer is weak since the handler is a member of the renderer, and a shared one would keep
    // the renderer alive for good. It is empty unless a shared pointer owns the renderer.
    event_handler_.SetKeepAlive(weak_from_this());
    const int rc = event_handler_.Subscribe();
    if (rc == QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " subscription successful to [%s] ", udn_.c_str());
    return rc;
}

int MediaRendererImpl::UnSubscribe() {
    return event_handler_.UnSubscribe();
}

bool MediaRendererImpl::IsSubscribed() {
    return event_handler_.IsSubscribed();
}

// Drops the pending probe and start offset, then returns the result of UnSubscribe, so a renderer
// that was not subscribed gives an error code although the rest was done. mutex_ is released
// before the handler is entered, in keeping with the order of handler before renderer.
int MediaRendererImpl::Terminate() {
    __CancelProbe();
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        seek_unit_.clear();
        seek_target_ = -1;
    }
    return UnSubscribe();
}

int MediaRendererImpl::Send_GetProtocolInfo(int& requestId) {
    std::string serviceType = kConnectionManagerPrefix;
    std::string hostLine, controlUri;
    // Gives a device without this service its own log line and code before an action is built.
    // __SendAction resolves the prefix again for the send.
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn_, serviceType, hostLine, controlUri) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "getting the host and control uri failed.. ");
        return MRCP_DEVICE_NOT_FOUND;
    }
    // GetProtocolInfo has no input arguments in UPnP, not even an InstanceID, hence the empty
    // list.
    return _SendAction("GetProtocolInfo", kConnectionManagerPrefix, CPUtilsArgumentList(),
                       requestId);
}


}  // namespace mrcp
}  // namespace lontavo
