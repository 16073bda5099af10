// The server listener adapters: browse and search results become browselist records field by
// field (containers and items, attribute and property chains, the last thumbnail, resources,
// icons), a result that cannot be converted whole is reported with 8001 (every allocation made
// to fail in turn), and every other result reaches its slot with the texts the server left out
// as NULL, numbers as 0, and 64-bit upload counts.
#include "flat_api/BrowseResultConversion.h"
#include "flat_api/FlatAlloc.h"
#include "flat_api/MSCPAPIActionResponse.h"
#include "flat_api/MSCPAPIDeviceNotify.h"
#include "flat_api/MSCPAPIEventHandler.h"
#include "flat_api/MSCPAPITransportStatusNotify.h"
#include "flat_api/MscpCallbackTable.h"
#include "server_cp/FolderItem.h"
#include "tests/flat_api/FlatTestTools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using lontavo::flatapi::FailAllocationAfter;
using lontavo::flatapi::MscpCallbackTable;
using lontavo::profile_utils::Attribute;
using lontavo::profile_utils::BrowseItems;
using lontavo::profile_utils::FolderItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using qnd_test::FlatCall;
using qnd_test::FlatRecorder;
using qnd_test::TextOrNull;

// The optional text the listeners receive. A null pointer means the server left the text out,
// which is different from a pointer to an empty string.
typedef boost::shared_ptr<std::string> Text;

// Keeps that difference: T(nullptr) gives a null pointer, T("") a pointer to an empty string. The
// expected values depend on it, as the first arrives as "<null>" and the second as "".
Text T(const char* text) {
    return text ? Text(new std::string(text)) : Text();
}

// Fills a resource with fixed values apart from the three arguments. The resolution is left unset,
// so it has to arrive as NULL unless a test sets it, and an empty protocolInfo also leaves the
// MIME type empty.
ItemRes Res(std::string const& uri, std::string const& protocolInfo, int64_t size) {
    ItemRes res;
    res.uri = uri;
    res.protocolInfo = protocolInfo;
    res.size = size;
    res.mime_type = protocolInfo.empty() ? "" : "audio/mpeg";
    res.suffix = "mp3";
    res.duration = "0:03:12.000";
    res.bitrate = "40000";
    res.importUri = "http://10.0.0.9:8200/import/1";
    return res;
}

// The child count is passed as text, so "" can stand for a container whose count the server did
// not send. No date is set either, which is why containers show "<null>" in that column of the
// expected lines.
boost::shared_ptr<Item> Folder(std::string const& id, std::string const& count,
                               std::string const& title) {
    boost::shared_ptr<FolderItem> folder(new FolderItem());
    folder->item_type = Item::CONTAINER;
    folder->id = id;
    folder->parentID = "0";
    folder->childCount = count;
    folder->title = title;
    folder->upnp_class = "object.container.storageFolder";
    return folder;
}

// A track with every chain filled: two attributes, two properties, two resources and three
// thumbnails. Unlike a container, it has its identifier in objectID and not in id.
boost::shared_ptr<Item> Track(std::string const& id, std::string const& title) {
    boost::shared_ptr<MediaItem> item(new MediaItem());
    item->item_type = Item::AUDIO;
    item->objectID = id;
    item->parentID = "1$4";
    item->title = title;
    item->date = "2021-04-02";
    item->upnp_class = "object.item.audioItem.musicTrack";
    item->attributes = {Attribute{"restricted", "1"}, Attribute{"refID", "64$1"}};
    // The two bytes of a UTF-8 letter and the angle brackets must come out unchanged. Converting
    // or escaping the text on the way would break the comparison.
    item->properties = {Attribute{"upnp:artist", "Zo\xc3\xab Quartet"},
                        Attribute{"upnp:album", "Garden <Live>"}};
    // 5368709120 is 5 * 2^30 and does not fit in 32 bits; cut down to 32 bits it would read
    // 1073741824. The second resource is small, so the order of the chain can be told from the
    // sizes.
    item->resources = {Res("http://10.0.0.9:8200/a.mp3", "http-get:*:audio/mpeg:*", 5368709120LL),
                       Res("http://10.0.0.9:8200/a.wav", "http-get:*:audio/wav:*", 7)};
    // Three thumbnails that differ in address and size, because just one reaches the record. The
    // last one alone gets a resolution, so a record mixed from two of them would be noticed.
    item->thumbnails = {
        Res("http://10.0.0.9/t1.jpg", "http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN", 1),
        Res("http://10.0.0.9/t2.jpg", "http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN", 2),
        Res("http://10.0.0.9/t3.jpg", "http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN", 1234)};
    item->thumbnails.back().resolution = "160x160";
    return item;
}

