/*
 * Starts playback as a chain in which an answer triggers the next step. A play method settles on a
 * URI, opens a numbered sequence through __BeginSequence and sends SetAVTransportURI;
 * OnSetAVTransport_Response goes on with Play, or with Seek first, and OnPlay_Response closes the
 * sequence. The sequence number, the stop request and the pending start offset are shared under
 * mutex_, which is released before an action is sent, so code that takes the lock again compares
 * its number with sequence_ before it changes anything. The methods for the next track send
 * SetNextAVTransportURI and open no sequence.
 */
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

// A renderer's play sequences of server items and local files, up to the answers of
// SetAVTransportURI and Play (web content: MediaRendererWeb; server icons: MediaRendererIcon).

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

// ---- play sequences -------------------------------------------------------------------------

int MediaRendererImpl::__BeginSequence(int kind, bool image, const std::string& seekUnit,
                                       int64_t seekTarget) {
    // The start offset of the content played before is of no use any more.
    __CancelProbe();
    boost::lock_guard<boost::mutex> lock(mutex_);
    // 0 stands for "no sequence", so numbering restarts at 1 whenever the increment does not give
    // a positive number.
    if (++last_sequence_ <= 0) last_sequence_ = 1;
    sequence_ = last_sequence_;
    // 0 means that the id of SetAVTransportURI is not known yet. Either the returning send or the
    // answer fills it in, whichever comes first.
    play_action_id_ = 0;
    // A stop request left over from the sequence before would end the new one at its first answer.
    stop_pending_ = false;
    seek_play_flag_ = false;
    seek_armed_ = false;
    content_kind_ = kind;
    image_in_play_ = image;
    seek_unit_ = seekUnit;
    // Without a unit the start is dropped whatever its value: unit "" with start 30 stores -1, and
    // the later tests for a target above 0 then find no offset to send.
    seek_target_ = seekUnit.empty() ? -1 : seekTarget;
    return sequence_;
}

// Setting sequence_ to 0 is what cuts off late answers: the number they carry no longer matches.
// The caller must hold mutex_, since nothing is locked here.
void MediaRendererImpl::__EndSequenceLocked(bool keepArmedSeek) {
    sequence_ = 0;
    play_action_id_ = 0;
    stop_pending_ = false;
    seek_play_flag_ = false;
    // The unit, the target and the armed flag outlive the sequence here, because the answer to
    // Play can come before the renderer reports PLAYING. A seek that is not armed is cleared even
    // when keepArmedSeek is true.
    if (keepArmedSeek && seek_armed_) return;
    seek_unit_.clear();
    seek_target_ = -1;
    seek_armed_ = false;
}

void MediaRendererImpl::EndPlaySequence(const int& sequence) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // A late fault of sequence 4 must not end sequence 5, which has replaced it. 0 is refused
    // because it marks a step that belongs to no sequence.
    if (sequence != 0 && sequence_ == sequence) __EndSequenceLocked(false);
}

// Notes the sequence number under the lock, sends with the lock released, then locks again to
// record the outcome. The answer, a stop or a newer play can come in between, so the state has to
// be checked again after the send.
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
        // The local copy ties the action to this sequence even if sequence_ changes during the
        // send.
        sequence = sequence_;
    }
    int id = 0;
    const int rc =
        __SendAction("SetAVTransportURI", kAVTransportPrefix, arguments, sequence, 0, id);
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (rc != QND_SUCCESS) {
        // Only this call's own sequence is ended; a play begun during the send keeps its state.
        if (sequence_ == sequence) __EndSequenceLocked(false);
        return rc;
    }
    // The answer may have come first and stored the id already.
    if (sequence_ == sequence && play_action_id_ == 0) play_action_id_ = id;
    // Written only on success, so after a failed send the caller's value is unchanged.
    requestId = id;
    return QND_SUCCESS;
}

// For failures met after a play method has begun its sequence but before anything was sent. It
// takes no number and ends whatever sequence is in progress, so it does not suit answer handlers,
// which use EndPlaySequence.
void MediaRendererImpl::__AbortSequence() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (sequence_ != 0) __EndSequenceLocked(false);
}

