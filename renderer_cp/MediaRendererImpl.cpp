#include "renderer_cp/MediaRendererImpl.h"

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
#include <memory>
#include <new>
#include <vector>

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

const char kRelTime[] = "REL_TIME";
const char kTrackNr[] = "TRACK_NR";
const char kPlaylistMime[] = "text/xml; charset=\"utf-8\"";
const char kNoItemFits[] =
    "Device does not support this file or Device and MediaItem are not in the same subnet";

// The next look at whether a start offset can go out; the argument is the renderer's weak
// pointer, owned by the timer until it fires.
void ProbeTimerExpired(int, void* argument) {
    std::unique_ptr<boost::weak_ptr<MediaRendererImpl> > self(
        static_cast<boost::weak_ptr<MediaRendererImpl>*>(argument));
    if (boost::shared_ptr<MediaRendererImpl> renderer = self->lock()) renderer->OnProbeTimer();
}

bool IsImageMime(const std::string& mime) {
    return boost::algorithm::istarts_with(mime, "image");
}

// InstanceID 0, then a URI and its metadata under the given argument names.
CPUtilsArgumentList UriArguments(const char* uriName, const std::string& uri,
                                 const char* metadataName, const std::string& metadata) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument(uriName, uri, arguments);
    SetListArgument(metadataName, metadata, arguments);
    return arguments;
}

// The pending seek of a play request: REL_TIME `start` for content that is not an image and
// starts later than 0, none otherwise.
std::string StartOffsetUnit(bool image, int64_t start) {
    return !image && start > 0 ? kRelTime : "";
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
      stop_pending_(false),
      sequence_(0),
      last_sequence_(0),
      seek_armed_(false),
      probe_sequence_(0),
      probes_left_(0),
      probe_timer_(0) {}

MediaRendererImpl::~MediaRendererImpl() {
    __CancelProbe();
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
    return __SendAction(action, prefix, arguments, 0, 0, requestId);
}

int MediaRendererImpl::__SendAction(const std::string& action, const std::string& prefix,
                                    const CPUtilsArgumentList& arguments, int sequence,
                                    int playRequestId, int& requestId, bool internal) {
    // Only the host, the service's full type and its control URL are read from discovery,
    // not the device's whole record.
    std::string serviceType = prefix;
    std::string hostLine, controlUri;
    if (qnd_upnp::cp_discovery::GetServiceControlInfo(udn_, serviceType, hostLine, controlUri) !=
        QND_SUCCESS)
        return MRCP_DEVICE_NOT_FOUND;
    // Values are text: escaped once here, so that a name with "&" or a document (metadata, a
    // playlist) reaches the renderer as the caller gave it.
    CPUtilsArgumentList escaped;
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
    std::string soapAction;
    soapAction.reserve(14 + serviceType.size() + action.size());
    soapAction.append("SOAPACTION: \"").append(serviceType).append("#").append(action);
    soapAction.append("\"");
    Mrcp* manager = Mrcp::GetInstance();
    std::string userAgent;
    manager->GetUserAgent(userAgent);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Sending Action [%s] to DMR [%s]", action.c_str(),
            udn_.c_str());
    int id = 0;
    const int rc =
        qnd_upnp::cp_control::SendAction(udn_, hostLine, soapAction, controlUri, body, userAgent,
                                         Mrcp::ResponseListener(), context, id);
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

// ---- web and relayed content ---------------------------------------------------------------

int MediaRendererImpl::PlayWebContent(const std::string& uri, const std::string& mimeType,
                                      const std::string& title,
                                      const AlbumDetailsInformation& album,
                                      const long long& start, int& requestId) {
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Empty URI!");
        return QND_FAILURE;
    }
    std::string mime = mimeType;
    CompleteMimeType(uri, mime);
    const bool image = IsImageMime(mime);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "[WebPlay] URI = [%s]", uri.c_str());
    std::string escaped;
    qnd_upnp::utils::XmlEscapeValue(uri, escaped);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "[WebPlay] escaped URI = [%s]", escaped.c_str());
    __BeginSequence(WEB, image, StartOffsetUnit(image, start), start);
    // The URI goes on as it is: the SOAP layer escapes CurrentURI once, the metadata writer
    // escapes the res text once inside a document that the SOAP layer escapes again.
    std::map<std::string, std::string> captions;
    return InvokeSetAVT(uri, "", mime, title, album, captions, "", requestId);
}