// A result as the server control point parses one: two containers (one without childCount),
// a track with everything, and a track without title or thumbnail.
BrowseItems Mixed() {
    BrowseItems items;
    // The three counters have different values, so a swap between them shows. Only the 4 has to
    // agree with the objects below; the 12 stands for a folder of which this result is one part.
    items.UpdateID = 5;
    items.TotalMatches = 12;
    items.NumberReturned = 4;
    items.server_name = "Attic & Library";
    items.icons = {{"image/png", "http://10.0.0.9:8200/icons/sm.png", "48", "48", "24"},
                   {"image/jpeg", "http://10.0.0.9:8200/icons/lrg.jpg", "120", "120", "24"}};
    items.items = {Folder("1$4", "4", "All Music"), Folder("1$5", "", "Genres"),
                   Track("1$4$0", "Intro & Overture"), Track("1$4$1", "")};
    // The cast holds because the last object is a Track and therefore a MediaItem. With a
    // container placed at the end of the list, it would be undefined behaviour.
    static_cast<MediaItem&>(*items.items.back()).thumbnails.clear();
    return items;
}

// Installs a table whose slots record their calls, so a test feeds a listener adapter and then
// reads what arrived from FlatRecorder. The table and the recorder are shared by the whole
// process, hence the clearing before and after each test.
class BrowseConversionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FlatRecorder::Clear();
        MscpInitCallbacks table = FlatRecorder::Table();
        ASSERT_EQ(0, MscpCallbackTable::Install(table));
    }
    void TearDown() override {
        // Comes first, because a test that stopped at a failed ASSERT may have left an allocation
        // failure armed, and it would otherwise hit the next test.
        FailAllocationAfter(-1);
        MscpCallbackTable::Clear();
        FlatRecorder::Clear();
    }
    // Returns the single recorded call and checks its slot. With none or several calls it reports
    // the failure and returns an empty FlatCall, so callers can go on reading fields without a
    // null pointer. ASSERT cannot be used here since the function returns a value.
    std::shared_ptr<FlatCall> Only(std::string const& slot) {
        std::vector<std::shared_ptr<FlatCall> > calls = FlatRecorder::Calls();
        EXPECT_EQ(1u, calls.size());
        if (calls.size() != 1) return std::make_shared<FlatCall>();
        EXPECT_EQ(slot, calls[0]->slot);
        return calls[0];
    }
    MSCPAPIActionResponse response_;
};

// Walks the linked records in order and turns each into "name=value", with a NULL text shown as
// "<null>". A NULL head gives an empty vector.
std::vector<std::string> Chain(attributes const* list) {
    std::vector<std::string> out;
    for (; list; list = list->next)
        out.push_back(TextOrNull(list->name) + "=" + TextOrNull(list->value));
    return out;
}

