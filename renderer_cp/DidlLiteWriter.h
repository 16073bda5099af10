#ifndef QND_RENDERER_CP_DIDLLITEWRITER_H
#define QND_RENDERER_CP_DIDLLITEWRITER_H

#include "renderer_cp/MediaRendererRecords.h"
#include "utils/ProfileRecords.h"

#include <list>
#include <map>
#include <string>

// The DIDL-Lite documents that go with SetAVTransportURI and SetNextAVTransportURI: one or
// several media-server items, items played with their server's name and icons, and the short
// documents of local, web and relayed content. Every writer gives the document itself, with
// each value taken from a record (titles, URIs, names, dates) XML-escaped once, as a DIDL-Lite
// parser must read it; the SOAP layer (MediaRendererImpl::_SendAction) escapes the whole
// document once more when it becomes an argument's text. The functions keep no state and may
// run on any thread.

namespace lontavo {
namespace mrcp {

/// Subtitles of the content: subtitle kind (file extension) -> URI, in key order.
typedef std::map<std::string, std::string> CaptionUris;

/// What the document of a local, web or relayed play holds.
struct ContentMetaData {
    std::string uri;                ///< the URI the renderer fetches
    std::string mime_type;          ///< MIME type (may be empty)
    std::string title;              ///< dc:title (may be empty)
    std::string upnp_class;         ///< upnp:class; empty writes none
    AlbumDetailsInformation album;  ///< date, genre, album artist, album, duration
    CaptionUris captions;           ///< subtitles
    std::string album_art_uri;      ///< upnp:albumArtURI; empty writes none
    int content_kind = 0;           ///< 2 (web content) marks the resource as a public URI
};

/// One item in a DIDL-Lite document: 0, or 1 when its title cannot pass the property check
/// ("checking of the DIDL Lite properties of the request failed..!").
int CreateMetaData(const profile_utils::MediaItem& item, std::string& out);

/// Several items in one document; an item that cannot be written is left out. Always 0.
int CreateMetaData(const std::list<profile_utils::MediaItem>& items, std::string& out);

/// The items of a play item, then its server's icons and name: 0, or 1 at the first item that
/// cannot be written (`out` holds what was written before it).
int CreateMetaDataWithDmsIcon(const profile_utils::PlayItem& item, const CaptionUris& captions,
                              std::string& out);

/// Kept for the flat function API's list form; writes nothing and leaves `out`. Always 0.
int CreateMetaDataWithDmsIcon(const std::list<profile_utils::PlayItem>& items, std::string& out);

/// The item element of one media-server item with its resources, properties, thumbnail and
/// subtitles: 0, or 1 when its title cannot pass the property check.
int GenerateItemMetadata(const profile_utils::MediaItem& item, const CaptionUris& captions,
                         std::string& out);

/// Appends the item's first thumbnail: an album-art element for audio, a resource otherwise
/// (nothing without a URI, or for a non-audio thumbnail without protocolInfo).
void GenerateThumbnailMetaData(const profile_utils::MediaItem& item, std::string& out);

/// Appends the server's icons and its name (the renderer control point's user agent when the
/// play item names none). Always 0.
int GenerateServerIconInfo(const profile_utils::PlayItem& item, std::string& out);

/// The document of a local, web or relayed play.
void CreateContentMetaData(const ContentMetaData& content, std::string& out);

/// The short document of SetNextAVTransportURI for a local file (no album details, subtitles
/// or album art).
void CreateNextContentMetaData(const ContentMetaData& content, std::string& out);

}  // namespace mrcp
}  // namespace lontavo

#endif