int MediaRendererImpl::PlayRelayContent(const std::string& uri,
                                        profile_utils::LocalContentInfo* content,
                                        const AlbumDetailsInformation& album,
                                        const long long& start, int& requestId,
                                        std::string& servedUri) {
    if (!content) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Content info is empty.");
        return QND_FAILURE;
    }
    CompleteMimeType(uri, content->mime_type);
    std::string relayId;
    RelayHandler::GetInstance()->GenerateRelayId(uri, std::map<std::string, std::string>(),
                                                 content->mime_type, relayId);
    content->path = relayId;
    std::string local, albumArt;
    std::map<std::string, std::string> captions;
    Mrcp::GetInstance()->GenerateURI(interface_ip_, content, MRCP_RELAY_CONTENT, "", local,
                                     captions, albumArt);
    if (relayId.empty() || local.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Uri is empty.");
        return QND_FAILURE;
    }
    servedUri = local;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Relay uri:%s", local.c_str());
    boost::shared_ptr<ContentInfo> registered;
    if (!MRCPServer::GetContentInfo(relayId, registered)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Retrieving content info failed for path %s!",
                relayId.c_str());
        return QND_FAILURE;
    }
    if (!registered) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Content info  not available for path %s!",
                relayId.c_str());
        return QND_FAILURE;
    }
    // The record is shared with the relay sessions: changed under the registry's lock, and
    // only by a known type (an empty one would leave the relay nothing to announce).
    if (!content->mime_type.empty())
        RelaySessionManager::SetRelayMimeType(relayId, content->mime_type);
    RelaySnapshot relayed;
    std::string mime = content->mime_type;
    if (RelaySessionManager::Snapshot(registered, relayed) && !IsUnsetRelayMime(relayed.mime_type))
        mime = relayed.mime_type;
    const bool image = IsImageMime(mime);
    __BeginSequence(RELAYED_WEB, image, StartOffsetUnit(image, start), start);
    return InvokeSetAVT(local, "", mime, content->title, album, captions, albumArt, requestId);
}

bool MediaRendererImpl::IsWebUriPlayable(const std::string& productCap) {
    if (productCap.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "<qor:ProductCap> tag not found in Renderer description!");
        return false;
    }
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, productCap, boost::algorithm::is_any_of(", "),
                            boost::algorithm::token_compress_on);
    for (const std::string& token : tokens) {
        if (!token.empty() && boost::algorithm::iequals(token, "WebURIPlayable")) {
            boost::lock_guard<boost::mutex> lock(mutex_);
            web_uri_playable_ = true;
            return true;
        }
    }
    return false;
}

bool MediaRendererImpl::WebUriPlayable() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return web_uri_playable_;
}

// ---- server items with the server's icon ----------------------------------------------------

int MediaRendererImpl::PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string&,
                                       const long& start, int& requestId) {
    if (item.items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Media Item List empty!");
        return QND_FAILURE;
    }
    profile_utils::MediaItem& first = item.items.front();
    const bool image = first.item_type == profile_utils::Item::IMAGE;
    std::string metadata;
    if (item.items.size() == 1) {
        const std::list<profile_utils::ItemRes> resources = first.resources;
        if (!_CheckPlayCapability(resources, first.play_uri)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    "Device does not support this file or Device and Media Item are not in the "
                    "same subnet");
            return MRCP_PLAYLIST_NOT_SUPPORTED;
        }
        if (CreateMetaDataWithDmsIcon(item, CaptionUris(), metadata) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaDataWithDmsIcon failed");
            return MRCP_CANNOT_PLAY;
        }
        __BeginSequence(SERVER_ITEMS, image, StartOffsetUnit(image, start), start);
        return SendAVTransportForMediaItem(metadata, first.play_uri, requestId);
    }
    for (profile_utils::MediaItem& media : item.items) {
        const std::list<profile_utils::ItemRes> resources = media.resources;
        if (!_CheckPlayCapability(resources, media.play_uri)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    "Mismatch in the protocol info for media item  - ID :: %s",
                    media.objectID.c_str());
            return MRCP_PLAYLIST_NOT_SUPPORTED;
        }
    }
    if (CreateMetaDataWithDmsIcon(item, CaptionUris(), metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaDataWithDmsIcon failed");
        return MRCP_CANNOT_PLAY;
    }
    profile_utils::Item::ItemType kind = first.item_type;
    const int accepted = CheckPlaylistCapability(kind);
    if (accepted != QND_SUCCESS) return accepted;
    const std::string unit = start > 0 ? (image ? kTrackNr : kRelTime) : "";
    __BeginSequence(SERVER_ITEMS, image, unit, start);
    return SendAVTransportForPlaylist(metadata, kind, requestId);
}

int MediaRendererImpl::PlayWithDmsIcon(std::list<profile_utils::PlayItem>& items,
                                       const std::string& seekUnit, const long& start,
                                       int& requestId) {
    if (items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Playing items list is empty..");
        return MRCP_INVALID_ARGUMENT;
    }
    if (items.size() == 1) return PlayWithDmsIcon(items.front(), seekUnit, start, requestId);
    // SetAVTransportURI takes one URI: the items of several servers cannot go out as one
    // (their DIDL-Lite is no URI a renderer can fetch).
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Several play items cannot be played at once (%u)",
            static_cast<unsigned>(items.size()));
    return MRCP_INVALID_ARGUMENT;
}

