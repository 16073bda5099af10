// From flat records to the renderer's profile records: the fields every kind shares and their
// refusals, the resource fields of each kind, lists of objects with containers, unknown kinds
// and failed objects, play lists, slideshow playlists, background music, server icons, the
// item to create, and a browse result converted back for playing (an untitled item included).
#include "flat_api/FlatToProfileRecords.h"
#include "flat_api/MSCPAPIActionResponse.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using lontavo::profile_utils::BGMItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using lontavo::profile_utils::PlayItem;
using lontavo::profile_utils::PlaylistItem;
using lontavo::profile_utils::ServerIconInfo;

// Flat records as a caller builds them; everything lives as long as the builder.
class Flat {
  public:
    // Copies the text and returns a writable pointer to it, as the flat records need. Null passes
    // through, so a row can leave a field out.
    char* S(const char* text) {
        if (!text) return nullptr;
        texts_.emplace_back(text);
        return &texts_.back()[0];
    }
    // Fills the fields the common conversion reads with fixed values, such as parent "64".
    // Attributes, properties, thumbnail, resources and next stay null until a test sets them.
    iteminfo* Item(int type, const char* id, const char* title) {
        items_.emplace_back();
        iteminfo* item = &items_.back();
        item->type = type;
        item->object_id = S(id);
        item->parent_id = S("64");
        item->object_name = S(title);
        item->child_count = -1;
        item->date = S("2021-04-02");
        item->upnp_class = S("object.item");
        return item;
    }
    // Sets duration, bitrate and resolution together, although no kind takes all three. A test can
    // then tell a field the conversion ignored from one that was missing.
    resourceinfo* Res(const char* uri, const char* protocol, int64_t size = 4000) {
        resources_.emplace_back();
        resourceinfo* res = &resources_.back();
        res->uri = S(uri);
        res->protocol_info = S(protocol);
        res->size = size;
        res->duration = S("0:03:12");
        res->bitrate = S("40000");
        res->resolution = S("1280x720");
        res->mime_type = S("audio/mpeg");
        return res;
    }
    // Serves for attributes and properties alike. Either text may be null, which the refusal rows
    // rely on.
    attributes* Pair(const char* name, const char* value) {
        pairs_.emplace_back();
        pairs_.back().name = S(name);
        pairs_.back().value = S(value);
        return &pairs_.back();
    }
    // The size is text here, while the converted thumbnail holds a number, so tests can check the
    // parsing as well as a missing size.
    ThumbnailInfo* Thumb(const char* uri, const char* size) {
        thumbs_.emplace_back();
        thumbs_.back().uri = S(uri);
        thumbs_.back().size = S(size);
        thumbs_.back().resolution = S("160x160");
        thumbs_.back().protocol_info = S("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN");
        return &thumbs_.back();
    }
    // Links the records in the given order and returns the head. Writing i + 1 < size() avoids the
    // wrap-around that size() - 1 would have for an empty vector, which yields null. The last
    // record's next is left as it was.
    template <typename T>
    static T* Chain(std::vector<T*> const& records) {
        for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i]->next = records[i + 1];
        return records.empty() ? nullptr : records.front();
    }

  private:
    // Deques, because adding at the end leaves existing elements where they are. In a vector,
    // growth would move the records and short strings and break the pointers handed out earlier.
    std::deque<std::string> texts_;
    std::deque<iteminfo> items_;
    std::deque<resourceinfo> resources_;
    std::deque<attributes> pairs_;
    std::deque<ThumbnailInfo> thumbs_;
};

