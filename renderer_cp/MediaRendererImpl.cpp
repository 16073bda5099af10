#include "renderer_cp/MediaRendererImpl.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpActionContext.h"
#include "server_cp/DeviceIconList.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <new>

namespace lontavo {
namespace mrcp {

using qnd_upnp::cp_utils::CPUtilsArgument;
using qnd_upnp::cp_utils::CPUtilsArgumentList;
using qnd_upnp::cp_utils::SetListArgument;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

const char* const kAVTransportPrefix = "urn:schemas-upnp-org:service:AVTransport:";
const char* const kRenderingControlPrefix = "urn:schemas-upnp-org:service:RenderingControl:";
const char* const kConnectionManagerPrefix = "urn:schemas-upnp-org:service:ConnectionManager:";

namespace {

const char kNoName[] = "VAVodizi";
const char kNotAvailable[] = "NA";

// "%02ld:%02ld:%02ld" of whole seconds; the hours may take more digits.
std::string DurationText(int64_t seconds) {
    return (boost::format("%02ld:%02ld:%02ld") % static_cast<long>(seconds / 3600) %
            static_cast<long>((seconds / 60) % 60) % static_cast<long>(seconds % 60))
        .str();
}

}  // namespace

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
      stop_pending_(false) {}

MediaRendererImpl::~MediaRendererImpl() {
    // The handler's mutex alone, as on the event path (handler before renderer): a NOTIFY in
    // delivery finishes first, later ones are dropped.
    event_handler_.UnRegisterListeners();
    // A renderer released without Terminate must not leave control and eventing holding its
    // handler as a subscription's listener.
    if (event_handler_.IsSubscribed()) event_handler_.UnSubscribe();
}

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
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons;
    if (!profile_utils::MakeDeviceIconList(info.iconList, icons)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "memory allocation failed");
        return QND_FAILURE;
    }
    icons_.swap(icons);
    return QND_SUCCESS;
}

int MediaRendererImpl::SetModelName(const std::string& name) {
    model_name_ = name.empty() ? kNotAvailable : name;
    return QND_SUCCESS;
}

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
    if (!description) description.reset(new std::string());
    return qnd_upnp::cp_discovery::GetServiceDescription(udn_, serviceType, *description);
}

int MediaRendererImpl::_SendAction(const std::string& action, const std::string& prefix,
                                   const CPUtilsArgumentList& arguments, int& requestId) {
    std::string serviceType = prefix;
    std::string hostLine, controlUri;
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn_, serviceType, hostLine, controlUri) !=
        QND_SUCCESS)
        return MRCP_DEVICE_NOT_FOUND;
    // Values are text: escaped once here, so that a name with "&" or a document (metadata, a
    // playlist) reaches the renderer as the caller gave it.
    CPUtilsArgumentList escaped;
    for (const CPUtilsArgument& argument : arguments) {
        CPUtilsArgument out;
        out.m_name = argument.m_name;
        if (!argument.m_value.empty()) qnd_upnp::utils::XmlEscapeValue(argument.m_value, out.m_value);
        escaped.push_back(out);
    }
    std::string body;
    if (qnd_upnp::cp_utils::GenerateSoapRequestBody(action, serviceType, escaped, body) !=
        QND_SUCCESS)
        return QND_FAILURE;
    MrcpActionContext* context = new (std::nothrow) MrcpActionContext();
    if (!context) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "memory allocation failed");
        return QND_FAILURE;
    }
    context->udn = udn_;
    context->action = action;
    const std::string soapAction = "SOAPACTION: \"" + serviceType + "#" + action + "\"";
    Mrcp* manager = Mrcp::GetInstance();
    std::string userAgent;
    manager->GetUserAgent(userAgent);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Sending Action [%s] to DMR [%s]", action.c_str(),
            udn_.c_str());
    int id = 0;
    const int rc = qnd_upnp::cp_control::SendAction(udn_, hostLine, soapAction, controlUri, body,
                                                    userAgent, Mrcp::ResponseListener(), context,
                                                    id);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendAction failed!");
        delete context;
        return rc;
    }
    manager->AddControlActionReference(id);
    requestId = id;
    return QND_SUCCESS;
}

int MediaRendererImpl::__Simple(const char* action, const char* prefix, bool instance,
                                int& requestId) {
    CPUtilsArgumentList arguments;
    if (instance) SetListArgument("InstanceID", "0", arguments);
    return _SendAction(action, prefix, arguments, requestId);
}

int MediaRendererImpl::__NotAvailable(const char* operation) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "%s is not available yet", operation);
    return QND_FAILURE;
}

