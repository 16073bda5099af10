// Web URIs played directly and through the relay, server items played with their server's icon,
// and the slideshow documents (playlists and background music), against a scripted renderer
// on loopback. Every body is parsed back as a renderer parses it: the SOAP argument once, the
// document it holds with python's ElementTree.
#include "content_server/ContentServerSettings.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "tests/renderer_cp/DidlReader.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/StrictXml.h"
#include "utils/XmlEscape.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lontavo::mrcp::AlbumDetailsInformation;
using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MediaRendererImpl;
using lontavo::mrcp::MRCPProfile;
using lontavo::profile_utils::BGMItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::LocalContentInfo;
using lontavo::profile_utils::MediaItem;
using lontavo::profile_utils::PlayItem;
using lontavo::profile_utils::PlaylistItem;
using qnd_test::ScriptedRenderer;
using qnd_test::TreeElement;

// `document` read by python's ElementTree; empty with `error` set when it does not parse.
std::vector<TreeElement> ReadTree(std::string const& document, std::string& error) {
    std::vector<TreeElement> elements;
    qnd_test::ReadTreeWithPython(document, elements, error);
    return elements;
}

// The texts of the elements at `path`, in document order.
std::vector<std::string> TextsAt(std::vector<TreeElement> const& tree, std::string const& path) {
    std::vector<std::string> texts;
    for (TreeElement const& element : tree)
        if (element.path == path) texts.push_back(element.text);
    return texts;
}

// "?" stands for an argument that could not be read from the request, which keeps it apart from
// one that is present but empty. Some tests expect "?" to show that a request has no InstanceID.
std::string Argument(std::string const& request, std::string const& name) {
    std::string value;
    return qnd_test::SoapArgumentWithPython(request, name, value) ? value : "?";
}

// The SOAP body of a request (after its header).
std::string BodyOf(std::string const& request) {
    const std::string::size_type end = request.find("\r\n\r\n");
    return end == std::string::npos ? request : request.substr(end + 4);
}

// Tests give either a URI, which goes into the document as it is, or a local path, which the
// content server has to publish. An entry with neither is used as a broken one.
PlaylistItem Entry(int64_t size, Item::ItemType type, std::string const& date,
                   std::string const& uri, std::string const& path = std::string()) {
    PlaylistItem entry;
    entry.size = size;
    entry.type = type;
    entry.date = date;
    entry.uri = uri;
    entry.local_path = path;
    return entry;
}

// The album and artist are the same for each track. The ampersand in the album name makes every
// track pass through XML escaping.
BGMItem Track(std::string const& title, std::string const& uri, std::string const& path = "") {
    BGMItem track;
    track.title = title;
    track.album = "Coast & Hills";
    track.artist = "The Lanterns";
    track.uri = uri;
    track.local_path = path;
    return track;
}

// SetUp prepares the loopback network, the recorder and a temporary relay directory, but starts no
// renderer, because the Sink list differs between tests. Each test calls Start() itself, wrapped
// in ASSERT_NO_FATAL_FAILURE: a failed ASSERT inside a helper leaves only that helper, and the
// test would go on with a null renderer_.
class WebAndSlideshowTest : public qnd_test::MrcpNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::MrcpNetworkTest::SetUp();
        ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0"));
        InstallRecorder();
        dir_ = qnd_test::MakeTempDir("qnd-slides");
        lontavo::mrcp::ContentServerSettings settings;
        settings.relay_dir = dir_;
        lontavo::mrcp::SetContentServerSettings(settings);
    }
    // The renderer handle is dropped before the base class shuts the network side down, and the
    // scripted peer is still running while that happens. The settings are put back to their
    // defaults before the directory they name is removed, so the next test does not start with a
    // path that is gone.
    void TearDown() override {
        renderer_.reset();
        qnd_test::MrcpNetworkTest::TearDown();
        scripted_.reset();
        lontavo::mrcp::SetContentServerSettings(lontavo::mrcp::ContentServerSettings());
        qnd_test::RemoveTempDir(dir_);
    }
    // A renderer of its own key (`n`: one key per renderer of a test) with that Sink list.
    void Start(std::string const& sink = "http-get:*:audio/mpeg:*,http-get:*:image/jpeg:*,"
                                         "http-get:*:video/mp4:*",
               int n = 0) {
        // The number is appended to the key: n = 2 ends it in a372. The last group has 11
        // characters before that, so a single digit completes the 12 of a UUID.
        scripted_.reset(new ScriptedRenderer(ScriptedRenderer::Options{
            "7d3c2b1a-0000-4000-8000-00000000a37" + std::to_string(n), "scripted-renderer.xml",
            sink}));
        std::string error;
        ASSERT_TRUE(scripted_->Start(error)) << error;
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted_->Key(), renderer_));
        // A second view of the object renderer_ owns, for calls the MediaRenderer interface is not
        // used for. It is valid only while renderer_ holds that object, and the static cast relies
        // on the profile handing out a MediaRendererImpl.
        impl_ = static_cast<MediaRendererImpl*>(renderer_.get());
        std::list<lontavo::mrcp::ProtocolInformation> entries;
        // The protocol list is not there at once, so the call is repeated for up to five seconds
        // until it gives 0. Tests depend on the Sink list to decide what may be played, and a play
        // call made too early would be judged without it.
        ASSERT_TRUE(
            qnd_test::WaitUntil([&] { return renderer_->GetProtocolInfoList(entries) == 0; }, 5000));
        // These actions get a success answer from here on. A test that needs another action or an
        // answer with content, such as GetMediaInfo, scripts it itself.
        for (const char* action : {"SetAVTransportURI", "Play", "Seek", "Stop", "X_SetPlayList",
                                   "X_UpdatePlayList", "X_SetBGM"})
            scripted_->AnswerAction("/ctl/avt", "AVTransport:1", action);
    }
    // The one request of `action` after a call that gave `id`, once its answer arrived.
    std::string RequestOf(std::string const& action, int id) {
        // Waiting for the answer first means that the request has been recorded by the time it is
        // looked up. The last request of the action is returned, so call this before starting
        // another call of the same action. The checks are EXPECT because ASSERT cannot be used in
        // a function that returns a value, and the empty case is handled before back().
        EXPECT_TRUE(recorder_.WaitForId(id, 5000));
        std::vector<std::string> requests = scripted_->RequestsOf(action);
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? std::string() : requests.back();
    }
    std::string WriteFile(std::string const& name, std::string const& bytes) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed on. Binary mode keeps the bytes unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string dir_;
    std::unique_ptr<ScriptedRenderer> scripted_;
    boost::shared_ptr<MediaRenderer> renderer_;
    MediaRendererImpl* impl_ = nullptr;
};