int MediaRendererImpl::SendAVTransportForMediaItem(const std::string& metadata,
                                                   const std::string& uri, int& requestId) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Invoking SetAVT for Media Item %s", uri.c_str());
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI is empty.");
        // __PlayItem has already begun the sequence, and with nothing sent no answer would come to
        // end it.
        __AbortSequence();
        return MRCP_INVALID_ARGUMENT;
    }
    const CPUtilsArgumentList arguments =
        UriArguments("CurrentURI", uri, "CurrentURIMetaData", metadata);
    const int rc = __SendSetAVTransportURI(arguments, requestId);
    // Only logged here: __SendSetAVTransportURI has already ended the sequence when it returns an
    // error.
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "Sendaction for SetAVTransportURI playlist is failed");
    return rc;
}

int MediaRendererImpl::AddMetaDataToFile(const std::string& metadata, std::string& path) {
    return WritePlaylistFile(udn_, metadata, path);
}

// The renderer gets the playlist by reference: the document goes into a file, the file is
// published at the address of the local interface, and only its URI is sent.
int MediaRendererImpl::SendAVTransportForPlaylist(const std::string& metadata,
                                                  profile_utils::Item::ItemType& kind,
                                                  int& requestId) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, " Invoking SetAVT for Playlist ");
    std::string path;
    const int written = AddMetaDataToFile(metadata, path);
    if (written != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "Not able to create playlist.xml with the given metadata");
        // The sequence was begun before this call, so each early return has to end it.
        __AbortSequence();
        return written;
    }
    std::string uri;
    Mrcp::GetInstance()->GenerateURI(interface_ip_, path, kPlaylistMime, MRCP_LOCAL_CONTENT, kind,
                                     uri);
    // Success is judged by the text alone: uri starts out empty and stays so when nothing was
    // published.
    if (uri.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "URI is empty.");
        __AbortSequence();
        return QND_FAILURE;
    }
    // The metadata argument stays empty, as the items are described in the document behind the
    // URI.
    const CPUtilsArgumentList arguments = UriArguments("CurrentURI", uri, "CurrentURIMetaData", "");
    const int rc = __SendSetAVTransportURI(arguments, requestId);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR,
                "Sendaction for SetAVTransportURI playlist is failed");
    return rc;
}

int MediaRendererImpl::__PlayItem(profile_utils::MediaItem& item, const std::string& seekUnit,
                                  int64_t start, int& requestId) {
    // Also stores the chosen resource's URI in item.play_uri, which is sent below.
    if (!_CheckPlayCapability(item.resources, item.play_uri)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "%s", kNoItemFits);
        return MRCP_CANNOT_PLAY;
    }
    std::string metadata;
    if (CreateMetaData(item, metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaData failed");
        return MRCP_CANNOT_PLAY;
    }
    // Begun only after the checks and the metadata have succeeded, so an item that cannot be
    // played leaves the sequence in progress as it was.
    __BeginSequence(SERVER_ITEMS, item.item_type == profile_utils::Item::IMAGE, seekUnit, start);
    return SendAVTransportForMediaItem(metadata, item.play_uri, requestId);
}

int MediaRendererImpl::Play(profile_utils::MediaItem& item, const long& start, int& requestId) {
    if (start < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid starttime value");
        return MRCP_INVALID_ARGUMENT;
    }
    const bool image = item.item_type == profile_utils::Item::IMAGE;
    // Should StartOffsetUnit give no unit, __BeginSequence drops the start and the item plays
    // without a seek.
    return __PlayItem(item, StartOffsetUnit(image, start), start, requestId);
}

int MediaRendererImpl::Play(profile_utils::MediaItem& item, int& requestId) {
    // The empty unit and -1 mean that no start offset is pending.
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
        // A copy, so the URI chosen for a single item does not reach the caller's list. In a
        // longer list the items are changed in place.
        profile_utils::MediaItem item = items.front();
        // An image, or a start of 0 or below, gets no unit and so plays without a seek.
        return __PlayItem(item, !image && start > 0 ? seekUnit : "", start, requestId);
    }
    for (profile_utils::MediaItem& item : items) {
        // An item that does not fit is logged and stays in the list; it does not stop the play by
        // itself.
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
    // Returned before __BeginSequence, so a refused kind of playlist leaves the current play
    // alone.
    if (accepted != QND_SUCCESS) return accepted;
    // Start 3 on a list of images gives kTrackNr with target 3, the third track; on other lists it
    // gives the caller's seekUnit with target 3. Start 0 gives "", which __BeginSequence stores as
    // target -1.
    const std::string unit = start > 0 ? (image ? kTrackNr : seekUnit) : "";
    __BeginSequence(SERVER_ITEMS, image, unit, start);
    return SendAVTransportForPlaylist(metadata, kind, requestId);
}

