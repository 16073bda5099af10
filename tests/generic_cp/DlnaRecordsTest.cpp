// The device list's copies of the flat content records: a chain of items with resources,
// attribute and property lists and thumbnails copies into independent records, every field
// included, which the flat API's free functions release; a refused copy says so on standard
// output and in the log.
#include "flat_api/DlnaRecords.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

// A null text stays null, because strdup must not be given a null pointer; every string is a heap
// copy that the record can own and release.
char* Dup(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Item n of a chain: two resources, an attribute, a property, and a thumbnail on the second.
iteminfo* MakeItem(int n) {
    iteminfo* item = newDlnaItem();
    // The chain uses types 0, 1 and 2, none of which is the 4 a new item starts with, so a copy
    // that skipped the field would show in the dump.
    item->type = n % 3;
    item->child_count = -1;
    item->object_id = Dup(("64$" + std::to_string(n)).c_str());
    item->parent_id = Dup("64");
    item->object_name = Dup(("Track " + std::to_string(n)).c_str());
    item->upnp_class = Dup("object.item.audioItem.musicTrack");
    for (int r = 0; r < 2; ++r) {
        resourceinfo* resource = newDlnaResource();
        resource->uri = Dup(("http://10.60.0.2/" + std::to_string(n) + "-" + std::to_string(r)).c_str());
        resource->mime_type = Dup("audio/mpeg");
        // 4000000000 does not fit a signed 32-bit integer, whose limit is 2147483647, so a copy
        // that narrowed the size would change the dumped number.
        resource->size = 4000000000LL + r;
        resource->protocol_info = Dup("http-get:*:audio/mpeg:*");
        resource->extension = Dup("mp3");
        // Each resource is pushed at the head, so the list runs backwards: item 1 holds ".../1-1"
        // first and ".../1-0" second. A copy has to keep that order.
        resource->next = item->resources;
        item->resources = resource;
    }
    item->attribute_list = newDlnaAttributes();
    item->attribute_list->name = Dup("restricted");
    item->attribute_list->value = Dup("1");
    item->property_list = newDlnaAttributes();
    item->property_list->name = Dup("upnp:artist");
    // The two escaped bytes are one non-ASCII letter in UTF-8; the copy has to carry them over
    // byte for byte.
    item->property_list->value = Dup("Zo\xc3\xab Quartet");
    // Only the middle item of the chain gets a thumbnail, so one copy covers both the null and the
    // filled pointer.
    if (n == 1) {
        item->thumbnail = newDlnaThumbnail();
        item->thumbnail->uri = Dup("http://10.60.0.2/t.jpg");
        item->thumbnail->resolution = Dup("160x160");
        item->thumbnail->size = Dup("5120");
    }
    return item;
}

// Turns a whole chain into text, with nested lists in their order, so that two chains compare by
// content and not by address. It can't show whether they share memory; the test checks that
// separately.
std::string Dump(const iteminfo* item) {
    std::ostringstream out;
    // Null prints as "<null>" and an empty string as nothing, so a copy that turned one into the
    // other is caught.
    auto text = [](const char* t) { return t ? std::string(t) : std::string("<null>"); };
    for (; item; item = item->next) {
        out << "item " << item->type << " " << item->child_count << " " << text(item->object_id)
            << " " << text(item->parent_id) << " " << text(item->object_name) << " "
            << text(item->date) << " " << text(item->upnp_class) << "\n";
        for (const resourceinfo* r = item->resources; r; r = r->next)
            out << " res " << text(r->uri) << " " << text(r->transport) << " " << text(r->mime_type)
                << " " << r->size << " " << text(r->protocol_info) << " " << text(r->extension)
                << "\n";
        for (const attributes* a = item->attribute_list; a; a = a->next)
            out << " attr " << text(a->name) << "=" << text(a->value) << "\n";
        for (const attributes* a = item->property_list; a; a = a->next)
            out << " prop " << text(a->name) << "=" << text(a->value) << "\n";
        if (item->thumbnail)
            out << " thumb " << text(item->thumbnail->uri) << " " << text(item->thumbnail->resolution)
                << " " << text(item->thumbnail->protocol_info) << " " << text(item->thumbnail->size)
                << "\n";
    }
    return out.str();
}

TEST(DlnaRecords, AChainCopiesIntoIndependentRecordsWithEveryField) {
    iteminfo* source = MakeItem(0);
    source->next = MakeItem(1);
    source->next->next = MakeItem(2);
    // Taken before the copy is made and compared twice: with the copy, then with the source once
    // the copy has been freed.
    const std::string before = Dump(source);
    // The caller supplies the head record of the copy; the copying function adds the records that
    // follow it.
    iteminfo* copy = newDlnaItem();
    ASSERT_EQ(1, copyDlnaQuendaliItem(source, copy));
    EXPECT_EQ(before, Dump(copy));
    // Equal text would also come from a shared pointer, so the addresses are compared too, on the
    // second item to reach past the head.
    EXPECT_NE(source->next->resources->uri, copy->next->resources->uri);
    EXPECT_NE(nullptr, copy->next->next);
    EXPECT_EQ(nullptr, copy->next->next->next);
    EXPECT_EQ(nullptr, copy->thumbnail);
    EXPECT_STREQ("5120", copy->next->thumbnail->size);
    EXPECT_STREQ("mp3", copy->resources->extension);
    // The copy goes first on purpose: had it shared a string or a node with the source, the dump
    // of the source on the next line would read freed memory.
    FreeMediaItemList(copy);
    EXPECT_EQ(before, Dump(source));
    // Chains of resources and pairs copied alone are released by the device list's own frees.
    resourceinfo* resources = newDlnaResource();
    ASSERT_EQ(1, copyDlnaQuendaliResource(source->resources, resources));
    // Item 0 has two resources, so a null here would mean that only the head of the list was
    // copied.
    ASSERT_NE(nullptr, resources->next);
    EXPECT_EQ(1, freeDlnaResource(resources));
    attributes* pairs = newDlnaAttributes();
    ASSERT_EQ(1, copyDlnaQuendaliAttributes(source->property_list, pairs));
    EXPECT_EQ(1, freeDlnaAttributes(pairs));
    FreeMediaItemList(source);

    // A thumbnail with nothing set is a valid source: the copy succeeds and leaves the fields
    // null. Only a null record is refused, as the next test shows.
    ThumbnailInfo* none = newDlnaThumbnail();
    ThumbnailInfo* target = newDlnaThumbnail();
    EXPECT_EQ(1, copyDlnaQuendaliThumbnail(none, target));
    EXPECT_EQ(nullptr, target->uri);
    EXPECT_EQ(1, freeDlnaThumbnail(none));
    EXPECT_EQ(1, freeDlnaThumbnail(target));
    // Freeing null counts as success and returns 1, the same result as freeing a real record.
    for (int rc : {freeDlnaResource(nullptr), freeDlnaAttributes(nullptr), freeDlnaThumbnail(nullptr)})
        EXPECT_EQ(1, rc);
    iteminfo* fresh = newDlnaItem();
    EXPECT_EQ(4, fresh->type);
    EXPECT_EQ(nullptr, fresh->resources);
    FreeMediaItemList(fresh);
}

TEST(DlnaRecords, RefusedCopiesSaySoOnStandardOutputAndInTheLog) {
    qnd_platform::LogCaptureScope capture;
    iteminfo* item = newDlnaItem();
    resourceinfo* resource = newDlnaResource();
    attributes* pair = newDlnaAttributes();
    ThumbnailInfo* thumbnail = newDlnaThumbnail();
    // Each row holds a refused call, the line it prints and the line it logs. Two rows lack the
    // source and two the destination. The lambdas refer to the records above, which therefore must
    // live until the loop ends.
    const struct {
        std::function<int()> copy;
        const char* out;
        const char* line;
    } rows[] = {
        {[&] { return copyDlnaQuendaliItem(nullptr, item); }, "CopyQuendaliItem Error!",
         "Source or destination items are null."},
        {[&] { return copyDlnaQuendaliResource(resource, nullptr); }, "CopyQuendaliResource Error!",
         "Source or destination resource are null."},
        {[&] { return copyDlnaQuendaliAttributes(nullptr, pair); }, "CopyQuendaliAttributes Error!",
         "Source or destination attributes are null."},
        {[&] { return copyDlnaQuendaliThumbnail(thumbnail, nullptr); },
         "CopyDlnaQuendaliThumbnail Error!", "Source or destination thumbnail are null."},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.out);
        // Capturing starts just before the call and ends when the text is fetched, so each row
        // sees its own output, and the comparison is exact down to the newline.
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, row.copy());
        EXPECT_EQ(std::string(row.out) + "\n", testing::internal::GetCapturedStdout());
        // One log capture spans all rows, but the four expected lines differ, so an earlier row
        // can't satisfy a later one.
        EXPECT_TRUE(capture.Contains(row.line));
    }
    // A refused copy takes over nothing, so the records are still the test's to release.
    FreeMediaItemList(item);
    freeDlnaResource(resource);
    freeDlnaAttributes(pair);
    freeDlnaThumbnail(thumbnail);
}

}  // namespace
