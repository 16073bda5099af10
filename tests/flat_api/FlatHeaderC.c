/* A C caller of the public header: it must compile as C, lay the records out as C++ does, and
 * be able to build a media object chain with malloc that the library's free functions release
 * whole, and fill a server callback table with C functions. */
#include "flat_api/QuendaliFlatAPI.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "tests/flat_api/FlatHeaderC.h"

/* Expands the shared field list with macros that store each size or offset. The C++ test expands
   the same list, so entry i means the same record or field on both sides. */
size_t FlatLayoutC(size_t* out, size_t capacity) {
    size_t count = 0;
/* The increment stands outside the if, so entries past capacity are counted but not written: with
   capacity 2 and 5 entries, two are stored and 5 is returned. */
#define FLAT_RECORD(type) \
    if (count < capacity) out[count] = sizeof(type); \
    ++count;
#define FLAT_FIELD(type, field) \
    if (count < capacity) out[count] = offsetof(type, field); \
    ++count;
#include "tests/flat_api/FlatLayoutFields.h"
#undef FLAT_FIELD
#undef FLAT_RECORD
    return count;
}

/* Returns NULL when malloc fails, which leaves that text of the record unset; otherwise the record
   that takes the copy owns it. */
static char* Copy(const char* text) {
    char* copy = (char*)malloc(strlen(text) + 1);
    if (copy) strcpy(copy, text);
    return copy;
}

/* Appends through a pointer to the last link, so a count of 0 gives NULL and a failed record
   allocation ends the chain early with the complete items before it. */
iteminfo* FlatBuildItemsC(int count) {
    iteminfo* head = NULL;
    iteminfo** tail = &head;
    int i;
    for (i = 0; i < count; ++i) {
        iteminfo* item = (iteminfo*)calloc(1, sizeof(iteminfo));
        resourceinfo* res = (resourceinfo*)calloc(1, sizeof(resourceinfo));
        attributes* property = (attributes*)calloc(1, sizeof(attributes));
        attributes* attribute = (attributes*)calloc(1, sizeof(attributes));
        ThumbnailInfo* thumbnail = (ThumbnailInfo*)calloc(1, sizeof(ThumbnailInfo));
        /* Nothing is linked yet, and free accepts NULL, so whichever of the five allocations
           succeeded are released here. */
        if (!item || !res || !property || !attribute || !thumbnail) {
            free(item);
            free(res);
            free(property);
            free(attribute);
            free(thumbnail);
            break;
        }
        item->type = 1;
        item->object_id = Copy("64$1");
        item->parent_id = Copy("64");
        item->object_name = Copy("Lantern Song");
        item->child_count = -1;
        item->date = Copy("2021-04-02");
        item->upnp_class = Copy("object.item.audioItem.musicTrack");
        property->name = Copy("upnp:artist");
        property->value = Copy("The Lanterns");
        item->property_list = property;
        attribute->name = Copy("restricted");
        attribute->value = Copy("1");
        item->attribute_list = attribute;
        thumbnail->uri = Copy("http://10.0.0.9/t.jpg");
        thumbnail->size = Copy("1234");
        item->thumbnail = thumbnail;
        res->uri = Copy("http://10.0.0.9/a.mp3");
        res->transport = Copy("http-get");
        res->mime_type = Copy("audio/mpeg");
        /* The cast comes before the shift because 5 << 30 is 5368709120, too large for a 32-bit
           int. */
        res->size = (int64_t)5 << 30;
        res->protocol_info = Copy("http-get:*:audio/mpeg:*");
        item->resources = res;
        *tail = item;
        /* calloc left next null, so the chain is terminated after every round. */
        tail = &item->next;
    }
    return head;
}

/* Shared by both callbacks and never reset, so a caller compares the count before and after. */
static int c_calls = 0;

static void CObjectList(unsigned int id, const char* action, errorcodes code, browselist* list) {
    (void)id;
    (void)action;
    if (code == QND_SUCCESS) ++c_calls;
    /* The callback owns the list whatever the code, so it is freed on failure too. */
    FreeBrowseItemsList(list);
}

static void CDevice(DEVICE_STATE state, const char* udn, const char* name) {
    (void)udn;
    (void)name;
    if (state == QND_DEVICE_REMOVED) ++c_calls;
}

MscpInitCallbacks FlatTableC(void) {
    MscpInitCallbacks table;
    /* Slots not assigned below stay null. */
    memset(&table, 0, sizeof table);
    table.object_list = CObjectList;
    table.device = CDevice;
    return table;
}

int FlatCallsC(void) {
    return c_calls;
}