// Each URI is checked at three depths: as raw text in the SOAP body, as the argument a parser
// reads, and as the resource inside the metadata document. The URIs hold ampersands, quotes and
// angle brackets, so one escaping too many or too few shows up at one of these depths.
TEST_F(WebAndSlideshowTest, AWebUriIsTheCurrentUriAndThePublicResourceAsItWasGiven) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Row {
        std::string uri, mime, expectedMime;
    } const rows[] = {
        // The text after the last '.' is mp3?x=1&y=2: no row matches, the kind's default does.
        {"http://10.60.0.9/live/a.mp3?x=1&y=2", "audio/*", "audio/mpeg"},
        {"http://10.60.0.9/pics/sun&sea.jpg", "", "image/jpeg"},
        {"http://10.60.0.9/v.mp4?k=<a>&q=\"b\"", "video/mp4", "video/mp4"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.uri);
        AlbumDetailsInformation album;
        album.album = "Rock & Roll";
        album.date = "2026-05-01";
        int id = 0;
        ASSERT_EQ(0, renderer_->PlayWebContent(row.uri, row.mime, "Live & Loud", album, 0, id));
        // RequestOf waits for this row's answer, so rows do not overlap and the last recorded
        // request belongs to this row.
        const std::string request = RequestOf("SetAVTransportURI", id);
        // Escaped once as CurrentURI, twice inside the document.
        std::string once;
        qnd_upnp::utils::XmlEscapeValue(row.uri, once);
        EXPECT_NE(std::string::npos, BodyOf(request).find("<CurrentURI>" + once + "</CurrentURI>"));
        EXPECT_EQ(row.uri, Argument(request, "CurrentURI"));
        const std::string metadata = Argument(request, "CurrentURIMetaData");
        // Two independent parsers read the same metadata and both must find the same values, so a
        // document that only the project's own XML layer accepts does not pass.
        for (qnd_test::DidlDocument const& read :
             {qnd_test::ReadDidlWithPython(metadata), qnd_test::ReadDidlWithXmlLayer(metadata)}) {
            ASSERT_TRUE(read.ok) << read.error << "\n" << metadata;
            ASSERT_EQ(1u, read.items.size());
            const std::vector<qnd_test::DidlElement> res = read.items[0].All("res");
            ASSERT_EQ(1u, res.size());
            EXPECT_EQ(row.uri, res[0].text);
            EXPECT_EQ("public", res[0].attributes.at("qor:URIType"));
            // The type is one field between colons in protocolInfo. Searching with both colons
            // matches the whole field, so "audio/mpeg" would not be found inside a longer type
            // name.
            EXPECT_NE(std::string::npos,
                      res[0].attributes.at("protocolInfo").find(":" + row.expectedMime + ":"));
            EXPECT_EQ("Live & Loud", read.items[0].Text("dc:title"));
            EXPECT_EQ("Rock & Roll", read.items[0].Text("upnp:album"));
        }
    }
    // Nothing goes out without a URI.
    int id = 0;
    EXPECT_EQ(1, renderer_->PlayWebContent("", "audio/mpeg", "x", AlbumDetailsInformation(), 0, id));
    // The three rows sent one request each. A fourth would mean that the refused call went out
    // after all.
    EXPECT_EQ(3u, scripted_->RequestsOf("SetAVTransportURI").size());
}