TEST_F(BrowseConversionTest, BrowseGivesEveryObjectCountersServerAndIcons) {
    // The 41 is the request's identifier and has to come back in the record, next to the action
    // name that tells a browse from a search in the shared slot.
    response_.OnBrowseResponseReceived(41, 0, Mixed());
    std::shared_ptr<FlatCall> call = Only("object_list");
    EXPECT_EQ(41u, call->id);
    EXPECT_EQ("Browse", call->action);
    EXPECT_EQ(0, call->code);
    browselist const* list = call->list;
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(4, list->number_returned);
    EXPECT_EQ(12, list->total_matches);
    EXPECT_EQ(5, list->update_id);
    EXPECT_STREQ("Attic & Library", list->server_name);
    // Each line holds type, identifier, parent, title, child count, date and class. The container
    // without a count gives 0, while tracks give -1, so a caller can tell an empty folder from an
    // object that has no children by nature. The empty title of the last track arrives as
    // "<null>".
    EXPECT_EQ((std::vector<std::string>{
                  "3 1$4 0 All Music 4 <null> object.container.storageFolder",
                  "3 1$5 0 Genres 0 <null> object.container.storageFolder",
                  "1 1$4$0 1$4 Intro & Overture -1 2021-04-02 object.item.audioItem.musicTrack",
                  "1 1$4$1 1$4 <null> -1 2021-04-02 object.item.audioItem.musicTrack"}),
              qnd_test::ObjectLines(list));
    // The first object is a container. Its chains are NULL heads and not empty records, so a
    // caller can loop over them without a special case.
    iteminfo const* folder = list->items;
    EXPECT_EQ(nullptr, folder->property_list);
    EXPECT_EQ(nullptr, folder->attribute_list);
    EXPECT_EQ(nullptr, folder->thumbnail);
    EXPECT_EQ(nullptr, folder->resources);

    // Two containers come first in Mixed, so the third link is the complete track. Reordering the
    // objects there means changing this line.
    iteminfo const* track = folder->next->next;
    EXPECT_EQ((std::vector<std::string>{"restricted=1", "refID=64$1"}),
              Chain(track->attribute_list));
    EXPECT_EQ(
        (std::vector<std::string>{"upnp:artist=Zo\xc3\xab Quartet", "upnp:album=Garden <Live>"}),
        Chain(track->property_list));
    ASSERT_NE(nullptr, track->thumbnail);
    // The third of the three thumbnails is the one that is kept, together with its own size and
    // resolution.
    EXPECT_STREQ("http://10.0.0.9/t3.jpg", track->thumbnail->uri);
    EXPECT_STREQ("1234", track->thumbnail->size);
    EXPECT_STREQ("160x160", track->thumbnail->resolution);
    EXPECT_STREQ("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN", track->thumbnail->protocol_info);
    resourceinfo const* res = track->resources;
    ASSERT_NE(nullptr, res);
    EXPECT_STREQ("http://10.0.0.9:8200/a.mp3", res->uri);
    // Nothing supplied a transport or a resolution for this resource. Both are NULL and not "", so
    // callers need a NULL check before they read them.
    EXPECT_EQ(nullptr, res->transport);
    EXPECT_STREQ("audio/mpeg", res->mime_type);
    EXPECT_EQ(5368709120LL, res->size);
    EXPECT_EQ(nullptr, res->resolution);
    EXPECT_STREQ("0:03:12.000", res->duration);
    EXPECT_STREQ("40000", res->bitrate);
    EXPECT_STREQ("http-get:*:audio/mpeg:*", res->protocol_info);
    EXPECT_STREQ("mp3", res->extension);
    // The second resource follows and ends the chain, which proves that both were converted, in
    // order, and that the last link is terminated.
    ASSERT_NE(nullptr, res->next);
    EXPECT_EQ(7, res->next->size);
    EXPECT_EQ(nullptr, res->next->next);
    EXPECT_EQ(nullptr, track->next->thumbnail);

    std::vector<std::string> icons;
    // The texts are joined without a NULL check, which works because both icons have all five
    // fields set.
    for (server_device_icon const* i = list->icons; i; i = i->next)
        icons.push_back(std::string(i->mime_type) + " " + i->url + " " + i->width + "x" +
                        i->height + "x" + i->depth);
    EXPECT_EQ(
        (std::vector<std::string>{"image/png http://10.0.0.9:8200/icons/sm.png 48x48x24",
                                  "image/jpeg http://10.0.0.9:8200/icons/lrg.jpg 120x120x24"}),
        icons);
}

// Two results that differ from a plain browse: a search, and a browse that returned no objects.
// Both are recorded before they are read, so the calls are taken by position and not through Only.
TEST_F(BrowseConversionTest, SearchAndEmptyResultsCarryWhatTheyShould) {
    response_.OnSearchResponseReceived(42, 0, Mixed());
    BrowseItems empty = Mixed();
    empty.items.clear();
    empty.NumberReturned = 0;
    response_.OnBrowseResponseReceived(43, 0, empty);
    std::vector<std::shared_ptr<FlatCall> > calls = FlatRecorder::Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("Search", calls[0]->action);
    ASSERT_NE(nullptr, calls[0]->list);
    // The same input as for the browse is given, server name and icons included, yet a search
    // record leaves both NULL. The objects are converted as usual.
    EXPECT_EQ(nullptr, calls[0]->list->server_name);
    EXPECT_EQ(nullptr, calls[0]->list->icons);
    EXPECT_EQ(4u, qnd_test::ObjectLines(calls[0]->list).size());
    ASSERT_NE(nullptr, calls[1]->list);
    // No objects is a success and not a missing record: the list is there with its counters,
    // server name and icons, and only the chain of items is NULL. Callers must not take NULL items
    // for an error.
    EXPECT_EQ(nullptr, calls[1]->list->items);
    EXPECT_EQ(12, calls[1]->list->total_matches);
    EXPECT_STREQ("Attic & Library", calls[1]->list->server_name);
    EXPECT_NE(nullptr, calls[1]->list->icons);
}