// Only the first item is used. The list is passed by value, so the play URI written into that item
// stays local to this call.
int MediaRendererImpl::InvokeSetNextAVT(std::list<profile_utils::MediaItem> items, int& requestId) {
    if (items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid mediaItem list!");
        return MRCP_INVALID_ARGUMENT;
    }
    profile_utils::MediaItem& item = items.front();
    std::string metadata;
    // Fills both item.play_uri and metadata, which the arguments below rely on.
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
        // The local play method that calls this has begun its sequence already, so a refusal must
        // end it.
        __AbortSequence();
        return MRCP_INVALID_ARGUMENT;
    }
    profile_utils::MediaItem& first = item.items.front();
    // The served URI goes into the item as well as into the action, so that the metadata names the
    // address the renderer is told to fetch. The caller's item is changed by this.
    first.play_uri = uri;
    if (first.resources.empty()) {
        profile_utils::ItemRes res;
        res.uri = uri;
        first.resources.push_back(res);
    } else {
        // Only the first resource is redirected to the served URI; further ones keep their own.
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
    // The lock is needed for content_kind_ alone. A play must call __BeginSequence first, or the
    // kind of the play before would be read; for a next track, the kind of the last play is what
    // gets used.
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
    // __ContentOf fills the part shared with the next-track document; album, captions and album
    // art are added only for content that is played now.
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
    // Changes content.mime_type in place and has to come before GenerateURI, which is handed the
    // content. Callers read the completed type from there afterwards.
    CompleteMimeType(content.path, content.mime_type);
    Mrcp::GetInstance()->GenerateURI(interface_ip_, &content, MRCP_LOCAL_CONTENT, protocolInfo, uri,
                                     captions, albumArtUri);
    // An empty uri is the only sign of failure, so callers must pass one that holds no earlier
    // text.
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
    // Publishing comes before __BeginSequence, so a file that cannot be published does not disturb
    // the play in progress.
    if (!__Publish(*content, "", uri, captions, albumArt)) return QND_FAILURE;
    servedUri = uri;
    // Read after __Publish, which may just have filled in the MIME type.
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
    // Done ahead of __Publish because the first resource may take its MIME type from the content
    // in the next step.
    CompleteMimeType(content->path, content->mime_type);
    profile_utils::MediaItem& first = item.items.front();
    if (first.resources.empty()) {
        profile_utils::ItemRes res;
        res.mime_type = content->mime_type;
        // The item needs at least one resource, since the protocolInfo of the first is read for
        // publishing below.
        first.resources.push_back(res);
    } else if (first.resources.front().mime_type.empty()) {
        first.resources.front().mime_type = content->mime_type;
    }
    std::string albumArt;
    std::map<std::string, std::string> captions;
    // __Publish judges success by a URI that is not empty, so text left by the caller would hide a
    // failure.
    servedUri.clear();
    if (!__Publish(*content, first.resources.front().protocolInfo, servedUri, captions, albumArt))
        return QND_FAILURE;
    // Published album art replaces the first thumbnail, so the metadata can point to the local
    // copy.
    if (!albumArt.empty()) {
        if (first.thumbnails.empty()) first.thumbnails.push_back(profile_utils::ItemRes());
        first.thumbnails.front().uri = albumArt;
        first.thumbnails.front().mime_type = "image/jpeg";
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "content_uri %s", servedUri.c_str());
    if (!item.server_icons.empty()) {
        // The caller's content object is reused to publish the server icon, so this must follow
        // the publishing of the media itself. From here on its path and MIME type are those of the
        // icon.
        profile_utils::ServerIconInfo& icon = item.server_icons.front();
        content->path = icon.url;
        content->mime_type = icon.mime_type;
        // Cleared so that the icon is not published with the subtitle, album art and title of the
        // media.
        content->subtitle_path.clear();
        content->album_art_path.clear();
        content->title.clear();
        std::string iconUri, iconArt;
        std::map<std::string, std::string> iconCaptions;
        Mrcp::GetInstance()->GenerateURI(interface_ip_, content, MRCP_LOCAL_CONTENT, "", iconUri,
                                         iconCaptions, iconArt);
        if (iconUri.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Device icon uri is empty.");
            // No sequence has been begun yet, so the current play goes on, though servedUri is
            // already set.
            return QND_FAILURE;
        }
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "device_icon_uri %s", iconUri.c_str());
        // The metadata is made from item in InvokeSetAVT, so the icon has to carry its served
        // address by then.
        icon.url = iconUri;
    }
    // Here the item's type decides, not the MIME type: content may describe the icon by now.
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
    // Built after __Publish, which supplies uri and may complete the MIME type.
    const ContentMetaData next =
        __ContentOf(uri, content->path, content->mime_type, content->title);
    std::string metadata;
    CreateNextContentMetaData(next, metadata);
    const CPUtilsArgumentList arguments = UriArguments("NextURI", uri, "NextURIMetaData", metadata);
    return _SendAction("SetNextAVTransportURI", kAVTransportPrefix, arguments, requestId);
}


