/*
 * Walks the linked C records of the flat interface and copies them into C++ profile records that
 * own their texts. Media objects pass through one shared step for the common fields, then through
 * one resource loop steered by a small rule per kind; the list conversions pick the maker by the
 * entry's kind and append what it produced. Failure travels up as false or QND_FAILURE, and
 * whatever was written before it stays in the output, so a caller that wants all or nothing must
 * discard the output itself. No state is kept between calls.
 */
#include "flat_api/FlatToProfileRecords.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <cstdlib>
#include <string>

using lontavo::profile_utils::Attribute;
using lontavo::profile_utils::BGMItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using lontavo::profile_utils::PlayItem;
using lontavo::profile_utils::PlaylistItem;
using lontavo::profile_utils::ServerIconInfo;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MRCP;

#define MRCP_LOG(level, ...) QND_LOG(QND_MOD_MRCP, (level), __VA_ARGS__)

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// After the copy a missing text and an empty one can no longer be told apart.
std::string TextOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// Copies a required text; false (after logging `missing`) when it is NULL.
bool Required(const char* text, std::string& target, const char* missing) {
    // Only a null pointer is refused. An empty string passes and is copied, although the messages
    // handed in speak of empty fields. On refusal the target keeps its former value.
    if (!text) {
        MRCP_LOG(QND_LEVEL_ERROR, "%s", missing);
        return false;
    }
    target = text;
    return true;
}

// One name and value list into `target`; false at the first NULL name or value.
bool CopyPairs(const attributes* list, std::list<Attribute>& target, const char* nullName,
               const char* nullValue) {
    // A null list is valid and gives true with nothing added. Pairs are appended as they are
    // checked, so with a null value in the third pair the first two are already in the target when
    // false is returned.
    for (; list; list = list->next) {
        if (!list->name) {
            MRCP_LOG(QND_LEVEL_ERROR, "%s", nullName);
            return false;
        }
        if (!list->value) {
            MRCP_LOG(QND_LEVEL_ERROR, "%s", nullValue);
            return false;
        }
        target.push_back(Attribute{list->name, list->value});
    }
    return true;
}

// Which fields of a resource a kind carries, and the texts of its refusals.
struct ResourceRule {
    // The makers below fill this rule by position in a braced list, so reordering the members
    // would silently swap texts or the two flags.
    const char* no_uri;
    const char* no_protocol;
    const char* no_duration;  // null: the kind does not carry the duration
    bool bitrate;
    bool resolution;
};

// The resources of `item` into `mediaItem` by `rule`; false at the first refused one.
bool CopyResources(const iteminfo& item, MediaItem& mediaItem, ResourceRule const& rule) {
    for (const resourceinfo* resource = item.resources; resource; resource = resource->next) {
        ItemRes res;
        // The record is appended at the end of the loop body, so a resource refused here or at the
        // next check leaves no half-filled entry behind.
        if (!Required(resource->uri, res.uri, rule.no_uri)) return false;
        if (!Required(resource->protocol_info, res.protocolInfo, rule.no_protocol)) return false;
        res.size = resource->size;
        // The duration text has two roles: non-null means that the kind carries a duration, and it
        // is also the message logged when one is missing. Unlike the URI and protocol info, a
        // missing duration does not refuse the resource.
        if (rule.no_duration) {
            if (resource->duration)
                res.duration = resource->duration;
            else
                MRCP_LOG(QND_LEVEL_ERROR, "%s", rule.no_duration);
        }
        if (rule.bitrate) res.bitrate = TextOf(resource->bitrate);
        if (rule.resolution) res.resolution = TextOf(resource->resolution);
        mediaItem.resources.push_back(res);
    }
    return true;
}

}  // namespace