// A thumbnail's size is a text in the record, unlike the number in a resource. The rows cover
// zero, which stays "0" and does not become NULL, a negative value, and one above 32 bits.
TEST_F(BrowseConversionTest, ThumbnailSizesBecomeDecimalText) {
    const std::vector<std::pair<int64_t, std::string> > rows = {
        {1234, "1234"}, {0, "0"}, {-5, "-5"}, {5368709120LL, "5368709120"}};
    for (auto const& row : rows) {
        std::list<ItemRes> thumbnails = {Res("http://10.0.0.9/t.jpg", "x", row.first)};
        ThumbnailInfo* thumbnail = GetThumbnail(thumbnails);
        ASSERT_NE(nullptr, thumbnail);
        EXPECT_STREQ(row.second.c_str(), thumbnail->size);
        // The record is called for directly here, without an adapter that would release it, so the
        // test has to free it itself.
        FreeThumbnailInfo(thumbnail);
    }
    // An empty list gives NULL and no record, so in these four converters NULL alone does not mean
    // that an allocation failed.
    EXPECT_EQ(nullptr, GetThumbnail(std::list<ItemRes>()));
    EXPECT_EQ(nullptr, GetResources(std::list<ItemRes>()));
    EXPECT_EQ(nullptr, GetIconInfo(std::list<lontavo::profile_utils::ServerIconInfo>()));
    EXPECT_EQ(nullptr, GetExtraAttributes(std::list<Attribute>()));
}

// Each allocation of the conversion fails in turn: the result is still answered once, with
// 8001 and no objects (or no record at all when the record itself failed), never as a shorter
// success; nothing is left allocated (LeakSanitizer).
TEST_F(BrowseConversionTest, EveryFailedAllocationIsReportedAs8001) {
    response_.OnBrowseResponseReceived(1, 0, Mixed());
    // The lines of an undisturbed run are the yardstick: the first run that succeeds below must
    // give exactly these.
    const std::vector<std::string> whole = qnd_test::ObjectLines(FlatRecorder::Calls()[0]->list);
    FlatRecorder::Clear();
    int failures = 0;
    bool completed = false;
    // n is the number of allocations that still succeed before one fails. It grows by one per
    // round until the conversion gets through untouched; the limit of 400 only keeps a conversion
    // that never succeeds from looping forever.
    for (long n = 0; n < 400 && !completed; ++n) {
        FailAllocationAfter(n);
        response_.OnBrowseResponseReceived(2, 0, Mixed());
        // Switched off right after the call, so that a failure that was not used up cannot strike
        // outside the conversion under test.
        FailAllocationAfter(-1);
        std::shared_ptr<FlatCall> call = Only("object_list");
        // Code 0 means that n has passed the number of allocations the conversion makes, and the
        // loop ends. The objects must then be complete, so a failure that was swallowed and
        // shortened the result is caught here.
        if (call->code == 0) {
            completed = true;
            EXPECT_EQ(whole, qnd_test::ObjectLines(call->list));
        } else {
            ++failures;
            EXPECT_EQ(MSCP_ALLOC_FAILED, call->code) << n;
            // With n at 0 the list record itself cannot be allocated, so there is nothing to pass
            // but the code. In later rounds the record exists and keeps its counters, but the
            // objects built so far are dropped: total_matches is still 12 and items is NULL.
            if (n == 0) {
                EXPECT_EQ(nullptr, call->list);
            } else {
                ASSERT_NE(nullptr, call->list) << n;
                EXPECT_EQ(nullptr, call->list->items) << n;
                EXPECT_EQ(12, call->list->total_matches);
            }
        }
        FlatRecorder::Clear();
    }
    EXPECT_TRUE(completed);
    // One failure is counted for each n before the successful round, so this asks for more than 60
    // allocations in the conversion. A lower count would mean that part of them no longer goes
    // through the allocator that can be made to fail.
    EXPECT_GT(failures, 60);
}

