#ifndef QND_FLAT_API_FLATRECORDS_H
#define QND_FLAT_API_FLATRECORDS_H

/*
 * The plain C records that the flat function interface exchanges with its callers: device
 * lists, evented variables, media objects with their resources and thumbnails, browse results,
 * upload status, lists of things to play, metadata of local and web content, and the response
 * records of the renderer callbacks.
 *
 * Every record is a plain structure; the fields below are in memory order and are part of the
 * interface. Texts are NUL-terminated 8-bit strings, and a null text means absent. Integers are
 * 32-bit, sizes 64-bit. Lists are singly linked through `next`, the last field of each record.
 *
 * Ownership:
 *  - records and texts built by the library are allocated with malloc and released through the
 *    free function of their type; every free function accepts NULL and then does nothing, frees
 *    every text that is not NULL, then the record, and walks on through next;
 *  - a list handed to a callback becomes the callee's, except the upload status record, which
 *    the library frees as soon as the callback returns;
 *  - records the caller passes in (play lists, items to upload, metadata, album details) stay
 *    the caller's; the library only reads them during the call;
 *  - the renderer response records live for one callback, and their texts are borrowed.
 *
 * This header compiles as C and as C++.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** One evented variable. Built with AddtoEventList, freed with FreeEventList. */
typedef struct EventVar {
    char* name;            /**< variable name */
    char* value;           /**< variable value */
    struct EventVar* next; /**< next variable */
} EventVar;

/** One device of a device list. Built with GetDeviceInfo, freed with FreeDeviceInfoList. */
typedef struct deviceinfo {
    char* device_name;       /**< friendly name */
    char* udn;               /**< unique device name */
    struct deviceinfo* next; /**< next device */
} deviceinfo;

/** One name and value pair of a media object. Freed with FreePropertyList or
 *  FreeAttributesList (the same work). */
typedef struct attributes {
    char* name;
    char* value;
    struct attributes* next;
} attributes;

/** The thumbnail of a media object. Freed with FreeThumbnailInfo. */
typedef struct ThumbnailInfo {
    char* resolution;
    char* uri;
    char* protocol_info;
    char* size; /**< size in bytes, as decimal text */
} ThumbnailInfo;

/** One resource of a media object. Freed with FreeResourceInfoList. */
typedef struct resourceinfo {
    char* uri;
    char* transport; /**< always null in a browse result */
    char* mime_type;
    int64_t size;
    char* resolution;
    char* duration;
    char* bitrate;
    char* protocol_info;
    char* extension;
    struct resourceinfo* next;
} resourceinfo;

/** One media object of a content directory. Freed with FreeMediaItemList, which frees the five
 *  texts, both attribute lists, the thumbnail, the resources and the record. */
typedef struct iteminfo {
    int type; /**< 0 image, 1 audio, 2 video, 3 container */
    char* object_id;
    char* parent_id;
    char* object_name; /**< title */
    int child_count;   /**< a container's child count; -1 for an item */
    char* date;
    char* upnp_class;
    attributes* property_list;  /**< further child elements of the object */
    attributes* attribute_list; /**< further XML attributes of the object */
    ThumbnailInfo* thumbnail;   /**< may be null */
    resourceinfo* resources;    /**< list; may be null */
    struct iteminfo* next;      /**< next object */
} iteminfo;

/** One icon of a media server. Freed with FreeDeviceIconList. */
typedef struct server_device_icon {
    char* mime_type;
    char* url;
    char* width;
    char* height;
    char* depth;
    struct server_device_icon* next;
} server_device_icon;

/** A browse or search result. Freed with FreeBrowseItemsList, which frees the objects, the
 *  icons, the server name and the record. */
typedef struct browselist {
    iteminfo* items;           /**< the objects in result order */
    char* server_name;         /**< friendly name of the answering server (Browse only) */
    server_device_icon* icons; /**< the server's icons (Browse only) */
    int number_returned;
    int total_matches;
    int update_id;
} browselist;

/** The status of one upload. Freed with FreeTransportItemStatus, by the library after the
 *  status callback. */
typedef struct transportitemstatus {
    char* name;         /**< always null */
    int64_t file_size;  /**< bytes to send */
    int64_t bytes_sent; /**< bytes sent so far */
    int status;         /**< 2 in progress, 3 complete, 4 ended */
    struct transportitemstatus* next; /**< always null */
} transportitemstatus;

/** One entry of a slideshow playlist (caller's record). */
typedef struct playlistitems {
    int64_t size; /**< size in bytes of the content */
    int type;     /**< 0 image, 1 audio, 2 video */
    char* date;
    char* uri;
    char* local_path; /**< local file path; may be null */
    struct playlistitems* next;
} playlistitems;

/** One background-music entry (caller's record). */
typedef struct bgmitems {
    char* title;
    char* album;
    char* artist;
    char* uri;
    char* local_path; /**< local file path */
    struct bgmitems* next;
} bgmitems;