int MediaRendererImpl::Play(profile_utils::MediaItem&, const long&, int&) {
    return __NotAvailable("Play");
}
int MediaRendererImpl::PlayWithDmsIcon(profile_utils::PlayItem&, const std::string&, const long&,
                                       const long&, int&) {
    return __NotAvailable("PlayWithDmsIcon");
}
int MediaRendererImpl::Play(profile_utils::MediaItem&, int&) {
    return __NotAvailable("Play");
}
int MediaRendererImpl::PlayWithDmsIcon(profile_utils::PlayItem&, const std::string&, const long&,
                                       int&) {
    return __NotAvailable("PlayWithDmsIcon");
}
int MediaRendererImpl::Play(std::list<profile_utils::MediaItem>&, const std::string&, const long&,
                            int&) {
    return __NotAvailable("Play");
}
int MediaRendererImpl::PlayWithDmsIcon(std::list<profile_utils::PlayItem>&, const std::string&,
                                       const long&, int&) {
    return __NotAvailable("PlayWithDmsIcon");
}
int MediaRendererImpl::PlayLocalContent(profile_utils::LocalContentInfo*, const long long&, int&,
                                        std::string&) {
    return __NotAvailable("PlayLocalContent");
}
int MediaRendererImpl::PlayLocalContent(profile_utils::LocalContentInfo*, const long long&,
                                        profile_utils::PlayItem&, int&, std::string&) {
    return __NotAvailable("PlayLocalContent");
}
int MediaRendererImpl::PlayWebContent(const std::string&, const std::string&, const std::string&,
                                      const AlbumDetailsInformation&, const long long&, int&) {
    return __NotAvailable("PlayWebContent");
}
int MediaRendererImpl::PlayRelayContent(const std::string&, profile_utils::LocalContentInfo*,
                                        const AlbumDetailsInformation&, const long long&, int&,
                                        std::string&) {
    return __NotAvailable("PlayRelayContent");
}
int MediaRendererImpl::XSetPlaylist(std::string&, std::list<profile_utils::PlaylistItem>&,
                                    std::string&, std::string&, bool, int&) {
    return __NotAvailable("XSetPlaylist");
}
int MediaRendererImpl::XUpdatePlaylist(const std::string&,
                                       const std::list<profile_utils::PlaylistItem>&,
                                       const std::string&, const std::string&, const std::string&,
                                       const bool&, int&) {
    return __NotAvailable("XUpdatePlaylist");
}
int MediaRendererImpl::X_SetBGM(std::list<profile_utils::BGMItem>&, int&) {
    return __NotAvailable("X_SetBGM");
}
int MediaRendererImpl::InvokeSetNextAVT(std::list<profile_utils::MediaItem>, int&) {
    return __NotAvailable("InvokeSetNextAVT");
}
int MediaRendererImpl::InvokeLocalSetNextAVT(profile_utils::LocalContentInfo*, int&,
                                             std::string&) {
    return __NotAvailable("InvokeLocalSetNextAVT");
}
int MediaRendererImpl::GetProtocolInfoList(std::list<ProtocolInformation>&) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "protocollist empty..");
    return QND_FAILURE;
}

int MediaRendererImpl::Stop(int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = true;
    }
    return __Simple("Stop", kAVTransportPrefix, true, requestId);
}

void MediaRendererImpl::__SendStop() {
    int dropped = 0;
    __Simple("Stop", kAVTransportPrefix, true, dropped);
}

int MediaRendererImpl::Seek(const std::string& unit, const long long& target, int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = false;
        if (image_in_play_ && unit != "TRACK_NR") {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "invalid seek mode for image!!!");
            return QND_FAILURE;
        }
    }
    const int64_t to = target < 0 ? 0 : static_cast<int64_t>(target);
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Unit", unit, arguments);
    SetListArgument("Target",
                    unit == "REL_TIME" || unit == "ABS_TIME" ? DurationText(to)
                                                             : std::to_string(to),
                    arguments);
    return _SendAction("Seek", kAVTransportPrefix, arguments, requestId);
}