// ---- slideshow playlists and background music -----------------------------------------------

bool MediaRendererImpl::__PublishPath(const std::string& path, const std::string& mimeType,
                                      std::string& uri) {
    profile_utils::LocalContentInfo content;
    content.path = path;
    content.mime_type = mimeType;
    std::string albumArt;
    std::map<std::string, std::string> captions;
    uri.clear();
    Mrcp::GetInstance()->GenerateURI(interface_ip_, &content, MRCP_LOCAL_CONTENT, "", uri, captions,
                                     albumArt);
    return !uri.empty();
}

LocalPublisher MediaRendererImpl::__Publisher() {
    return [this](const std::string& path, const std::string& mimeType, std::string& uri) {
        return __PublishPath(path, mimeType, uri);
    };
}

int MediaRendererImpl::GeneratePlayListXml(const std::list<profile_utils::PlaylistItem>& items,
                                           const std::string& albumTitle,
                                           const std::string& currentPage,
                                           const std::string& totalPage, const std::string& update,
                                           bool local, std::string& out) {
    return lontavo::mrcp::GeneratePlayListXml(items, albumTitle, currentPage, totalPage, update,
                                              local, __Publisher(), out);
}

int MediaRendererImpl::GenerateBGMListXml(const std::list<profile_utils::BGMItem>& items,
                                          std::string& out) {
    return lontavo::mrcp::GenerateBGMListXml(items, __Publisher(), out);
}

int MediaRendererImpl::__SendPlaylist(const char* action, const std::string& albumTitle,
                                      const std::string& document, int& requestId) {
    // No InstanceID: the vendor actions name the album and its document only.
    CPUtilsArgumentList arguments;
    SetListArgument("AlbumTitle", albumTitle, arguments);
    SetListArgument("PlayList", document, arguments);
    return _SendAction(action, kAVTransportPrefix, arguments, requestId);
}

int MediaRendererImpl::XSetPlaylist(std::string& albumTitle,
                                    std::list<profile_utils::PlaylistItem>& items,
                                    std::string& currentPage, std::string& totalPage, bool local,
                                    int& requestId) {
    std::string document;
    if (GeneratePlayListXml(items, albumTitle, currentPage, totalPage, "", local, document) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in generating the playlist xml!");
        return QND_FAILURE;
    }
    return __SendPlaylist("X_SetPlayList", albumTitle, document, requestId);
}

int MediaRendererImpl::XUpdatePlaylist(const std::string& albumTitle,
                                       const std::list<profile_utils::PlaylistItem>& items,
                                       const std::string& currentPage,
                                       const std::string& totalPage, const std::string& update,
                                       const bool& local, int& requestId) {
    std::string document;
    if (GeneratePlayListXml(items, albumTitle, currentPage, totalPage, update, local, document) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GeneratePlayListXml failed!");
        return QND_FAILURE;
    }
    return __SendPlaylist("X_UpdatePlayList", albumTitle, document, requestId);
}

int MediaRendererImpl::X_SetBGM(std::list<profile_utils::BGMItem>& items, int& requestId) {
    std::string document;
    if (GenerateBGMListXml(items, document) != QND_SUCCESS) return QND_FAILURE;
    if (document.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "BGMlist is empty!");
        return QND_FAILURE;
    }
    // The whole document is escaped once as the argument's text (its values once before).
    CPUtilsArgumentList arguments;
    SetListArgument("BGMList", document, arguments);
    return _SendAction("X_SetBGM", kAVTransportPrefix, arguments, requestId);
}

// ---- play sequences -------------------------------------------------------------------------

int MediaRendererImpl::__BeginSequence(int kind, bool image, const std::string& seekUnit,
                                       int64_t seekTarget) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (++last_sequence_ <= 0) last_sequence_ = 1;
    sequence_ = last_sequence_;
    play_action_id_ = 0;
    stop_pending_ = false;
    seek_play_flag_ = false;
    seek_armed_ = false;
    content_kind_ = kind;
    image_in_play_ = image;
    seek_unit_ = seekUnit;
    seek_target_ = seekUnit.empty() ? -1 : seekTarget;
    return sequence_;
}

void MediaRendererImpl::__EndSequenceLocked(bool keepArmedSeek) {
    sequence_ = 0;
    play_action_id_ = 0;
    stop_pending_ = false;
    seek_play_flag_ = false;
    if (keepArmedSeek && seek_armed_) return;
    seek_unit_.clear();
    seek_target_ = -1;
    seek_armed_ = false;
}

