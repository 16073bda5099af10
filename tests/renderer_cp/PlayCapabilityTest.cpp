// What a renderer can play: its Sink list as parsed, which resource of an item it is sent
// (renderers that take one format, every format, or that list RTSP before HTTP; resources it
// must not get), the playlist kinds it announces, and local files by MIME type.
#include "renderer_cp/PlayCapability.h"
#include "renderer_cp/ProtocolInfoList.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using lontavo::mrcp::ProtocolInfo;
using lontavo::mrcp::ProtocolInfoList;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;

// Goes through the real parser and ignores its return codes, so an empty or malformed value gives
// an empty list. The tables rely on that to describe a renderer without Sink entries:
// "http-get:*:audio/mpeg" has three fields instead of four and yields nothing.
std::list<ProtocolInfo> Entries(std::string const& sink) {
    ProtocolInfoList list;
    list.AddProtocolInfoToList(sink);
    std::list<ProtocolInfo> entries;
    list.GetProtocolInfoList(entries);
    return entries;
}

// Sets the two fields these tests vary; the rest of ItemRes keeps its defaults.
ItemRes Resource(std::string const& protocolInfo, std::string const& uri) {
    ItemRes res;
    res.protocolInfo = protocolInfo;
    res.uri = uri;
    return res;
}