// Starts each row from a complete item and alters one thing, so a different result comes from that
// change. Id, parent and class are required; title and date may be missing.
TEST(FlatToProfile, CommonFieldsAndTheirRefusals) {
    struct Row {
        std::string name;
        std::function<void(Flat&, iteminfo&)> change;
        bool converts;
        // Text the log must contain; an empty string means that the log is not checked for this
        // row.
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"whole", [](Flat&, iteminfo&) {}, true, ""},
        {"no id", [](Flat&, iteminfo& i) { i.object_id = nullptr; }, false,
         " CreateItem : ObjectID of the item is empty!"},
        {"no parent", [](Flat&, iteminfo& i) { i.parent_id = nullptr; }, false,
         " CreateItem : ParentID of the item is empty!"},
        {"no title", [](Flat&, iteminfo& i) { i.object_name = nullptr; }, true, ""},
        {"no date", [](Flat&, iteminfo& i) { i.date = nullptr; }, true, ""},
        {"no class", [](Flat&, iteminfo& i) { i.upnp_class = nullptr; }, false,
         " CreateItem : upnp_class of the item is empty!"},
        {"attribute name", [](Flat& f, iteminfo& i) { i.attribute_list = f.Pair(nullptr, "1"); },
         false, " CreateItem : NULL in attribute name!"},
        {"attribute value",
         [](Flat& f, iteminfo& i) { i.attribute_list = f.Pair("restricted", nullptr); }, false,
         " CreateItem : NULL in attribute value!"},
        {"property name", [](Flat& f, iteminfo& i) { i.property_list = f.Pair(nullptr, "x"); },
         false, " CreateItem : NULL in property name!"},
        {"property value",
         [](Flat& f, iteminfo& i) { i.property_list = f.Pair("upnp:artist", nullptr); }, false,
         " CreateItem : NULL in property value!"},
        {"thumbnail uri", [](Flat& f, iteminfo& i) { i.thumbnail = f.Thumb(nullptr, "12"); }, false,
         " CreateItem : Uri of the thumbnail is empty!"},
        {"thumbnail size",
         [](Flat& f, iteminfo& i) { i.thumbnail = f.Thumb("http://10.0.0.9/t.jpg", nullptr); },
         true, " CreateItem : size of the thumbnail is empty!"},
    };
    for (Row const& row : rows) {
        // A new capture for each row keeps a message logged by an earlier row from satisfying this
        // one.
        qnd_platform::LogCaptureScope capture;
        Flat flat;
        iteminfo* item = flat.Item(1, "64$3", "Lantern");
        row.change(flat, *item);
        MediaItem media;
        EXPECT_EQ(row.converts, CreateItem(Item::AUDIO, item, media)) << row.name;
        if (!row.logged.empty()) {
            EXPECT_TRUE(capture.Contains(row.logged)) << row.name;
        }
        // After a refusal the contents of media are not examined, since the conversion may have
        // stopped halfway.
        if (!row.converts) continue;
        EXPECT_EQ(Item::AUDIO, media.item_type);
        EXPECT_EQ("64$3", media.objectID);
        EXPECT_EQ("64", media.parentID);
        // The expected value follows the altered item: where the row nulled the title, the result
        // must be an empty string. The date below works the same way.
        EXPECT_EQ(item->object_name ? "Lantern" : "", media.title) << row.name;
        EXPECT_EQ(item->date ? "2021-04-02" : "", media.date) << row.name;
        EXPECT_EQ("object.item", media.upnp_class);
        EXPECT_TRUE(media.resources.empty());
        EXPECT_EQ(item->thumbnail ? 1u : 0u, media.thumbnails.size()) << row.name;
        // Only the row without a thumbnail size gets here. The thumbnail is kept with size 0 and
        // its other fields intact, whereas a missing URI refuses the whole item.
        if (!media.thumbnails.empty()) {
            EXPECT_EQ(0, media.thumbnails.front().size);
            EXPECT_EQ("http://10.0.0.9/t.jpg", media.thumbnails.front().uri);
            EXPECT_EQ("160x160", media.thumbnails.front().resolution);
        }
    }
}

