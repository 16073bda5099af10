/*
 * Frees the C record chains and builds two kinds of record, event variables and device entries.
 * The list free functions share one chain walker, and larger records pass their nested lists on to
 * the matching free function. Event variables go through one linking step that works on the
 * address of the next pointer to set. A record is linked or returned only once its copies exist,
 * so a failure leaves an existing chain as it was.
 */
#include "flat_api/FlatRecords.h"

#include "flat_api/FlatAlloc.h"
#include "utils/QNDLog.h"

#include <cstdlib>

using lontavo::flatapi::CopyTextKeepEmpty;
using lontavo::flatapi::NewRecord;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_PROFILE_UTILS;

namespace {

// Walks a chain, releasing each record after `texts` freed its fields.
template <typename Record, typename Texts>
void FreeChain(Record* record, Texts texts) {
    while (record) {
        // Read before the record is freed, as the link lies inside it.
        Record* next = record->next;
        texts(*record);
        std::free(record);
        record = next;
    }
}

void FreeAttributes(attributes* list) {
    FreeChain(list, [](attributes& a) {
        std::free(a.name);
        std::free(a.value);
    });
}

}  // namespace

extern "C" {

void FreeEventList(EventVar* list) {
    FreeChain(list, [](EventVar& e) {
        std::free(e.name);
        std::free(e.value);
    });
}

void FreeDeviceInfoList(deviceinfo* list) {
    FreeChain(list, [](deviceinfo& d) {
        std::free(d.device_name);
        std::free(d.udn);
    });
}

void FreePropertyList(attributes* list) {
    FreeAttributes(list);
}

void FreeAttributesList(attributes* list) {
    FreeAttributes(list);
}

void FreeThumbnailInfo(ThumbnailInfo* thumbnail) {
    // A single record has no chain walk whose loop would skip null, so it is tested here.
    if (!thumbnail) return;
    std::free(thumbnail->resolution);
    std::free(thumbnail->uri);
    std::free(thumbnail->protocol_info);
    std::free(thumbnail->size);
    std::free(thumbnail);
}

void FreeResourceInfoList(resourceinfo* list) {
    FreeChain(list, [](resourceinfo& r) {
        std::free(r.uri);
        std::free(r.transport);
        std::free(r.mime_type);
        std::free(r.resolution);
        std::free(r.duration);
        std::free(r.bitrate);
        std::free(r.protocol_info);
        std::free(r.extension);
    });
}

void FreeMediaItemList(iteminfo* list) {
    FreeChain(list, [](iteminfo& i) {
        std::free(i.object_id);
        std::free(i.parent_id);
        std::free(i.object_name);
        std::free(i.date);
        std::free(i.upnp_class);
        FreeAttributes(i.property_list);
        FreeAttributes(i.attribute_list);
        FreeThumbnailInfo(i.thumbnail);
        FreeResourceInfoList(i.resources);
    });
}

void FreeDeviceIconList(server_device_icon* list) {
    FreeChain(list, [](server_device_icon& i) {
        std::free(i.mime_type);
        std::free(i.url);
        std::free(i.width);
        std::free(i.height);
        std::free(i.depth);
    });
}

void FreeBrowseItemsList(browselist* list) {
    if (!list) return;
    FreeMediaItemList(list->items);
    FreeDeviceIconList(list->icons);
    std::free(list->server_name);
    std::free(list);
}

void FreeTransportItemStatus(transportitemstatus* status) {
    FreeChain(status, [](transportitemstatus& s) { std::free(s.name); });
}

}  // extern "C"

namespace {

// A new record with malloc'd copies of name and value, linked at *tail (the next pointer to
// set), which then moves on to the record's next; 0 (logged) when an allocation fails.
int LinkEventVar(const std::string& name, const std::string& value, EventVar**& tail) {
    // Zeroed, so next is already null and the new record ends the chain.
    EventVar* record = NewRecord<EventVar>();
    if (!record) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "malloc failed for event structure!");
        return 0;
    }
    record->name = CopyTextKeepEmpty(name);
    if (!record->name) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "malloc failed for event name!");
        // Not linked yet, so freeing it leaves *tail untouched.
        std::free(record);
        return 0;
    }
    record->value = CopyTextKeepEmpty(value);
    if (!record->value) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "malloc failed for event value!");
        std::free(record->name);
        std::free(record);
        return 0;
    }
    *tail = record;
    // tail is a reference, so this moves the chain builder's own tail_; for AddtoEventList it only
    // moves a local.
    tail = &record->next;
    return 1;
}

}  // namespace

int AddtoEventList(const std::string& name, const std::string& value, EventVar** list) {
    if (!list) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "Invalid params!");
        return 0;
    }
    // Starting at the address of the head lets an empty list and a filled one end alike, at the
    // null pointer to be set.
    EventVar** tail = list;
    while (*tail) tail = &(*tail)->next;
    return LinkEventVar(name, value, tail);
}

int EventVarChain::Append(const std::string& name, const std::string& value) {
    // A dropped variable still gives 1, so the caller's loop goes on and the rest are counted;
    // with a limit of 2, the third append leaves size_ at 2 and makes dropped_ 1.
    if (size_ >= limit_) {
        ++dropped_;
        return 1;
    }
    if (!LinkEventVar(name, value, tail_)) return 0;
    ++size_;
    return 1;
}

EventVar* EventVarChain::Release() {
    EventVar* chain = head_;
    head_ = nullptr;
    // The old tail lies in the chain just given away, so it must point back to head_ before
    // another append; dropped_ keeps its count.
    tail_ = &head_;
    size_ = 0;
    return chain;
}

deviceinfo* GetDeviceInfo(const std::string& deviceName, const std::string& udn) {
    if (udn.empty()) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "Invalid params!");
        return nullptr;
    }
    deviceinfo* record = NewRecord<deviceinfo>();
    if (record) {
        record->device_name = CopyTextKeepEmpty(deviceName);
        record->udn = CopyTextKeepEmpty(udn);
    }
    // Both copies are tried before this one check. The record came zeroed and a failed copy leaves
    // a null that free ignores, while a null record ends the walk at once.
    if (!record || !record->device_name || !record->udn) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "malloc failed!");
        FreeDeviceInfoList(record);
        return nullptr;
    }
    return record;
}