// PlayRelayContent gives back two things besides the id: the address the content server uses for
// the web URI, and the concrete type written into the caller's record. Both are compared with what
// the renderer was actually sent.
TEST_F(WebAndSlideshowTest, RelayedContentIsPlayedFromTheContentServer) {
    ASSERT_NO_FATAL_FAILURE(Start());
    LocalContentInfo song;
    song.title = "Night & Day";
    song.mime_type = "audio/*";
    int id = 0;
    std::string served;
    ASSERT_EQ(0, renderer_->PlayRelayContent("http://10.60.0.9/radio/night.mp3?id=4&q=hi", &song,
                                             AlbumDetailsInformation(), 0, id, served));
    // Position 0 means that the address starts with this prefix, which is the content server on
    // loopback. The web address itself is not what the renderer gets.
    EXPECT_EQ(0u, served.find("http://127.0.0.1:3434/"));
    EXPECT_EQ("audio/mpeg", song.mime_type);
    std::string request = RequestOf("SetAVTransportURI", id);
    EXPECT_EQ(served, Argument(request, "CurrentURI"));
    qnd_test::DidlDocument read = qnd_test::ReadDidlWithPython(Argument(request, "CurrentURIMetaData"));
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<qnd_test::DidlElement> res = read.items.at(0).All("res");
    ASSERT_EQ(1u, res.size());
    EXPECT_EQ(served, res[0].text);
    // Not public: the phone serves it.
    EXPECT_EQ(0u, res[0].attributes.count("qor:URIType"));
    EXPECT_EQ("Night & Day", read.items[0].Text("dc:title"));

    // The same web URI keeps its relay id; an image is public and gets no start offset.
    LocalContentInfo again;
    // This record has neither title nor type, yet the served address must be equal to the first
    // one. The relay id therefore cannot depend on the details passed along with the URI.
    std::string servedAgain;
    ASSERT_EQ(0, renderer_->PlayRelayContent("http://10.60.0.9/radio/night.mp3?id=4&q=hi", &again,
                                             AlbumDetailsInformation(), 0, id, servedAgain));
    EXPECT_EQ(served, servedAgain);
    // The second call must be answered before the photo is played, so that its request is not
    // still on the way when RequestOf picks the last one.
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    LocalContentInfo photo;
    photo.mime_type = "image/*";
    std::string photoUri;
    ASSERT_EQ(0, renderer_->PlayRelayContent("http://10.60.0.9/p/sun.png", &photo,
                                             AlbumDetailsInformation(), 10, id, photoUri));
    request = RequestOf("SetAVTransportURI", id);
    EXPECT_EQ("image/png", photo.mime_type);
    read = qnd_test::ReadDidlWithPython(Argument(request, "CurrentURIMetaData"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ("public", read.items.at(0).All("res").at(0).attributes.at("qor:URIType"));
    // A Seek would be sent after the play call has returned. The pause gives one time to arrive.
    // Without it, the check could pass simply because it looked too early. The photo was played
    // with offset 10, so an offset that was not dropped would show here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(scripted_->RequestsOf("Seek").empty());

    // Without a content record there is nothing to describe or to write the type into, and the
    // call gives 1.
    EXPECT_EQ(1, renderer_->PlayRelayContent("http://10.60.0.9/a.mp3", nullptr,
                                             AlbumDetailsInformation(), 0, id, served));
}

// The server's icon and name travel in the metadata next to the item. The icon URL, the item URL
// and the server name all contain an ampersand, so each of them has to survive both levels of
// escaping.
TEST_F(WebAndSlideshowTest, ServerItemsCarryTheServersIconAndName) {
    ASSERT_NO_FATAL_FAILURE(Start());
    PlayItem play;
    play.server_name = "Attic & Cellar NAS";
    lontavo::profile_utils::ServerIconInfo icon;
    icon.mime_type = "image/png";
    icon.url = "http://10.60.0.2:8200/icons/sm.png?s=1&t=2";
    icon.width = "48";
    icon.height = "48";
    icon.depth = "24";
    play.server_icons.push_back(icon);
    play.items.push_back(qnd_test::ServerMediaItem("Harbour Song", Item::AUDIO, "audio/mpeg",
                                    "http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2"));
    int id = 0;
    ASSERT_EQ(0, renderer_->PlayWithDmsIcon(play, "", 0, id));
    const std::string request = RequestOf("SetAVTransportURI", id);
    EXPECT_EQ("http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2", Argument(request, "CurrentURI"));
    // The URI chosen for playing is also written into the caller's own item, which is why `play`
    // is passed as a changeable object.
    EXPECT_EQ("http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2", play.items.front().play_uri);
    const qnd_test::DidlDocument read =
        qnd_test::ReadDidlWithPython(Argument(request, "CurrentURIMetaData"));
    ASSERT_TRUE(read.ok) << read.error;
    // `others` lists the document's elements that are not items. Their order is part of the check:
    // the icon comes first, then the name.
    ASSERT_EQ(2u, read.others.size());
    EXPECT_EQ("qor:deviceIcon", read.others[0].name);
    EXPECT_EQ("http://10.60.0.2:8200/icons/sm.png?s=1&t=2", read.others[0].text);
    EXPECT_EQ("image/png", read.others[0].attributes.at("mimetype"));
    EXPECT_EQ("qor:deviceFriendlyName", read.others[1].name);
    EXPECT_EQ("Attic & Cellar NAS", read.others[1].text);
    EXPECT_EQ(0, recorder_.CallsOf(id).at(0).result);

    // Faults send nothing: no items, an item the renderer cannot take.
    const std::size_t sent = scripted_->RequestsOf("SetAVTransportURI").size();
    PlayItem none;
    // The refusals are told apart by their results: 1 for a single record without items, 9004 for
    // an item the renderer cannot take, and 9000 for an empty list of records. The request count
    // taken before them must not change.
    EXPECT_EQ(1, renderer_->PlayWithDmsIcon(none, "", 0, id));
    // A resource on the phone's own loopback is of no use to a renderer.
    PlayItem own = play;
    own.items.front().resources.front().uri = "http://127.0.0.1:8200/MediaItems/7.mp3";
    EXPECT_EQ(9004, renderer_->PlayWithDmsIcon(own, "", 0, id));
    std::list<PlayItem> empty;
    EXPECT_EQ(9000, renderer_->PlayWithDmsIcon(empty, "", 0, id));
    EXPECT_EQ(sent, scripted_->RequestsOf("SetAVTransportURI").size());
}

// The items of several servers go out as one playlist, published by the content server, of
// every item the renderer takes: the others are named in the log and left out.
TEST_F(WebAndSlideshowTest, SeveralPlayItemsGoOutAsOnePlaylistOfWhatTheRendererTakes) {
    // Capturing starts before the renderer does, so the log lines about items left out are in it
    // when they are counted further down.
    qnd_platform::LogCaptureScope capture;
    ASSERT_NO_FATAL_FAILURE(Start("http-get:*:audio/mpeg:*,http-get:*:image/jpeg:*,"
                                  "http-get:*:text/xml:QOR_DIDL_S_AUDIO=1"));
    // `nothing` stays without items and is placed between the other two. It must neither add to
    // the playlist nor stop the records after it from being read.
    PlayItem attic, nothing, den;
    attic.server_name = "Attic & Loft NAS";
    attic.server_icons.push_back({"image/png", "http://10.60.0.2:8200/icon.png", "48", "48", "24"});
    attic.items.push_back(qnd_test::ServerMediaItem("Harbour", Item::AUDIO, "audio/mpeg",
                                                    "http://10.60.0.2:8200/1.mp3?a=1&b=2"));
    // On the phone's own loopback: of no use to a renderer.
    attic.items.push_back(qnd_test::ServerMediaItem("Own", Item::AUDIO, "audio/mpeg",
                                                    "http://127.0.0.1:8200/2.mp3"));
    den.server_name = "Den NAS";
    // A kind the renderer's Sink list does not name.
    den.items.push_back(
        qnd_test::ServerMediaItem("Clip", Item::VIDEO, "video/mp4", "http://10.60.0.3:8200/3.mp4"));
    den.items.push_back(qnd_test::ServerMediaItem("Lighthouse", Item::AUDIO, "audio/mpeg",
                                                  "http://10.60.0.3:8200/4.mp3"));
    // The list holds copies. The call writes the chosen URIs into these, while `attic` and `den`
    // stay as they were built and are used again below.
    std::list<PlayItem> all = {attic, nothing, den};
    int id = 0;
    ASSERT_EQ(0, renderer_->PlayWithDmsIcon(all, "REL_TIME", 20, id));
    const std::string request = RequestOf("SetAVTransportURI", id);
    // Setting the URI and starting to play are two requests to the renderer, but the caller is
    // told once, in the Play slot.
    ASSERT_EQ(1u, recorder_.CallsOf(id).size());
    EXPECT_EQ("Play", recorder_.CallsOf(id)[0].slot);
    EXPECT_EQ(0, recorder_.CallsOf(id)[0].result);
    const std::string uri = Argument(request, "CurrentURI");
    ASSERT_EQ(0u, uri.find("http://127.0.0.1:3434/"));
    EXPECT_EQ("", Argument(request, "CurrentURIMetaData"));
    const qnd_test::DidlDocument read =
        qnd_test::ReadDidlWithPython(qnd_test::HttpGet("127.0.0.1", 3434, uri.substr(21)));
    ASSERT_TRUE(read.ok) << read.error;
    // Four items went in and two come out: "Own" is on loopback and "Clip" is of a kind missing
    // from the Sink list. The two that remain keep the order of their servers.
    ASSERT_EQ(2u, read.items.size());
    EXPECT_EQ("Harbour", read.items[0].Text("dc:title"));
    EXPECT_EQ("http://10.60.0.2:8200/1.mp3?a=1&b=2", read.items[0].Text("res"));
    EXPECT_EQ("Lighthouse", read.items[1].Text("dc:title"));
    EXPECT_EQ("http://10.60.0.3:8200/4.mp3", read.items[1].Text("res"));
    // The document names the server of its first item.
    ASSERT_EQ(2u, read.others.size());
    EXPECT_EQ("http://10.60.0.2:8200/icon.png", read.others[0].text);
    EXPECT_EQ("Attic & Loft NAS", read.others[1].text);
    // The caller's records hold the URIs chosen.
    EXPECT_EQ("http://10.60.0.2:8200/1.mp3?a=1&b=2", all.front().items.front().play_uri);
    EXPECT_EQ("", all.front().items.back().play_uri);
    EXPECT_EQ("", all.back().items.front().play_uri);
    EXPECT_EQ("http://10.60.0.3:8200/4.mp3", all.back().items.back().play_uri);
    // The item is built again just to get its object ID. This works as long as ServerMediaItem
    // derives the ID from the title alone, because the type and URI given here differ from those
    // used above.
    for (const char* left : {"Own", "Clip"}) {
        const std::string line = std::string("Mismatch in the protocol info for media item  - ID :: ") +
                                 qnd_test::ServerMediaItem(left, Item::AUDIO, "", "").objectID;
        EXPECT_EQ(1, capture.Count(line)) << line;
    }
    // Not subscribed: the offset goes out after the Play answer, in the given unit.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !scripted_->RequestsOf("Seek").empty(); }, 5000));
    EXPECT_EQ("REL_TIME", Argument(scripted_->RequestsOf("Seek")[0], "Unit"));
    // The offset of 20 is given in seconds and reaches the renderer in the hours, minutes and
    // seconds form that goes with REL_TIME.
    EXPECT_EQ("00:00:20", Argument(scripted_->RequestsOf("Seek")[0], "Target"));

    // Lists that are refused send nothing.
    PlayItem photos;
    photos.items.push_back(
        qnd_test::ServerMediaItem("Pier", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/5.jpg"));
    // The last item of the first record is "Own", the one on loopback. `clips` is `den` without
    // "Lighthouse", which leaves just the video. Together they make a list in which no item can be
    // played.
    PlayItem own;
    own.items.push_back(all.front().items.back());
    PlayItem clips = den;
    clips.items.pop_back();
    // In the 9004 row the renderer takes both the JPEG and the MP3 as single items. The refusal is
    // about the playlist: the Sink list names the audio kind only, and this list begins with an
    // image.
    struct Row {
        const char* what;
        std::list<PlayItem> items;
        int result;
    } const rows[] = {
        {"no item the renderer takes: no document", {own, clips}, 9003},
        {"a playlist of a kind the renderer does not take", {photos, den}, 9004},
        {"an empty list", {}, 9000},
    };
    const std::size_t sent = scripted_->RequestsOf("SetAVTransportURI").size();
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows are const, but the call needs a list it can write its chosen URIs into, so each
        // row is copied.
        std::list<PlayItem> items = row.items;
        EXPECT_EQ(row.result, renderer_->PlayWithDmsIcon(items, "REL_TIME", 0, id));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sent, scripted_->RequestsOf("SetAVTransportURI").size());
    // A list of one is played as that one.
    std::list<PlayItem> one = {attic};
    // Removing "Own" leaves one record with one item. The renderer then gets that item's own URI
    // and not the address of a published playlist.
    one.front().items.pop_back();
    ASSERT_EQ(0, renderer_->PlayWithDmsIcon(one, "REL_TIME", 0, id));
    EXPECT_EQ("http://10.60.0.2:8200/1.mp3?a=1&b=2",
              Argument(RequestOf("SetAVTransportURI", id), "CurrentURI"));
}

// The Sink list accepts all three media types in each row, and just the DIDL-S entry changes. The
// differing results therefore come from the playlist kinds and not from the items themselves.
TEST_F(WebAndSlideshowTest, PlaylistsOfServerItemsFollowTheRenderersDidlSKinds) {
    // The three numbers are the results expected from the call for each kind of item, with 0 for a
    // playlist that is played.
    struct Row {
        const char* what;
        std::string sinkExtra;  // the renderer's DIDL-S entry ("" none)
        int audio, image, video;
    } const rows[] = {
        {"audio playlists only", "http-get:*:text/xml:QOR_DIDL_S_AUDIO=1", 0, 9004, 9004},
        {"no playlists", "", 9004, 9004, 9004},
        {"every kind",
         "http-get:*:text/xml:QOR_DIDL_S_IMAGE=1;QOR_DIDL_S_AUDIO=1;QOR_DIDL_S_VIDEO=1", 0, 0, 0},
    };
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // The previous renderer is let go before the next one starts, the handle first and the
        // scripted peer after it. Each row also gets a new number, since a key belongs to one
        // renderer within a test.
        renderer_.reset();
        scripted_.reset();
        std::string sink = "http-get:*:audio/mpeg:*,http-get:*:image/jpeg:*,http-get:*:video/mp4:*";
        if (!row.sinkExtra.empty()) sink += "," + row.sinkExtra;
        ASSERT_NO_FATAL_FAILURE(Start(sink, ++n));
        const std::pair<Item::ItemType, int> kinds[] = {
            {Item::AUDIO, row.audio}, {Item::IMAGE, row.image}, {Item::VIDEO, row.video}};
        for (auto const& kind : kinds) {
            const char* mime = kind.first == Item::AUDIO   ? "audio/mpeg"
                               : kind.first == Item::IMAGE ? "image/jpeg"
                                                           : "video/mp4";
            // Two items are needed to get a playlist at all. A single one would be played directly
            // and would not depend on the DIDL-S entry.
            PlayItem play;
            play.server_name = "Attic NAS";
            play.items.push_back(qnd_test::ServerMediaItem("1", kind.first, mime, "http://10.60.0.2:8200/1"));
            play.items.push_back(qnd_test::ServerMediaItem("2", kind.first, mime, "http://10.60.0.2:8200/2"));
            int id = 0;
            EXPECT_EQ(kind.second, renderer_->PlayWithDmsIcon(play, "", 0, id)) << mime;
            // A refused call has no answer to wait for, and waiting would run into the timeout.
            // After an accepted one the wait keeps the next kind from starting too early.
            if (kind.second == 0) {
                ASSERT_TRUE(recorder_.WaitForId(id, 5000));
            }
        }
    }
}

TEST_F(WebAndSlideshowTest, ImagesGetATrackNumberOffsetOnlyAsAPlaylist) {
    ASSERT_NO_FATAL_FAILURE(Start(
        "http-get:*:image/jpeg:*,http-get:*:text/xml:QOR_DIDL_S_IMAGE=1"));
    PlayItem one;
    one.items.push_back(qnd_test::ServerMediaItem("1", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/1.jpg"));
    int id = 0;
    // A lone image has no position to jump to, so its offset of 10 is accepted but must not lead
    // to a Seek. The pause below gives a wrong one time to arrive.
    ASSERT_EQ(0, renderer_->PlayWithDmsIcon(one, "", 10, id));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(scripted_->RequestsOf("Seek").empty());

    // With a second image the same kind of call becomes a playlist, and the offset now counts
    // tracks instead of time.
    PlayItem album = one;
    album.items.push_back(
        qnd_test::ServerMediaItem("2", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/2.jpg"));
    ASSERT_EQ(0, renderer_->PlayWithDmsIcon(album, "", 3, id));
    // Not subscribed: the offset goes out after the Play answer.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !scripted_->RequestsOf("Seek").empty(); }, 5000));
    const std::string seek = scripted_->RequestsOf("Seek")[0];
    EXPECT_EQ("TRACK_NR", Argument(seek, "Unit"));
    // The number is passed on as it was given: 3 stays 3, without conversion to a time and without
    // being limited to the two images of this album.
    EXPECT_EQ("3", Argument(seek, "Target"));
    const std::string uri = Argument(scripted_->RequestsOf("SetAVTransportURI").back(), "CurrentURI");
    EXPECT_EQ(0u, uri.find("http://127.0.0.1:3434/"));
}

TEST_F(WebAndSlideshowTest, PlaylistDocumentsReadBackAsTheyWereGiven) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string photo = WriteFile("beach.jpg", "JPEG bytes");
    // The title is sent twice, as a SOAP argument and as an attribute of the document. The double
    // quotes matter for the attribute, which they would end early if they were not escaped.
    std::string album = "Summer & Sea \"2026\"";
    std::string current = "1", total = "3";
    std::list<PlaylistItem> items = {
        Entry(4194304, Item::AUDIO, "2026-05-01 & 02", "http://10.60.0.2:8200/a.mp3?s=1&t=<2>"),
        Entry(1024, Item::IMAGE, "2026-05-03", "", photo),
    };
    int id = 0;
    ASSERT_EQ(0, renderer_->XSetPlaylist(album, items, current, total, false, id));
    std::string request = RequestOf("X_SetPlayList", id);
    EXPECT_EQ(album, Argument(request, "AlbumTitle"));
    // The request carries no InstanceID, so the helper finds nothing to read.
    EXPECT_EQ("?", Argument(request, "InstanceID"));
    // Values twice escaped inside the escaped document.
    EXPECT_NE(std::string::npos, BodyOf(request).find("&lt;size&gt;4194304&lt;/size&gt;"));
    EXPECT_NE(std::string::npos, BodyOf(request).find("2026-05-01 &amp;amp; 02"));
    std::string error;
    std::vector<TreeElement> tree = ReadTree(Argument(request, "PlayList"), error);
    ASSERT_TRUE(error.empty()) << error << Argument(request, "PlayList");
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ("playlist", tree[0].path);
    EXPECT_EQ(album, tree[0].attributes.at("album"));
    EXPECT_EQ("1", tree[0].attributes.at("currentpage"));
    EXPECT_EQ("3", tree[0].attributes.at("totalpage"));
    // The `update` attribute is what tells an update from a first playlist, so it must be missing
    // here. The XUpdatePlaylist call below has to set it.
    EXPECT_EQ(0u, tree[0].attributes.count("update"));
    EXPECT_EQ((std::vector<std::string>{"4194304", "1024"}),
              TextsAt(tree, "playlist/itemList/item/size"));
    EXPECT_EQ((std::vector<std::string>{"audio", "image"}),
              TextsAt(tree, "playlist/itemList/item/type"));
    EXPECT_EQ((std::vector<std::string>{"2026-05-01 & 02", "2026-05-03"}),
              TextsAt(tree, "playlist/itemList/item/date"));
    const std::vector<std::string> uris = TextsAt(tree, "playlist/itemList/item/uri");
    // The size is asserted before the list is indexed, so a missing element ends the test instead
    // of reading past the end.
    ASSERT_EQ(2u, uris.size());
    EXPECT_EQ("http://10.60.0.2:8200/a.mp3?s=1&t=<2>", uris[0]);
    // The local file is published and served.
    ASSERT_EQ(0u, uris[1].find("http://127.0.0.1:3434/"));
    EXPECT_EQ("JPEG bytes", qnd_test::HttpGet("127.0.0.1", 3434, uris[1].substr(21)));

    // An update names itself; a local playlist names its files relative to the published
    // directory.
    std::list<PlaylistItem> local = {Entry(10, Item::IMAGE, "2026-05-04", "", dir_ + "/a.jpg"),
                                     Entry(20, Item::VIDEO, "2026-05-05", "", "c:\\clips\\b.mp4")};
    // With the local flag set, the first argument is the folder to publish. Neither file exists on
    // disk, so the document is made from the paths alone. The name is what follows the last
    // separator, whether slash or backslash: c:\clips\b.mp4 gives b.mp4.
    ASSERT_EQ(0, renderer_->XUpdatePlaylist(dir_, local, "2", "3", "append", true, id));
    request = RequestOf("X_UpdatePlayList", id);
    tree = ReadTree(Argument(request, "PlayList"), error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ("append", tree.at(0).attributes.at("update"));
    // Elements are listed in document order, so index 0 is the root and index 1 its first child,
    // the item list that carries the base URI.
    ASSERT_EQ("playlist/itemList", tree.at(1).path);
    EXPECT_EQ(0u, tree[1].attributes.at("baseuri").find("http://127.0.0.1:3434/"));
    EXPECT_EQ((std::vector<std::string>{"a.jpg", "b.mp4"}),
              TextsAt(tree, "playlist/itemList/item/uri"));
}

// Texts that look like XML reach the renderer as the caller gave them and come back as the
// renderer meant them: escaped once on the way out, unescaped once on the way in. Control
// characters that XML does not allow are left out of the SOAP body and of the playlist in it,
// which a strict parser reads.
TEST_F(WebAndSlideshowTest, TextsGoAndComeBackAsGivenAndControlCharactersAreLeftOut) {
    // Each row has three forms of one text: `text` is what the caller passes in, `read` is what a
    // parser must get out of it, and `answered` is what the scripted renderer puts into its own
    // reply. `read` is the expected value in both directions.
    ASSERT_NO_FATAL_FAILURE(Start());
    for (qnd_test::TextRoundTrip const& row : qnd_test::TextRoundTrips()) {
        SCOPED_TRACE(row.what);
        std::string album = row.text, page = "1";
        // The text is also placed in an item's URI, so it is checked as element content here and
        // as an attribute value through the album title.
        std::list<PlaylistItem> items = {
            Entry(10, Item::IMAGE, "2026-05-01", "http://10.60.0.2/1.jpg?t=" + row.text)};
        int id = 0;
        ASSERT_EQ(0, renderer_->XSetPlaylist(album, items, page, page, false, id));
        const std::string request = RequestOf("X_SetPlayList", id);
        EXPECT_EQ(row.read, Argument(request, "AlbumTitle"));
        std::string error;
        const std::vector<TreeElement> tree = ReadTree(Argument(request, "PlayList"), error);
        ASSERT_TRUE(error.empty()) << error << BodyOf(request);
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(row.read, tree[0].attributes.at("album"));
        EXPECT_EQ(std::vector<std::string>{"http://10.60.0.2/1.jpg?t=" + row.read},
                  TextsAt(tree, "playlist/itemList/item/uri"));

        // The answer is scripted again for each row before it is asked for. `answered` is inserted
        // as it stands, so it has to be in the form used inside XML.
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "GetMediaInfo",
                                "<NrTracks>1</NrTracks><CurrentURI>" + row.answered +
                                    "</CurrentURI>");
        ASSERT_EQ(0, renderer_->GetMediaInfo(id));
        ASSERT_TRUE(recorder_.WaitForId(id, 5000));
        const std::vector<qnd_test::MrcpCall> answers = recorder_.CallsOf(id);
        ASSERT_EQ(1u, answers.size());
        EXPECT_EQ(row.read, answers[0].media.CurrentURI);
    }
}

// A local album as the renderer reads it: the playlist's base URI names the published folder
// and every item, the base URI followed by its name, is served byte for byte.
TEST_F(WebAndSlideshowTest, EveryItemOfALocalAlbumIsServedFromItsBaseUri) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The folder name has spaces and an ampersand, so the base URI has to be escaped as well as
    // the file names in it. The folder is created first because WriteFile only opens files.
    const std::string album = dir_ + "/Coast & Hills";
    ASSERT_EQ(0, ::mkdir(album.c_str(), 0700));
    struct Photo {
        const char* name;
        Item::ItemType type;
    } const photos[] = {
        {"a.jpg", Item::IMAGE}, {"beach day #2.jpg", Item::IMAGE},
        {"50%.png", Item::IMAGE}, {"waves.mp3", Item::AUDIO}, {"tide.mp4", Item::VIDEO},
    };
    std::list<PlaylistItem> items;
    std::vector<std::string> bytes;
    for (Photo const& photo : photos) {
        // The zero byte is added as a string of length one, because in a literal it would end the
        // text. A server that treated the content as a C string would cut the file at this point.
        std::string content = std::string("bytes of ") + photo.name + std::string(1, '\0');
        // The size grows by one with each byte, so the values go up in steps of 8: "a.jpg" starts
        // with 15 bytes and continues with 15, 23, 31. This brings in values above 127, which a
        // text conversion would damage.
        for (int i = 0; i < 3000; ++i) content += static_cast<char>((i * 7 + content.size()) & 0xFF);
        WriteFile(std::string("Coast & Hills/") + photo.name, content);
        bytes.push_back(content);
        items.push_back(Entry(static_cast<int64_t>(content.size()), photo.type, "2026-05-06", "",
                              album + "/" + photo.name));
    }
    int id = 0;
    // For a local playlist the first argument is the path of the folder and not a display title as
    // in the tests above.
    std::string title = album, page = "1";
    ASSERT_EQ(0, renderer_->XSetPlaylist(title, items, page, page, true, id));
    std::string error;
    const std::vector<TreeElement> tree =
        ReadTree(Argument(RequestOf("X_SetPlayList", id), "PlayList"), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(tree.size(), 1u);
    const std::string base = tree[1].attributes.at("baseuri");
    ASSERT_EQ(0u, base.find("http://127.0.0.1:3434/"));
    // Names are appended directly to the base, so it has to end in a slash.
    ASSERT_EQ('/', base.back());
    const std::vector<std::string> names = TextsAt(tree, "playlist/itemList/item/uri");
    ASSERT_EQ(bytes.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // The percent sign is not in this search, because escaped names contain it themselves. The
        // file "50%.png" is covered by the download that follows.
        EXPECT_EQ(std::string::npos, names[i].find_first_of(" #&")) << "escaped as a segment";
        // The names come in the order the items were given, so index i belongs to the same file in
        // both lists. Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of the
        // failure message.
        EXPECT_TRUE(bytes[i] == qnd_test::HttpGet("127.0.0.1", 3434, base.substr(21) + names[i]));
    }
}

// Apart from the empty list, each row puts a good entry before the bad one. A single bad entry
// must stop the whole playlist, and the good part must not be sent without it.
TEST_F(WebAndSlideshowTest, AnIncompletePlaylistIsNotSent) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const PlaylistItem good = Entry(10, Item::IMAGE, "2026-05-01", "http://10.60.0.2/1.jpg");
    struct Row {
        const char* what;
        std::list<PlaylistItem> items;
    } const rows[] = {
        {"no items", {}},
        {"size 0", {good, Entry(0, Item::IMAGE, "2026-05-01", "http://10.60.0.2/2.jpg")}},
        {"no date", {good, Entry(10, Item::IMAGE, "", "http://10.60.0.2/2.jpg")}},
        {"a folder", {good, Entry(10, Item::CONTAINER, "2026-05-01", "http://10.60.0.2/2")}},
        {"no URI, no path", {good, Entry(10, Item::AUDIO, "2026-05-01", "")}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string album = "Album", page = "1";
        std::list<PlaylistItem> items = row.items;
        int id = 0;
        EXPECT_EQ(1, renderer_->XSetPlaylist(album, items, page, page, false, id));
        EXPECT_EQ(1, renderer_->XUpdatePlaylist(album, items, page, page, "replace", false, id));
        std::string document;
        // The document builder is also called directly. It refuses the same lists, so the two
        // calls above fail before there is a request to send.
        EXPECT_EQ(1, impl_->GeneratePlayListXml(items, album, page, page, "", false, document));
    }
    // All rows share this one pause: any request that was wrongly sent has time to arrive before
    // both actions are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(scripted_->RequestsOf("X_SetPlayList").empty());
    EXPECT_TRUE(scripted_->RequestsOf("X_UpdatePlayList").empty());
}

// One track has a web URI and goes into the document unchanged. The other has a local file, which
// must be published and come back byte for byte from the address in the document.
TEST_F(WebAndSlideshowTest, BackgroundMusicReadsBackAsItWasGiven) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string local = WriteFile("theme.mp3", "ID3 theme bytes");
    std::list<BGMItem> tracks = {Track("Waves & Wind <live>", "http://10.60.0.2:8200/w.mp3?a=1&b=2"),
                                 Track("", "", local)};
    int id = 0;
    ASSERT_EQ(0, renderer_->X_SetBGM(tracks, id));
    const std::string request = RequestOf("X_SetBGM", id);
    // As with the playlist actions, this request has no InstanceID.
    EXPECT_EQ("?", Argument(request, "InstanceID"));
    // Once as a value, once more with the whole document.
    EXPECT_NE(std::string::npos, BodyOf(request).find("Waves &amp;amp; Wind &amp;lt;live&amp;gt;"));
    std::string error;
    const std::vector<TreeElement> tree = ReadTree(Argument(request, "BGMList"), error);
    ASSERT_TRUE(error.empty()) << error << Argument(request, "BGMList");
    EXPECT_EQ("bgmlist", tree.at(0).path);
    EXPECT_EQ("1", tree[0].attributes.at("version"));
    EXPECT_EQ((std::vector<std::string>{"Waves & Wind <live>", ""}), TextsAt(tree, "bgmlist/bgm/title"));
    EXPECT_EQ((std::vector<std::string>{"Coast & Hills", "Coast & Hills"}),
              TextsAt(tree, "bgmlist/bgm/album"));
    const std::vector<std::string> uris = TextsAt(tree, "bgmlist/bgm/uri");
    ASSERT_EQ(2u, uris.size());
    EXPECT_EQ("http://10.60.0.2:8200/w.mp3?a=1&b=2", uris[0]);
    ASSERT_EQ(0u, uris[1].find("http://127.0.0.1:3434/"));
    EXPECT_EQ("ID3 theme bytes", qnd_test::HttpGet("127.0.0.1", 3434, uris[1].substr(21)));

    // An entry with neither URI nor path, or no entry at all: nothing is sent.
    std::list<BGMItem> broken = {Track("One", "http://10.60.0.2/1.mp3"), Track("Two", "")};
    EXPECT_EQ(1, renderer_->X_SetBGM(broken, id));
    std::list<BGMItem> none;
    EXPECT_EQ(1, renderer_->X_SetBGM(none, id));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The single request is the one sent at the start of the test. Both refused lists must leave
    // the count as it was.
    EXPECT_EQ(1u, scripted_->RequestsOf("X_SetBGM").size());
}

// No network is needed, since the renderer object judges the text alone, so this is a plain test
// without the fixture.
TEST(WebUriPlayableTest, ProductCapTokensAreComparedWithoutRegardToCase) {
    // The text is a list separated by commas. Case and the space after a comma do not matter, but
    // the whole token must match: "WebURIPlayableX" begins with the right word and still does not
    // count.
    struct Row {
        const char* cap;
        bool playable;
    } const rows[] = {
        {"DMR, webUriPlayable", true},
        {"Y2016,WebURIPlayable", true},
        {"WebURIPlayableX", false},
        {"DMR", false},
        {"", false},
    };
    for (Row const& row : rows) {
        // WebUriPlayable() reports the result that the call with the text left in the object. A
        // new object for each row keeps an earlier row's result from standing in for this one.
        MediaRendererImpl renderer;
        EXPECT_EQ(row.playable, renderer.IsWebUriPlayable(row.cap)) << row.cap;
        EXPECT_EQ(row.playable, renderer.WebUriPlayable()) << row.cap;
    }
}

}  // namespace