// Complements the refusal rows with complete lists: two attributes, a property and a thumbnail
// must all arrive.
TEST(FlatToProfile, ListsAndThumbnailsAreCopiedWhole) {
    Flat flat;
    iteminfo* item = flat.Item(2, "64$4", "Harbour");
    item->attribute_list =
        Flat::Chain<attributes>({flat.Pair("restricted", "1"), flat.Pair("refID", "64$9")});
    // The name ends in a two-byte UTF-8 character, so the comparison below shows that the bytes
    // pass through unchanged.
    item->property_list = Flat::Chain<attributes>({flat.Pair("upnp:artist", "Zo\xc3\xab")});
    // 5368709120 is 5 x 1024^3 and does not fit in 32 bits. Cut to 32 bits it would become
    // 1073741824, so the check below fails if the size is parsed too narrowly.
    item->thumbnail = flat.Thumb("http://10.0.0.9/t.jpg", "5368709120");
    MediaItem media;
    ASSERT_TRUE(CreateItem(Item::VIDEO, item, media));
    ASSERT_EQ(2u, media.attributes.size());
    // Looking at the last attribute shows that the conversion followed next to the end of the
    // chain.
    EXPECT_EQ("refID", media.attributes.back().name);
    EXPECT_EQ("64$9", media.attributes.back().value);
    ASSERT_EQ(1u, media.properties.size());
    EXPECT_EQ("Zo\xc3\xab", media.properties.front().value);
    ASSERT_EQ(1u, media.thumbnails.size());
    EXPECT_EQ(5368709120LL, media.thumbnails.front().size);
    EXPECT_EQ("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN", media.thumbnails.front().protocolInfo);
}

// Each kind takes its own fields of a resource; a resource without URI or protocolInfo ends
// the object (those before stay), one without duration is only logged.
TEST(FlatToProfile, EachKindTakesItsResourceFields) {
    // The three functions share this signature, so one test body can run them all from the table.
    typedef bool (*Create)(const iteminfo*, MediaItem&);
    struct Row {
        std::string name;
        Create create;
        Item::ItemType kind;
        // Tell which resource fields the kind copies. The duration flag also decides whether a
        // missing duration is expected in the log.
        bool duration, bitrate, resolution;
        std::string noUri, noProtocol, nullItem;
    };
    const std::vector<Row> rows = {
        {"video", CreateVideoItem, Item::VIDEO, true, true, false,
         " CreateVideoItem : Uri of the resource is empty!",
         " CreateVideoItem : Protocol info of the resource is empty!", " CreateVideoItem failed!"},
        {"audio", CreateAudioItem, Item::AUDIO, true, false, false,
         " CreateAudioItem :Resource uri is empty!",
         " CreateAudioItem : Protocol info of resource is empty!", ""},
        {"image", CreateImageItem, Item::IMAGE, false, false, true,
         "CreateImageItem : Resource uri is empty!",
         " CreateImageItem : Protocol info of resource is empty!", "Invalid arguments!!!"},
    };
    for (Row const& row : rows) {
        Flat flat;
        // The enumerator doubles as the flat type number, so item and function agree on the kind.
        iteminfo* item = flat.Item(row.kind, "1", "T");
        resourceinfo* first = flat.Res("http://10.0.0.9/a", "http-get:*:x:*", 5368709120LL);
        resourceinfo* second = flat.Res("http://10.0.0.9/b", "http-get:*:y:*");
        // Only the second resource lacks its duration. Video and audio must log that and still
        // keep the resource; for images, which take no duration, nothing may be logged.
        second->duration = nullptr;
        item->resources = Flat::Chain<resourceinfo>({first, second});
        MediaItem media;
        {
            qnd_platform::LogCaptureScope capture;
            ASSERT_TRUE(row.create(item, media)) << row.name;
            EXPECT_EQ(row.duration, capture.Contains("Duration of the resource is empty!"))
                << row.name;
        }
        EXPECT_EQ(row.kind, media.item_type);
        ASSERT_EQ(2u, media.resources.size()) << row.name;
        ItemRes const& res = media.resources.front();
        EXPECT_EQ("http://10.0.0.9/a", res.uri);
        EXPECT_EQ("http-get:*:x:*", res.protocolInfo);
        EXPECT_EQ(5368709120LL, res.size);
        // Both resources were filled alike, so an empty string here means that the kind left the
        // field out, not that the source lacked it.
        EXPECT_EQ(row.duration ? "0:03:12" : "", res.duration) << row.name;
        EXPECT_EQ(row.bitrate ? "40000" : "", res.bitrate) << row.name;
        EXPECT_EQ(row.resolution ? "1280x720" : "", res.resolution) << row.name;
        EXPECT_TRUE(media.play_uri.empty());

        // Pass 0 removes the URI and pass 1 the protocol text, each on a fresh builder and target.
        for (int missing = 0; missing < 2; ++missing) {
            qnd_platform::LogCaptureScope capture;
            Flat f;
            iteminfo* refused = f.Item(row.kind, "2", "U");
            resourceinfo* bad = f.Res("http://10.0.0.9/c", "http-get:*:z:*");
            (missing == 0 ? bad->uri : bad->protocol_info) = nullptr;
            // The faulty resource comes second, so the one before it has been converted when the
            // function gives up. That explains the count of 1 in partial below.
            refused->resources = Flat::Chain<resourceinfo>({f.Res("http://10.0.0.9/d", "p"), bad});
            MediaItem partial;
            EXPECT_FALSE(row.create(refused, partial)) << row.name;
            EXPECT_TRUE(capture.Contains(missing == 0 ? row.noUri : row.noProtocol)) << row.name;
            EXPECT_EQ(1u, partial.resources.size()) << row.name;
        }
        // Null items are refused by all three kinds. The audio row has no message to look for, so
        // only its return value is checked.
        qnd_platform::LogCaptureScope capture;
        MediaItem none;
        EXPECT_FALSE(row.create(nullptr, none)) << row.name;
        if (!row.nullItem.empty()) {
            EXPECT_TRUE(capture.Contains(row.nullItem)) << row.name;
        }
        // An item without resources is accepted: the list may be empty, but an entry in it must be
        // complete.
        Flat bare;
        EXPECT_TRUE(row.create(bare.Item(row.kind, "3", "V"), none)) << row.name;
    }
}

