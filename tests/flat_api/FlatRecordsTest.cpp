// The flat records: the C and C++ views of the public header agree field by field, the
// builders make lists in call order and leave nothing behind when an allocation fails (every
// allocation of each builder made to fail in turn), and the free functions release whole
// chains, also those a C caller built, and accept NULL.
#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatRecords.h"
#include "flat_api/MSCPAPIActionResponse.h"
#include "flat_api/MSCPAPIDeviceNotify.h"
#include "flat_api/MscpCallbackTable.h"
#include "server_cp/FolderItem.h"
#include "tests/flat_api/FlatHeaderC.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using lontavo::flatapi::FailAllocationAfter;

class FlatRecordsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        FailAllocationAfter(-1);
        lontavo::flatapi::MscpCallbackTable::Clear();
    }
};

std::vector<std::size_t> LayoutCxx() {
    std::vector<std::size_t> out;
#define FLAT_RECORD(type) out.push_back(sizeof(type));
#define FLAT_FIELD(type, field) out.push_back(offsetof(type, field));
#include "tests/flat_api/FlatLayoutFields.h"
#undef FLAT_FIELD
#undef FLAT_RECORD
    return out;
}

TEST_F(FlatRecordsTest, CAndCxxLayEveryRecordOutAlike) {
    const std::vector<std::size_t> cxx = LayoutCxx();
    std::vector<std::size_t> c(cxx.size() + 1, 0);
    ASSERT_EQ(cxx.size(), FlatLayoutC(c.data(), c.size()));
    c.resize(cxx.size());
    EXPECT_EQ(cxx, c);
    // Sizes are 64-bit, and a chain's next pointer is the record's last field.
    EXPECT_EQ(8u, sizeof(resourceinfo::size));
    EXPECT_EQ(8u, sizeof(transportitemstatus::file_size));
    EXPECT_EQ(8u, sizeof(transportitemstatus::bytes_sent));
    EXPECT_EQ(8u, sizeof(playlistitems::size));
    EXPECT_EQ(4u, sizeof(QuendaliRCSResponse::value));
    EXPECT_EQ(4u, sizeof(DEVICE_STATE));
    // Only the padding to the record's alignment may follow it (32-bit ARM aligns a record
    // with a 64-bit field to 8 bytes, after a 4-byte pointer).
    struct Row {
        std::size_t next;
        std::size_t size;
        std::size_t align;
    };
#define QND_NEXT_ROW(record) Row{offsetof(record, next), sizeof(record), alignof(record)}
    const std::vector<Row> lastNext = {
        QND_NEXT_ROW(EventVar),
        QND_NEXT_ROW(deviceinfo),
        QND_NEXT_ROW(attributes),
        QND_NEXT_ROW(resourceinfo),
        QND_NEXT_ROW(iteminfo),
        QND_NEXT_ROW(server_device_icon),
        QND_NEXT_ROW(transportitemstatus),
        QND_NEXT_ROW(playlistitems),
        QND_NEXT_ROW(bgmitems),
        QND_NEXT_ROW(playitemslist)};
#undef QND_NEXT_ROW
    for (Row const& row : lastNext) {
        const std::size_t end = row.next + sizeof(void*);
        EXPECT_EQ((end + row.align - 1) / row.align * row.align, row.size) << row.next;
    }
}

TEST_F(FlatRecordsTest, ChainsBuiltByACallerAreFreedWhole) {
    // Under LeakSanitizer every text, list, thumbnail and resource must go.
    FreeMediaItemList(FlatBuildItemsC(3));
    browselist* list = static_cast<browselist*>(std::calloc(1, sizeof(browselist)));
    ASSERT_NE(nullptr, list);
    list->items = FlatBuildItemsC(2);
    list->server_name = static_cast<char*>(std::malloc(6));
    std::strcpy(list->server_name, "Attic");
    list->icons = static_cast<server_device_icon*>(std::calloc(1, sizeof(server_device_icon)));
    list->icons->url = static_cast<char*>(std::malloc(4));
    std::strcpy(list->icons->url, "/i1");
    FreeBrowseItemsList(list);

    // An object with no thumbnail and no lists: only the texts and the record.
    iteminfo* bare = static_cast<iteminfo*>(std::calloc(1, sizeof(iteminfo)));
    bare->object_id = static_cast<char*>(std::malloc(2));
    std::strcpy(bare->object_id, "7");
    FreeMediaItemList(bare);
}