// Fills the caller's record in place and stops at the first refusal, so after false the fields set
// earlier remain. Absent optional fields are not cleared, so the caller should pass a fresh
// record, as QuendaliItemToItemObjects does.
bool CreateItem(Item::ItemType kind, const iteminfo* item, MediaItem& mediaItem) {
    if (!item) return false;
    mediaItem.item_type = kind;
    if (!Required(item->object_id, mediaItem.objectID,
                  " CreateItem : ObjectID of the item is empty!") ||
        !Required(item->parent_id, mediaItem.parentID,
                  " CreateItem : ParentID of the item is empty!"))
        return false;
    // A server may give an object no title; it is played all the same.
    if (item->object_name)
        mediaItem.title = item->object_name;
    else
        MRCP_LOG(QND_LEVEL_DEBUG, " CreateItem : ObjectName of the item is empty!");
    if (item->date) mediaItem.date = item->date;
    if (!Required(item->upnp_class, mediaItem.upnp_class,
                  " CreateItem : upnp_class of the item is empty!"))
        return false;
    // The short circuit means that properties are not read once an attribute has been refused.
    if (!CopyPairs(item->attribute_list, mediaItem.attributes,
                   " CreateItem : NULL in attribute name!",
                   " CreateItem : NULL in attribute value!") ||
        !CopyPairs(item->property_list, mediaItem.properties,
                   " CreateItem : NULL in property name!", " CreateItem : NULL in property value!"))
        return false;
    const ThumbnailInfo* thumbnail = item->thumbnail;
    // The thumbnail is optional, so an object without one is complete at this point. When there is
    // one, its URI is the sole field that can refuse the object; the others are logged when
    // missing.
    if (!thumbnail) return true;
    ItemRes res;
    if (!Required(thumbnail->uri, res.uri, " CreateItem : Uri of the thumbnail is empty!"))
        return false;
    if (thumbnail->resolution)
        res.resolution = thumbnail->resolution;
    else
        MRCP_LOG(QND_LEVEL_ERROR, " CreateItem : resolution of the thumbnail is empty!");
    if (thumbnail->protocol_info)
        res.protocolInfo = thumbnail->protocol_info;
    else
        MRCP_LOG(QND_LEVEL_ERROR, " CreateItem : protocol_info of the thumbnail is empty!");
    // The size text carries a 64-bit size (the browse conversion writes it so).
    if (thumbnail->size)
        res.size = std::strtoll(thumbnail->size, nullptr, 10);
    else
        MRCP_LOG(QND_LEVEL_ERROR, " CreateItem : size of the thumbnail is empty!");
    mediaItem.thumbnails.push_back(res);
    return true;
}

bool CreateVideoItem(const iteminfo* item, MediaItem& mediaItem) {
    // The null test comes first so that a null item is logged like any other failure, and so that
    // the dereference below has an object.
    if (!item || !CreateItem(Item::VIDEO, item, mediaItem)) {
        MRCP_LOG(QND_LEVEL_ERROR, " CreateVideoItem failed!");
        return false;
    }
    return CopyResources(*item, mediaItem,
                         {" CreateVideoItem : Uri of the resource is empty!",
                          " CreateVideoItem : Protocol info of the resource is empty!",
                          " CreateVideoItem : Duration of the resource is empty!", true, false});
}

bool CreateAudioItem(const iteminfo* item, MediaItem& mediaItem) {
    if (!item || !CreateItem(Item::AUDIO, item, mediaItem)) return false;
    // Both flags are false, so an audio resource's bitrate and resolution are not copied even when
    // the flat record has them.
    return CopyResources(*item, mediaItem,
                         {" CreateAudioItem :Resource uri is empty!",
                          " CreateAudioItem : Protocol info of resource is empty!",
                          " CreateAudioItem : Duration of the resource is empty!", false, false});
}

bool CreateImageItem(const iteminfo* item, MediaItem& mediaItem) {
    if (!item) {
        MRCP_LOG(QND_LEVEL_ERROR, "Invalid arguments!!!");
        return false;
    }
    if (!CreateItem(Item::IMAGE, item, mediaItem)) {
        MRCP_LOG(QND_LEVEL_ERROR, "CreateItem failed!");
        return false;
    }
    // The null third member turns off the whole duration step, including its log line, since a
    // picture has no playing time.
    return CopyResources(
        *item, mediaItem,
        {"CreateImageItem : Resource uri is empty!",
         " CreateImageItem : Protocol info of resource is empty!", nullptr, false, true});
}