// Separates two cases: an unknown type is passed over and the rest goes on, while a known type
// that fails to convert ends the list with result 1.
TEST(FlatToProfile, ObjectListsSkipOtherKindsAndStopAtAFailure) {
    struct Row {
        std::string name;
        std::vector<int> types;  // -1: an audio object whose second resource has no URI
        int result;
        // Number of objects left in the output, which can be above zero even when the result is 1.
        std::size_t converted;
        std::string logged;
    };
    // In "failed audio" the types 1, -1, 2 give one converted object, then the failure; the video
    // behind it is not reached, so the count stays 1. In "container skipped" type 3 is logged and
    // type 2 converts, giving result 0 and count 1. Type 7 alone leaves nothing, and that is a
    // failure.
    const std::vector<Row> rows = {
        {"all kinds", {0, 1, 2}, 0, 3, ""},
        {"container skipped", {3, 2}, 0, 1, "Unrecognized item type!!!"},
        {"failed audio", {1, -1, 2}, 1, 1, "Error in creating audio item"},
        {"only unknown", {7}, 1, 0, "playlist empty!!!"},
        {"null list", {}, 1, 0, "playlist_items null!!!"},
    };
    for (Row const& row : rows) {
        qnd_platform::LogCaptureScope capture;
        Flat flat;
        std::vector<iteminfo*> items;
        for (int type : row.types) {
            // The marker -1 is turned back into type 1, so the item is refused for its resource
            // and not for its kind.
            iteminfo* item = flat.Item(type < 0 ? 1 : type, "9", "W");
            resourceinfo* second = flat.Res("http://10.0.0.9/f", "http-get:*:audio/mpeg:*");
            if (type < 0) second->uri = nullptr;
            item->resources =
                Flat::Chain<resourceinfo>({flat.Res("http://10.0.0.9/e", "p"), second});
            items.push_back(item);
        }
        std::list<MediaItem> out;
        // For the "null list" row the vector is empty, Chain returns null, and the function gets a
        // null pointer rather than an empty list.
        EXPECT_EQ(row.result, QuendaliItemToItemObjects(Flat::Chain<iteminfo>(items), out))
            << row.name;
        EXPECT_EQ(row.converted, out.size()) << row.name;
        if (!row.logged.empty()) {
            EXPECT_TRUE(capture.Contains(row.logged)) << row.name;
        }
    }
}