TEST(PlayCapabilityTest, SinkValuesAreSplitIntoEntries) {
    struct Row {
        const char* what;
        const char* sink;
        int result;
        // In the order protocol, network, content_format, additional_info, mime_type, which the
        // comparison below repeats. The fifth is derived from the third: audio/x-wav becomes
        // audio/wav, while the third keeps the spelling that was sent.
        std::vector<std::vector<std::string> > entries;  // the five fields of each
    };
    // Commas separate entries and the first three colons separate fields, so what follows the
    // third belongs to the fourth: "audio/mpeg:a:b" gives "a:b". A parameter such as rate=44100
    // stays in the MIME type. One bad entry discards the good ones beside it, and an empty value
    // has a result code of its own.
    const Row rows[] = {
        {"two entries, the second with a profile",
         "http-get:*:audio/mpeg:*,http-get:*:audio/L16;rate=44100:DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01",
         0,
         {{"http-get", "*", "audio/mpeg", "*", "audio/mpeg"},
          {"http-get", "*", "audio/L16;rate=44100", "DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01",
           "audio/L16;rate=44100"}}},
        {"a trailing comma",
         "http-get:*:audio/x-wav:*,",
         0,
         {{"http-get", "*", "audio/x-wav", "*", "audio/wav"}}},
        {"blanks after the commas",
         "http-get:*:video/mp4:*, rtsp-rtp-udp:*:video/mp4:*",
         0,
         {{"http-get", "*", "video/mp4", "*", "video/mp4"},
          {"rtsp-rtp-udp", "*", "video/mp4", "*", "video/mp4"}}},
        {"a fourth field with colons",
         "http-get:*:audio/mpeg:a:b",
         0,
         {{"http-get", "*", "audio/mpeg", "a:b", "audio/mpeg"}}},
        {"a malformed entry empties the list",
         "http-get:*:audio/mpeg:*,http-get:*:audio/wav",
         1,
         {}},
        {"an empty value", "", 9000, {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // A new list for each row keeps one row's entries out of the next.
        ProtocolInfoList list;
        EXPECT_EQ(row.result, list.AddProtocolInfoToList(row.sink));
        std::list<ProtocolInfo> entries;
        // The getter returns 1 when it has nothing to give and 0 otherwise, so the expected code
        // follows from the row's entries.
        EXPECT_EQ(row.entries.empty() ? 1 : 0, list.GetProtocolInfoList(entries));
        // Must stop the test on a mismatch, since the loop indexes row.entries by the position of
        // the parsed entry.
        ASSERT_EQ(row.entries.size(), entries.size());
        std::size_t i = 0;
        for (ProtocolInfo const& entry : entries) {
            // The extra parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ(row.entries[i],
                      (std::vector<std::string>{entry.protocol, entry.network, entry.content_format,
                                                entry.additional_info, entry.mime_type}));
            ++i;
        }
    }
    // A later malformed value empties what was stored before.
    ProtocolInfoList list;
    // Asserted because the emptiness check after the next call proves something only if an entry
    // was stored first.
    ASSERT_EQ(0, list.AddProtocolInfoToList("http-get:*:audio/mpeg:*"));
    EXPECT_EQ(1, list.AddProtocolInfoToList("http-get"));
    EXPECT_TRUE(list.Empty());
}

TEST(PlayCapabilityTest, TheResourceSentIsOneTheRendererTakes) {
    const ItemRes mp3 = Resource("http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01",
                                 "http://10.60.0.2:8200/MediaItems/1.mp3");
    const ItemRes mp4 =
        Resource("http-get:*:video/mp4:DLNA.ORG_OP=01", "http://10.60.0.2:8200/MediaItems/2.mp4");
    const ItemRes avi = Resource("http-get:*:video/x-msvideo:*", "http://10.60.0.2:8200/3.avi");
    const ItemRes rtsp = Resource("rtsp-rtp-udp:*:video/mp4:*", "rtsp://10.60.0.2:554/2");
    // The profile JPEG_TN marks a thumbnail. Its row pairs it with a renderer that takes
    // image/jpeg, so the refusal comes from the profile and not from the format.
    const ItemRes thumb = Resource("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN",
                                   "http://10.60.0.2:8200/Thumbnails/2.jpg");
    // DLNA.ORG_CI=1 marks converted content. It has the MIME type of mp4 and stands before it in
    // its row, so format and order alone would have chosen it.
    const ItemRes converted =
        Resource("http-get:*:video/mp4:DLNA.ORG_CI=1", "http://10.60.0.2:8200/Transcoded/2.mp4");
    const ItemRes loopback = Resource("http-get:*:audio/mpeg:*", "http://127.0.0.1:8200/4.mp3");
    const ItemRes bare = Resource("", "http://10.60.0.2:8200/5.mp3");
    const ItemRes nowhere = Resource("http-get:*:audio/mpeg:*", "");
    struct Row {
        const char* what;
        const char* sink;  // "" for a renderer without Sink entries
        std::list<ItemRes> resources;
        std::string chosen;  // "" when the item is refused
        // Rows may leave this out and then use the loopback renderer. Only the last row sets it,
        // to show that a matching format does not help when the renderer cannot reach the
        // resource.
        const char* renderer = "127.0.0.1";
    };
    // With Sink entries, the protocol must match and then the MIME type or at least its major
    // type: x-msvideo passes for video/mp4, audio/mpeg does not. Where several resources fit, the
    // renderer's order wins over the item's: {rtsp, mp4} gives the RTSP one only if the Sink lists
    // that protocol. Without entries the format is not checked, yet a resource still needs a URI,
    // and a loopback one is accepted for the loopback renderer.
    const Row rows[] = {
        {"mp3 on an mp3 renderer", "http-get:*:audio/mpeg:*", {mp3}, mp3.uri},
        {"video on an mp3 renderer", "http-get:*:audio/mpeg:*", {mp4}, ""},
        {"mp4 on a renderer of mp4 only", "http-get:*:video/mp4:*", {mp4}, mp4.uri},
        {"audio on a renderer of mp4 only", "http-get:*:video/mp4:*", {mp3}, ""},
        {"another video format: the major type decides", "http-get:*:video/mp4:*", {avi}, avi.uri},
        {"a renderer of every format", "http-get:*:*:*", {mp4}, mp4.uri},
        {"every format, but another protocol", "http-get:*:*:*", {rtsp}, ""},
        {"a malformed Sink is no Sink: anything in reach", "http-get:*:audio/mpeg", {mp4}, mp4.uri},
        {"RTSP first, HTTP after, on an HTTP renderer",
         "http-get:*:video/mp4:*",
         {rtsp, mp4},
         mp4.uri},
        {"RTSP listed first by the renderer",
         "rtsp-rtp-udp:*:video/mp4:*,http-get:*:video/mp4:*",
         {rtsp, mp4},
         rtsp.uri},
        {"an unsupported first resource does not hide a later one",
         "http-get:*:audio/mpeg:*",
         {mp4, mp3},
         mp3.uri},
        {"a thumbnail is never sent", "http-get:*:image/jpeg:*", {thumb}, ""},
        {"a converted copy is skipped", "http-get:*:video/mp4:*", {converted, mp4}, mp4.uri},
        {"a loopback resource is skipped", "http-get:*:audio/mpeg:*", {loopback, mp3}, mp3.uri},
        {"a loopback resource on a renderer without Sink", "", {loopback}, loopback.uri},
        {"no protocolInfo: not considered", "http-get:*:audio/mpeg:*", {bare}, ""},
        {"a resource without URI is never sent", "", {nowhere, mp3}, mp3.uri},
        {"a resource outside the renderer's subnet",
         "http-get:*:audio/mpeg:*",
         {mp3},
         "",
         "10.99.0.5"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // A marker instead of an empty string, so that the second expectation also shows that a
        // refusal leaves the output untouched.
        std::string played = "(none)";
        const bool taken = lontavo::mrcp::CheckPlayCapability(row.renderer, Entries(row.sink),
                                                              row.resources, played);
        EXPECT_EQ(!row.chosen.empty(), taken);
        EXPECT_EQ(row.chosen.empty() ? "(none)" : row.chosen, played);
    }
    // One resource at a time: the three outcomes.
    std::string uri;
    // No entries give 9008, a resource that must not be sent gives 9009 even when every format is
    // accepted, and a match gives 9010 and writes the URI. Success is 9010 here, not 0.
    EXPECT_EQ(9008, lontavo::mrcp::MatchProtocolInfo({}, mp3, uri));
    EXPECT_EQ(9009, lontavo::mrcp::MatchProtocolInfo(Entries("http-get:*:*:*"), thumb, uri));
    EXPECT_EQ(9010, lontavo::mrcp::MatchProtocolInfo(Entries("http-get:*:*:*"), mp3, uri));
    EXPECT_EQ(mp3.uri, uri);
}

TEST(PlayCapabilityTest, CandidatesOfOneResource) {
    const ItemRes mp3 = Resource("http-get:*:audio/mpeg:*", "http://10.60.0.2:8200/1.mp3");
    struct Row {
        const char* what;
        const char* sink;
        int result;
        std::vector<std::string> found;  // exact, MIME match, protocol match
    };
    // The code does not follow from which slot is filled. Both the second and the third row fill
    // only the MIME slot, but the wildcard entry gives 9010 and the entry with its own flags gives
    // 9008, which leaves the candidate as a fallback. At most one slot is filled per row.
    const Row rows[] = {
        {"an entry naming a profile",
         "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3",
         9010,
         {mp3.uri, "", ""}},
        {"the same MIME type", "http-get:*:audio/mpeg:DLNA.ORG_OP=01", 9008, {"", mp3.uri, ""}},
        {"any format, any flags", "http-get:*:*:*", 9010, {"", mp3.uri, ""}},
        {"only the protocol", "http-get:*:video/mp4:DLNA.ORG_OP=01", 9008, {"", "", mp3.uri}},
        {"another protocol", "rtsp-rtp-udp:*:audio/mpeg:*", 9008, {"", "", ""}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // Sized up front because the elements are passed as output arguments; slots without a
        // match stay empty and compare equal to "".
        std::vector<std::string> found(3);
        EXPECT_EQ(row.result, lontavo::mrcp::MatchProtocolInfoCandidates(
                                  Entries(row.sink), mp3, found[0], found[1], found[2]));
        EXPECT_EQ(row.found, found);
    }
}

TEST(PlayCapabilityTest, PlaylistKindsAndLocalFiles) {
    struct Kinds {
        const char* sink;
        int mask;
        std::vector<int> results;  // image, audio, video, not set
    };
    // The mask adds 1 for image, 2 for audio and 4 for video, so image with video is 5. A kind
    // gives 0 when its bit is set and 9004 when not; an item of unknown kind passes only with mask
    // 7, where whatever it turns out to be is covered.
    const Kinds rows[] = {
        {"http-get:*:audio/mpeg:*,http-get:*:text/xml:QOR_DIDL_S_AUDIO=1",
         2,
         {9004, 0, 9004, 9004}},
        {"http-get:*:text/xml:QOR_DIDL_S_IMAGE=1;QOR_DIDL_S_VIDEO=1", 5, {0, 9004, 0, 9004}},
        {"http-get:*:text/xml:QOR_DIDL_S_IMAGE=1;QOR_DIDL_S_AUDIO=1;QOR_DIDL_S_VIDEO=1",
         7,
         {0, 0, 0, 0}},
        // The flags count only in a value that names text/xml.
        {"http-get:*:audio/mpeg:QOR_DIDL_S_AUDIO=1", 0, {9004, 9004, 9004, 9004}},
        {"http-get:*:text/xml:XYZ_DIDL_S_AUDIO=1", 0, {9004, 9004, 9004, 9004}},
    };
    for (Kinds const& row : rows) {
        SCOPED_TRACE(row.sink);
        // The second argument is the vendor prefix of the flags, so the row that uses XYZ instead
        // of QOR yields mask 0.
        const int mask = lontavo::mrcp::DidlSMaskOf(row.sink, "QOR");
        EXPECT_EQ(row.mask, mask);
        // Same order as the columns of `results`; change both together.
        const Item::ItemType kinds[] = {Item::IMAGE, Item::AUDIO, Item::VIDEO, Item::UNKNOWN};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row.results[i], lontavo::mrcp::CheckPlaylistKind(mask, kinds[i])) << i;
    }

    struct Local {
        const char* sink;
        const char* mime;
        bool taken;
    };
    // The local MIME type is compared without its parameters, so ";charset=x" does not matter, and
    // audio/x-wav in the Sink matches audio/wav because the parser has normalised it. An RTSP
    // entry does not admit a local file even with the right type, while an empty Sink admits the
    // file.
    for (Local const& row :
         {Local{"http-get:*:audio/x-wav:*", "audio/wav", true},
          Local{"http-get:*:audio/mpeg:*", "audio/mpeg;charset=x", true},
          Local{"http-get:*:audio/mpeg:*", "audio/wav", false},
          Local{"rtsp-rtp-udp:*:audio/wav:*", "audio/wav", false},
          Local{"http-get:*:*:*", "video/mp4", true}, Local{"", "video/mp4", true}}) {
        EXPECT_EQ(row.taken, lontavo::mrcp::CheckLocalPlayCapability(Entries(row.sink), row.mime))
            << row.sink << " " << row.mime;
    }
}

}  // namespace
