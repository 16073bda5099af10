/*
 * Turns the server control point's parsed browse results into the C records of the flat interface.
 * ConvertBrowseObject is the entry for one object: it picks the container or media item branch,
 * and the media branch calls the list converters for the chains it hangs on the record. Allocation
 * trouble travels upward through a `failed` flag that is only ever set here, never cleared, so one
 * flag can collect the outcome of many copies. The global functions at the end run the same
 * converters but drop the flag.
 */
#include "flat_api/BrowseResultConversion.h"

#include "flat_api/FlatAlloc.h"
#include "utils/QNDLog.h"

#include <boost/lexical_cast.hpp>

#include <exception>
#include <string>

using lontavo::profile_utils::Attribute;
using lontavo::profile_utils::FolderItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using lontavo::profile_utils::ServerIconInfo;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MSCP;

namespace lontavo {
namespace flatapi {

namespace {

// Appends one record per list entry, each filled by `fill` (which copies its texts with
// CopyText and may set `failed`). A record that cannot be allocated ends the chain there,
// logged under the caller's name.
template <typename Record, typename Entry, typename Fill>
Record* BuildChain(std::list<Entry> const& list, bool& failed, const char* function, Fill fill) {
    // `tail` points at the link to fill next: first `head` itself, then the `next` of the newest
    // record. The first record therefore needs no special case, and an empty list returns null.
    Record* head = nullptr;
    Record** tail = &head;
    for (Entry const& entry : list) {
        Record* record = NewRecord<Record>();
        if (!record) {
            // The caller passes its own __func__ because here it would name BuildChain for every
            // kind of list.
            qnd_utils::log::QNDPrintLog(function, __LINE__, QND_MOD_MSCP, QND_LEVEL_ERROR,
                                        "Failed to allocate memory");
            failed = true;
            break;
        }
        // A text lost in `fill` sets `failed` but does not stop the loop; the record is still
        // linked, so whoever frees the chain reaches it. `next` is not written for the last
        // record, so the chain's end relies on NewRecord handing it out null.
        fill(*record, entry, failed);
        *tail = record;
        tail = &record->next;
    }
    return head;
}

// lexical_cast accepts only a text that is a number as a whole: "12" gives 12, while "", "12
// items" or a value too large for int throws and ends as 0. A bad count is logged but does not
// count as a failed conversion.
int ChildCountOf(std::string const& text) {
    try {
        return boost::lexical_cast<int>(text);
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "Invalid string or no value in child_count");
    }
    return 0;
}

void ConvertFolder(FolderItem const& folder, iteminfo* record, bool& failed) {
    record->object_id = CopyText(folder.id, failed);
    record->parent_id = CopyText(folder.parentID, failed);
    record->object_name = CopyText(folder.title, failed);
    record->upnp_class = CopyText(folder.upnp_class, failed);
    record->date = CopyText(folder.date, failed);
    record->child_count = ChildCountOf(folder.childCount);
}

void ConvertMediaItem(MediaItem const& item, iteminfo* record, bool& failed) {
    // Sets a media item apart from an empty container, whose count is 0.
    record->child_count = -1;
    record->object_id = CopyText(item.objectID, failed);
    record->object_name = CopyText(item.title, failed);
    record->parent_id = CopyText(item.parentID, failed);
    record->date = CopyText(item.date, failed);
    record->upnp_class = CopyText(item.upnp_class, failed);
    // With two arguments these calls reach the converters of this namespace, so a loss inside a
    // chain comes back through `failed`. A chain cut short is still stored in the record and is
    // freed with it.
    record->attribute_list = GetExtraAttributes(item.attributes, failed);
    record->property_list = GetExtraAttributes(item.properties, failed);
    record->thumbnail = GetThumbnail(item.thumbnails, failed);
    record->resources = GetResources(item.resources, failed);
}

}  // namespace

attributes* GetExtraAttributes(std::list<Attribute> const& list, bool& failed) {
    return BuildChain<attributes>(list, failed, __func__,
                                  [](attributes& record, Attribute const& entry, bool& lost) {
                                      record.name = CopyText(entry.name, lost);
                                      record.value = CopyText(entry.value, lost);
                                  });
}

resourceinfo* GetResources(std::list<ItemRes> const& list, bool& failed) {
    return BuildChain<resourceinfo>(list, failed, __func__,
                                    [](resourceinfo& record, ItemRes const& entry, bool& lost) {
                                        record.uri = CopyText(entry.uri, lost);
                                        record.mime_type = CopyText(entry.mime_type, lost);
                                        record.size = entry.size;
                                        record.resolution = CopyText(entry.resolution, lost);
                                        record.duration = CopyText(entry.duration, lost);
                                        record.bitrate = CopyText(entry.bitrate, lost);
                                        record.protocol_info = CopyText(entry.protocolInfo, lost);
                                        record.extension = CopyText(entry.suffix, lost);
                                    });
}

server_device_icon* GetIconInfo(std::list<ServerIconInfo> const& list, bool& failed) {
    return BuildChain<server_device_icon>(
        list, failed, __func__,
        [](server_device_icon& record, ServerIconInfo const& entry, bool& lost) {
            record.mime_type = CopyText(entry.mime_type, lost);
            record.url = CopyText(entry.url, lost);
            record.width = CopyText(entry.width, lost);
            record.height = CopyText(entry.height, lost);
            record.depth = CopyText(entry.depth, lost);
        });
}

ThumbnailInfo* GetThumbnail(std::list<ItemRes> const& list, bool& failed) {
    // Must come before list.back(), which is undefined on an empty list. Having no thumbnail is
    // not a failure.
    if (list.empty()) return nullptr;
    ThumbnailInfo* thumbnail = NewRecord<ThumbnailInfo>();
    if (!thumbnail) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Failed to allocate memory");
        failed = true;
        return nullptr;
    }
    ItemRes const& last = list.back();
    thumbnail->resolution = CopyText(last.resolution, failed);
    thumbnail->uri = CopyText(last.uri, failed);
    thumbnail->protocol_info = CopyText(last.protocolInfo, failed);
    // The flat record holds the size as text, so 2048 becomes "2048". If building the string
    // throws, the thumbnail is still returned, without a size and with `failed` set.
    try {
        thumbnail->size = CopyText(std::to_string(last.size), failed);
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                "Bad Cast Exception while converting SIZE to string!");
        failed = true;
    }
    return thumbnail;
}

