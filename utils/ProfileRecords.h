#ifndef QND_UTILS_PROFILERECORDS_H
#define QND_UTILS_PROFILERECORDS_H

#include <cstdint>
#include <list>
#include <string>

// The profile media records: plain value types that carry media objects, their resources,
// play lists, background-music lists and local files between the flat function API, the
// control points and the content registry. Copies are deep; none has virtual operations and
// none is shared between threads while it is being changed (one caller builds it, then others
// read it). Browse objects are held as boost::shared_ptr<Item> made from the derived type, so
// the derived destructor runs without a virtual one.

namespace lontavo {
namespace profile_utils {

/// A name and a value: an item's XML attribute or a DIDL-Lite property element.
struct Attribute {
    std::string name;   ///< attribute or element name
    std::string value;  ///< its value or text
};

/// An icon of the media server that answered a browse or search; five texts.
struct ServerIconInfo {
    std::string mime_type;  ///< MIME type of the icon
    std::string url;        ///< absolute URL
    std::string width;      ///< width in pixels, as the description gives it
    std::string height;     ///< height in pixels
    std::string depth;      ///< colour depth
};

/// Base of the browse objects: media items and the server control point's containers.
class Item {
  public:
    /// Kind of a media object (32-bit).
    enum ItemType : int32_t {
        IMAGE = 0,
        AUDIO = 1,
        VIDEO = 2,
        CONTAINER = 3,  ///< a container of a browse result, never a MediaItem
        UNKNOWN = 4,    ///< not set: the value of every new object until its kind is known
    };

    /// An object of kind UNKNOWN.
    Item();
    /// An object of the given kind.
    explicit Item(ItemType type);

    ItemType item_type;  ///< kind of the object; the first field of every browse object
};

/// One resource ("res" element) of a media object.
class ItemRes {
  public:
    /// Size 0 and empty texts.
    ItemRes();
    /// Copies every field.
    ItemRes(ItemRes const& other);
    /// Copies every field.
    ItemRes& operator=(ItemRes const& other);
    /// Releases the eight texts.
    ~ItemRes();

    int64_t size;              ///< bytes; 0 when not given
    std::string protocolInfo;  ///< the four-field protocolInfo text
    std::string uri;           ///< the resource's URI, absolute
    std::string importUri;     ///< the DIDL-Lite importUri attribute
    std::string duration;      ///< duration text as the server gave it
    std::string bitrate;       ///< bitrate text
    std::string resolution;    ///< resolution text
    std::string mime_type;     ///< the third field of protocolInfo
    std::string suffix;        ///< the representative file extension of that MIME type
};

/// One media object (not a container).
class MediaItem : public Item {
  public:
    /// Kind UNKNOWN, empty texts and lists.
    MediaItem();
    /// Copies the kind, the five texts, the two attribute lists, the two resource lists and
    /// the play URI, in field order.
    MediaItem(MediaItem const& other);
    /// Copies every field.
    MediaItem& operator=(MediaItem const& other);
    /// Releases every member.
    ~MediaItem();

    std::string objectID;             ///< DIDL-Lite id
    std::string parentID;             ///< DIDL-Lite parentID
    std::string title;                ///< dc:title
    std::string date;                 ///< dc:date
    std::string upnp_class;           ///< upnp:class
    std::list<Attribute> attributes;  ///< further XML attributes of the item element
    std::list<Attribute> properties;  ///< further child elements ("upnp:artist", ...)
    std::list<ItemRes> resources;     ///< the resources in document order
    std::list<ItemRes> thumbnails;    ///< thumbnail resources
    std::string play_uri;             ///< the URI chosen for a renderer; empty until chosen
};

/// Media objects of one media server, played with that server's identity.
class PlayItem {
  public:
    /// Empty name and lists.
    PlayItem();
    /// Copies every field.
    PlayItem(PlayItem const& other);
    /// Copies every field.
    PlayItem& operator=(PlayItem const& other);
    /// Releases every member.
    ~PlayItem();

    std::string server_name;                 ///< friendly name of the media server
    std::list<ServerIconInfo> server_icons;  ///< the server's icons
    std::list<MediaItem> items;              ///< the objects to play
};

/// One entry of a slideshow or playlist document.
class PlaylistItem {
  public:
    /// Size 0, kind UNKNOWN, empty texts.
    PlaylistItem();
    /// Copies every field.
    PlaylistItem(PlaylistItem const& other);
    /// Copies every field.
    PlaylistItem& operator=(PlaylistItem const& other);
    /// Releases every member.
    ~PlaylistItem();

    int64_t size;            ///< bytes of the content
    Item::ItemType type;     ///< 0, 1 or 2
    std::string date;        ///< date text of the content
    std::string uri;         ///< the content's URI
    std::string local_path;  ///< a local file, published through the content server when set
};

/// One background-music entry; five texts.
class BGMItem {
  public:
    /// Empty texts.
    BGMItem();
    /// Copies every field.
    BGMItem(BGMItem const& other);
    /// Copies every field.
    BGMItem& operator=(BGMItem const& other);
    /// Releases every member.
    ~BGMItem();

    std::string title;       ///< title of the track
    std::string album;       ///< album
    std::string artist;      ///< artist
    std::string uri;         ///< the track's URI
    std::string local_path;  ///< a local file, published through the content server when set
};

/// One local file (or, for relayed content, a relay id) to publish and play; six texts. An
/// empty text means that the item is not given.
class LocalContentInfo {
  public:
    /// Empty texts.
    LocalContentInfo();
    /// Copies every field.
    LocalContentInfo(LocalContentInfo const& other);
    /// Copies every field.
    LocalContentInfo& operator=(LocalContentInfo const& other);
    /// Releases every member.
    ~LocalContentInfo();

    std::string path;            ///< the file path; for relayed content the relay id
    std::string subtitle_path;   ///< a subtitle file
    std::string album_art_path;  ///< an album-art image
    std::string mime_type;       ///< MIME type of the content
    std::string title;           ///< title (not read by the content server)
    std::string extra;           ///< a sixth text that the flat function API leaves empty
};

}  // namespace profile_utils
}  // namespace lontavo

#endif