TEST_F(BrowseConversionTest, CreatedObjectsGiveTheImportUriOfAnItemOnly) {
    boost::shared_ptr<Item> track = Track("9", "New");
    // Res gives both resources the import address ending in 1, and only the last one is changed to
    // end in 9. The expected value is therefore taken from the last resource, not the first.
    static_cast<MediaItem&>(*track).resources.back().importUri = "http://10.0.0.9:8200/import/9";
    boost::shared_ptr<Item> bare = Track("10", "Bare");
    static_cast<MediaItem&>(*bare).resources.clear();
    struct Row {
        boost::shared_ptr<Item> item;
        std::string value;
    };
    // The three other rows have no address to give: an item without resources, a container, and no
    // object at all. Each is still answered once, with a NULL text.
    const std::vector<Row> rows = {{track, "http://10.0.0.9:8200/import/9"},
                                   {bare, "<null>"},
                                   {Folder("11", "0", "A container"), "<null>"},
                                   {boost::shared_ptr<Item>(), "<null>"}};
    unsigned id = 50;
    for (Row const& row : rows) {
        FlatRecorder::Clear();
        response_.OnCreateObjectResponseReceived(static_cast<int>(id), 0, row.item);
        std::shared_ptr<FlatCall> call = Only("object_operation");
        // The identifier moves on with each row, 50 to 53, so a call left over from the row before
        // cannot pass for the current one.
        EXPECT_EQ(id++, call->id);
        EXPECT_EQ("CreateObject", call->action);
        EXPECT_EQ(std::vector<std::string>{row.value}, call->texts);
    }
}

TEST_F(BrowseConversionTest, TextResultsReachTheirSlotsWithMissingTextsAsNull) {
    // One row per listener method: report makes the call with identifier 1, and the other fields
    // say which slot it must reach, under which action name, and with which texts and code.
    struct Row {
        std::function<void(MSCPAPIActionResponse&)> report;
        std::string slot, action;
        std::vector<std::string> texts;
        int code;
    };
    const std::vector<Row> rows = {
        {[](MSCPAPIActionResponse& r) {
             Text t = T("77");
             r.OnImportResourceResponseReceived(1, 0, t);
         },
         "object_operation",
         "ImportResource",
         {"77"},
         0},
        {[](MSCPAPIActionResponse& r) {
             Text t;
             r.OnExportResourceResponseReceived(1, 0, t);
         },
         "object_operation",
         "ExportResource",
         {"<null>"},
         0},
        {[](MSCPAPIActionResponse& r) {
             Text t = T("dc:title,upnp:class");
             r.OnSearchCapabilitiesResponseReceived(1, 0, t);
         },
         "server_info",
         "GetSearchCapabilities",
         {"dc:title,upnp:class"},
         0},
        {[](MSCPAPIActionResponse& r) {
             // An empty text the server did send stays "" and must not turn into "<null>", which
             // is kept for texts it left out.
             Text t = T("");
             r.OnSortCapabilitiesResponseReceived(1, 0, t);
         },
         "server_info",
         "GetSortCapabilities",
         {""},
         0},
        {[](MSCPAPIActionResponse& r) {
             Text t = T("19");
             r.OnSystemUpdateIDResponseReceived(1, 0, t);
         },
         "server_info",
         "GetSystemUpdateID",
         {"19"},
         0},
        {[](MSCPAPIActionResponse& r) {
             // Two texts share one call and are judged separately: the first is present and the
             // second is a null pointer, so the slot gets one text and one NULL, in that order.
             Text a = T("http-get:*:audio/mpeg:*"), b;
             r.OnProtocoInfoResponseReceived(1, 0, a, b);
         },
         "protocol_info",
         "",
         {"http-get:*:audio/mpeg:*", "<null>"},
         0},
        {[](MSCPAPIActionResponse& r) {
             // The error code and its text are passed on as they came, here 701. The next row does
             // the same without a text, so a caller cannot count on one being there.
             Text t = T("No such object");
             r.OnErrorResponseReceived(1, 701, t);
         },
         "error",
         "",
         {"No such object"},
         701},
        {[](MSCPAPIActionResponse& r) {
             Text t;
             r.OnErrorResponseReceived(1, 501, t);
         },
         "error",
         "",
         {"<null>"},
         501},
        {[](MSCPAPIActionResponse& r) { r.OnDestroyObjectResponseReceived(1, 0); },
         "common_result",
         "",
         {},
         0},
        {[](MSCPAPIActionResponse& r) { r.OnDeleteResourceResponseReceived(1, 0); },
         "common_result",
         "",
         {},
         0},
        {[](MSCPAPIActionResponse& r) { r.OnStopTransferResponseReceived(1, 0); },
         "common_result",
         "",
         {},
         0},
        {[](MSCPAPIActionResponse& r) { r.OnXSetBookMarkResponseReceived(1, 0); },
         "common_result",
         "",
         {},
         0},
    };
    for (Row const& row : rows) {
        // Needed in each round, since Only expects exactly one recorded call.
        FlatRecorder::Clear();
        row.report(response_);
        std::shared_ptr<FlatCall> call = Only(row.slot);
        EXPECT_EQ(1u, call->id);
        EXPECT_EQ(row.action, call->action) << row.slot;
        EXPECT_EQ(row.texts, call->texts) << row.slot << " " << row.action;
        EXPECT_EQ(row.code, call->code) << row.slot;
    }
}