void MediaRendererImpl::EndPlaySequence(const int& sequence) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (sequence != 0 && sequence_ == sequence) __EndSequenceLocked(false);
}

int MediaRendererImpl::__SendSetAVTransportURI(const CPUtilsArgumentList& arguments,
                                               int& requestId) {
    int sequence = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Sent by itself (not through a play operation): a sequence of the fields as they are.
        if (sequence_ == 0) {
            if (++last_sequence_ <= 0) last_sequence_ = 1;
            sequence_ = last_sequence_;
        }
        sequence = sequence_;
    }
    int id = 0;
    const int rc =
        __SendAction("SetAVTransportURI", kAVTransportPrefix, arguments, sequence, 0, id);
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (rc != QND_SUCCESS) {
        if (sequence_ == sequence) __EndSequenceLocked(false);
        return rc;
    }
    // The answer may have come first and stored the id already.
    if (sequence_ == sequence && play_action_id_ == 0) play_action_id_ = id;
    requestId = id;
    return QND_SUCCESS;
}

void MediaRendererImpl::__AbortSequence() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (sequence_ != 0) __EndSequenceLocked(false);
}

int MediaRendererImpl::SendAVTransportForMediaItem(const std::string& metadata,
                                                   const std::string& uri, int& requestId) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Invoking SetAVT for Media Item %s", uri.c_str());
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI is empty.");
        __AbortSequence();
        return MRCP_INVALID_ARGUMENT;
    }
    const CPUtilsArgumentList arguments =
        UriArguments("CurrentURI", uri, "CurrentURIMetaData", metadata);
    const int rc = __SendSetAVTransportURI(arguments, requestId);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "Sendaction for SetAVTransportURI playlist is failed");
    return rc;
}

int MediaRendererImpl::AddMetaDataToFile(const std::string& metadata, std::string& path) {
    return WritePlaylistFile(udn_, metadata, path);
}

int MediaRendererImpl::SendAVTransportForPlaylist(const std::string& metadata,
                                                  profile_utils::Item::ItemType& kind,
                                                  int& requestId) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, " Invoking SetAVT for Playlist ");
    std::string path;
    const int written = AddMetaDataToFile(metadata, path);
    if (written != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "Not able to create playlist.xml with the given metadata");
        __AbortSequence();
        return written;
    }
    std::string uri;
    Mrcp::GetInstance()->GenerateURI(interface_ip_, path, kPlaylistMime, MRCP_LOCAL_CONTENT, kind,
                                     uri);
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI is empty.");
        __AbortSequence();
        return QND_FAILURE;
    }
    const CPUtilsArgumentList arguments = UriArguments("CurrentURI", uri, "CurrentURIMetaData", "");
    const int rc = __SendSetAVTransportURI(arguments, requestId);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "Sendaction for SetAVTransportURI playlist is failed");
    return rc;
}

int MediaRendererImpl::__PlayItem(profile_utils::MediaItem& item, const std::string& seekUnit,
                                  int64_t start, int& requestId) {
    if (!_CheckPlayCapability(item.resources, item.play_uri)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "%s", kNoItemFits);
        return MRCP_CANNOT_PLAY;
    }
    std::string metadata;
    if (CreateMetaData(item, metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaData failed");
        return MRCP_CANNOT_PLAY;
    }
    __BeginSequence(SERVER_ITEMS, item.item_type == profile_utils::Item::IMAGE, seekUnit, start);
    return SendAVTransportForMediaItem(metadata, item.play_uri, requestId);
}

int MediaRendererImpl::Play(profile_utils::MediaItem& item, const long& start, int& requestId) {
    if (start < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid starttime value");
        return MRCP_INVALID_ARGUMENT;
    }
    const bool image = item.item_type == profile_utils::Item::IMAGE;
    return __PlayItem(item, StartOffsetUnit(image, start), start, requestId);
}

int MediaRendererImpl::Play(profile_utils::MediaItem& item, int& requestId) {
    return __PlayItem(item, "", -1, requestId);
}

int MediaRendererImpl::Play(std::list<profile_utils::MediaItem>& items, const std::string& seekUnit,
                            const long& start, int& requestId) {
    if (items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid mediaItem list!");
        return MRCP_INVALID_ARGUMENT;
    }
    const bool image = items.back().item_type == profile_utils::Item::IMAGE;
    if (items.size() == 1) {
        profile_utils::MediaItem item = items.front();
        return __PlayItem(item, !image && start > 0 ? seekUnit : "", start, requestId);
    }
    for (profile_utils::MediaItem& item : items) {
        if (!_CheckPlayCapability(item.resources, item.play_uri))
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    "Mismatch in the protocol info for media item  - ID :: %s",
                    item.objectID.c_str());
    }
    std::string metadata;
    if (CreateMetaData(items, metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaData failed");
        return MRCP_CANNOT_PLAY;
    }
    profile_utils::Item::ItemType kind = items.front().item_type;
    const int accepted = CheckPlaylistCapability(kind);
    if (accepted != QND_SUCCESS) return accepted;
    const std::string unit = start > 0 ? (image ? kTrackNr : seekUnit) : "";
    __BeginSequence(SERVER_ITEMS, image, unit, start);
    return SendAVTransportForPlaylist(metadata, kind, requestId);
}

