/*
 * Turns slideshow, background-music and party requests into actions that go out through
 * _SendAction or __Simple with a request id. Playlists and music lists first become an XML
 * document, and while it is written a callback publishes local files on the content server, so
 * that the document can name URIs the renderer can fetch. A document that cannot be made ends the
 * call before anything is sent. The renderer's answer comes later and on another path: Mrcp.cpp
 * matches it by the same action names used here, so a name changed in one place must be changed in
 * the other.
 */
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

// Slideshow playlists, background music, party audio and the slideshow settings of a
// renderer.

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

// ---- slideshow playlists and background music -----------------------------------------------

bool MediaRendererImpl::__PublishPath(const std::string& path, const std::string& mimeType,
                                      std::string& uri) {
    profile_utils::LocalContentInfo content;
    content.path = path;
    content.mime_type = mimeType;
    std::string albumArt;
    std::map<std::string, std::string> captions;
    // Mrcp::GenerateURI returns nothing and leaves uri as it was when no server can be had for
    // interface_ip_. Clearing it first makes the emptiness test below a reliable sign of failure,
    // even if the caller reuses one string for several items.
    uri.clear();
    Mrcp::GetInstance()->GenerateURI(interface_ip_, &content, MRCP_LOCAL_CONTENT, "", uri, captions,
                                     albumArt);
    return !uri.empty();
}

LocalPublisher MediaRendererImpl::__Publisher() {
    // The callback holds a bare this pointer, so it must not outlive the renderer. Both users pass
    // it as a temporary argument of one call, which keeps to that.
    return [this](const std::string& path, const std::string& mimeType, std::string& uri) {
        return __PublishPath(path, mimeType, uri);
    };
}

int MediaRendererImpl::GeneratePlayListXml(const std::list<profile_utils::PlaylistItem>& items,
                                           const std::string& albumTitle,
                                           const std::string& currentPage,
                                           const std::string& totalPage, const std::string& update,
                                           bool local, std::string& out) {
    // The qualified name is needed: inside the class this member hides the free function of the
    // same name, which does the writing.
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
    // Both playlist actions carry the same two arguments. What sets an update apart is the action
    // name and the update text already written into the document.
    SetListArgument("AlbumTitle", albumTitle, arguments);
    SetListArgument("PlayList", document, arguments);
    return _SendAction(action, kAVTransportPrefix, arguments, requestId);
}

int MediaRendererImpl::XSetPlaylist(std::string& albumTitle,
                                    std::list<profile_utils::PlaylistItem>& items,
                                    std::string& currentPage, std::string& totalPage, bool local,
                                    int& requestId) {
    std::string document;
    // The empty update text marks a new playlist. On failure requestId is left as the caller
    // passed it, since no action was sent.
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
    // Success with no text is refused as well, so that no X_SetBGM goes out with an empty BGMList.
    if (document.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "BGMlist is empty!");
        return QND_FAILURE;
    }
    // The whole document is escaped once as the argument's text (its values once before).
    CPUtilsArgumentList arguments;
    SetListArgument("BGMList", document, arguments);
    return _SendAction("X_SetBGM", kAVTransportPrefix, arguments, requestId);
}


int MediaRendererImpl::CreateParty(int& requestId) {
    // Taking c_str() inside the call expression keeps the text alive until __Simple returns, even
    // if the settings were handed out as a temporary copy. Storing the pointer in a variable first
    // would lose that guarantee.
    return __Simple("CreateParty", GetMRCPSettings().party_service_prefix.c_str(), false,
                    requestId);
}

int MediaRendererImpl::JoinParty(std::string& partyId, int& requestId) {
    CPUtilsArgumentList arguments;
    // The id is the one a CreateParty answer brings in its PartyId argument, and it is passed on
    // without a check.
    SetListArgument("PartyId", partyId, arguments);
    return _SendAction("JoinParty", GetMRCPSettings().party_service_prefix, arguments, requestId);
}

int MediaRendererImpl::LeaveParty(int& requestId) {
    return __Simple("LeaveParty", GetMRCPSettings().party_service_prefix.c_str(), false, requestId);
}


int MediaRendererImpl::XSetBGMVolume(const int& level, int& requestId) {
    // Negative levels stop here with no action sent. Zero is valid and goes out as "0"; there is
    // no upper limit at this point.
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
    // The number becomes plain decimal text without conversion, so 5 is sent as "5".
    SetListArgument("Interval", std::to_string(interval), arguments);
    return _SendAction("X_StartSlideShow", kAVTransportPrefix, arguments, requestId);
}

int MediaRendererImpl::XStopSlideShow(int& requestId) {
    return __Simple("X_StopSlideShow", kAVTransportPrefix, false, requestId);
}

int MediaRendererImpl::XSetAutoSlideShowMode(bool on, int& requestId) {
    CPUtilsArgumentList arguments;
    // The two rendering-control actions name InstanceID 0, unlike the AVTransport vendor actions
    // above. Their answers are handled in Mrcp::_OnRCS_Response_Received, apart from those of the
    // other slideshow actions.
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("AutoSlideShowMode", on ? "ON" : "OFF", arguments);
    return _SendAction("X_SetAutoSlideShowMode", kRenderingControlPrefix, arguments, requestId);
}

int MediaRendererImpl::XSetSlideShowEffectHint(bool on, int& requestId) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    // The switch travels as the words ON and OFF, not as 1 and 0.
    SetListArgument("SlideShowEffectHint", on ? "ON" : "OFF", arguments);
    return _SendAction("X_SetSlideShowEffectHint", kRenderingControlPrefix, arguments, requestId);
}


}  // namespace mrcp
}  // namespace lontavo
