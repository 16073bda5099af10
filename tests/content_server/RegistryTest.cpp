// The content registry: tokens, records and URIs formed by GenerateURI, the subtitle search
// beside a video, and the two MIME functions. No traffic: the server only lends its address.

#include "content_server/ContentMime.h"
#include "content_server/MRCPServer.h"
#include "platform/LogCapture.h"
#include "tests/support/PeerProcess.h"
#include "utils/StringUtils.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace content_test {
namespace {

using lontavo::mrcp::ContentInfo;
using lontavo::mrcp::MRCPServer;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::LocalContentInfo;

// Exercises the server's content registry in process. A test fills a LocalContentInfo, has
// Generate register it, and looks the record up again by its token, which is the hash of the path
// for local content and the id itself for relayed content. The map of records and the subtitle
// counter are shared by the whole process, so tests that touch them directly hold map_mutex_, and
// the map is emptied after each test. UpdateServerInfo has to come before any Generate call, since
// the URIs carry the address it sets.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qnd_platform::SetLogCaptureEnabled(true);
        // Messages from an earlier test would otherwise satisfy a log check in this one.
        qnd_platform::ClearCapturedLog();
        dir_ = qnd_test::MakeTempDir("qnd-registry");
        // Uri() repeats this address and port as text, so the two must be changed together.
        server_.UpdateServerInfo("10.60.0.1", 3434, 1000);
    }
    void TearDown() override {
        // The registry is static and outlives server_, so the next test would still find these
        // records.
        MRCPServer::ClearServerInfo();
        qnd_test::RemoveTempDir(dir_);
    }
    // The temporary stream is closed at the end of its statement, so the text is on disk before
    // the path is returned.
    std::string Touch(std::string const& name) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path.c_str()) << "1\n00:00:01,000 --> 00:00:02,000\nline\n";
        return path;
    }
    // Expected tokens come from the library's own hash function. The tests therefore fix which
    // text is hashed, not the hash value itself.
    static std::string Hash(std::string const& text) {
        std::string out;
        qnd_upnp::utils::StringUtils::GetHashValue(text, out);
        return out;
    }
    std::string Uri(std::string const& token) { return "http://10.60.0.1:3434/" + token; }
    // Returns null for an unknown token, because the lookup leaves the pointer as it was when it
    // finds nothing.
    boost::shared_ptr<ContentInfo> Record(std::string const& token) {
        boost::shared_ptr<ContentInfo> info;
        MRCPServer::GetContentInfo(token, info);
        return info;
    }
    // Every call passes the same video protocol info, even for audio and image content; the kind
    // is local unless a test says otherwise.
    void Generate(LocalContentInfo const& content, std::string& uri,
                  MRCPServer::CaptionMap& captions, std::string& art,
                  lontavo::mrcp::MrcpContentType kind = lontavo::mrcp::MRCP_LOCAL_CONTENT) {
        server_.GenerateURI(&content, kind, "http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4", uri,
                            captions, art);
    }

    std::string dir_;
    MRCPServer server_;
};

TEST_F(RegistryTest, SameFileTwiceGivesOneTokenAndAFreshRecord) {
    LocalContentInfo content;
    // No such file is created, so registering content does not depend on the file being there.
    content.path = dir_ + "/clip.mp4";
    content.mime_type = "video/mp4";
    std::string first, second, art;
    MRCPServer::CaptionMap captions;
    Generate(content, first, captions, art);
    // Holding the first record keeps its memory in use. Otherwise the second record could be
    // placed at the same address, and the pointer comparison below would fail by chance.
    boost::shared_ptr<ContentInfo> before = Record(Hash(content.path));
    Generate(content, second, captions, art);
    EXPECT_EQ(Uri(Hash(content.path)), first);
    EXPECT_EQ(first, second);
    boost::shared_ptr<ContentInfo> after = Record(Hash(content.path));
    ASSERT_TRUE(before && after);
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(content.path, after->path_);
    EXPECT_EQ(Item::VIDEO, after->item_type_);
    EXPECT_EQ("http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4", after->protocol_info_);
    // Content without an album art path leaves the art URI alone.
    EXPECT_TRUE(art.empty());
}

