#ifndef QND_RENDERER_CP_MEDIARENDERERRECORDS_H
#define QND_RENDERER_CP_MEDIARENDERERRECORDS_H

#include <cstdint>
#include <string>

// The plain records that the renderer control point hands to its callers: the player state,
// the answers of GetMediaInfo and of the party service's GetDeviceStatusInfo, one evented
// variable, the album details of a web or relayed play, and one Sink protocolInfo entry.
// Value types; none is shared between threads while it is being changed.

namespace lontavo {
namespace mrcp {

/// What the renderer was last known to do (32-bit).
enum MediaRendererState : int32_t {
    MEDIA_RENDERER_STOPPED = 0,    ///< STOPPED or NO_MEDIA_PRESENT
    MEDIA_RENDERER_BUFFERING = 1,  ///< TRANSITIONING
    MEDIA_RENDERER_PLAYING = 2,    ///< PLAYING
    MEDIA_RENDERER_PAUSED = 3,     ///< PAUSED_PLAYBACK
    MEDIA_RENDERER_UNKNOWN = 4,    ///< no state learnt yet (a new renderer object)
};

/// The answer of GetMediaInfo.
struct MediaInfo {
    int NrTracks = 0;                ///< leading decimal digits of NrTracks; 0 when absent
    std::string MediaDuration;       ///< MediaDuration
    std::string CurrentURI;          ///< CurrentURI
    std::string CurrentURIMetaData;  ///< CurrentURIMetaData, unescaped (a document)
    std::string NextURI;             ///< NextURI
    std::string NextURIMetaData;     ///< NextURIMetaData, unescaped
    std::string PlayMedium;          ///< PlayMedium
    std::string RecordMedium;        ///< RecordMedium
    std::string WriteStatus;         ///< the value of every other output argument, the last wins
};

/// The answer of the party service's GetDeviceStatusInfo.
struct WHAInfo {
    std::string FriendlyName;  ///< FriendlyName
    int DeviceStatus = 0;      ///< leading decimal digits of DeviceStatus
    std::string PartyId;       ///< PartyId
    int PartyState = 0;        ///< leading decimal digits of PartyState
    int Volume = 0;            ///< leading decimal digits of Volume
};

/// One evented variable of a renderer.
struct MediaRendererEvent {
    std::string name;   ///< variable name
    std::string value;  ///< its value ("val" attribute or text)
};

/// Album details of a web or relayed play; any text may be empty.
struct AlbumDetailsInformation {
    std::string album_artist;  ///< album artist
    std::string genre;         ///< genre
    std::string date;          ///< date
    std::string duration;      ///< duration
    std::string album;         ///< album title
};

/// One Sink protocolInfo entry of a renderer, as handed out by GetProtocolInfoList.
struct ProtocolInformation {
    std::string protocol;         ///< first field ("http-get")
    std::string network;          ///< second field ("*")
    std::string content_format;   ///< third field (a MIME type)
    std::string additional_info;  ///< fourth field
    std::string mime_type;        ///< representative MIME type of the content format
};

}  // namespace mrcp
}  // namespace lontavo

#endif