TEST_F(FlatRecordsTest, FreeFunctionsAcceptNull) {
    const std::vector<std::function<void()> > frees = {
        [] { FreeEventList(nullptr); },        [] { FreeDeviceInfoList(nullptr); },
        [] { FreeMediaItemList(nullptr); },    [] { FreeDeviceIconList(nullptr); },
        [] { FreeBrowseItemsList(nullptr); },  [] { FreePropertyList(nullptr); },
        [] { FreeAttributesList(nullptr); },   [] { FreeThumbnailInfo(nullptr); },
        [] { FreeResourceInfoList(nullptr); }, [] { FreeTransportItemStatus(nullptr); }};
    for (auto const& free : frees) free();
}

TEST_F(FlatRecordsTest, EventListsKeepCallOrderAndEmptyValues) {
    EXPECT_EQ(0, AddtoEventList("SystemUpdateID", "4", nullptr));
    EventVar* list = nullptr;
    ASSERT_EQ(1, AddtoEventList("SystemUpdateID", "4", &list));
    ASSERT_EQ(1, AddtoEventList("ContainerUpdateIDs", "", &list));
    ASSERT_EQ(1, AddtoEventList("TransferIDs", "12,13", &list));
    std::vector<std::string> seen;
    for (EventVar* e = list; e; e = e->next) seen.push_back(std::string(e->name) + "=" + e->value);
    EXPECT_EQ(
        (std::vector<std::string>{"SystemUpdateID=4", "ContainerUpdateIDs=", "TransferIDs=12,13"}),
        seen);
    FreeEventList(list);
}

TEST_F(FlatRecordsTest, DeviceRecordsNeedAUdnButNotAName) {
    struct Row {
        std::string name, udn;
        bool made;
    };
    for (Row const& row : {Row{"Attic Shelf", "uuid:4d69-1", true}, Row{"", "uuid:4d69-2", true},
                           Row{"Attic Shelf", "", false}, Row{"", "", false}}) {
        deviceinfo* record = GetDeviceInfo(row.name, row.udn);
        ASSERT_EQ(row.made, record != nullptr) << row.name << "|" << row.udn;
        if (!record) continue;
        EXPECT_EQ(row.name, record->device_name);
        EXPECT_EQ(row.udn, record->udn);
        EXPECT_EQ(nullptr, record->next);
        FreeDeviceInfoList(record);
    }
}

// Each allocation of a builder fails in turn: the builder reports the failure and keeps
// nothing (LeakSanitizer), and the list it was to extend is unchanged.
TEST_F(FlatRecordsTest, EveryFailedAllocationOfABuilderLeavesNothingBehind) {
    EventVar* list = nullptr;
    ASSERT_EQ(1, AddtoEventList("First", "1", &list));
    int eventFailures = 0;
    for (long n = 0; n < 10; ++n) {
        FailAllocationAfter(n);
        const int added = AddtoEventList("Second", "2", &list);
        FailAllocationAfter(-1);
        if (added) break;
        ++eventFailures;
        ASSERT_EQ(nullptr, list->next);
    }
    EXPECT_EQ(3, eventFailures);  // record, name, value
    ASSERT_NE(nullptr, list->next);
    EXPECT_STREQ("2", list->next->value);
    FreeEventList(list);

    int deviceFailures = 0;
    for (long n = 0; n < 10; ++n) {
        FailAllocationAfter(n);
        deviceinfo* record = GetDeviceInfo("Attic", "uuid:1");
        FailAllocationAfter(-1);
        if (record) {
            FreeDeviceInfoList(record);
            break;
        }
        ++deviceFailures;
    }
    EXPECT_EQ(3, deviceFailures);  // record, name, UDN
}

// The table of a C caller is called from the adapters like any other.
TEST_F(FlatRecordsTest, ACallersCTableReceivesResults) {
    const int before = FlatCallsC();
    MscpInitCallbacks table = FlatTableC();
    ASSERT_EQ(0, lontavo::flatapi::MscpCallbackTable::Install(table));
    lontavo::profile_utils::BrowseItems items;
    boost::shared_ptr<lontavo::profile_utils::FolderItem> folder(
        new lontavo::profile_utils::FolderItem());
    folder->item_type = lontavo::profile_utils::Item::CONTAINER;
    folder->id = "1";
    items.items.push_back(folder);
    MSCPAPIActionResponse().OnBrowseResponseReceived(3, 0, items);
    boost::shared_ptr<std::string> name(new std::string("Attic")), udn(new std::string("uuid:1"));
    MSCPAPIDeviceNotify().OnDeviceStatusChanged(lontavo::mscp::MSCP_DEVICE_REMOVED, name, udn);
    EXPECT_EQ(before + 2, FlatCallsC());
}

}  // namespace