int MediaRendererImpl::Pause(int& requestId) {
    return __Simple("Pause", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::Resume(int& requestId) {
    // A resume is the caller's new intent: a stop requested earlier must not break it off.
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = false;
    }
    return Send_Play(requestId);
}

int MediaRendererImpl::Send_Play(int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Speed", "1", arguments);
    if (_SendAction("Play", kAVTransportPrefix, arguments, requestId) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sendaction for Play failed");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int MediaRendererImpl::GetVolume(int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Channel", "Master", arguments);
    return _SendAction("GetVolume", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::SetVolume(const int& level, int& requestId) {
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
    SetListArgument("DesiredMute", mute ? "1" : "0", arguments);
    return _SendAction("SetMute", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::GetDeviceStatusInfo(int& requestId) {
    return __Simple("GetDeviceStatusInfo", GetMRCPSettings().party_service_prefix.c_str(), false,
                    requestId);
}

int MediaRendererImpl::CreateParty(int& requestId) {
    return __Simple("CreateParty", GetMRCPSettings().party_service_prefix.c_str(), false,
                    requestId);
}

int MediaRendererImpl::JoinParty(std::string& partyId, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("PartyId", partyId, arguments);
    return _SendAction("JoinParty", GetMRCPSettings().party_service_prefix, arguments, requestId);
}

int MediaRendererImpl::LeaveParty(int& requestId) {
    return __Simple("LeaveParty", GetMRCPSettings().party_service_prefix.c_str(), false,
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
    return __Simple("X_SkipDynamicBuffer", kAVTransportPrefix, false, requestId);
}

int MediaRendererImpl::XSetBGMVolume(const int& level, int& requestId) {
    if (level < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, " invalid level value");
        return MRCP_INVALID_ARGUMENT;
    }
    CPUtilsArgumentList arguments;
    SetListArgument("BackgroundMusicVolume", std::to_string(level), arguments);
    return _SendAction("X_SetBGMVolume", kAVTransportPrefix, arguments, requestId);
}

int MediaRendererImpl::XStartSlideShow(const int& interval, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("Interval", std::to_string(interval), arguments);
    return _SendAction("X_StartSlideShow", kAVTransportPrefix, arguments, requestId);
}

int MediaRendererImpl::XStopSlideShow(int& requestId) {
    return __Simple("X_StopSlideShow", kAVTransportPrefix, false, requestId);
}

int MediaRendererImpl::XSetAutoSlideShowMode(bool on, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("AutoSlideShowMode", on ? "ON" : "OFF", arguments);
    return _SendAction("X_SetAutoSlideShowMode", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::XSetSlideShowEffectHint(bool on, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("SlideShowEffectHint", on ? "ON" : "OFF", arguments);
    return _SendAction("X_SetSlideShowEffectHint", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::GetPlayPosition(int& requestId) {
    return __Simple("GetPositionInfo", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::GetMediaInfo(int& requestId) {
    const int rc = __Simple("GetMediaInfo", kAVTransportPrefix, true, requestId);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sendaction for GetMediaInfo failed");
    return rc;
}

int MediaRendererImpl::GetTransportInfo(int& requestId) {
    return __Simple("GetTransportInfo", kAVTransportPrefix, true, requestId);
}

int MediaRendererImpl::GetPlayerState(MediaRendererState& state, int&) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    state = player_state_;
    return QND_SUCCESS;
}

int MediaRendererImpl::GetPlayActionID(int& requestId) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    requestId = play_action_id_;
    return QND_SUCCESS;
}

int MediaRendererImpl::SetPlaybackResponseListener(MediaRendererPlaybackResponseListener* listener) {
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

int MediaRendererImpl::SetEventListener(MediaRendererEventListener* listener) {
    if (!listener) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "MediaRendererEventListener callback is empty.");
        return QND_FAILURE;
    }
    return event_handler_.SetEventListner(listener);
}

int MediaRendererImpl::Subscribe() {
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

int MediaRendererImpl::Terminate() {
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
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn_, serviceType, hostLine, controlUri) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "getting the host and control uri failed.. ");
        return MRCP_DEVICE_NOT_FOUND;
    }
    return _SendAction("GetProtocolInfo", kConnectionManagerPrefix, CPUtilsArgumentList(),
                       requestId);
}

void MediaRendererImpl::StoreProtocolInfo(const CPUtilsArgumentList& arguments) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (const CPUtilsArgument& argument : arguments)
        if (argument.m_name == "Sink") sink_values_.push_back(argument.m_value);
}

std::list<std::string> MediaRendererImpl::GetSinkProtocolInfo() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return sink_values_;
}

void MediaRendererImpl::SetPendingSeek(const std::string& unit, const int64_t& target) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    seek_unit_ = unit;
    seek_target_ = unit.empty() ? -1 : target;
}

bool MediaRendererImpl::OnSetAVTransport_Response() {
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (stop_pending_) {
            stop_pending_ = false;
            return false;
        }
        seek_play_flag_ = false;
        unit = seek_unit_;
        target = seek_target_;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "SetAVT Response received from dmr.");
    bool seekFirst = false;
    if (target > 0 && !unit.empty() && boost::algorithm::icontains(manufacturer_, "Corvane")) {
        std::string cap;
        if (qnd_upnp::cp_discovery::GetProductCap(udn_, cap) == QND_SUCCESS && !cap.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Corvane TV. Setting seek_play_flag_");
            seekFirst = true;
            boost::lock_guard<boost::mutex> lock(mutex_);
            seek_play_flag_ = true;
        }
    }
    int dropped = 0;
    if (seekFirst) {
        if (Seek(unit, target, dropped) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending \"SEEK\" action failed!!!");
            return false;
        }
        return true;
    }
    if (Send_Play(dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        return false;
    }
    return true;
}

bool MediaRendererImpl::OnPlay_Response(int& requestId) {
    bool stop = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        requestId = play_action_id_;
        play_action_id_ = 0;
        stop = stop_pending_;
        stop_pending_ = false;
    }
    if (!stop) return true;
    __SendStop();
    return false;
}

bool MediaRendererImpl::OnSeekResponse() {
    bool stop = false;
    bool play = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        seek_unit_.clear();
        seek_target_ = -1;
        stop = stop_pending_;
        stop_pending_ = false;
        if (!stop) {
            play = seek_play_flag_;
            seek_play_flag_ = false;
        }
    }
    if (stop) {
        __SendStop();
        return false;
    }
    int dropped = 0;
    if (play && Send_Play(dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        return false;
    }
    return true;
}

void MediaRendererImpl::OnSeekErrorResponse(bool& playSent) {
    bool stop = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (!seek_play_flag_) return;
        seek_play_flag_ = false;
        stop = stop_pending_;
        stop_pending_ = false;
    }
    if (stop) {
        __SendStop();
        return;
    }
    int dropped = 0;
    if (Send_Play(dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        return;
    }
    playSent = true;
}

bool MediaRendererImpl::UpdateTransportStatus(const std::string& state, bool& changed) {
    changed = false;
    boost::lock_guard<boost::mutex> lock(mutex_);
    MediaRendererState next = player_state_;
    const char* line = nullptr;
    if (state == "PLAYING") {
        next = MEDIA_RENDERER_PLAYING;
        line = "Player playing.";
    } else if (state == "STOPPED" || state == "NO_MEDIA_PRESENT") {
        next = MEDIA_RENDERER_STOPPED;
        line = "Player Stopped.";
    } else if (state == "PAUSED_PLAYBACK") {
        next = MEDIA_RENDERER_PAUSED;
        line = "Player paused.";
    } else if (state == "TRANSITIONING") {
        next = MEDIA_RENDERER_BUFFERING;
        line = "Player Buffering.";
    }
    if (next != player_state_) {
        player_state_ = next;
        changed = true;
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "%s", line);
    }
    return state == "PLAYING" && !seek_unit_.empty() && seek_target_ > 0;
}