// film.srt and film.SMI beside film.mp4: both found, the upper-case extension first (it sorts
// first), numbered by the process-wide counter.
TEST_F(RegistryTest, SubtitlesBesideAVideoAreFoundAndNumbered) {
    Touch("film.srt");
    Touch("film.SMI");
    LocalContentInfo content;
    content.path = dir_ + "/film.mp4";
    content.mime_type = "video/mp4";
    // Earlier tests may already have advanced the counter, so the expected names are relative to
    // it: from 3, the files become subtitle_4.SMI and subtitle_5.srt.
    int before = 0;
    {
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        before = MRCPServer::local_file_id_;
    }
    std::string uri, art;
    MRCPServer::CaptionMap captions;
    Generate(content, uri, captions, art);
    std::string smi = "subtitle_" + std::to_string(before + 1) + ".SMI";
    std::string srt = "subtitle_" + std::to_string(before + 2) + ".srt";
    // The map is keyed by the extension as spelled on disk and holds full URIs. The extra
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((MRCPServer::CaptionMap{{"SMI", Uri(smi)}, {"srt", Uri(srt)}}), captions);
    boost::shared_ptr<ContentInfo> video = Record(Hash(content.path));
    ASSERT_TRUE(video);
    // The video's record lists bare tokens, not URIs, and each of them is itself a key of the
    // registry.
    EXPECT_EQ((std::list<std::string>{smi, srt}), video->caption_list_);
    boost::shared_ptr<ContentInfo> subtitle = Record(srt);
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(dir_ + "/film.srt", subtitle->path_);
    EXPECT_EQ("text/plain", subtitle->mime_type_);
    EXPECT_EQ(Item::UNKNOWN, subtitle->item_type_);
    EXPECT_EQ(dir_ + "/film.SMI", Record(smi)->path_);
}

// What is published beside the content for each combination of subtitle and album art.
TEST_F(RegistryTest, SubtitleAndAlbumArtRules) {
    struct Row {
        char const* mime;
        char const* subtitle;  // relative to the directory, "" for none
        char const* art;       // "" for none
        bool subtitle_published;
        bool art_published;
        // Text that must appear in the captured log, or null where the log is not checked.
        char const* log;
    } const rows[] = {
        {"video/mp4", "nodot", "", false, false, "Dot not found in subtitle path!!!"},
        {"video/mp4", "given.srt", "", true, false, "Subtitle path"},
        {"audio/mpeg", "song.srt", "/sdcard/Music/cover.jpg", false, true, nullptr},
        {"audio/mpeg", "", "", false, false, nullptr},
        {"image/jpeg", "", "/sdcard/Music/cover.jpg", false, false, nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.mime) + " " + row.subtitle + " " + row.art);
        // All rows share one content path and therefore one token, so the registry is emptied to
        // keep a row from seeing the previous one's record. URIs formed afterwards still carry the
        // address from SetUp.
        MRCPServer::ClearServerInfo();
        qnd_platform::ClearCapturedLog();
        LocalContentInfo content;
        content.path = dir_ + "/item.bin";
        content.mime_type = row.mime;
        // An empty name must not reach Touch, which would then try to open the directory itself.
        if (*row.subtitle) content.subtitle_path = Touch(row.subtitle);
        content.album_art_path = row.art;
        std::string uri, art = "unchanged";
        MRCPServer::CaptionMap captions;
        Generate(content, uri, captions, art);
        EXPECT_EQ(Uri(Hash(content.path)), uri);
        // The caller's map and the record's own list have to agree, because the record is what
        // later lookups by token return.
        EXPECT_EQ(row.subtitle_published ? 1u : 0u, captions.size());
        EXPECT_EQ(row.subtitle_published ? 1u : 0u,
                  Record(Hash(content.path))->caption_list_.size());
        if (row.art_published) {
            EXPECT_EQ(Uri(Hash(row.art)), art);
            // The cover gets a record of its own under the hash of its path, separate from the
            // audio item's.
            boost::shared_ptr<ContentInfo> cover = Record(Hash(row.art));
            ASSERT_TRUE(cover);
            EXPECT_EQ("image/jpeg", cover->mime_type_);
            EXPECT_EQ(Item::IMAGE, cover->item_type_);
            EXPECT_EQ(row.art, cover->path_);
        } else {
            EXPECT_EQ("unchanged", art);
        }
        if (row.log != nullptr) {
            EXPECT_TRUE(qnd_platform::CapturedLogContains(row.log));
        }
    }
}