iteminfo* ConvertBrowseObject(Item const& object, bool& failed) {
    iteminfo* record = NewRecord<iteminfo>();
    if (!record) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Failed to allocate memory");
        failed = true;
        return nullptr;
    }
    record->type = object.item_type;
    // A separate flag keeps this object's outcome apart from what `failed` already holds: a caller
    // that reuses one flag for several objects does not lose a good record because an earlier one
    // failed.
    bool lost = false;
    // The casts are unchecked, so item_type must match the object's real class. Every type other
    // than CONTAINER is read as a MediaItem.
    if (object.item_type == Item::CONTAINER)
        ConvertFolder(static_cast<FolderItem const&>(object), record, lost);
    else
        ConvertMediaItem(static_cast<MediaItem const&>(object), record, lost);
    if (!lost) return record;
    // Frees the record with whatever texts and chains were attached before the loss, so fields not
    // yet filled must be in the state NewRecord gave them.
    FreeMediaItemList(record);
    failed = true;
    return nullptr;
}

}  // namespace flatapi
}  // namespace lontavo

// The flag is discarded, so a null text may mean either an empty source or a failed copy. The
// namespace must be spelled out, since the one-argument name alone would find this function
// itself.
attributes* GetExtraAttributes(std::list<Attribute> const& list) {
    bool failed = false;
    return lontavo::flatapi::GetExtraAttributes(list, failed);
}

resourceinfo* GetResources(std::list<ItemRes> const& list) {
    bool failed = false;
    return lontavo::flatapi::GetResources(list, failed);
}

server_device_icon* GetIconInfo(std::list<ServerIconInfo> const& list) {
    bool failed = false;
    return lontavo::flatapi::GetIconInfo(list, failed);
}

ThumbnailInfo* GetThumbnail(std::list<ItemRes> const& list) {
    bool failed = false;
    return lontavo::flatapi::GetThumbnail(list, failed);
}