// Each object is built in a fresh local record and appended only when its maker succeeds. The
// first failed object ends the walk: for audio, broken video, image, the list gains the audio
// object and the result is QND_FAILURE.
int QuendaliItemToItemObjects(const iteminfo* list, std::list<MediaItem>& items) {
    if (!list) {
        MRCP_LOG(QND_LEVEL_ERROR, "playlist_items null!!!");
        return QND_FAILURE;
    }
    for (const iteminfo* item = list; item; item = item->next) {
        MediaItem mediaItem;
        bool made = false;
        const char* failure = nullptr;
        switch (item->type) {
            case Item::AUDIO:
                made = CreateAudioItem(item, mediaItem);
                failure = "Error in creating audio item";
                break;
            case Item::VIDEO:
                made = CreateVideoItem(item, mediaItem);
                failure = "Error in creating video item ";
                break;
            case Item::IMAGE:
                made = CreateImageItem(item, mediaItem);
                failure = "Error in creating image item";
                break;
            default:
                MRCP_LOG(QND_LEVEL_ERROR, "Unrecognized item type!!!");
                // Inside the switch, continue acts on the surrounding loop, so the entry skips the
                // check of made below, which would otherwise end the conversion as a failure.
                continue;
        }
        if (!made) {
            MRCP_LOG(QND_LEVEL_ERROR, "%s", failure);
            return QND_FAILURE;
        }
        items.push_back(mediaItem);
    }
    // This tests the whole output list, so entries that the caller had in it before the call count
    // too.
    if (items.empty()) {
        MRCP_LOG(QND_LEVEL_INFO, "playlist empty!!!");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int QuendaliItemToPlayItemList(playitemslist* list, std::list<PlayItem>& items) {
    for (const playitemslist* entry = list; entry; entry = entry->next) {
        PlayItem play;
        // The entry holds a pointer to the chain's head pointer, hence the extra dereference. The
        // result is ignored on purpose of the entry's survival: after a failed object, play.items
        // keeps those converted before it, and the entry is still appended.
        QuendaliItemToItemObjects(entry->items ? *entry->items : nullptr, play.items);
        if (play.items.empty()) MRCP_LOG(QND_LEVEL_DEBUG, "media item list empty!!!");
        if (entry->server_name) play.server_name = entry->server_name;
        GetServerIconInfo(entry->server_icons, play.server_icons);
        items.push_back(play);
    }
    return items.empty() ? QND_FAILURE : QND_SUCCESS;
}

int QuendaliPlayListItemToPlayListItem(const playlistitems* list, std::list<PlaylistItem>& items) {
    for (const playlistitems* entry = list; entry; entry = entry->next) {
        // The kind is checked before the cast further down, so a stored type is one of the three
        // enumerators. With kinds AUDIO, 7, VIDEO one record is appended, and the walk ends at the
        // second.
        if (entry->type != Item::IMAGE && entry->type != Item::AUDIO &&
            entry->type != Item::VIDEO) {
            MRCP_LOG(QND_LEVEL_ERROR, "Invalid item type!");
            return QND_FAILURE;
        }
        PlaylistItem item;
        item.size = entry->size;
        item.type = static_cast<Item::ItemType>(entry->type);
        item.date = TextOf(entry->date);
        item.uri = TextOf(entry->uri);
        item.local_path = TextOf(entry->local_path);
        items.push_back(item);
    }
    return items.empty() ? QND_FAILURE : QND_SUCCESS;
}

// No field is required, so an entry with all texts null still yields a record of empty strings,
// and the order and number of entries are kept.
int QuendaliBGMItemToBGMListItem(bgmitems* list, std::list<BGMItem>& items) {
    for (const bgmitems* entry = list; entry; entry = entry->next) {
        BGMItem item;
        item.title = TextOf(entry->title);
        item.album = TextOf(entry->album);
        item.artist = TextOf(entry->artist);
        item.uri = TextOf(entry->uri);
        item.local_path = TextOf(entry->local_path);
        items.push_back(item);
    }
    return items.empty() ? QND_FAILURE : QND_SUCCESS;
}

int GetServerIconInfo(server_device_icon* list, std::list<ServerIconInfo>& icons) {
    // The braces fill ServerIconInfo by position, so this order must match its member order. A
    // null list adds nothing and still counts as success.
    for (const server_device_icon* icon = list; icon; icon = icon->next)
        icons.push_back(ServerIconInfo{TextOf(icon->mime_type), TextOf(icon->url),
                                       TextOf(icon->width), TextOf(icon->height),
                                       TextOf(icon->depth)});
    return QND_SUCCESS;
}

// The parameter is a shallow copy, so its pointers still lead to the caller's texts and resources,
// which must stay valid during the call. Its next link is not followed: one item is converted.
void QuendaliItemToMediaItem(iteminfo item, MediaItem& out) {
    MediaItem made;
    made.item_type = static_cast<Item::ItemType>(item.type);
    made.title = TextOf(item.object_name);
    for (const resourceinfo* resource = item.resources; resource; resource = resource->next) {
        ItemRes res;
        res.size = 0;
        res.protocolInfo = TextOf(resource->protocol_info);
        res.uri = TextOf(resource->uri);
        made.resources.push_back(res);
    }
    // Building in a local record and assigning it whole drops any resources or texts that the
    // output held before.
    out = made;
}