TEST_F(RegistryTest, FailuresAndRelayUris) {
    LocalContentInfo content;  // empty path: no token
    std::string uri, art;
    // The old entry shows that the caption map is cleared even when no token can be made.
    MRCPServer::CaptionMap captions{{"stale", "x"}};
    Generate(content, uri, captions, art);
    EXPECT_TRUE(uri.empty());
    EXPECT_TRUE(captions.empty());
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Uri Creation Failed"));

    // A relay id is used as its own token; its subtitle needs the relay record.
    content.path = "2854167291";
    Generate(content, uri, captions, art, lontavo::mrcp::MRCP_RELAY_CONTENT);
    // A missing subtitle is only logged; the URI for the relay id is still formed.
    EXPECT_EQ(Uri("2854167291"), uri);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Subtitle Path is empty!"));
    content.subtitle_path = Touch("web.srt");
    Generate(content, uri, captions, art, lontavo::mrcp::MRCP_RELAY_CONTENT);
    // Without a relay record there is nothing to attach the subtitle to, so only the captions are
    // lost and the URI stays valid.
    EXPECT_EQ(Uri("2854167291"), uri);
    EXPECT_TRUE(captions.empty());
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Retrieving content info failed for path"));
    {
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        // The record is put into the map by hand, since the two relay calls above show that
        // Generate does not create it. With the record present, the same call now publishes the
        // subtitle.
        lontavo::mrcp::content_map_["2854167291"] = boost::make_shared<ContentInfo>(
            "video/mp4", lontavo::mrcp::MRCP_RELAY_CONTENT, Item::VIDEO);
    }
    Generate(content, uri, captions, art, lontavo::mrcp::MRCP_RELAY_CONTENT);
    ASSERT_EQ(1u, captions.count("srt"));
    EXPECT_EQ(1u, Record("2854167291")->caption_list_.size());

    boost::shared_ptr<ContentInfo> kept = Record("2854167291");
    // A miss returns false and leaves the caller's pointer untouched, so callers must go by the
    // result and not by whether the pointer is null.
    EXPECT_FALSE(MRCPServer::GetContentInfo("never-registered", kept));
    EXPECT_TRUE(kept);
    MRCPServer::ClearServerInfo();
    // The same id was found a moment ago, so the refusal comes from the clearing.
    EXPECT_FALSE(MRCPServer::GetContentInfo("2854167291", kept));
}

// A video with subtitles played again and again, locally and relayed: one record per
// subtitle file, the same URIs every time, the registry no larger after the first play.
TEST_F(RegistryTest, PlayingAgainKeepsOneRecordPerSubtitleFile) {
    Touch("film.srt");
    Touch("film.SMI");
    LocalContentInfo local;
    local.path = dir_ + "/film.mp4";
    local.mime_type = "video/mp4";
    LocalContentInfo relayed;
    relayed.path = "3141592653";
    relayed.subtitle_path = Touch("web.srt");
    {
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        // The relay record has to exist before the first play, or the relayed subtitle would not
        // be published.
        lontavo::mrcp::content_map_["3141592653"] = boost::make_shared<ContentInfo>(
            "video/mp4", lontavo::mrcp::MRCP_RELAY_CONTENT, Item::VIDEO);
    }
    auto registered = [] {
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        return lontavo::mrcp::content_map_.size();
    };
    // Results of the first play, against which each later one is compared.
    MRCPServer::CaptionMap firstLocal, firstRelayed;
    std::size_t afterFirst = 0;
    for (int play = 0; play < 5; ++play) {
        SCOPED_TRACE(play);
        std::string uri, art;
        MRCPServer::CaptionMap local_captions, relayed_captions;
        Generate(local, uri, local_captions, art);
        Generate(relayed, uri, relayed_captions, art, lontavo::mrcp::MRCP_RELAY_CONTENT);
        EXPECT_EQ(2u, local_captions.size());
        EXPECT_EQ(2u, Record(Hash(local.path))->caption_list_.size());
        // This record is not replaced between plays, so a subtitle added again each time would
        // make its list grow from 1 to 5.
        EXPECT_EQ(1u, Record("3141592653")->caption_list_.size());
        if (play == 0) {
            firstLocal = local_captions;
            firstRelayed = relayed_captions;
            // The size is taken after the first play, which adds all the records; the four later
            // plays must leave it unchanged.
            afterFirst = registered();
            continue;
        }
        EXPECT_EQ(firstLocal, local_captions);
        EXPECT_EQ(firstRelayed, relayed_captions);
        EXPECT_EQ(afterFirst, registered());
    }
    // Video + relay record + three subtitle files.
    EXPECT_EQ(5u, afterFirst);
}

