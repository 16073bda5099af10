/*
 * Makes, deep-copies and releases chains of C content records. A copy walks the source chain and
 * links each new destination record in before filling it, so a copy that stops halfway leaves
 * everything it made reachable from the destination's head. The item copy uses the other copies
 * for the parts an item holds. All of this rests on new records being zero-filled: a link or text
 * not yet set is NULL, which ends a loop and which free accepts.
 */
#include "flat_api/DlnaRecords.h"

#include "utils/QNDLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {

// Copies each source text into its field (a NULL source gives NULL); false when memory runs
// out.
bool CopyTexts(std::initializer_list<std::pair<char**, const char*> > fields) {
    for (auto const& field : fields) {
        // A skipped field keeps what it held, which is NULL only because the destination is a
        // fresh zero-filled record. A set field is overwritten without being freed, so a used
        // record must not be passed as a destination.
        if (!field.second) continue;
        const std::size_t length = std::strlen(field.second);
        *field.first = static_cast<char*>(std::malloc(length + 1));
        // Texts copied before this one stay in the record and the later ones stay NULL, so the
        // record can still be released.
        if (!*field.first) return false;
        std::memcpy(*field.first, field.second, length + 1);
    }
    return true;
}

// The failure of a copy for a NULL argument: on standard output and in the log.
int Refused(const char* out, const char* line) {
    // The result is the copies' own failure value, so a caller can report and return in one
    // statement.
    std::printf("%s\n", out);
    QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", line);
    return 0;
}

// Works for plain C records only, as no constructor runs.
template <class Record>
Record* Zeroed() {
    return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}

}  // namespace

extern "C" {

iteminfo* newDlnaItem(void) {
    iteminfo* item = Zeroed<iteminfo>();
    if (item) item->type = 4;
    return item;
}

resourceinfo* newDlnaResource(void) {
    return Zeroed<resourceinfo>();
}

attributes* newDlnaAttributes(void) {
    return Zeroed<attributes>();
}

ThumbnailInfo* newDlnaThumbnail(void) {
    return Zeroed<ThumbnailInfo>();
}

// The first destination record comes from the caller and the later ones are made here: for a chain
// of three items the loop makes two. On failure nothing is undone, and the caller still owns the
// partly filled chain.
int copyDlnaQuendaliItem(iteminfo* src, iteminfo* dst) {
    if (!src || !dst)
        return Refused("CopyQuendaliItem Error!", "Source or destination items are null.");
    for (; src; src = src->next) {
        dst->type = src->type;
        dst->child_count = src->child_count;
        if (!CopyTexts({{&dst->object_id, src->object_id},
                        {&dst->parent_id, src->parent_id},
                        {&dst->object_name, src->object_name},
                        {&dst->date, src->date},
                        {&dst->upnp_class, src->upnp_class}}))
            return 0;
        // The new record is hooked into the item before it is filled, so a failed resource copy is
        // still released along with the item. The parts below follow the same order.
        if (src->resources && (!(dst->resources = newDlnaResource()) ||
                               !copyDlnaQuendaliResource(src->resources, dst->resources)))
            return 0;
        if (src->attribute_list &&
            (!(dst->attribute_list = newDlnaAttributes()) ||
             !copyDlnaQuendaliAttributes(src->attribute_list, dst->attribute_list)))
            return 0;
        if (src->property_list &&
            (!(dst->property_list = newDlnaAttributes()) ||
             !copyDlnaQuendaliAttributes(src->property_list, dst->property_list)))
            return 0;
        if (src->thumbnail && (!(dst->thumbnail = newDlnaThumbnail()) ||
                               !copyDlnaQuendaliThumbnail(src->thumbnail, dst->thumbnail)))
            return 0;
        // Made only when another source item follows, so the copy does not end in an empty extra
        // record.
        if (src->next && !(dst->next = newDlnaItem())) return 0;
        // After the last item this becomes NULL, in the same round in which the source runs out,
        // so it is not dereferenced again.
        dst = dst->next;
    }
    return 1;
}

// Walks its chain as the item copy does. Both chains move one record per round, so the order is
// kept.
int copyDlnaQuendaliResource(resourceinfo* src, resourceinfo* dst) {
    if (!src || !dst)
        return Refused("CopyQuendaliResource Error!", "Source or destination resource are null.");
    for (; src; src = src->next) {
        dst->size = src->size;
        // Every field, the extension included: a copy that dropped one would lose it.
        if (!CopyTexts({{&dst->uri, src->uri},
                        {&dst->transport, src->transport},
                        {&dst->mime_type, src->mime_type},
                        {&dst->resolution, src->resolution},
                        {&dst->duration, src->duration},
                        {&dst->bitrate, src->bitrate},
                        {&dst->protocol_info, src->protocol_info},
                        {&dst->extension, src->extension}}))
            return 0;
        if (src->next && !(dst->next = newDlnaResource())) return 0;
        dst = dst->next;
    }
    return 1;
}

int copyDlnaQuendaliAttributes(attributes* src, attributes* dst) {
    if (!src || !dst)
        return Refused("CopyQuendaliAttributes Error!",
                       "Source or destination attributes are null.");
    for (; src; src = src->next) {
        if (!CopyTexts({{&dst->name, src->name}, {&dst->value, src->value}})) return 0;
        if (src->next && !(dst->next = newDlnaAttributes())) return 0;
        dst = dst->next;
    }
    return 1;
}

// A thumbnail is a single record without a chain, and its size is a text, copied like the others,
// where a resource's size is assigned as a value.
int copyDlnaQuendaliThumbnail(ThumbnailInfo* src, ThumbnailInfo* dst) {
    if (!src || !dst)
        return Refused("CopyDlnaQuendaliThumbnail Error!",
                       "Source or destination thumbnail are null.");
    return CopyTexts({{&dst->resolution, src->resolution},
                      {&dst->uri, src->uri},
                      {&dst->protocol_info, src->protocol_info},
                      {&dst->size, src->size}})
               ? 1
               : 0;
}

int freeDlnaResource(resourceinfo* list) {
    while (list) {
        // Read before the record is freed, because the link lies inside it.
        resourceinfo* next = list->next;
        for (char* text : {list->uri, list->transport, list->mime_type, list->resolution,
                           list->duration, list->bitrate, list->protocol_info, list->extension})
            std::free(text);
        std::free(list);
        list = next;
    }
    return 1;
}

int freeDlnaAttributes(attributes* list) {
    while (list) {
        attributes* next = list->next;
        std::free(list->name);
        std::free(list->value);
        std::free(list);
        list = next;
    }
    return 1;
}

int freeDlnaThumbnail(ThumbnailInfo* thumbnail) {
    if (!thumbnail) return 1;
    for (char* text : {thumbnail->resolution, thumbnail->uri, thumbnail->protocol_info,
                       thumbnail->size})
        std::free(text);
    std::free(thumbnail);
    return 1;
}

}  // extern "C"
