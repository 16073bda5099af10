// Play sequences against a scripted renderer on loopback: what SetAVTransportURI carries
// (metadata escaped once as an argument, its values once more inside, read back by the XML
// layer and by python), Play after its answer, a start offset, the maker's TVs that seek first,
// a Stop in the middle, every final answer ending its sequence, playlists served by the
// content server, and no SetAVTransportURI ever sent without a URI.
#include "content_server/ContentServerSettings.h"
#include "control/CPUtils.h"
#include "control/CPUtilsArgument.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/DidlLiteWriter.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MrcpUtils.h"
#include "tests/renderer_cp/DidlReader.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"
#include "utils/StringUtils.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MediaRendererImpl;
using lontavo::mrcp::MRCPProfile;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::LocalContentInfo;
using lontavo::profile_utils::MediaItem;
using lontavo::profile_utils::PlayItem;
using qnd_test::MrcpCall;
using qnd_test::ScriptedRenderer;
using qnd_upnp::cp_utils::CPUtilsArgumentList;

// A reference to the function, so the tests can build server items under a short name without a
// wrapper.
const auto& ServerItem = qnd_test::ServerMediaItem;

// "<Name>value</Name>" of a SOAP request, as the XML layer reads it; "?" when absent.
std::string Argument(std::string const& request, std::string const& name) {
    // The "?" keeps an argument that is absent apart from one that is present but empty. The
    // playlist test relies on this when it expects CurrentURIMetaData to be "".
    std::string value;
    return qnd_test::SoapArgumentWithXmlLayer(request, name, value) ? value : "?";
}

// The path of a URI "http://host:port/path".
std::string PathOf(std::string const& uri) {
    const std::string::size_type slash = uri.find('/', 7);
    return slash == std::string::npos ? std::string("/") : uri.substr(slash);
}

// Holds both ends of a play: the scripted peer that receives the SOAP requests, and the library's
// renderer object that sends them. Tests drive the object, count what reached the peer, and read
// from recorder_ what the listener was told. Requests pile up in the peer for as long as it lives,
// so tests that run several rows against one peer compare against counts taken at the start of the
// row.
class PlaySequenceTest : public qnd_test::MrcpNetworkTest {
  protected:
    // The base is set up first, since the steps after it build on the started network layer. The
    // directory made last holds the files the tests publish and, in the playlist test, the relay
    // directory.
    void SetUp() override {
        qnd_test::MrcpNetworkTest::SetUp();
        // The content server serves on the interface towards the renderer: here loopback.
        ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0"));
        InstallRecorder();
        dir_ = qnd_test::MakeTempDir("qnd-play");
    }
    void TearDown() override {
        // Playlists that went to the temporary directory.
        const char* tmp = ::getenv("TMPDIR");
        // A TMPDIR that is unset, empty or relative falls back to /tmp. The null test comes first
        // because tmp[0] is read only after it.
        const std::string dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
        // A playlist file is named after the hash of the renderer's key, so the names are worked
        // out here while the scripted renderers still exist. Either pointer may be null. The
        // result of unlink is ignored, because a test that wrote no playlist there has nothing to
        // remove.
        for (ScriptedRenderer* scripted : {scripted_.get(), other_.get()}) {
            std::string key;
            if (scripted && qnd_upnp::utils::StringUtils::GetHashValue(scripted->Key(), key))
                ::unlink((dir + "/" + key + "-playlist.xml").c_str());
        }
        // The library's renderer objects go first, then the base tears down, and the scripted
        // peers go last, so that the peers are still there to be reached while the library side
        // shuts down. impl_ dangles from here on.
        renderer_.reset();
        second_.reset();
        qnd_test::MrcpNetworkTest::TearDown();
        scripted_.reset();
        other_.reset();
        // These settings are global to the process. The playlist test points them at dir_, which
        // is removed next, so the defaults go back before another test can play a list.
        lontavo::mrcp::SetContentServerSettings(lontavo::mrcp::ContentServerSettings());
        qnd_test::RemoveTempDir(dir_);
    }
    // Starts a scripted renderer and takes its object.
    void Start(ScriptedRenderer::Options const& options = ScriptedRenderer::Options()) {
        // May be called again within a test, which destroys the peer before it and starts its
        // request counts at zero. The ASSERT macros here return from this helper alone, so callers
        // wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        scripted_.reset(new ScriptedRenderer(options));
        std::string error;
        ASSERT_TRUE(scripted_->Start(error)) << error;
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted_->Key(), renderer_));
        // A borrowed pointer for calls the interface does not offer, such as injecting events.
        // renderer_ owns the object, so impl_ is good only until renderer_ is reset or replaced.
        impl_ = static_cast<MediaRendererImpl*>(renderer_.get());
        // Its Sink list is read from the answer to GetProtocolInfo, sent when it was made.
        std::list<lontavo::mrcp::ProtocolInformation> sink;
        // With an empty Sink there is no list to wait for, so the request itself is awaited and a
        // pause leaves time for its answer. Otherwise the list is polled until it can be read,
        // because what a renderer is sent may depend on it.
        if (options.sink.empty()) {
            ASSERT_TRUE(WaitForRequests("GetProtocolInfo", 1));
            Settle();
        } else {
            ASSERT_TRUE(
                qnd_test::WaitUntil([&] { return impl_->GetProtocolInfoList(sink) == 0; }, 5000));
        }
    }
    // Every AVTransport action of a sequence answered, SetAVTransportURI and Play after the
    // given pauses.
    void AnswerTransport(ScriptedRenderer& scripted, int setDelayMs = 0, int playDelayMs = 0) {
        // Calling this again sets the answers anew, which also clears delays and faults left by an
        // earlier row. Tests that want a special answer for one of these four actions must
        // therefore set it after this call, not before.
        scripted.AnswerAction("/ctl/avt", "AVTransport:1", "SetAVTransportURI", "", setDelayMs);
        scripted.AnswerAction("/ctl/avt", "AVTransport:1", "Play", "", playDelayMs);
        scripted.AnswerAction("/ctl/avt", "AVTransport:1", "Seek");
        scripted.AnswerAction("/ctl/avt", "AVTransport:1", "Stop");
    }
    // The count is a total since the scripted renderer started, not since this call. To wait for
    // one more request, take the size first and pass it plus one. It looks at scripted_ alone, not
    // at other_.
    bool WaitForRequests(std::string const& action, std::size_t count, int timeoutMs = 5000) {
        return qnd_test::WaitUntil([&] { return scripted_->RequestsOf(action).size() >= count; },
                                   timeoutMs);
    }
    // Nothing more arrives for a while: the calls of `id` and the requests made so far stand.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
    // The stream is a temporary that is destroyed at the end of its statement, so the bytes are
    // flushed and the file is closed before the path is handed out for publishing.
    std::string WriteFile(std::string const& name, std::string const& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
    std::unique_ptr<ScriptedRenderer> scripted_;
    // A second peer, filled only by the playlist test, to check that two renderers do not share a
    // document.
    std::unique_ptr<ScriptedRenderer> other_;
    boost::shared_ptr<MediaRenderer> renderer_;
    boost::shared_ptr<MediaRenderer> second_;
    // Points into the object renderer_ owns; set by Start.
    MediaRendererImpl* impl_ = nullptr;
};