// The server sends both counts as text and the slot takes them as numbers, so 0 can mean a real
// zero, a missing text or one that is no number.
TEST_F(BrowseConversionTest, TransferProgressNumbersAreZeroWhenMissingOrNoNumber) {
    struct Row {
        const char* status;
        const char* length;
        const char* total;
        unsigned wantLength, wantTotal;
    };
    // The two counts do not fail alike. A bad total leaves the length alone, so "12" and "abc"
    // give 12 and 0; a bad or missing length also zeroes the total, so "abc" and "12" give 0 and
    // 0.
    const std::vector<Row> rows = {
        {"IN_PROGRESS", "7", "40", 7, 40},   {"IN_PROGRESS", "12", "abc", 12, 0},
        {"IN_PROGRESS", "abc", "12", 0, 0},  {"IN_PROGRESS", nullptr, "40", 0, 0},
        {"COMPLETED", "40", nullptr, 40, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    for (Row const& row : rows) {
        FlatRecorder::Clear();
        Text status = T(row.status), length = T(row.length), total = T(row.total);
        response_.OnTransferProgressResponseReceived(9, 0, status, length, total);
        std::shared_ptr<FlatCall> call = Only("transfer_progress");
        EXPECT_EQ(std::vector<std::string>{TextOrNull(row.status)}, call->texts);
        EXPECT_EQ(row.wantLength, call->length) << TextOrNull(row.length);
        EXPECT_EQ(row.wantTotal, call->total) << TextOrNull(row.total);
    }
}

TEST_F(BrowseConversionTest, EventsArriveAsOneChainInOrderAndEmptyOnesNotAtAll) {
    typedef boost::shared_ptr<lontavo::mscp::MediaServerEvent> Event;
    auto event = [](std::string const& name, std::string const& value) {
        Event e(new lontavo::mscp::MediaServerEvent());
        e->name = name;
        e->value = value;
        return e;
    };
    MSCPAPIEventHandler handler;
    // An event without variables must not reach the slot. Nothing is checked at this point: Only
    // below would find two calls instead of one.
    handler.OnEventReceived("uuid:4d69+qndv0a", {});
    // Three variables go in together and must come out as one call with one chain. The last has an
    // empty value, which is kept as "TransferIDs=" and is no reason to drop the variable.
    handler.OnEventReceived("uuid:4d69+qndv0a",
                            {event("SystemUpdateID", "8"), event("ContainerUpdateIDs", "1$4,8"),
                             event("TransferIDs", "")});
    std::shared_ptr<FlatCall> call = Only("event");
    EXPECT_EQ(std::vector<std::string>{"uuid:4d69+qndv0a"}, call->texts);
    std::vector<std::string> seen;
    for (EventVar* e = call->events; e; e = e->next)
        seen.push_back(std::string(e->name) + "=" + e->value);
    EXPECT_EQ(
        (std::vector<std::string>{"SystemUpdateID=8", "ContainerUpdateIDs=1$4,8", "TransferIDs="}),
        seen);
}

// The listener takes the name before the UDN, but the slot gets the UDN first. Both are plain
// texts, so swapping them would compile and only show here.
TEST_F(BrowseConversionTest, DeviceNoticesGiveStateUdnThenName) {
    MSCPAPIDeviceNotify notify;
    struct Row {
        lontavo::mscp::MSCPDeviceStatus status;
        const char* name;
        int state;
        std::string wantName;
    };
    // An added device is reported as 0 and a removed one as 1. A missing name arrives as "" and
    // not as NULL, unlike the missing texts in the action results.
    for (Row const& row : {Row{lontavo::mscp::MSCP_DEVICE_ADDED, "Attic", 0, "Attic"},
                           Row{lontavo::mscp::MSCP_DEVICE_REMOVED, "Attic", 1, "Attic"},
                           Row{lontavo::mscp::MSCP_DEVICE_ADDED, nullptr, 0, ""}}) {
        FlatRecorder::Clear();
        Text name = T(row.name), udn = T("uuid:4d69+qndv0a");
        notify.OnDeviceStatusChanged(row.status, name, udn);
        std::shared_ptr<FlatCall> call = Only("device");
        EXPECT_EQ(row.state, call->code);
        EXPECT_EQ((std::vector<std::string>{"uuid:4d69+qndv0a", row.wantName}), call->texts);
        // The server control point reads the UDN again after the call.
        EXPECT_TRUE(udn);
    }
}

TEST_F(BrowseConversionTest, UploadStatusCarries64BitCounts) {
    boost::shared_ptr<lontavo::mscp::_TransportItemStatus> status(
        new lontavo::mscp::_TransportItemStatus());
    status->transfer_id = 3;
    // Both counts lie above the 32-bit range: 5 * 2^30 is 5368709120 bytes and 9 * 2^29 is
    // 4831838208. The percentage fits them, as 4.5 of 5 GiB is 90.
    status->file_size = 5LL << 30;
    status->bytes_sent = (9ULL << 29);  // 4.5 GiB
    status->percentage = 90;
    status->status = 2;
    MSCPAPITransportStatusNotify().OnTransportStatusChanged(status);
    std::shared_ptr<FlatCall> call = Only("transport_status");
    EXPECT_EQ(3u, call->id);
    EXPECT_EQ(5LL << 30, call->status.file_size);
    EXPECT_EQ(static_cast<int64_t>(9ULL << 29), call->status.bytes_sent);
    EXPECT_EQ(2, call->status.status);
    // No name was set on the status, so the slot gets NULL for it.
    EXPECT_EQ(std::vector<std::string>{"<null>"}, call->texts);  // name
    EXPECT_EQ(0, call->code);                                    // next
}

// With a slot NULL (or no table at all, after a stop) nothing is called and no record is
// built: the next allocation, made to fail, is still pending afterwards.
TEST_F(BrowseConversionTest, ANullSlotOrNoTableBuildsNothing) {
    MscpInitCallbacks none{};
    // Round 0 installs a table whose slots are all NULL, round 1 has no table. The same calls must
    // do nothing in both cases.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            ASSERT_EQ(0, MscpCallbackTable::Install(none));
        else
            MscpCallbackTable::Clear();
        boost::shared_ptr<lontavo::mscp::_TransportItemStatus> status(
            new lontavo::mscp::_TransportItemStatus());
        // Armed so that the very next record allocation fails. It serves as a tripwire: an adapter
        // that builds a record before it looks at its slot would use the failure up.
        FailAllocationAfter(0);
        MSCPAPITransportStatusNotify().OnTransportStatusChanged(status);
        response_.OnBrowseResponseReceived(1, 0, Mixed());
        MSCPAPIEventHandler().OnEventReceived("u",
                                              {boost::shared_ptr<lontavo::mscp::MediaServerEvent>(
                                                  new lontavo::mscp::MediaServerEvent())});
        Text a = T("1"), b = T("2"), c = T("3");
        response_.OnTransferProgressResponseReceived(1, 0, a, b, c);
        response_.OnErrorResponseReceived(1, 701, a);
        MSCPAPIDeviceNotify().OnDeviceStatusChanged(lontavo::mscp::MSCP_DEVICE_ADDED, a, b);
        // Asks for a record itself. NULL shows that the failure is still waiting and that none of
        // the six calls above allocated one; a valid pointer would mean that one of them did.
        void* pending = lontavo::flatapi::AllocRecord(8);
        EXPECT_EQ(nullptr, pending) << "round " << round;
        // Frees the record in case the check failed and there is one; for NULL, free does nothing.
        std::free(pending);
        // Disarmed before the next round starts, so a failure still pending cannot reach the calls
        // that follow.
        FailAllocationAfter(-1);
        EXPECT_TRUE(FlatRecorder::Calls().empty());
    }
}

}  // namespace
