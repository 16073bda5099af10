/*
 * Starts a web address on the renderer in one of two ways: the address is handed over directly, or
 * it is registered with the relay and the renderer gets a URI on the local content server instead.
 * Both ways settle the MIME type first, because it decides between image and timed content, then
 * open a play sequence and finish with InvokeSetAVT. The sequence has to be open before that call,
 * since the answer is matched to it. A separate flag under mutex_ records whether the device
 * description says that web URIs are playable.
 */
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

// Playing web content on a renderer, directly or through the relay, and whether a renderer
// takes web URIs.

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

// ---- web and relayed content ---------------------------------------------------------------

int MediaRendererImpl::PlayWebContent(const std::string& uri, const std::string& mimeType,
                                      const std::string& title,
                                      const AlbumDetailsInformation& album,
                                      const long long& start, int& requestId) {
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Empty URI!");
        return QND_FAILURE;
    }
    // Worked on as a copy, since CompleteMimeType takes the type by reference and the caller's
    // text must stay. The image test has to follow it, so that a completed type is the one judged.
    std::string mime = mimeType;
    CompleteMimeType(uri, mime);
    const bool image = IsImageMime(mime);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "[WebPlay] URI = [%s]", uri.c_str());
    // The escaped form serves the log line alone.
    std::string escaped;
    qnd_upnp::utils::XmlEscapeValue(uri, escaped);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "[WebPlay] escaped URI = [%s]", escaped.c_str());
    // A start of 30 with video/mp4 passes the unit REL_TIME, while image/jpeg with the same start
    // passes an empty unit, as does a start of 0.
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
    // The caller's content record is changed by this method: its MIME type may be completed here,
    // and its path is replaced below.
    CompleteMimeType(uri, content->mime_type);
    std::string relayId;
    RelayHandler::GetInstance()->GenerateRelayId(uri, std::map<std::string, std::string>(),
                                                 content->mime_type, relayId);
    // The relay id takes the place of a file path. GenerateURI reads it from the record, and the
    // same id is the key for the registry lookup below.
    content->path = relayId;
    std::string local, albumArt;
    std::map<std::string, std::string> captions;
    Mrcp::GetInstance()->GenerateURI(interface_ip_, content, MRCP_RELAY_CONTENT, "", local,
                                     captions, albumArt);
    // Either text may be empty: the id when the relay gave none, the local URI when no content
    // server could be had for interface_ip_.
    if (relayId.empty() || local.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Uri is empty.");
        return QND_FAILURE;
    }
    // Filled before the registry checks, so the caller can find a URI here although the method
    // goes on to fail.
    servedUri = local;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Relay uri:%s", local.c_str());
    boost::shared_ptr<ContentInfo> registered;
    // Confirms that the id is registered before the renderer is told to fetch it.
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
    // The type the relay holds wins over the caller's when it is set, so that the metadata sent to
    // the renderer agrees with it. Otherwise the type from the content record stands.
    RelaySnapshot relayed;
    std::string mime = content->mime_type;
    if (RelaySessionManager::Snapshot(registered, relayed) && !IsUnsetRelayMime(relayed.mime_type))
        mime = relayed.mime_type;
    const bool image = IsImageMime(mime);
    __BeginSequence(RELAYED_WEB, image, StartOffsetUnit(image, start), start);
    // The renderer is given the local URI, and the web address itself stays with the relay.
    return InvokeSetAVT(local, "", mime, content->title, album, captions, albumArt, requestId);
}

bool MediaRendererImpl::IsWebUriPlayable(const std::string& productCap) {
    if (productCap.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "<qor:ProductCap> tag not found in Renderer description!");
        return false;
    }
    std::vector<std::string> tokens;
    // Commas and blanks both separate, and runs of them count as one: "Foo, WebURIPlayable" gives
    // two tokens, not three. A separator at either end still yields an empty token, which the loop
    // skips.
    boost::algorithm::split(tokens, productCap, boost::algorithm::is_any_of(", "),
                            boost::algorithm::token_compress_on);
    for (const std::string& token : tokens) {
        if (!token.empty() && boost::algorithm::iequals(token, "WebURIPlayable")) {
            // The lock covers just the flag. This method sets it and does not clear it, so a later
            // text without the token returns false but leaves an earlier true in place.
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

}  // namespace mrcp
}  // namespace lontavo