int MediaRendererImpl::PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string& seekUnit,
                                       const long& start, const long& check, int& requestId) {
    if (check < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid starttime value");
        return MRCP_INVALID_ARGUMENT;
    }
    return PlayWithDmsIcon(item, seekUnit, start, requestId);
}

int MediaRendererImpl::InvokeSetNextAVT(std::list<profile_utils::MediaItem> items, int& requestId) {
    if (items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid mediaItem list!");
        return MRCP_INVALID_ARGUMENT;
    }
    profile_utils::MediaItem& item = items.front();
    std::string metadata;
    if (!CheckMediaItem(item, metadata)) return MRCP_CANNOT_PLAY;
    const CPUtilsArgumentList arguments =
        UriArguments("NextURI", item.play_uri, "NextURIMetaData", metadata);
    const int rc = _SendAction("SetNextAVTransportURI", kAVTransportPrefix, arguments, requestId);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sendaction for SetNextAVTransportURI failed");
    return rc;
}

int MediaRendererImpl::InvokeSetAVT(const std::string& uri, profile_utils::PlayItem& item,
                                    std::map<std::string, std::string>& captions, int& requestId) {
    if (item.items.empty() || uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "No media items info found!");
        __AbortSequence();
        return MRCP_INVALID_ARGUMENT;
    }
    profile_utils::MediaItem& first = item.items.front();
    first.play_uri = uri;
    if (first.resources.empty()) {
        profile_utils::ItemRes res;
        res.uri = uri;
        first.resources.push_back(res);
    } else {
        first.resources.front().uri = uri;
    }
    std::string metadata;
    if (CreateMetaDataWithDmsIcon(item, captions, metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaDataWithDmsIcon failed");
        __AbortSequence();
        return MRCP_CANNOT_PLAY;
    }
    const CPUtilsArgumentList arguments =
        UriArguments("CurrentURI", uri, "CurrentURIMetaData", metadata);
    return __SendSetAVTransportURI(arguments, requestId);
}

ContentMetaData MediaRendererImpl::__ContentOf(const std::string& uri, const std::string& path,
                                               const std::string& mimeType,
                                               const std::string& title) {
    ContentMetaData content;
    content.uri = uri;
    content.mime_type = mimeType;
    content.title = TitleOfContent(title, path);
    content.upnp_class = UpnpClassOfMime(mimeType);
    boost::lock_guard<boost::mutex> lock(mutex_);
    content.content_kind = content_kind_;
    return content;
}

int MediaRendererImpl::InvokeSetAVT(const std::string& uri, const std::string& path,
                                    const std::string& mimeType, const std::string& title,
                                    const AlbumDetailsInformation& album,
                                    std::map<std::string, std::string>& captions,
                                    const std::string& albumArtUri, int& requestId) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Invoking SetAVT for URI=%s, file_path=%s, ",
            uri.c_str(), path.c_str());
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI is empty.");
        __AbortSequence();
        return MRCP_INVALID_ARGUMENT;
    }
    ContentMetaData content = __ContentOf(uri, path, mimeType, title);
    content.album = album;
    content.captions = captions;
    content.album_art_uri = albumArtUri;
    std::string metadata;
    CreateContentMetaData(content, metadata);
    const CPUtilsArgumentList arguments =
        UriArguments("CurrentURI", uri, "CurrentURIMetaData", metadata);
    return __SendSetAVTransportURI(arguments, requestId);
}

bool MediaRendererImpl::__Publish(profile_utils::LocalContentInfo& content,
                                  const std::string& protocolInfo, std::string& uri,
                                  std::map<std::string, std::string>& captions,
                                  std::string& albumArtUri) {
    CompleteMimeType(content.path, content.mime_type);
    Mrcp::GetInstance()->GenerateURI(interface_ip_, &content, MRCP_LOCAL_CONTENT, protocolInfo, uri,
                                     captions, albumArtUri);
    if (!uri.empty()) return true;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI is empty.");
    return false;
}