TEST_F(PlaySequenceTest, AServerItemGoesOutEscapedOnceAndPlays) {
    ASSERT_NO_FATAL_FAILURE(Start());
    AnswerTransport(*scripted_);
    // The title holds an ampersand, quotes and angle brackets, and the URI an ampersand between
    // its parameters, so a missing or doubled escape shows in the comparisons below. The album
    // adds a character outside ASCII.
    MediaItem item = ServerItem("Tom & Jerry \"Live\" <1999>", Item::AUDIO, "audio/mpeg",
                                "http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2");
    item.properties.push_back({"upnp:album", u8"Caf\u00e9 & Bar"});
    int id = 0;
    ASSERT_EQ(0, renderer_->Play(item, id));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    // Without this pause a second SetAVTransportURI, or a second answer under the same id, could
    // arrive after the counts were taken and go unseen.
    Settle();

    ASSERT_EQ(1u, scripted_->RequestsOf("SetAVTransportURI").size());
    // An ampersand in the title becomes &amp; inside the document and then &amp;amp; when the
    // document is put into the SOAP body. The bracket of a tag is escaped in the second step alone
    // and arrives as &lt;, while a bracket of the title arrives as &amp;lt;.
    const std::string request = scripted_->RequestsOf("SetAVTransportURI")[0];
    // On the wire: the document's markup escaped once, its values twice.
    EXPECT_NE(std::string::npos, request.find("&lt;dc:title&gt;Tom &amp;amp; Jerry &amp;quot;Live"
                                              "&amp;quot; &amp;lt;1999&amp;gt;&lt;/dc:title&gt;"));
    // The argument is the writer's document, as both parsers read the SOAP body.
    std::string written;
    // The expected document is written from the same item after Play, so the two can be compared
    // byte for byte instead of field by field.
    ASSERT_EQ(0, lontavo::mrcp::CreateMetaData(item, written));
    std::string byPython;
    ASSERT_TRUE(qnd_test::SoapArgumentWithPython(request, "CurrentURIMetaData", byPython));
    EXPECT_EQ(written, byPython);
    EXPECT_EQ(written, Argument(request, "CurrentURIMetaData"));
    EXPECT_EQ("http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2", Argument(request, "CurrentURI"));
    // The braces build a list of two documents that lives as long as the loop, so the references
    // into it stay valid. Both readers must agree, which keeps a mistake shared by the writer and
    // the project's own XML layer from passing.
    for (qnd_test::DidlDocument const& read :
         {qnd_test::ReadDidlWithXmlLayer(byPython), qnd_test::ReadDidlWithPython(byPython)}) {
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ("Tom & Jerry \"Live\" <1999>", read.items.at(0).Text("dc:title"));
        EXPECT_EQ(u8"Caf\u00e9 & Bar", read.items.at(0).Text("upnp:album"));
        EXPECT_EQ("http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2", read.items.at(0).Text("res"));
    }
    // Play followed its answer; its result is the play request's only answer.
    EXPECT_EQ((std::vector<std::string>{"GetProtocolInfo", "SetAVTransportURI", "Play"}),
              scripted_->Actions());
    std::vector<MrcpCall> calls = recorder_.CallsOf(id);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Play", calls[0].slot);
    EXPECT_EQ(0, calls[0].result);
    // Play takes the item by reference and leaves in it the URI it chose, which is why the item
    // here is not const.
    EXPECT_EQ("http://10.60.0.2:8200/MediaItems/7.mp3?a=1&b=2", item.play_uri);
}