/** The media objects of one server to play (caller's record). */
typedef struct playitemslist {
    char* server_name;                /**< friendly name of the media server; may be null */
    int reserved;                     /**< not read */
    server_device_icon* server_icons; /**< may be null */
    iteminfo** items;                 /**< address of the pointer to the object list */
    struct playitemslist* next;
} playitemslist;

/** What to show while a local file or web content plays (caller's record). */
typedef struct Metadata {
    char* title;
    char* mime_type;
    char* subtitle_path;
    char* album_art_path;
} Metadata;

/** Album data of web or relayed content (caller's record). */
typedef struct AlbumDetails {
    char* artist;
    char* genre;
    char* date;
    char* duration;
    char* album_title;
} AlbumDetails;

/** First argument of every device callback. */
typedef enum DEVICE_STATE {
    QND_DEVICE_ADDED = 0,
    QND_DEVICE_REMOVED = 1
} DEVICE_STATE;

/** A playback (AVTransport) result; built for one callback, texts borrowed. */
typedef struct QuendaliAVSResponse {
    char* udn; /**< renderer */
    char* current_uri;
    char* duration;
    char* port; /**< zoom port */
    char* additional_info;
    int position;       /**< -1 when not given */
    int state;          /**< MediaRendererState: 0 stopped, 1 buffering, 2 playing, 3 paused, 4 unknown */
    int stopped_reason;
} QuendaliAVSResponse;

/** A rendering-control result; built for one callback, texts borrowed. One 32-bit word holds
 *  the volume, or for mute results the mute flag in its first byte. */
typedef struct QuendaliRCSResponse {
    char* udn;
    union {
        int volume;
        unsigned char mute;
    } value;
} QuendaliRCSResponse;

/** A party-service result; built for one callback, texts borrowed. */
typedef struct QuendaliWHAResponse {
    char* udn;
    int action_status;
    char* friendly_name;
    int device_status;
    char* party_id;
    int party_status;
    int volume;
} QuendaliWHAResponse;

/** Frees an EventVar chain. */
void FreeEventList(EventVar* list);
/** Frees a deviceinfo chain. */
void FreeDeviceInfoList(deviceinfo* list);
/** Frees an iteminfo chain with its texts, attribute lists, thumbnails and resources. */
void FreeMediaItemList(iteminfo* list);
/** Frees a server_device_icon chain. */
void FreeDeviceIconList(server_device_icon* list);
/** Frees a browse result with its objects, icons and server name. */
void FreeBrowseItemsList(browselist* list);
/** Frees an attributes chain (the property list of a media object). */
void FreePropertyList(attributes* list);
/** Frees an attributes chain (the attribute list of a media object). */
void FreeAttributesList(attributes* list);
/** Frees a thumbnail with its four texts. */
void FreeThumbnailInfo(ThumbnailInfo* thumbnail);
/** Frees a resourceinfo chain. */
void FreeResourceInfoList(resourceinfo* list);
/** Frees an upload status record (and any chain behind it). */
void FreeTransportItemStatus(transportitemstatus* status);

#ifdef __cplusplus
}  /* extern "C" */

#include <cstddef>
#include <string>

/// Appends a record with malloc'd copies of name and value at the tail of *list (which is set
/// when the list is empty). 1 on success; 0 for a null list pointer or a failed allocation,
/// with nothing appended. It walks the list to its tail: a chain of many is built with
/// EventVarChain.
int AddtoEventList(const std::string& name, const std::string& value, EventVar** list);

/// An EventVar chain being built from one event, in event order: each append takes constant
/// time (the place of the next link is kept), and at most `limit` variables are taken; those
/// past it are counted and dropped. A chain not released is freed with the builder.
class EventVarChain {
  public:
    explicit EventVarChain(std::size_t limit) : limit_(limit) {}
    ~EventVarChain() { FreeEventList(head_); }
    EventVarChain(EventVarChain const&) = delete;
    EventVarChain& operator=(EventVarChain const&) = delete;

    /// Appends copies of name and value as AddtoEventList does (1, or 0 when an allocation
    /// fails, logged, with nothing appended); past the limit nothing is appended and 1 given.
    int Append(const std::string& name, const std::string& value);
    /// The chain (null when empty), now the caller's.
    EventVar* Release();
    /// Variables dropped past the limit.
    std::size_t Dropped() const { return dropped_; }
    /// Variables appended.
    std::size_t Size() const { return size_; }

  private:
    EventVar* head_ = nullptr;
    EventVar** tail_ = &head_;  // the next pointer to set
    std::size_t limit_;
    std::size_t size_ = 0;
    std::size_t dropped_ = 0;
};

/// A new deviceinfo with malloc'd copies and a null next. An empty friendly name is copied as
/// "" (a nameless device still belongs in a list); NULL for an empty UDN or when an allocation
/// fails.
deviceinfo* GetDeviceInfo(const std::string& deviceName, const std::string& udn);

#endif /* __cplusplus */

#endif /* QND_FLAT_API_FLATRECORDS_H */