int MediaRendererImpl::PlayLocalContent(profile_utils::LocalContentInfo* content,
                                        const long long& start, int& requestId,
                                        std::string& servedUri) {
    if (!content) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "No content info found!");
        return MRCP_INVALID_ARGUMENT;
    }
    std::string uri, albumArt;
    std::map<std::string, std::string> captions;
    if (!__Publish(*content, "", uri, captions, albumArt)) return QND_FAILURE;
    servedUri = uri;
    const bool image = IsImageMime(content->mime_type);
    __BeginSequence(LOCAL_FILE, image, StartOffsetUnit(image, start), start);
    return InvokeSetAVT(uri, content->path, content->mime_type, content->title,
                        AlbumDetailsInformation(), captions, albumArt, requestId);
}

int MediaRendererImpl::PlayLocalContent(profile_utils::LocalContentInfo* content,
                                        const long long& start, profile_utils::PlayItem& item,
                                        int& requestId, std::string& servedUri) {
    if (!content || item.items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "No media items info found!");
        return MRCP_INVALID_ARGUMENT;
    }
    CompleteMimeType(content->path, content->mime_type);
    profile_utils::MediaItem& first = item.items.front();
    if (first.resources.empty()) {
        profile_utils::ItemRes res;
        res.mime_type = content->mime_type;
        first.resources.push_back(res);
    } else if (first.resources.front().mime_type.empty()) {
        first.resources.front().mime_type = content->mime_type;
    }
    std::string albumArt;
    std::map<std::string, std::string> captions;
    servedUri.clear();
    if (!__Publish(*content, first.resources.front().protocolInfo, servedUri, captions, albumArt))
        return QND_FAILURE;
    if (!albumArt.empty()) {
        if (first.thumbnails.empty()) first.thumbnails.push_back(profile_utils::ItemRes());
        first.thumbnails.front().uri = albumArt;
        first.thumbnails.front().mime_type = "image/jpeg";
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "content_uri %s", servedUri.c_str());
    if (!item.server_icons.empty()) {
        profile_utils::ServerIconInfo& icon = item.server_icons.front();
        content->path = icon.url;
        content->mime_type = icon.mime_type;
        content->subtitle_path.clear();
        content->album_art_path.clear();
        content->title.clear();
        std::string iconUri, iconArt;
        std::map<std::string, std::string> iconCaptions;
        Mrcp::GetInstance()->GenerateURI(interface_ip_, content, MRCP_LOCAL_CONTENT, "", iconUri,
                                         iconCaptions, iconArt);
        if (iconUri.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Device icon uri is empty.");
            return QND_FAILURE;
        }
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "device_icon_uri %s", iconUri.c_str());
        icon.url = iconUri;
    }
    const bool image = first.item_type == profile_utils::Item::IMAGE;
    __BeginSequence(LOCAL_FILE, image, StartOffsetUnit(image, start), start);
    return InvokeSetAVT(servedUri, item, captions, requestId);
}

int MediaRendererImpl::InvokeLocalSetNextAVT(profile_utils::LocalContentInfo* content,
                                             int& requestId, std::string& servedUri) {
    if (!content) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "No content info found!");
        return MRCP_INVALID_ARGUMENT;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invoking SetNextAVTTransport  for file_path = %s.",
            content->path.c_str());
    std::string uri, albumArt;
    std::map<std::string, std::string> captions;
    if (!__Publish(*content, "", uri, captions, albumArt)) return QND_FAILURE;
    servedUri = uri;
    const ContentMetaData next =
        __ContentOf(uri, content->path, content->mime_type, content->title);
    std::string metadata;
    CreateNextContentMetaData(next, metadata);
    const CPUtilsArgumentList arguments = UriArguments("NextURI", uri, "NextURIMetaData", metadata);
    return _SendAction("SetNextAVTransportURI", kAVTransportPrefix, arguments, requestId);
}

// ---- play capability ------------------------------------------------------------------------

std::list<ProtocolInfo> MediaRendererImpl::__ProtocolEntries() {
    std::list<ProtocolInfo> entries;
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (protocol_list_.GetProtocolInfoList(entries) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Getting Protocol Information of player failed.");
    return entries;
}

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

bool MediaRendererImpl::_CheckPlayCapability(const std::list<profile_utils::ItemRes>& resources,
                                             std::string& playUri) {
    return CheckPlayCapability(ip_address_, __ProtocolEntries(), resources, playUri);
}

int MediaRendererImpl::_MatchProtcolInfo(std::list<ProtocolInfo>& entries,
                                         const profile_utils::ItemRes& res, std::string& uri) {
    return MatchProtocolInfo(entries, res, uri);
}

int MediaRendererImpl::_MatchProtcolInfo(std::list<ProtocolInfo>& entries,
                                         const profile_utils::ItemRes& res, std::string& exact,
                                         std::string& mimeMatch, std::string& protocolMatch) {
    return MatchProtocolInfoCandidates(entries, res, exact, mimeMatch, protocolMatch);
}

int MediaRendererImpl::CheckPlaylistCapability(profile_utils::Item::ItemType kind) {
    int mask = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        mask = didl_s_mask_;
    }
    return CheckPlaylistKind(mask, kind);
}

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