TEST_F(RegistryTest, PlaylistDocumentIsAlwaysTheNewestRecord) {
    Item::ItemType image = Item::IMAGE;
    std::string first, second;
    // This overload takes the path and MIME type directly. The token is the hash of the path as
    // given, so a relative path works too.
    server_.GenerateURI("slides/playlist.xml", "text/xml", lontavo::mrcp::MRCP_LOCAL_CONTENT, image,
                        first);
    // The old record is held so that its address cannot be reused by the new one.
    boost::shared_ptr<ContentInfo> old = Record(Hash("slides/playlist.xml"));
    server_.GenerateURI("slides/playlist.xml", "text/xml", lontavo::mrcp::MRCP_LOCAL_CONTENT, image,
                        second);
    EXPECT_EQ(first, second);
    EXPECT_NE(old.get(), Record(Hash("slides/playlist.xml")).get());

    std::string a, b;
    // Any other name than the playlist's behaves the opposite way here: the second call returns
    // the same URI and keeps the first record, pointer included.
    server_.GenerateURI("menu.xml", "text/xml", lontavo::mrcp::MRCP_LOCAL_CONTENT, image, a);
    old = Record(Hash("menu.xml"));
    server_.GenerateURI("menu.xml", "text/xml", lontavo::mrcp::MRCP_LOCAL_CONTENT, image, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(old.get(), Record(Hash("menu.xml")).get());
    EXPECT_EQ("menu.xml", old->path_);

    std::string untouched = "keep";
    // For relay content this overload leaves the caller's string as it was.
    server_.GenerateURI("other.xml", "text/xml", lontavo::mrcp::MRCP_RELAY_CONTENT, image,
                        untouched);
    EXPECT_EQ("keep", untouched);
}

// The part before the slash decides for image, audio and video, and the listed application types
// count as video. Everything else in the table stays UNKNOWN.
TEST(ContentMime, ItemTypesAndRepresentatives) {
    struct Row {
        char const* mime;
        Item::ItemType expected;
    } const rows[] = {
        {"image/png", Item::IMAGE},
        {"audio/flac", Item::AUDIO},
        {"video/x-matroska", Item::VIDEO},
        {"application/octet-stream", Item::VIDEO},
        {"application/x-shockwave-flash", Item::VIDEO},
        {"flv-application/octet-stream", Item::VIDEO},
        {"Video/mp4", Item::UNKNOWN},  // case-sensitive
        {"text/html", Item::UNKNOWN},
        {"", Item::UNKNOWN},
    };
    for (Row const& row : rows) {
        // Starting from UNKNOWN means that the UNKNOWN rows accept both a function that assigns it
        // and one that leaves the variable alone.
        Item::ItemType type = Item::UNKNOWN;
        lontavo::mrcp::GetItemTypeFromMime(row.mime, type);
        EXPECT_EQ(row.expected, type) << row.mime;
    }
    // The whole string has to match: "audio/x-mpeg3" begins with a replaced type but must come
    // back unchanged.
    for (auto const& pair :
         std::vector<std::pair<std::string, std::string> >{{"audio/x-mpeg", "audio/mpeg"},
                                                           {"binary/octet-stream", "video/mp4"},
                                                           {"audio/x-mpeg3", "audio/x-mpeg3"},
                                                           {"video/mp4", "video/mp4"}}) {
        // The function rewrites its argument in place, so it needs a copy that can be changed.
        std::string mime = pair.first;
        lontavo::mrcp::SetRepresentativeMimeType(mime);
        EXPECT_EQ(pair.second, mime);
    }
}

}  // namespace
}  // namespace content_test