// An entry whose objects cannot be converted keeps its place in the output with an empty item
// list, so output positions still match the input.
TEST(FlatToProfile, PlayListsKeepEveryEntryWithItsServer) {
    qnd_platform::LogCaptureScope capture;
    Flat flat;
    iteminfo* good = flat.Item(1, "1", "Good");
    good->resources = flat.Res("http://10.0.0.9/g.mp3", "http-get:*:audio/mpeg:*");
    iteminfo* bad = flat.Item(1, "2", "Bad");
    // Without a class the item is refused, which leaves the second entry with nothing to play.
    bad->upnp_class = nullptr;
    server_device_icon icon{flat.S("image/png"), flat.S("http://10.0.0.9/i.png"),
                            flat.S("48"),        flat.S("48"),
                            flat.S("24"),        nullptr};
    // Built from the last entry to the first, so that each can point to its successor. The third
    // has no item pointer at all, the second has one that leads to the refused item.
    playitemslist third{nullptr, 0, nullptr, nullptr, nullptr};
    playitemslist second{nullptr, 0, nullptr, &bad, &third};
    playitemslist first{flat.S("Attic Library"), 0, &icon, &good, &second};
    std::list<PlayItem> out;
    // The result is 0 although two of the three entries end up empty.
    EXPECT_EQ(0, QuendaliItemToPlayItemList(&first, out));
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ("Attic Library", out.front().server_name);
    ASSERT_EQ(1u, out.front().server_icons.size());
    EXPECT_EQ("http://10.0.0.9/i.png", out.front().server_icons.front().url);
    ASSERT_EQ(1u, out.front().items.size());
    EXPECT_EQ("Good", out.front().items.front().title);
    // Neither entry was given a name or icons, so these checks also show that nothing carried over
    // from the first entry.
    for (auto it = std::next(out.begin()); it != out.end(); ++it) {
        EXPECT_TRUE(it->items.empty());
        EXPECT_TRUE(it->server_name.empty());
        EXPECT_TRUE(it->server_icons.empty());
    }
    // One message for the refused item and one for the missing item pointer.
    EXPECT_EQ(2, capture.Count("media item list empty!!!"));
    std::list<PlayItem> none;
    EXPECT_EQ(1, QuendaliItemToPlayItemList(nullptr, none));
}