bool MediaRendererImpl::_CheckLocalPlayCapability(const std::string&, const std::string& mimeType) {
    return CheckLocalPlayCapability(__ProtocolEntries(), mimeType);
}

int MediaRendererImpl::Stop(int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Only a play sequence in progress can be broken off; a start offset that has not gone
        // out yet is dropped with the content it was for.
        if (sequence_ != 0) stop_pending_ = true;
        seek_unit_.clear();
        seek_target_ = -1;
        seek_armed_ = false;
    }
    return __Simple("Stop", kAVTransportPrefix, true, requestId);
}

void MediaRendererImpl::__SendStop() {
    int dropped = 0;
    __Simple("Stop", kAVTransportPrefix, true, dropped);
}

int MediaRendererImpl::__SendSeek(const std::string& unit, int64_t target, int sequence,
                                  int playRequestId, int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (image_in_play_ && unit != kTrackNr) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "invalid seek mode for image!!!");
            return QND_FAILURE;
        }
    }
    long long to = target < 0 ? 0 : static_cast<long long>(target);
    std::string text = std::to_string(to);
    if (unit == kRelTime || unit == "ABS_TIME") DurationToString(to, text);
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("Unit", unit, arguments);
    SetListArgument("Target", text, arguments);
    return __SendAction("Seek", kAVTransportPrefix, arguments, sequence, playRequestId, requestId);
}

int MediaRendererImpl::Seek(const std::string& unit, const long long& target, int& requestId) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        stop_pending_ = false;
    }
    return __SendSeek(unit, target, 0, 0, requestId);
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
    return __Simple("LeaveParty", GetMRCPSettings().party_service_prefix.c_str(), false, requestId);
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
    if (qnd_upnp::cp_utils::GetHostAndControlUri(udn_, serviceType, hostLine, controlUri) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "getting the host and control uri failed.. ");
        return MRCP_DEVICE_NOT_FOUND;
    }
    return _SendAction("GetProtocolInfo", kConnectionManagerPrefix, CPUtilsArgumentList(),
                       requestId);
}

void MediaRendererImpl::StoreProtocolInfo(const CPUtilsArgumentList& arguments) {
    const std::string prefix = GetMRCPSettings().didl_s_vendor_prefix;
    boost::lock_guard<boost::mutex> lock(mutex_);
    for (const CPUtilsArgument& argument : arguments) {
        if (argument.m_name != "Sink") continue;
        if (protocol_list_.AddProtocolInfoToList(argument.m_value) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                    " Error in parsing and storing the renderer protocol info field");
            return;
        }
        didl_s_mask_ |= DidlSMaskOf(argument.m_value, prefix);
    }
}

bool MediaRendererImpl::OnSetAVTransport_Response(const int& sequence, const int& requestId) {
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence == 0 || sequence_ != sequence) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SetAVT answer of a play that was replaced");
            return false;
        }
        if (play_action_id_ == 0) play_action_id_ = requestId;
        if (stop_pending_) {
            __EndSequenceLocked(false);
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
        }
    }
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence_ != sequence) return false;
        // The start offset goes out before Play, or once Play was sent (never on a PLAYING of
        // the content played before).
        if (seekFirst)
            seek_play_flag_ = true;
        else
            seek_armed_ = true;
    }
    int dropped = 0;
    if (seekFirst) {
        if (__SendSeek(unit, target, sequence, requestId, dropped) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending \"SEEK\" action failed!!!");
            EndPlaySequence(sequence);
            return false;
        }
        return true;
    }
    if (__SendPlay(sequence, requestId, dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        EndPlaySequence(sequence);
        return false;
    }
    return true;
}

bool MediaRendererImpl::OnPlay_Response(const int& sequence) {
    if (sequence == 0) return true;
    const bool subscribed = event_handler_.IsSubscribed();
    bool stop = false;
    bool probe = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // The Play of a sequence that a later play replaced: its result stands as it is.
        if (sequence_ != sequence) return true;
        stop = stop_pending_;
        __EndSequenceLocked(!stop);
        // Without events no PLAYING will be heard: the start offset goes out after this answer,
        // once the renderer has the track loaded (a renderer still loading ignores a Seek).
        if (!stop && !subscribed && seek_armed_ && !seek_unit_.empty() && seek_target_ > 0) {
            probe = true;
            probe_sequence_ = sequence;
            probes_left_ = std::max(1, GetMRCPSettings().start_offset_probes);
        }
    }
    if (stop) {
        __SendStop();
        return false;
    }
    if (probe) __ProbeStartOffset(sequence);
    return true;
}

