/*
 * Checks server items against what the renderer can play, builds their metadata with the server's
 * name and icons, and starts a play sequence with the result. A lone item is sent by its own URI,
 * while several go through __SendServerPlaylist as one document. A list of play items is first
 * merged into one, leaving out what does not fit. The capability check has to come first because
 * it fills in each item's play URI, and __BeginSequence comes directly before the send.
 */
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MediaRendererSteps.h"

// Playing media-server items with the server's name and icon: one play item, or several
// sent as one DIDL-S playlist of what the renderer takes.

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

// ---- server items with the server's icon ----------------------------------------------------

int MediaRendererImpl::PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string&,
                                       const long& start, int& requestId) {
    // front() on an empty list is undefined, so this test must stay ahead of it.
    if (item.items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Media Item List empty!");
        return QND_FAILURE;
    }
    profile_utils::MediaItem& first = item.items.front();
    const bool image = first.item_type == profile_utils::Item::IMAGE;
    std::string metadata;
    // A lone item is not sent as a playlist, so CheckPlaylistCapability is not asked on this path.
    if (item.items.size() == 1) {
        const std::list<profile_utils::ItemRes> resources = first.resources;
        // Writes the chosen URI into the caller's item; the send below uses it, so the check
        // cannot be moved behind it.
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
        // Reached only after the checks and the metadata succeeded, so a refused item returns
        // without starting a new sequence. The unit comes from the kind and the start value, not
        // from the caller's seek unit.
        __BeginSequence(SERVER_ITEMS, image, StartOffsetUnit(image, start), start);
        return SendAVTransportForMediaItem(metadata, first.play_uri, requestId);
    }
    // All or nothing: if the second of three items does not fit, the call returns there and the
    // third is not looked at. The list overload skips such an item instead.
    for (profile_utils::MediaItem& media : item.items)
        if (!__TakesPlaylistItem(media)) return MRCP_PLAYLIST_NOT_SUPPORTED;
    return __SendServerPlaylist(item, kRelTime, start, requestId);
}

// Fills media.play_uri on success, so callers must pass the item they go on to use, not a copy of
// it.
bool MediaRendererImpl::__TakesPlaylistItem(profile_utils::MediaItem& media) {
    const std::list<profile_utils::ItemRes> resources = media.resources;
    if (_CheckPlayCapability(resources, media.play_uri)) return true;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Mismatch in the protocol info for media item  - ID :: %s",
            media.objectID.c_str());
    return false;
}

// The list must not be empty, and its items must have been through __TakesPlaylistItem. The first
// item alone decides the kind for the whole playlist.
int MediaRendererImpl::__SendServerPlaylist(const profile_utils::PlayItem& playlist,
                                            const std::string& seekUnit, int64_t start,
                                            int& requestId) {
    std::string metadata;
    if (CreateMetaDataWithDmsIcon(playlist, CaptionUris(), metadata) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "CreateMetaDataWithDmsIcon failed");
        return MRCP_CANNOT_PLAY;
    }
    profile_utils::Item::ItemType kind = playlist.items.front().item_type;
    const int accepted = CheckPlaylistCapability(kind);
    if (accepted != QND_SUCCESS) return accepted;
    const bool image = kind == profile_utils::Item::IMAGE;
    // Pictures have no playing time, so their start counts tracks: start 3 gives kTrackNr for
    // images and the caller's unit for other kinds. A start of 0 or less gives an empty unit,
    // meaning no offset.
    const std::string unit = start > 0 ? (image ? kTrackNr : seekUnit) : "";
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
    // A single play item keeps the strict rule of its own overload: one unfit item among several
    // refuses the whole call.
    if (items.size() == 1) return PlayWithDmsIcon(items.front(), seekUnit, start, requestId);
    // Several servers' items go out as one playlist of every item the renderer can take; the
    // document names the server of the first of them.
    profile_utils::PlayItem playlist;
    for (profile_utils::PlayItem& item : items) {
        for (profile_utils::MediaItem& media : item.items) {
            if (!__TakesPlaylistItem(media)) continue;
            // True only for the first item that fits. If server A's items are all refused and B's
            // first one fits, the document carries B's name and icons, also for items of later
            // servers.
            if (playlist.items.empty()) {
                playlist.server_name = item.server_name;
                playlist.server_icons = item.server_icons;
            }
            playlist.items.push_back(media);
        }
    }
    if (playlist.items.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "%s", kNoItemFits);
        return MRCP_CANNOT_PLAY;
    }
    return __SendServerPlaylist(playlist, seekUnit, start, requestId);
}



// `check` is only tested for its sign and goes no further; `start` is passed on untested.
int MediaRendererImpl::PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string& seekUnit,
                                       const long& start, const long& check, int& requestId) {
    if (check < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid starttime value");
        return MRCP_INVALID_ARGUMENT;
    }
    return PlayWithDmsIcon(item, seekUnit, start, requestId);
}

}  // namespace mrcp
}  // namespace lontavo