// Unlike the object lists, where unknown kinds are skipped, an unknown type ends this conversion
// with result 1.
TEST(FlatToProfile, SlideshowEntriesStopAtAnUnknownKind) {
    Flat flat;
    // The chain runs from a through b to c, declared in reverse so that each next pointer has a
    // target.
    playlistitems c{7, 0, flat.S("2020"), flat.S("http://10.0.0.9/c.jpg"), nullptr, nullptr};
    playlistitems b{5, 5, nullptr, flat.S("http://10.0.0.9/b"), nullptr, &c};
    playlistitems a{5368709120LL,
                    2,
                    flat.S("2021-04-02"),
                    flat.S("http://10.0.0.9/a.mp4"),
                    flat.S("/sdcard/a.mp4"),
                    &b};
    std::list<PlaylistItem> out;
    // Entry a converts, b has type 5 and stops the run, and c is not looked at. The output keeps
    // a, so its size is 1.
    EXPECT_EQ(1, QuendaliPlayListItemToPlayListItem(&a, out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(5368709120LL, out.front().size);
    EXPECT_EQ(Item::VIDEO, out.front().type);
    EXPECT_EQ("2021-04-02", out.front().date);
    EXPECT_EQ("http://10.0.0.9/a.mp4", out.front().uri);
    EXPECT_EQ("/sdcard/a.mp4", out.front().local_path);
    // With a known type in b the same chain runs to its end: three entries, result 0. The type 0
    // of c is accepted as well.
    b.type = 1;
    out.clear();
    EXPECT_EQ(0, QuendaliPlayListItemToPlayListItem(&a, out));
    EXPECT_EQ(3u, out.size());
    EXPECT_TRUE(out.back().local_path.empty());
    // Emptied before each further call so that entries from the previous one cannot affect the
    // counts.
    out.clear();
    EXPECT_EQ(1, QuendaliPlayListItemToPlayListItem(nullptr, out));
}

TEST(FlatToProfile, BackgroundMusicAndIcons) {
    Flat flat;
    // Only the address is set; the four null texts must not stop the conversion, and the missing
    // title comes back empty.
    bgmitems second{nullptr, nullptr, nullptr, flat.S("http://10.0.0.9/2.mp3"), nullptr, nullptr};
    bgmitems first{
        flat.S("Intro"),         flat.S("Garden"), flat.S("Zo"), flat.S("http://10.0.0.9/1.mp3"),
        flat.S("/sdcard/1.mp3"), &second};
    std::list<BGMItem> out;
    EXPECT_EQ(0, QuendaliBGMItemToBGMListItem(&first, out));
    ASSERT_EQ(2u, out.size());
    BGMItem const& one = out.front();
    // Joining the five fields into one string catches swapped fields in a single comparison, for
    // instance album and artist.
    EXPECT_EQ(
        "Intro|Garden|Zo|http://10.0.0.9/1.mp3|/sdcard/1.mp3",
        one.title + "|" + one.album + "|" + one.artist + "|" + one.uri + "|" + one.local_path);
    EXPECT_TRUE(out.back().title.empty());
    std::list<BGMItem> none;
    EXPECT_EQ(1, QuendaliBGMItemToBGMListItem(nullptr, none));

    server_device_icon small{flat.S("image/png"), flat.S("http://10.0.0.9/s.png"),
                             flat.S("48"),        flat.S("48"),
                             flat.S("24"),        nullptr};
    // Points to the small icon, so the result must list large first and small second. Its null
    // depth has to become an empty string.
    server_device_icon large{flat.S("image/jpeg"),
                             flat.S("http://10.0.0.9/l.jpg"),
                             flat.S("120"),
                             flat.S("120"),
                             nullptr,
                             &small};
    std::list<ServerIconInfo> icons;
    EXPECT_EQ(0, GetServerIconInfo(&large, icons));
    ASSERT_EQ(2u, icons.size());
    EXPECT_EQ("image/jpeg", icons.front().mime_type);
    EXPECT_EQ("120", icons.front().height);
    EXPECT_TRUE(icons.front().depth.empty());
    EXPECT_EQ("http://10.0.0.9/s.png", icons.back().url);
    // No icons is a valid case: a null list returns 0, where the music list above returns 1. The
    // two icons from the previous call remain, so the output is not cleared.
    EXPECT_EQ(0, GetServerIconInfo(nullptr, icons));
    EXPECT_EQ(2u, icons.size());
}

// This conversion returns no result and is more lenient than the others: it copies kind, title,
// and each resource's URI and protocol text, and ignores the rest even where it is filled in.
TEST(FlatToProfile, TheItemToCreateCarriesKindTitleAndResourcesOnly) {
    Flat flat;
    // A copy of the record, whose pointers still lead into texts owned by flat. The title is null
    // from the start.
    iteminfo item = *flat.Item(1, "5", nullptr);
    item.thumbnail = flat.Thumb("http://10.0.0.9/t.jpg", "1");
    item.property_list = flat.Pair("upnp:artist", "Zo");
    // The second resource has neither URI nor protocol text. The list conversions would refuse the
    // item for that, but here the resource is kept with empty fields.
    item.resources = Flat::Chain<resourceinfo>(
        {flat.Res("http://10.0.0.9/a.mp3", "http-get:*:audio/mpeg:*"), flat.Res(nullptr, nullptr)});
    MediaItem out;
    // A leftover value in the target; it must be gone afterwards, which shows that the function
    // resets the object it is given.
    out.objectID = "left over";
    QuendaliItemToMediaItem(item, out);
    EXPECT_EQ(Item::AUDIO, out.item_type);
    EXPECT_TRUE(out.title.empty());
    EXPECT_TRUE(out.objectID.empty());
    EXPECT_TRUE(out.parentID.empty());
    EXPECT_TRUE(out.date.empty());
    EXPECT_TRUE(out.upnp_class.empty());
    EXPECT_TRUE(out.properties.empty());
    EXPECT_TRUE(out.thumbnails.empty());
    ASSERT_EQ(2u, out.resources.size());
    EXPECT_EQ("http://10.0.0.9/a.mp3", out.resources.front().uri);
    EXPECT_EQ("http-get:*:audio/mpeg:*", out.resources.front().protocolInfo);
    // The flat resource had size 4000 and a duration, so 0 and the empty text below show that
    // these were left out on purpose of the conversion, not for lack of data.
    EXPECT_EQ(0, out.resources.front().size);
    EXPECT_TRUE(out.resources.front().duration.empty());
    EXPECT_TRUE(out.resources.back().uri.empty());
    // The target still holds two resources from the call above. Converting a record without any
    // must leave it with none.
    iteminfo bare{};
    bare.type = 0;
    QuendaliItemToMediaItem(bare, out);
    EXPECT_TRUE(out.resources.empty());
}

// A browse result as the browse conversion delivers it, converted for playing: the objects
// come back with their fields, the last thumbnail and the resources, and an object whose title
// the server left empty (a NULL name in the flat record) converts too.
TEST(FlatToProfile, ABrowseResultConvertsBackForPlaying) {
    // Makes the round trip from profile record to flat record and back, then compares the result
    // with the original object.
    boost::shared_ptr<MediaItem> track(new MediaItem());
    track->item_type = Item::AUDIO;
    track->objectID = "1$4$0";
    track->parentID = "1$4";
    // The empty title becomes a null object_name in the flat record and must return as an empty
    // string, not as a refusal.
    track->title = "";
    track->date = "2021-04-02";
    track->upnp_class = "object.item.audioItem.musicTrack";
    track->attributes = {{"restricted", "1"}};
    // The angle brackets show that neither direction escapes or strips markup characters in a
    // value.
    track->properties = {{"upnp:album", "Garden <Live>"}};
    ItemRes res;
    res.uri = "http://10.60.0.2:8200/MediaItems/22.mp3";
    res.protocolInfo = "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3";
    res.size = 5368709120LL;
    res.duration = "0:00:01.000";
    track->resources = {res};
    // Begins as a copy of the resource and then gets its own URI, size and resolution, so a mix-up
    // of the two lists would show in the checks below.
    ItemRes thumbnail = res;
    thumbnail.uri = "http://10.60.0.2:8200/AlbumArt/22.jpg";
    thumbnail.size = 1234;
    thumbnail.resolution = "120x120";
    track->thumbnails = {thumbnail};
    lontavo::profile_utils::BrowseItems items;
    items.items = {track};
    // Value-initialised, so its pointers are null before the conversion fills it.
    browselist record{};
    ASSERT_TRUE(MSCPAPIActionResponse().MediaItemsToItemList(items, &record));
    ASSERT_NE(nullptr, record.items);
    EXPECT_EQ(nullptr, record.items->object_name);
    std::list<MediaItem> out;
    EXPECT_EQ(0, QuendaliItemToItemObjects(record.items, out));
    // Freed before the checks, so out must hold its own copies of the texts. It also comes before
    // the next ASSERT, which could leave the test early and leak the list.
    FreeMediaItemList(record.items);
    ASSERT_EQ(1u, out.size());
    MediaItem const& back = out.front();
    EXPECT_EQ(track->objectID, back.objectID);
    EXPECT_EQ(track->parentID, back.parentID);
    EXPECT_EQ("", back.title);
    EXPECT_EQ(track->date, back.date);
    EXPECT_EQ(track->upnp_class, back.upnp_class);
    ASSERT_EQ(1u, back.attributes.size());
    EXPECT_EQ("restricted", back.attributes.front().name);
    ASSERT_EQ(1u, back.properties.size());
    EXPECT_EQ("Garden <Live>", back.properties.front().value);
    ASSERT_EQ(1u, back.resources.size());
    EXPECT_EQ(res.uri, back.resources.front().uri);
    EXPECT_EQ(res.protocolInfo, back.resources.front().protocolInfo);
    EXPECT_EQ(res.size, back.resources.front().size);
    EXPECT_EQ(res.duration, back.resources.front().duration);
    ASSERT_EQ(1u, back.thumbnails.size());
    EXPECT_EQ(thumbnail.uri, back.thumbnails.front().uri);
    EXPECT_EQ(1234, back.thumbnails.front().size);
    EXPECT_EQ("120x120", back.thumbnails.front().resolution);
}

}  // namespace