void MediaRendererImpl::__ProbeStartOffset(int sequence) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    int dropped = 0;
    if (__SendAction("GetPositionInfo", kAVTransportPrefix, arguments, sequence, 0, dropped,
                     true) != QND_SUCCESS)
        OnStartOffsetProbe(sequence, false, CPUtilsArgumentList());
}

void MediaRendererImpl::OnStartOffsetProbe(const int& sequence, bool answered,
                                           const CPUtilsArgumentList& arguments) {
    bool loaded = !answered;  // a renderer that cannot say gets the offset at once
    for (const CPUtilsArgument& argument : arguments) {
        if ((argument.m_name == "TrackDuration" || argument.m_name == "RelTime") &&
            SecondsOfDuration(argument.m_value) > 0)
            loaded = true;
    }
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A Stop, a seek or a later play took the offset meanwhile.
        if (probe_sequence_ != sequence || !seek_armed_ || seek_unit_.empty() || seek_target_ <= 0)
            return;
        if (!loaded && --probes_left_ > 0) {
            boost::weak_ptr<MediaRendererImpl>* self =
                new (std::nothrow) boost::weak_ptr<MediaRendererImpl>(weak_from_this());
            probe_timer_ =
                self ? qnd_upnp::utils::Timer::Start(GetMRCPSettings().start_offset_probe_ms,
                                                     &ProbeTimerExpired, self)
                     : 0;
            if (probe_timer_ != 0) return;
            delete self;
        }
        unit.swap(seek_unit_);
        target = seek_target_;
        seek_target_ = -1;
        seek_armed_ = false;
        probe_sequence_ = 0;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    int dropped = 0;
    if (__SendSeek(unit, target, 0, 0, dropped) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Sending Seek Action failed!");
}

void MediaRendererImpl::OnProbeTimer() {
    int sequence = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        probe_timer_ = 0;
        sequence = probe_sequence_;
    }
    if (sequence != 0) __ProbeStartOffset(sequence);
}

void MediaRendererImpl::__CancelProbe() {
    int timer = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        timer = probe_timer_;
        probe_timer_ = 0;
        probe_sequence_ = 0;
    }
    // Cancelled with the mutex released: the timer's callback takes it.
    void* argument = nullptr;
    if (timer != 0) qnd_upnp::utils::Timer::Cancel(timer, &argument);
    delete static_cast<boost::weak_ptr<MediaRendererImpl>*>(argument);
}

bool MediaRendererImpl::OnSeekResponse(const int& sequence) {
    bool stop = false;
    int playRequestId = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        seek_unit_.clear();
        seek_target_ = -1;
        seek_armed_ = false;
        if (sequence == 0 || sequence_ != sequence || !seek_play_flag_) return true;
        seek_play_flag_ = false;
        stop = stop_pending_;
        if (stop)
            __EndSequenceLocked(false);
        else
            playRequestId = play_action_id_;
    }
    if (stop) {
        __SendStop();
        return false;
    }
    int dropped = 0;
    if (__SendPlay(sequence, playRequestId, dropped) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send_Play failed!!!");
        EndPlaySequence(sequence);
        return false;
    }
    return true;
}

void MediaRendererImpl::OnSeekErrorResponse(const int& sequence, bool& playSent) {
    bool stop = false;
    int playRequestId = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence == 0 || sequence_ != sequence || !seek_play_flag_) return;
        seek_play_flag_ = false;
        seek_unit_.clear();
        seek_target_ = -1;
        stop = stop_pending_;
        if (stop)
            __EndSequenceLocked(false);
        else
            playRequestId = play_action_id_;
    }
    if (stop) {
        __SendStop();
        return;
    }
    int dropped = 0;
    if (__SendPlay(sequence, playRequestId, dropped) != QND_SUCCESS) {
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
    return state == "PLAYING" && seek_armed_ && !seek_unit_.empty() && seek_target_ > 0;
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
                // Renderers spell the actions in their own case ("PAUSE,STOP,SEEK").
                if (boost::algorithm::iequals(token, "Seek")) offered = true;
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
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Another path (the Play answer) may have sent it meanwhile.
        if (!seek_armed_ || seek_unit_.empty() || seek_target_ <= 0) return;
        unit.swap(seek_unit_);
        target = seek_target_;
        seek_target_ = -1;
        seek_armed_ = false;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Sending Seek Action");
    int dropped = 0;
    if (__SendSeek(unit, target, 0, 0, dropped) != QND_SUCCESS)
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
    if (changed) return true;
    // A repeated state alone is dropped; the track, URI or any other news that comes with it
    // is reported.
    for (const CPUtilsArgument& variable : variables)
        if (variable.m_name != "InstanceID" && variable.m_name != "TransportState") return true;
    return false;
}

}  // namespace mrcp
}  // namespace lontavo