TEST_F(PlaySequenceTest, LocalFilesArePublishedAndDescribed) {
    ASSERT_NO_FATAL_FAILURE(Start());
    AnswerTransport(*scripted_);
    // The bytes are no real WAV file. The type has to come from the extension, and the ampersand
    // shows that the file is served raw, without the escaping used for metadata.
    const std::string bytes = "RIFF....WAVEfmt local bytes & more";
    const std::string tone = WriteFile("tone.wav", bytes);
    const std::string icon = WriteFile("server.png", "PNG icon bytes");

    // A file by itself: its type from the extension, its title from its name.
    LocalContentInfo content;
    // Nothing but the path is given. PlayLocalContent fills in the type in the caller's struct and
    // returns the published URI in served.
    content.path = tone;
    int id = 0;
    std::string served;
    ASSERT_EQ(0, renderer_->PlayLocalContent(&content, 0, id, served));
    EXPECT_EQ("audio/wav", content.mime_type);
    // Finding the prefix at position 0 means that the URI starts with it. The host is the loopback
    // address announced in SetUp, as the renderer has to be able to fetch from it.
    EXPECT_EQ(0u, served.find("http://127.0.0.1:3434/"));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    EXPECT_EQ(bytes, qnd_test::HttpGet("127.0.0.1", 3434, PathOf(served)));
    std::string request = scripted_->RequestsOf("SetAVTransportURI").at(0);
    EXPECT_EQ(served, Argument(request, "CurrentURI"));
    qnd_test::DidlDocument read =
        qnd_test::ReadDidlWithPython(Argument(request, "CurrentURIMetaData"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ("tone.wav", read.items.at(0).Text("dc:title"));
    EXPECT_EQ("object.item.audioItem.musicTrack", read.items.at(0).Text("upnp:class"));
    EXPECT_EQ(served, read.items.at(0).Text("res"));
    EXPECT_EQ("http-get:*:audio/wav:DLNA.ORG_OP=01",
              read.items.at(0).All("res").at(0).attributes.at("protocolInfo"));
    EXPECT_EQ("Play", recorder_.CallsOf(id).at(0).slot);

    // A file described as a server item, with the server's icon published beside it.
    LocalContentInfo described;
    described.path = tone;
    // A wildcard type is no use to a renderer, so the document must still name audio/wav, which is
    // checked below in protocolInfo.
    described.mime_type = "audio/*";
    PlayItem play;
    play.server_name = "Phone & Tablet";
    // The icon goes in with a local path. Publishing replaces it in the caller's struct, so after
    // the call its url equals the URI in the document.
    play.server_icons.push_back({"image/png", icon, "48", "48", "24"});
    play.items.push_back(ServerItem("Tone", Item::AUDIO, "audio/wav", ""));
    // With its resources removed, the published file is the one place the item can be played from,
    // and "res" must carry the served URI.
    play.items.front().resources.clear();
    ASSERT_EQ(0, renderer_->PlayLocalContent(&described, 0, play, id, served));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    // Index 1, because the first half of this test already sent one SetAVTransportURI to the same
    // scripted renderer.
    request = scripted_->RequestsOf("SetAVTransportURI").at(1);
    read = qnd_test::ReadDidlWithPython(Argument(request, "CurrentURIMetaData"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ("Tone", read.items.at(0).Text("dc:title"));
    EXPECT_EQ(served, read.items.at(0).Text("res"));
    EXPECT_EQ("http-get:*:audio/wav:DLNA.ORG_OP=01",
              read.items.at(0).All("res").at(0).attributes.at("protocolInfo"));
    // The order counts here: the icon's URI comes first among the elements outside the known item
    // fields, the server's name second.
    ASSERT_EQ(2u, read.others.size());
    const std::string iconUri = read.others[0].text;
    EXPECT_EQ(0u, iconUri.find("http://127.0.0.1:3434/"));
    EXPECT_EQ(iconUri, play.server_icons.front().url);
    EXPECT_EQ("PNG icon bytes", qnd_test::HttpGet("127.0.0.1", 3434, PathOf(iconUri)));
    EXPECT_EQ("Phone & Tablet", read.others[1].text);

    // The next file, with its short document; the sequence is not touched.
    scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "SetNextAVTransportURI");
    LocalContentInfo next;
    next.path = WriteFile("next.wav", "next bytes");
    // This request is reported under its own slot name instead of "Play". Its answer had to be set
    // up separately above, since AnswerTransport does not cover the action.
    ASSERT_EQ(0, renderer_->InvokeLocalSetNextAVT(&next, id, served));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    EXPECT_EQ("SetNextAVTransportURI", recorder_.CallsOf(id).at(0).slot);
    request = scripted_->RequestsOf("SetNextAVTransportURI").at(0);
    EXPECT_EQ(served, Argument(request, "NextURI"));
    read = qnd_test::ReadDidlWithXmlLayer(Argument(request, "NextURIMetaData"));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ("next.wav", read.items.at(0).Text("dc:title"));
    EXPECT_EQ("next bytes", qnd_test::HttpGet("127.0.0.1", 3434, PathOf(served)));
}

TEST_F(PlaySequenceTest, AStopBreaksTheSequenceOffAndResumePlaysAfterIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Row {
        const char* what;
        // The two delays decide which answer is still outstanding when the Stop goes out, and so
        // which step of the sequence is interrupted.
        int set_delay_ms;
        int play_delay_ms;
        std::size_t plays;  // Play requests of the sequence
        std::size_t stops;  // Stop requests (the caller's, and one sent again)
    };
    // In the first row SetAVTransportURI is held for 400 ms and the Stop goes out in that time, so
    // Play is dropped: 0 plays, 1 stop. In the second Play has already reached the renderer and
    // could start playback after the caller's Stop, so a second Stop follows it: 1 play, 2 stops.
    const Row rows[] = {
        {"before SetAVTransportURI is answered: no Play", 400, 0, 0, 1},
        {"before Play is answered: Stop once more", 0, 400, 1, 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // The Resume at the end of each row sends a Play too, so the second row does not start
        // from zero.
        const std::size_t plays = scripted_->RequestsOf("Play").size();
        const std::size_t stops = scripted_->RequestsOf("Stop").size();
        AnswerTransport(*scripted_, row.set_delay_ms, row.play_delay_ms);
        MediaItem item =
            ServerItem("Song", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
        int id = 0;
        ASSERT_EQ(0, renderer_->Play(item, id));
        // Waits until Play has arrived but, with its answer held for 400 ms, is still unanswered.
        // Without this wait the Stop could overtake it and the row would test the first case
        // again.
        if (row.play_delay_ms > 0) {
            ASSERT_TRUE(WaitForRequests("Play", plays + 1));
        }
        int stopId = 0;
        ASSERT_EQ(0, renderer_->Stop(stopId));
        ASSERT_TRUE(recorder_.WaitForId(id, 5000));
        Settle();
        std::vector<MrcpCall> calls = recorder_.CallsOf(id);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("Play", calls[0].slot);
        // A play that was broken off still gets one answer under its own id, with 9012 in place of
        // 0, so a caller waiting for that id is not left hanging.
        EXPECT_EQ(9012, calls[0].result);
        EXPECT_EQ(plays + row.plays, scripted_->RequestsOf("Play").size());
        EXPECT_EQ(stops + row.stops, scripted_->RequestsOf("Stop").size());

        // The sequence is over: Resume plays, under its own id.
        int resumeId = 0;
        // Resume sends the same Play action as a sequence does. If the broken sequence were still
        // pending, this answer would be credited to the old id or set off another Stop.
        ASSERT_EQ(0, renderer_->Resume(resumeId));
        ASSERT_TRUE(recorder_.WaitForId(resumeId, 5000));
        Settle();
        calls = recorder_.CallsOf(resumeId);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("Play", calls[0].slot);
        EXPECT_EQ(0, calls[0].result);
        EXPECT_EQ(stops + row.stops, scripted_->RequestsOf("Stop").size());
        EXPECT_EQ(1u, recorder_.CallsOf(id).size());
    }
}

TEST_F(PlaySequenceTest, EveryFinalAnswerEndsItsSequence) {
    struct Row {
        const char* what;
        const char* failing;   // the action answered with a fault
        const char* reported;  // the action named in the error
    };
    const Row rows[] = {
        {"SetAVTransportURI refused", "SetAVTransportURI", "SetAVTransportURI"},
        {"Play refused", "Play", "Play"},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t seeks = scripted_->RequestsOf("Seek").size();
        const std::size_t stops = scripted_->RequestsOf("Stop").size();
        // The fault comes after the normal answers because it replaces one of them. The same call
        // in the next row puts the refused action back to normal.
        AnswerTransport(*scripted_);
        scripted_->FaultAction("/ctl/avt", row.failing, 716, "Resource not found");
        MediaItem item =
            ServerItem("Song", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
        int id = 0;
        // The offset of 30 seconds is there to be left over: if the failure did not drop it, the
        // PLAYING event below would send a Seek.
        ASSERT_EQ(0, renderer_->Play(item, 30, id));
        ASSERT_TRUE(recorder_.WaitForId(id, 5000));
        std::vector<MrcpCall> calls = recorder_.CallsOf(id);
        ASSERT_EQ(1u, calls.size());
        // A failure arrives in the "Error" slot under the play's id, with the renderer's own fault
        // code, and names the refused action in its first text.
        EXPECT_EQ("Error", calls[0].slot);
        EXPECT_EQ(716, calls[0].result);
        EXPECT_EQ(row.reported, calls[0].texts.at(0));
        // Starts at -1 so that the check fails if GetPlayActionID leaves the argument untouched. 0
        // means that no play is in progress.
        int idle = -1;
        impl_->GetPlayActionID(idle);
        EXPECT_EQ(0, idle);

        // Nothing of it is left: the next Play answer is the Resume's, a PLAYING event sends
        // no start offset, and a Stop breaks nothing.
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "Play");
        int stopId = 0;
        // This Stop must go out as a plain one. A sequence still thought to be running would add a
        // second, and the check at the end of the row allows exactly one more.
        ASSERT_EQ(0, renderer_->Stop(stopId));
        int resumeId = 0;
        ASSERT_EQ(0, renderer_->Resume(resumeId));
        ASSERT_TRUE(recorder_.WaitForId(resumeId, 5000));
        // The event is handed straight to the renderer object, so its arrival does not depend on a
        // subscription or on timing.
        CPUtilsArgumentList playing;
        qnd_upnp::cp_utils::SetListArgument("TransportState", "PLAYING", playing);
        impl_->OnEventReceived(playing);
        Settle();
        calls = recorder_.CallsOf(resumeId);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("Play", calls[0].slot);
        EXPECT_EQ(0, calls[0].result);
        EXPECT_EQ(1u, recorder_.CallsOf(id).size());
        EXPECT_EQ(seeks, scripted_->RequestsOf("Seek").size());
        EXPECT_EQ(stops + 1, scripted_->RequestsOf("Stop").size());
    }
}

TEST_F(PlaySequenceTest, AStartOffsetWaitsForThePlayOfItsOwnContent) {
    // The wildcard Sink accepts audio, image and video alike, so one renderer serves each of the
    // rows.
    ASSERT_NO_FATAL_FAILURE(Start(ScriptedRenderer::Options{
        "7d3c2b1a-0000-4000-8000-00000000a221", "scripted-renderer.xml", "http-get:*:*:*"}));
    struct Row {
        const char* what;
        // Takes the renderer and fills the id, so that rows can use different Play overloads and
        // the loop can treat them alike.
        std::function<int(MediaRenderer&, int&)> play;
        const char* unit;  // of the Seek that follows; "" when none is due
        const char* target;
        bool event_first;  // PLAYING reported (with Seek offered) before Play is answered
    };
    // The three items are const and the rows copy them, because Play changes the item it is given.
    // The lambdas capture them by reference, so they have to stay declared before the rows and
    // outlive them.
    const MediaItem song =
        ServerItem("Song", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
    const MediaItem photo =
        ServerItem("Photo", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/2.jpg");
    const MediaItem clip =
        ServerItem("Clip", Item::VIDEO, "video/mp4", "http://10.60.0.2:8200/3.mp4");
    // Offsets are given in seconds and sent as hours, minutes and seconds: 5400 becomes 01:30:00
    // and 30 becomes 00:00:30.
    const Row rows[] = {
        {"no events: after the Play answer",
         [&](MediaRenderer& r, int& id) {
             MediaItem item = song;
             return r.Play(item, 5400, id);
         },
         "REL_TIME", "01:30:00", false},
        {"the PLAYING event after Play was sent",
         [&](MediaRenderer& r, int& id) {
             MediaItem item = song;
             return r.Play(item, 30, id);
         },
         "REL_TIME", "00:00:30", true},
        {"a list of one with its unit",
         [&](MediaRenderer& r, int& id) {
             std::list<MediaItem> items = {song};
             return r.Play(items, "REL_TIME", 30, id);
         },
         "REL_TIME", "00:00:30", false},
        {"a photo has none",
         [&](MediaRenderer& r, int& id) {
             MediaItem item = photo;
             return r.Play(item, 10, id);
         },
         "", "", false},
        {"a start of 0 has none",
         [&](MediaRenderer& r, int& id) {
             MediaItem item = clip;
             return r.Play(item, 0, id);
         },
         "", "", false},
    };
    // The event also lists Seek among the actions on offer, so nothing but the state of the
    // sequence can hold the offset back.
    CPUtilsArgumentList playing;
    qnd_upnp::cp_utils::SetListArgument("TransportState", "PLAYING", playing);
    qnd_upnp::cp_utils::SetListArgument("CurrentTransportActions", "Play,Stop,Pause,Seek", playing);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t seeks = scripted_->RequestsOf("Seek").size();
        const std::size_t plays = scripted_->RequestsOf("Play").size();
        // SetAVTransportURI answers late: a PLAYING of what played before must not use the
        // offset up.
        AnswerTransport(*scripted_, 300, row.event_first ? 400 : 0);
        int id = 0;
        ASSERT_EQ(0, row.play(*renderer_, id));
        // SetAVTransportURI is held for 300 ms, so this PLAYING, and the look 100 ms later, both
        // fall before the new content is accepted. No Seek may have gone out by then.
        impl_->OnEventReceived(playing);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(seeks, scripted_->RequestsOf("Seek").size());
        // Play is held for 400 ms here. The event is given about 100 ms after Play arrived, so it
        // comes before the answer, and the offset has to be sent once for the two of them.
        if (row.event_first) {
            ASSERT_TRUE(WaitForRequests("Play", plays + 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            impl_->OnEventReceived(playing);
        }
        ASSERT_TRUE(recorder_.WaitForId(id, 5000));
        EXPECT_EQ("Play", recorder_.CallsOf(id).at(0).slot);
        EXPECT_EQ(0, recorder_.CallsOf(id).at(0).result);
        // A later PLAYING sends nothing more.
        impl_->OnEventReceived(playing);
        Settle();
        std::vector<std::string> sent = scripted_->RequestsOf("Seek");
        // The rows without a Seek end here. Going on would read the last Seek of an earlier row.
        if (std::string(row.unit).empty()) {
            EXPECT_EQ(seeks, sent.size());
            continue;
        }
        ASSERT_EQ(seeks + 1, sent.size());
        EXPECT_EQ(row.unit, Argument(sent.back(), "Unit"));
        EXPECT_EQ(row.target, Argument(sent.back(), "Target"));
    }
}

TEST_F(PlaySequenceTest, WithoutEventsTheOffsetWaitsUntilTheTrackIsLoaded) {
    lontavo::mrcp::MRCPSettings settings = lontavo::mrcp::GetMRCPSettings();
    // Short pauses and few queries keep the test quick, and the limit of 4 is what the row that
    // expects 5 queries counts on.
    settings.start_offset_probe_ms = 20;
    settings.start_offset_probes = 4;
    lontavo::mrcp::SetMRCPSettings(settings);
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Row {
        const char* what;
        const char* position;  // the renderer's GetPositionInfo answer ("" for a fault)
        // One query follows the Seek in each row. A known duration or a fault ends the waiting at
        // the first query, so 1 + 1 = 2. A duration that stays at zero uses up the 4 allowed by
        // the settings, so 4 + 1 = 5.
        std::size_t queries;   // GetPositionInfo requests, before the Seek and after it
    };
    const Row rows[] = {
        // The same answer serves the query after the Seek, which finds the offset taken, or
        // cannot tell.
        {"loaded at once", "<TrackDuration>0:03:10</TrackDuration><RelTime>0:00:45</RelTime>", 2},
        {"never says: after the last query",
         "<TrackDuration>0:00:00</TrackDuration><RelTime>NOT_IMPLEMENTED</RelTime>", 5},
        {"a fault: at once", "", 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t queries = scripted_->RequestsOf("GetPositionInfo").size();
        const std::size_t seeks = scripted_->RequestsOf("Seek").size();
        AnswerTransport(*scripted_);
        if (std::string(row.position).empty())
            scripted_->FaultAction("/ctl/avt", "GetPositionInfo", 501, "Action Failed");
        else
            scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "GetPositionInfo", row.position);
        MediaItem song =
            ServerItem("Song", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
        int id = 0;
        ASSERT_EQ(0, renderer_->Play(song, 45, id));
        // Waits for the Seek instead of the Play's answer, because the offset goes out later than
        // that answer, after the position queries.
        ASSERT_TRUE(WaitForRequests("Seek", seeks + 1));
        Settle();
        EXPECT_EQ(queries + row.queries, scripted_->RequestsOf("GetPositionInfo").size());
        EXPECT_EQ(seeks + 1, scripted_->RequestsOf("Seek").size());
        EXPECT_EQ("00:00:45", Argument(scripted_->RequestsOf("Seek").back(), "Target"));
        // The queries are the renderer's own: the listener hears only of the Play and the Seek.
        for (MrcpCall const& call : recorder_.Calls()) EXPECT_NE("GetPositionInfo", call.slot);
    }
    // A Stop while the renderer loads drops the offset.
    const std::size_t seeks = scripted_->RequestsOf("Seek").size();
    AnswerTransport(*scripted_);
    // A duration of zero keeps the renderer object asking, so the offset is still waiting when the
    // Stop is sent. The queries are 20 ms apart and few, so the Stop has to follow the Play's
    // answer directly.
    scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "GetPositionInfo",
                            "<TrackDuration>0:00:00</TrackDuration>");
    MediaItem song = ServerItem("Song", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
    int id = 0;
    ASSERT_EQ(0, renderer_->Play(song, 45, id));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    int stopId = 0;
    ASSERT_EQ(0, renderer_->Stop(stopId));
    Settle();
    EXPECT_EQ(seeks, scripted_->RequestsOf("Seek").size());
}

// A renderer still starting its playback may answer a Seek and not perform it: the position
// after the Seek's answer shows it, and the Seek goes again after a growing pause, a bounded
// number of times, until the renderer takes it or something else is played, sought or stopped.
TEST_F(PlaySequenceTest, AStartOffsetTheRendererDidNotTakeIsSentAgain) {
    lontavo::mrcp::MRCPSettings settings = lontavo::mrcp::GetMRCPSettings();
    settings.start_offset_probe_ms = 20;
    // The pause doubles with each attempt: 100, 200 and 400 ms. Three retries after the first Seek
    // make at most four requests.
    settings.start_offset_retry_ms = 100;
    settings.start_offset_retries = 3;
    lontavo::mrcp::SetMRCPSettings(settings);
    ASSERT_NO_FATAL_FAILURE(Start());
    // Both answers report a loaded track, so the first Seek goes out without waiting. They differ
    // in the position alone, which is what tells a Seek that was performed from one that was
    // merely answered.
    const char kAtStart[] = "<TrackDuration>0:03:10</TrackDuration><RelTime>0:00:00</RelTime>";
    const char kAtOffset[] = "<TrackDuration>0:03:10</TrackDuration><RelTime>0:00:45</RelTime>";
    const MediaItem song =
        ServerItem("Song", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
    struct Row {
        const char* what;
        std::size_t taken_after;  // Seeks after which the position shows the offset (0: never)
        std::function<void()> meanwhile;  // done once the first Seek arrived (null: nothing)
        std::size_t seeks;                // Seek requests in all
        // Rows that leave this out get the play's own offset. The row with the caller's Seek sets
        // it, since that request comes last.
        const char* last = "00:00:45";    // the Target of the last of them
    };
    // Without retries a row would see one Seek. The Stop and the later play add none of their own,
    // so 1 is left there. The caller's Seek to 100 seconds adds one with the target 00:01:40, and
    // the offset must not be sent after it.
    const Row rows[] = {
        {"taken at the second Seek", 2, nullptr, 2},
        {"never taken: sent again a bounded number of times", 0, nullptr, 4},
        {"a Stop ends it", 0,
         [&] {
             int id = 0;
             EXPECT_EQ(0, renderer_->Stop(id));
         },
         1},
        {"a later play ends it", 0,
         [&] {
             MediaItem other = song;
             int id = 0;
             EXPECT_EQ(0, renderer_->Play(other, id));
         },
         1},
        {"the caller's Seek ends it", 0,
         [&] {
             int id = 0;
             EXPECT_EQ(0, renderer_->Seek("REL_TIME", 100, id));
         },
         2, "00:01:40"},
    };
    // Each Seek answered late: the test acts between a Seek and the look that follows it.
    const int held = qnd_test::ScaledMs(300);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t seeks = scripted_->RequestsOf("Seek").size();
        AnswerTransport(*scripted_);
        // Replaces the undelayed Seek answer that AnswerTransport has just set, so it has to come
        // after that call.
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "Seek", "", held);
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "GetPositionInfo", kAtStart);
        MediaItem item = song;
        int id = 0;
        ASSERT_EQ(0, renderer_->Play(item, 45, id));
        ASSERT_TRUE(WaitForRequests("Seek", seeks + 1));
        const auto first = std::chrono::steady_clock::now();
        if (row.meanwhile) row.meanwhile();
        // The position changes once the second Seek has arrived and while its answer is still
        // held, so the look that follows that answer finds the offset and the repeating ends.
        if (row.taken_after > 0) {
            ASSERT_TRUE(WaitForRequests("Seek", seeks + row.taken_after));
            scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "GetPositionInfo", kAtOffset);
        }
        // Picks out the row that uses up its retries. With answers held for 300 ms the four
        // requests span at least 3 * 300 + 700 = 1600 ms, hence the longer time-out.
        if (row.seeks == 4) {
            // Three answers, and pauses of 100, 200 and 400 ms, between the four.
            ASSERT_TRUE(WaitForRequests("Seek", seeks + 4, 10000));
            EXPECT_GE(std::chrono::steady_clock::now() - first,
                      std::chrono::milliseconds(3 * held + 700));
        }
        // Longer than the answer and the pause before any Seek that could follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * held + 900));
        const std::vector<std::string> sent = scripted_->RequestsOf("Seek");
        ASSERT_EQ(seeks + row.seeks, sent.size());
        // Starts at this row's first Seek. Each request but the last must carry the play's offset,
        // and the last the target given by the row.
        for (std::size_t i = seeks; i < sent.size(); ++i)
            EXPECT_EQ(i + 1 < sent.size() ? "00:00:45" : row.last, Argument(sent[i], "Target"));
        // The looks at the position are the renderer's own.
        for (MrcpCall const& call : recorder_.Calls()) EXPECT_NE("GetPositionInfo", call.slot);
    }
}

TEST_F(PlaySequenceTest, TheMakersTvsSeekBeforePlay) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptedRenderer::Options{
        "7d3c2b1a-0000-4000-8000-00000000a222", "scripted-tv.xml", "http-get:*:video/mp4:*"}));
    struct Row {
        const char* what;
        bool seek_fails;
    };
    // The Seek comes ahead of Play for this renderer, so a refusal must not stop the sequence:
    // both rows expect the same three actions and a Play result of 0.
    for (Row const& row : {Row{"the Seek answered", false}, Row{"the Seek refused", true}}) {
        SCOPED_TRACE(row.what);
        // Marks where this row begins, so that the GetProtocolInfo from the start and the actions
        // of the row before can be cut off and the order compared exactly.
        const std::size_t before = scripted_->Actions().size();
        AnswerTransport(*scripted_);
        if (row.seek_fails)
            scripted_->FaultAction("/ctl/avt", "Seek", 710, "Seek mode not supported");
        MediaItem clip =
            ServerItem("Clip", Item::VIDEO, "video/mp4", "http://10.60.0.2:8200/3.mp4");
        int id = 0;
        ASSERT_EQ(0, renderer_->Play(clip, 75, id));
        // Waits for the Play answer of this id in particular, since the Seek in between has an
        // outcome of its own.
        ASSERT_TRUE(recorder_.WaitUntil(
            [&](MrcpCall const& c) { return c.id == id && c.slot == "Play"; }, 5000));
        Settle();
        std::vector<std::string> actions = scripted_->Actions();
        actions.erase(actions.begin(), actions.begin() + static_cast<long>(before));
        EXPECT_EQ((std::vector<std::string>{"SetAVTransportURI", "Seek", "Play"}), actions);
        EXPECT_EQ("00:01:15", Argument(scripted_->RequestsOf("Seek").back(), "Target"));
        std::vector<MrcpCall> calls = recorder_.CallsOf(id);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(0, calls[0].result);
        // A refused Seek is not reported: Play went out instead.
        for (MrcpCall const& call : recorder_.Calls()) EXPECT_NE("Error", call.slot);
        // The check above reads each recorded call, so every row begins with an empty recorder.
        recorder_.Clear();
    }
}

// The first play's Seek is answered late, after a second play began and before its
// SetAVTransportURI is answered: the first play request still gets its one answer, and the
// second play's start offset stays its own.
TEST_F(PlaySequenceTest, ALateSeekOfAnEarlierPlayLeavesTheNextPlayAlone) {
    struct Row {
        const char* what;
        ScriptedRenderer::Options renderer;
        // The TV's first play is still waiting for its Seek when the second begins, so its Play
        // has not gone out and it ends with 9012. The other renderer answered Play before the Seek
        // was sent, so its first play has already succeeded with 0.
        int first_result;           // the first play's answer
        std::size_t seek_reports;   // Seeks reported under their own ids
    };
    const Row rows[] = {
        {"the maker's TV, seeking before Play",
         {"7d3c2b1a-0000-4000-8000-00000000a226", "scripted-tv.xml", "http-get:*:*:*"}, 9012, 1},
        {"a renderer without events, seeking after Play",
         {"7d3c2b1a-0000-4000-8000-00000000a227", "scripted-renderer.xml", "http-get:*:*:*"}, 0,
         2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row has a renderer of its own. The recorder is emptied because Seek reports are
        // counted over all its calls, and the old renderer object is let go before Start replaces
        // the peer it talks to.
        recorder_.Clear();
        renderer_.reset();
        ASSERT_NO_FATAL_FAILURE(Start(row.renderer));
        AnswerTransport(*scripted_);
        const int held = qnd_test::ScaledMs(800);
        // Every answer held comes well within the time-out.
        control_settings_.action_timeout_ms = 4 * held;
        qnd_upnp::cp_control::SetControlSettings(control_settings_);
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "Seek", "", held);
        // Loaded, and at the second play's offset once it has gone out.
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "GetPositionInfo",
                                "<TrackDuration>0:03:10</TrackDuration><RelTime>0:00:30</RelTime>");
        int first = 0;
        ASSERT_EQ(0, renderer_->PlayWebContent("http://10.60.0.2:8200/first.mp3", "audio/mpeg",
                                               "First", {}, 10, first));
        // The first play's Seek has arrived and stays unanswered, which is the moment the second
        // play has to begin. The count is absolute, as this scripted renderer is new in the row.
        ASSERT_TRUE(WaitForRequests("Seek", 1));
        // Answered after the first play's Seek.
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "SetAVTransportURI", "",
                                held + held / 2);
        // The second SetAVTransportURI is held for 1200 ms and the first Seek for 800, both
        // unscaled. The Seek's answer therefore comes while the second play still waits for its
        // first answer, and must not move it on or use up its offset of 30.
        int second = 0;
        ASSERT_EQ(0, renderer_->PlayWebContent("http://10.60.0.2:8200/second.mp3", "audio/mpeg",
                                               "Second", {}, 30, second));
        ASSERT_TRUE(recorder_.WaitForId(first, 5000));
        ASSERT_TRUE(recorder_.WaitForId(second, 5000));
        ASSERT_TRUE(WaitForRequests("Seek", 2));
        auto seekReports = [&] {
            std::size_t reported = 0;
            for (MrcpCall const& call : recorder_.Calls()) reported += call.slot == "Seek" ? 1 : 0;
            return reported;
        };
        // Waits for at least the expected number, then the exact count is checked after a pause,
        // so a surplus report is caught too.
        EXPECT_TRUE(qnd_test::WaitUntil([&] { return seekReports() >= row.seek_reports; }, 5000));
        Settle();
        std::vector<MrcpCall> calls = recorder_.CallsOf(first);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("Play", calls[0].slot);
        EXPECT_EQ(row.first_result, calls[0].result);
        calls = recorder_.CallsOf(second);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("Play", calls[0].slot);
        EXPECT_EQ(0, calls[0].result);
        // Exactly two requests in this order: an offset taken from the wrong play would show as a
        // repeated 10 or as a 30 sent too early.
        const std::vector<std::string> seeks = scripted_->RequestsOf("Seek");
        ASSERT_EQ(2u, seeks.size());
        EXPECT_EQ("00:00:10", Argument(seeks[0], "Target"));
        EXPECT_EQ("00:00:30", Argument(seeks[1], "Target"));
        EXPECT_EQ(row.seek_reports, seekReports());
    }
}

TEST_F(PlaySequenceTest, AListIsPlayedThroughAPlaylistTheContentServerServes) {
    lontavo::mrcp::ContentServerSettings settings;
    settings.relay_dir = dir_;
    lontavo::mrcp::SetContentServerSettings(settings);
    // The second entry announces that the renderer takes image playlists. It says nothing of audio
    // ones, which the refusal at the end of this test depends on.
    const std::string sink = "http-get:*:image/jpeg:*,http-get:*:text/xml:QOR_DIDL_S_IMAGE=1";
    ASSERT_NO_FATAL_FAILURE(Start(ScriptedRenderer::Options{"7d3c2b1a-0000-4000-8000-00000000a223",
                                                            "scripted-renderer.xml", sink}));
    AnswerTransport(*scripted_);
    std::list<MediaItem> photos = {
        ServerItem("Beach & Sun", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/1.jpg"),
        ServerItem("Hills", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/2.jpg")};
    int id = 0;
    // No unit is given for a list of two, and the 2 is then sent as a track number rather than as
    // seconds.
    ASSERT_EQ(0, renderer_->Play(photos, "", 2, id));
    ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    Settle();
    EXPECT_EQ(0, recorder_.CallsOf(id).at(0).result);
    const std::string request = scripted_->RequestsOf("SetAVTransportURI").at(0);
    const std::string uri = Argument(request, "CurrentURI");
    // The argument is there but empty: the description lies in the document behind the URI, not in
    // the request.
    EXPECT_EQ("", Argument(request, "CurrentURIMetaData"));
    ASSERT_EQ(0u, uri.find("http://127.0.0.1:3434/"));
    const std::string served = qnd_test::HttpGet("127.0.0.1", 3434, PathOf(uri));
    std::string written;
    ASSERT_EQ(0, lontavo::mrcp::CreateMetaData(photos, written));
    EXPECT_EQ(written, served);
    qnd_test::DidlDocument read = qnd_test::ReadDidlWithPython(served);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(2u, read.items.size());
    EXPECT_EQ("Beach & Sun", read.items[0].Text("dc:title"));
    // The document lies in the relay directory; the offset is a track number.
    EXPECT_EQ(written, qnd_test::ReadTextFile(dir_ + "/" + [&] {
                  // The file name is the hash of the renderer's key, the same rule TearDown uses
                  // to remove playlists. It gives each renderer a file of its own.
                  std::string key;
                  qnd_upnp::utils::StringUtils::GetHashValue(scripted_->Key(), key);
                  return key;
              }() + "-playlist.xml"));
    ASSERT_EQ(1u, scripted_->RequestsOf("Seek").size());
    EXPECT_EQ("TRACK_NR", Argument(scripted_->RequestsOf("Seek")[0], "Unit"));
    EXPECT_EQ("2", Argument(scripted_->RequestsOf("Seek")[0], "Target"));

    // A second renderer gets a document of its own, in the temporary directory when the relay
    // directory cannot be written; the first renderer's stays served.
    settings.relay_dir = "/proc/qnd-no-such-dir";
    // Nothing can be created below /proc, so this directory cannot be written. The play that
    // follows must still succeed, and TearDown removes what it leaves in the temporary directory.
    lontavo::mrcp::SetContentServerSettings(settings);
    // Set up by hand because Start fills scripted_ and renderer_, which must stay alive: the first
    // renderer's document is fetched again further down.
    other_.reset(new ScriptedRenderer(ScriptedRenderer::Options{
        "7d3c2b1a-0000-4000-8000-00000000a224", "scripted-renderer.xml", sink}));
    std::string error;
    ASSERT_TRUE(other_->Start(error)) << error;
    AnswerTransport(*other_);
    ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(other_->Key(), second_));
    std::list<lontavo::mrcp::ProtocolInformation> entries;
    // The list is not played before the Sink is known, because the Sink decides whether a playlist
    // may be sent at all.
    ASSERT_TRUE(
        qnd_test::WaitUntil([&] { return second_->GetProtocolInfoList(entries) == 0; }, 5000));
    std::list<MediaItem> more = {
        ServerItem("Lake", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/3.jpg"),
        ServerItem("Town", Item::IMAGE, "image/jpeg", "http://10.60.0.2:8200/4.jpg")};
    int otherId = 0;
    ASSERT_EQ(0, second_->Play(more, "", 0, otherId));
    ASSERT_TRUE(recorder_.WaitForId(otherId, 5000));
    const std::string otherUri =
        Argument(other_->RequestsOf("SetAVTransportURI").at(0), "CurrentURI");
    EXPECT_NE(uri, otherUri);
    std::string otherWritten;
    lontavo::mrcp::CreateMetaData(more, otherWritten);
    EXPECT_EQ(otherWritten, qnd_test::HttpGet("127.0.0.1", 3434, PathOf(otherUri)));
    // Fetched after both the settings change and the second play, so a document that one of them
    // replaced or withdrew would be noticed.
    EXPECT_EQ(written, qnd_test::HttpGet("127.0.0.1", 3434, PathOf(uri)));

    // A renderer that announces no audio playlists is not sent one.
    std::list<MediaItem> songs = {
        ServerItem("A", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/5.mp3"),
        ServerItem("B", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/6.mp3")};
    // The refusal is the return value of the call itself, 9004, and the count below shows that no
    // request was made for it.
    EXPECT_EQ(9004, renderer_->Play(songs, "", 0, id));
    EXPECT_EQ(1u, scripted_->RequestsOf("SetAVTransportURI").size());
}

TEST_F(PlaySequenceTest, NoSetAVTransportURIIsSentWithoutAURI) {
    ASSERT_NO_FATAL_FAILURE(Start(ScriptedRenderer::Options{"7d3c2b1a-0000-4000-8000-00000000a225",
                                                            "scripted-renderer.xml", ""}));
    // The actions would be answered normally, so a request sent by mistake would be accepted and
    // then found by the check at the end.
    AnswerTransport(*scripted_);
    const std::string file = WriteFile("song.mp3", "ID3 bytes");
    struct Row {
        const char* what;
        // Returns the result of the call itself. These plays fail before anything is sent, so
        // there is no answer to wait for.
        std::function<int()> play;
        int result;
    };
    // The lambdas run in the loop below, in this order. The last row stores a Sink in the renderer
    // object, and the rows before it run without one.
    const Row rows[] = {
        {"an item whose resources have no URI",
         [&] {
             MediaItem item = ServerItem("Song", Item::AUDIO, "audio/mpeg", "");
             int id = 0;
             return renderer_->Play(item, id);
         },
         9003},
        {"a media item URI left empty",
         [&] {
             int id = 0;
             return impl_->SendAVTransportForMediaItem("<DIDL-Lite/>", "", id);
         },
         9000},
        {"content without URI",
         [&] {
             int id = 0;
             std::map<std::string, std::string> captions;
             // The file path and the type are valid here and just the URI is empty, so the URI
             // alone has to cause the refusal.
             return impl_->InvokeSetAVT("", file, "audio/mpeg", "Song",
                                        lontavo::mrcp::AlbumDetailsInformation(), captions, "", id);
         },
         9000},
        {"a local file with no content server towards the renderer",
         [&] {
             // SetUp announced the loopback interface alone, so no content server is found for
             // this address. The address is put back before returning, so that the next row starts
             // from the normal state.
             impl_->SetInterfaceIP("10.255.255.254");
             LocalContentInfo content;
             content.path = file;
             int id = 0;
             std::string served;
             const int rc = renderer_->PlayLocalContent(&content, 0, id, served);
             impl_->SetInterfaceIP("127.0.0.1");
             return rc;
         },
         1},
        {"a playlist with no content server towards the renderer",
         [&] {
             // The Sink is planted so that the list passes the check that ends with 9004 in the
             // playlist test. The play then gets as far as publishing the document, which is the
             // step that fails here.
             impl_->SetInterfaceIP("10.255.255.254");
             std::list<MediaItem> items = {
                 ServerItem("A", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/5.mp3"),
                 ServerItem("B", Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/6.mp3")};
             CPUtilsArgumentList answer;
             qnd_upnp::cp_utils::SetListArgument("Sink", "http-get:*:text/xml:QOR_DIDL_S_AUDIO=1",
                                                 answer);
             impl_->StoreProtocolInfo(answer);
             int id = 0;
             const int rc = renderer_->Play(items, "", 0, id);
             impl_->SetInterfaceIP("127.0.0.1");
             return rc;
         },
         1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.result, row.play());
        // A refused play must not stay registered as running. The -1 shows that the value was
        // really written.
        int idle = -1;
        impl_->GetPlayActionID(idle);
        EXPECT_EQ(0, idle);
    }
    // One pause after the last row is enough, since the check covers the requests of all rows
    // together.
    Settle();
    EXPECT_TRUE(scripted_->RequestsOf("SetAVTransportURI").empty());
}

}  // namespace
