#ifndef QND_RENDERER_CP_PLAYCAPABILITY_H
#define QND_RENDERER_CP_PLAYCAPABILITY_H

#include "renderer_cp/ProtocolInfoList.h"
#include "utils/ProfileRecords.h"

#include <list>
#include <string>

// What a renderer can play, judged from its Sink entries and its network position: which
// resource of a media-server item to send, whether it takes a playlist of a kind, whether it
// takes a local file of a MIME type, and the playlist kinds a Sink value announces. Plain
// functions over copies of a renderer's state; they may run on any thread.

namespace lontavo {
namespace mrcp {

/// Playlist kinds a renderer takes (bit values of its DIDL-S mask).
enum DidlSKind { DIDL_S_IMAGE = 1, DIDL_S_AUDIO = 2, DIDL_S_VIDEO = 4, DIDL_S_ALL = 7 };

/// Matches one resource against the entries: 9010 (match, `uri` = the resource's URI), 9008
/// (no entry takes it, or there is none) or 9009 (a thumbnail, a converted copy, or a
/// protocolInfo that does not parse: not considered). An entry takes a resource of its protocol
/// and network ("*" for any) whose MIME major type is its own, or any format when its content
/// format is "*".
int MatchProtocolInfo(const std::list<ProtocolInfo>& entries, const profile_utils::ItemRes& res,
                      std::string& uri);

/// Sorts a resource into candidates: `exact` (an entry of its protocol names a DLNA profile),
/// `mimeMatch` (an entry's representative MIME type is the resource's, or "*") or
/// `protocolMatch` (only the protocol agrees). 9010, 9008 or 9009 as MatchProtocolInfo.
int MatchProtocolInfoCandidates(const std::list<ProtocolInfo>& entries,
                                const profile_utils::ItemRes& res, std::string& exact,
                                std::string& mimeMatch, std::string& protocolMatch);

/// Picks the resource a renderer at `rendererIp` plays: the first, in order, that it reaches
/// (its host in the renderer's subnet, or the renderer on 127.0.0.1) and that its entries take
/// (any when it has none). True with `playUri` set; false when no resource is left.
bool CheckPlayCapability(const std::string& rendererIp, const std::list<ProtocolInfo>& entries,
                         const std::list<profile_utils::ItemRes>& resources, std::string& playUri);

/// 0 when a renderer of DIDL-S `mask` takes a playlist of `kind`; 9004 otherwise ("Selected
/// Renderer does not support playlist of this type.").
int CheckPlaylistKind(int mask, profile_utils::Item::ItemType kind);

/// True when an "http-get" entry (or any, without entries) takes a local file of `mimeType`:
/// the representative MIME types agree, or the entry's content format is "*".
bool CheckLocalPlayCapability(const std::list<ProtocolInfo>& entries, const std::string& mimeType);

/// The DIDL-S bits a Sink value announces (only a value that names "text/xml" announces any):
/// the tokens "<prefix>_DIDL_S_IMAGE=1", "..._AUDIO=1" and "..._VIDEO=1".
int DidlSMaskOf(const std::string& sink, const std::string& vendorPrefix);

}  // namespace mrcp
}  // namespace lontavo

#endif