void MediaRendererImpl::StoreTransportInfo(const CPUtilsArgumentList& arguments) {
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name == "CurrentTransportState") {
            bool changed = false;
            UpdateTransportStatus(argument.m_value, changed);
            return;
        }
    }
}

void MediaRendererImpl::Send_Seek(CPUtilsArgumentList::iterator position,
                                  CPUtilsArgumentList& variables) {
    for (CPUtilsArgumentList::iterator it = position; it != variables.end(); ++it) {
        if (it->m_name != "CurrentTransportActions") continue;
        bool offered = false;
        std::string token;
        const std::string& value = it->m_value;
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i == value.size() || value[i] == ',' || value[i] == ' ') {
                if (token == "Seek") offered = true;
                token.clear();
            } else {
                token.push_back(value[i]);
            }
        }
        if (!offered) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    "Seek is not found in CurrentTransportActions tag!!!");
            return;
        }
        break;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        unit = seek_unit_;
        target = seek_target_;
        seek_unit_.clear();
        seek_target_ = -1;
    }
    int dropped = 0;
    if (Seek(unit, target, dropped) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending Seek Action failed!");
}

bool MediaRendererImpl::OnEventReceived(CPUtilsArgumentList& variables) {
    CPUtilsArgumentList::iterator state = variables.begin();
    for (; state != variables.end(); ++state)
        if (state->m_name == "TransportState") break;
    if (state == variables.end()) return true;
    bool changed = false;
    if (UpdateTransportStatus(state->m_value, changed)) {
        CPUtilsArgumentList::iterator after = state;
        Send_Seek(++after, variables);
    }
    return changed;
}

}  // namespace mrcp
}  // namespace lontavo
