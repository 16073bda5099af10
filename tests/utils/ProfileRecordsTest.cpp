/*
 * Checks the plain record types for media items, playlists, play requests and local content: the
 * values they start with, the independence of their copies and the release of what they own. Each
 * test builds its objects in memory, so the URIs and paths are only strings and nothing is opened.
 * The copy tests follow one pattern: fill a source, copy it, change the copy, then read the source
 * again.
 */
#include "utils/ProfileRecords.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <list>

using namespace lontavo::profile_utils;

namespace {

TEST(ProfileRecords, NewObjectsHaveNoKindYet) {
    EXPECT_EQ(Item::UNKNOWN, MediaItem().item_type);
    // Pins the number behind UNKNOWN as well as the name, so renumbering the enumerators fails
    // here.
    EXPECT_EQ(4, static_cast<int>(Item().item_type));
    EXPECT_EQ(Item::UNKNOWN, PlaylistItem().type);
    EXPECT_EQ(0, ItemRes().size);
    EXPECT_EQ(0, PlaylistItem().size);
}

// A copy shares nothing with its source: the renderer writes the play URI into its own copy
// while the browse result it came from is still read elsewhere.
TEST(ProfileRecords, MediaItemCopiesAreDeep) {
    MediaItem source;
    source.item_type = Item::VIDEO;
    source.objectID = "obj-7";
    source.title = "Harbour at dusk";
    source.properties.push_back(Attribute{"upnp:artist", "Ilse Varn"});
    ItemRes res;
    // 5 GiB, which no 32-bit integer holds: cut to 32 bits it would read back as 1073741824.
    res.size = 5368709120LL;
    res.protocolInfo = "http-get:*:video/mp4:*";
    res.uri = "http://10.60.0.2:8200/MediaItems/7.mp4";
    res.mime_type = "video/mp4";
    res.suffix = "mp4";
    source.resources.push_back(res);

    MediaItem copy(source);
    EXPECT_EQ(Item::VIDEO, copy.item_type);
    EXPECT_EQ("obj-7", copy.objectID);
    ASSERT_EQ(1u, copy.resources.size());
    EXPECT_EQ(5368709120LL, copy.resources.front().size);
    EXPECT_EQ("mp4", copy.resources.front().suffix);

    // The writes go to the copy and the checks read the source, so a list shared by both would
    // show "changed" in the source.
    copy.play_uri = "http://10.60.0.1:3434/123";
    copy.resources.front().uri = "changed";
    copy.properties.front().value = "changed";
    EXPECT_TRUE(source.play_uri.empty());
    EXPECT_EQ("http://10.60.0.2:8200/MediaItems/7.mp4", source.resources.front().uri);
    EXPECT_EQ("Ilse Varn", source.properties.front().value);

    MediaItem empty;
    MediaItem empty_copy(empty);
    EXPECT_TRUE(empty_copy.attributes.empty());
    EXPECT_TRUE(empty_copy.thumbnails.empty());

    // Assignment to an existing object is a separate operation from the copy constructor used
    // above.
    MediaItem assigned;
    assigned = source;
    EXPECT_EQ(source.resources.front().uri, assigned.resources.front().uri);
}

// Browse results hold their objects as shared pointers to the base; the derived members must
// still be released (ASan reports the leak otherwise).
TEST(ProfileRecords, ItemHeldThroughBaseIsReleasedWhole) {
    std::list<boost::shared_ptr<Item> > items;
    boost::shared_ptr<MediaItem> item(new MediaItem());
    // Gives the derived part heap memory of its own: three list entries and a title too long for a
    // string's inline buffer.
    item->resources.resize(3);
    item->title.assign(1000, 'x');
    items.push_back(item);
    // Leaves the list with the only reference, so clear() destroys the object through a pointer to
    // Item.
    item.reset();
    EXPECT_EQ(Item::UNKNOWN, items.front()->item_type);
    items.clear();

    PlayItem play;
    play.server_name = "Loft NAS";
    play.server_icons.push_back(
        ServerIconInfo{"image/png", "http://10.60.0.2/i.png", "48", "48", "24"});
    play.items.push_back(MediaItem());
    PlayItem play_copy = play;
    play_copy.server_icons.front().url = "other";
    EXPECT_EQ("http://10.60.0.2/i.png", play.server_icons.front().url);

    LocalContentInfo local;
    local.path = "/sdcard/Movies/film.mp4";
    local.subtitle_path = "/sdcard/Movies/film.srt";
    LocalContentInfo local_copy(local);
    EXPECT_EQ(local.subtitle_path, local_copy.subtitle_path);
    EXPECT_TRUE(local_copy.album_art_path.empty());
}

}  // namespace