// Works in two locked sections with the lookup of the product capability between them, outside the
// lock. The pending offset is copied out in the first; the second confirms that the sequence still
// stands before choosing the next step.
bool MediaRendererImpl::OnSetAVTransport_Response(const int& sequence, const int& requestId) {
    std::string unit;
    int64_t target = -1;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sequence == 0 || sequence_ != sequence) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SetAVT answer of a play that was replaced");
            return false;
        }
        // The answer can overtake the return of the send. __SendSetAVTransportURI finds the id set
        // in that case and leaves it.
        if (play_action_id_ == 0) play_action_id_ = requestId;
        // A stop came while the URI was being set, so neither Seek nor Play follows.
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
    // manufacturer_ and udn_ are read without the lock because they do not change once the object
    // is shared. With target 90, a matching maker and a capability text that is not empty, Seek
    // goes out now and Play waits for its answer; in other cases Play goes first.
    if (target > 0 && !unit.empty() && boost::algorithm::icontains(manufacturer_, "Corvane")) {
        std::string cap;
        if (qnd_upnp::cp_discovery::GetProductCap(udn_, cap) == QND_SUCCESS && !cap.empty()) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Corvane TV. Setting seek_play_flag_");
            seekFirst = true;
        }
    }
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A newer play may have begun while the lock was released, and setting a flag now would
        // alter its state. The flag is set before the send because the answer or a PLAYING event
        // can arrive before the send returns.
        if (sequence_ != sequence) return false;
        // The start offset goes out before Play, or once Play was sent (never on a PLAYING of
        // the content played before).
        if (seekFirst)
            seek_play_flag_ = true;
        else
            seek_armed_ = true;
    }
    // The ids of the Seek and Play sent here are dropped; the sequence keeps reporting under the
    // id of SetAVTransportURI, which is passed along as requestId.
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
    // Asked before mutex_ is taken: the event path locks the handler's mutex first and mutex_
    // second, and the opposite order here could deadlock.
    const bool subscribed = event_handler_.IsSubscribed();
    bool stop = false;
    bool probe = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // The Play of a sequence that a later play replaced: its result stands as it is.
        if (sequence_ != sequence) return true;
        // Must be read before __EndSequenceLocked, which clears the flag.
        stop = stop_pending_;
        // Without a stop the armed offset is kept, and the test below still finds its unit and
        // target; after a stop it is dropped.
        __EndSequenceLocked(!stop);
        // Without events no PLAYING will be heard: the start offset goes out after this answer,
        // once the renderer has the track loaded (a renderer still loading ignores a Seek).
        if (!stop && !subscribed && seek_armed_ && !seek_unit_.empty() && seek_target_ > 0) {
            probe = true;
            probe_sequence_ = sequence;
            // At least one query is made: a setting of 0 counts as 1.
            probes_left_ = std::max(1, GetMRCPSettings().start_offset_probes);
        }
    }
    // The stop and the probe both send actions, so they wait until mutex_ is released.
    if (stop) {
        __SendStop();
        return false;
    }
    if (probe) __ProbeStartOffset(sequence);
    return true;
}

}  // namespace mrcp
}  // namespace lontavo
