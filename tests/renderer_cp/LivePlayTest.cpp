// Playing on a real renderer: gmediarender on a second host plays a local WAV file through the
// system's own content server (the bytes it read are taken off the wire and compared with the
// file), starts it 2 s in, is paused, resumed, moved and stopped; and it plays an item that
// minidlna, on the same host, offers.
#include "control/CPUtils.h"
#include "discovery/DeviceRecords.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "server_cp/FolderItem.h"
#include "server_cp/MSCPManagerUtil.h"
#include "tests/renderer_cp/DidlReader.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/renderer_cp/TcpTap.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MRCPProfile;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::MediaItem;
using qnd_test::MrcpCall;

const int kContentPort = 3434;

class LivePlayTest : public qnd_test::MrcpNetworkTest {
  protected:
    void TearDown() override {
        renderer_.reset();
        qnd_test::MrcpNetworkTest::TearDown();
        minidlna_.reset();
        gmediarender_.reset();
        host_.reset();
        if (!dir_.empty()) qnd_test::RemoveTempDir(dir_);
    }
    // gmediarender on a second host, listed from its description, and its renderer object.
    void StartRenderer() {
        std::string error;
        ASSERT_TRUE(qnd_test::StartGmediarenderHost(host_, gmediarender_, error)) << error;
        const std::string key = qnd_test::ListDescription(
            qnd_test::HttpGet(gmediarender_->Ip(), gmediarender_->Port(), "/description.xml"),
            gmediarender_->DescriptionUrl(), gmediarender_->Ip(), gmediarender_->Port(),
            host_->NearIp(), host_->NearName());
        ASSERT_FALSE(key.empty());
        InstallRecorder();
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(key, renderer_));
        std::list<lontavo::mrcp::ProtocolInformation> sink;
        ASSERT_TRUE(
            qnd_test::WaitUntil([&] { return renderer_->GetProtocolInfoList(sink) == 0; }, 5000));
        dir_ = qnd_test::MakeTempDir("qnd-live-play");
    }
    // One action and its one answer; a call with slot "?" when none came.
    MrcpCall Answer(std::function<int(MediaRenderer&, int&)> const& send) {
        int id = 0;
        EXPECT_EQ(0, send(*renderer_, id));
        if (!recorder_.WaitForId(id, 8000)) {
            MrcpCall none;
            none.slot = "?";
            return none;
        }
        return recorder_.CallsOf(id).at(0);
    }
    // A play whose answer is the renderer's own fault is made again, a bounded number of
    // times: on a loaded machine gmediarender's pipeline may fail to start ("Playing failed"),
    // and its event collector may abort the whole process (an assertion of its own, a race
    // between its threads), which the control point sees as a bare 500. A renderer that
    // answers nothing any more is started again first; the same description and key follow.
    MrcpCall Play(std::function<int(MediaRenderer&, int&)> const& send) {
        MrcpCall call;
        for (int attempt = 0; attempt < 4; ++attempt) {
            call = Answer(send);
            if (call.slot != "Error") break;
            if (gmediarender_->TransportState().empty()) {
                std::fprintf(stderr, "gmediarender ended (%s); started again\n",
                             call.texts.size() > 1 ? call.texts[1].c_str() : "");
                if (!gmediarender_->Start()) break;
            }
        }
        return call;
    }
    // Asks for the transport state until it is `state`, a bounded number of times.
    bool WaitForState(lontavo::mrcp::MediaRendererState state) {
        for (int i = 0; i < 40; ++i) {
            MrcpCall call =
                Answer([](MediaRenderer& r, int& id) { return r.GetTransportInfo(id); });
            if (call.slot == "GetTransportInfo" && call.value == state) return true;
            qnd_test::WaitUntil([] { return false; }, 150);
        }
        return false;
    }
    // Asks for the position until it is at least `from`, a bounded number of times.
    bool PositionReaches(long from) {
        for (int i = 0; i < 20; ++i) {
            if (Position() >= from) return true;
            qnd_test::WaitUntil([] { return false; }, 150);
        }
        return false;
    }
    long Position() {
        MrcpCall call = Answer([](MediaRenderer& r, int& id) { return r.GetPlayPosition(id); });
        return call.slot == "GetPositionInfo" ? call.value : -1;
    }
    std::string WriteWav(std::string const& name, int seconds) {
        const std::string path = dir_ + "/" + name;
        qnd_test::WriteFile(path, qnd_test::MakeWav(seconds, 8000, 2000));
        return path;
    }

    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<qnd_test::GmediarenderPeer> gmediarender_;
    std::unique_ptr<qnd_test::MinidlnaPeer> minidlna_;
    boost::shared_ptr<MediaRenderer> renderer_;
    std::string dir_;
};

const auto& BodyOf = qnd_test::HttpResponseBody;

TEST_F(LivePlayTest, ALocalWavPlaysFromTheContentServer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    const std::string path = WriteWav("tone.wav", 30);
    const std::string file = qnd_test::ReadTextFile(path);
    qnd_test::TcpTap tap(host_->NearName(), kContentPort);
    ASSERT_TRUE(tap.Ok()) << tap.Error();

    lontavo::profile_utils::LocalContentInfo content;
    content.path = path;
    std::string served;
    MrcpCall play = Play(
        [&](MediaRenderer& r, int& id) { return r.PlayLocalContent(&content, 0, id, served); });
    EXPECT_EQ("Play", play.slot);
    EXPECT_EQ(0, play.result) << gmediarender_->Log();
    EXPECT_EQ(0u, served.find("http://" + host_->NearIp() + ":3434/"));
    EXPECT_TRUE(WaitForState(lontavo::mrcp::MEDIA_RENDERER_PLAYING)) << gmediarender_->Log();
    MrcpCall media = Answer([](MediaRenderer& r, int& id) { return r.GetMediaInfo(id); });
    EXPECT_EQ(served, media.media.CurrentURI);

    // What it read is the file, from where each of its requests began.
    long long covered = 0;
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            covered = 0;
            for (std::string const& stream : tap.Streams()) {
                std::string body;
                long long offset = 0;
                if (!BodyOf(stream, body, offset)) continue;
                covered = std::max(covered, offset + static_cast<long long>(body.size()));
            }
            return covered == static_cast<long long>(file.size());
        },
        8000))
        << covered << " of " << file.size() << " in " << tap.Streams().size() << " streams: "
        << (tap.Streams().empty() ? std::string() : tap.Streams()[0].substr(0, 300));
    int responses = 0;
    for (std::string const& stream : tap.Streams()) {
        std::string body;
        long long offset = 0;
        if (!BodyOf(stream, body, offset)) continue;
        ++responses;
        ASSERT_LE(offset + static_cast<long long>(body.size()),
                  static_cast<long long>(file.size()));
        EXPECT_TRUE(body == file.substr(static_cast<std::size_t>(offset), body.size()))
            << "bytes from " << offset << " differ";
    }
    EXPECT_GE(responses, 1);
}

TEST_F(LivePlayTest, StartsLaterAndIsPausedResumedMovedAndStopped) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    lontavo::profile_utils::LocalContentInfo content;
    content.path = WriteWav("long tone.wav", 60);
    content.title = "Long & Low";
    std::string served;
    MrcpCall play = Play(
        [&](MediaRenderer& r, int& id) { return r.PlayLocalContent(&content, 2, id, served); });
    ASSERT_EQ("Play", play.slot);
    EXPECT_EQ(0, play.result) << gmediarender_->Log();
    // Not subscribed: the offset went out after the Play answer.
    ASSERT_TRUE(recorder_.WaitUntil([](MrcpCall const& c) { return c.slot == "Seek"; }, 8000))
        << gmediarender_->Log();
    EXPECT_TRUE(WaitForState(lontavo::mrcp::MEDIA_RENDERER_PLAYING));
    EXPECT_GE(Position(), 2) << gmediarender_->Log();
    MrcpCall media = Answer([](MediaRenderer& r, int& id) { return r.GetMediaInfo(id); });
    qnd_test::DidlDocument read = qnd_test::ReadDidlWithPython(media.media.CurrentURIMetaData);
    ASSERT_TRUE(read.ok) << read.error << media.media.CurrentURIMetaData;
    EXPECT_EQ("Long & Low", read.items.at(0).Text("dc:title"));

    struct Step {
        const char* what;
        std::function<int(MediaRenderer&, int&)> send;
        const char* slot;
        lontavo::mrcp::MediaRendererState state;
        long from;  // the position afterwards is at least this (-1: not looked at)
    };
    const Step steps[] = {
        {"pause", [](MediaRenderer& r, int& id) { return r.Pause(id); }, "Pause",
         lontavo::mrcp::MEDIA_RENDERER_PAUSED, -1},
        {"resume", [](MediaRenderer& r, int& id) { return r.Resume(id); }, "Play",
         lontavo::mrcp::MEDIA_RENDERER_PLAYING, -1},
        {"seek", [](MediaRenderer& r, int& id) { return r.Seek("REL_TIME", 40, id); }, "Seek",
         lontavo::mrcp::MEDIA_RENDERER_PLAYING, 40},
        {"stop", [](MediaRenderer& r, int& id) { return r.Stop(id); }, "Stop",
         lontavo::mrcp::MEDIA_RENDERER_STOPPED, -1},
        {"resume after stop", [](MediaRenderer& r, int& id) { return r.Resume(id); }, "Play",
         lontavo::mrcp::MEDIA_RENDERER_PLAYING, -1},
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.what);
        MrcpCall call = std::string(step.slot) == "Play" ? Play(step.send) : Answer(step.send);
        EXPECT_EQ(step.slot, call.slot) << gmediarender_->Log();
        EXPECT_EQ(0, call.result);
        EXPECT_TRUE(WaitForState(step.state));
        if (step.from >= 0) {
            bool reached = PositionReaches(step.from);
            // gmediarender answers a Seek that comes while its pipeline still changes state
            // but may drop it: it is sent once more then.
            if (!reached && Answer(step.send).slot == step.slot)
                reached = PositionReaches(step.from);
            EXPECT_TRUE(reached) << "position " << Position() << "\n" << gmediarender_->Log();
        }
    }
}

// Several servers' items on gmediarender: every item goes through the check against its
// Sink list (the URI chosen written into the caller's record, the others named in the log),
// and as gmediarender takes no DIDL-S playlist, the list is refused and nothing is sent.
TEST_F(LivePlayTest, SeveralPlayItemsAreCheckedAgainstGmediarender) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    qnd_platform::LogCaptureScope capture;
    const std::string near = "http://" + host_->NearIp() + ":8200/";
    lontavo::profile_utils::PlayItem porch, den;
    porch.server_name = "Porch Library";
    porch.items.push_back(qnd_test::ServerMediaItem("Chime", Item::AUDIO, "audio/wav",
                                                    near + "chime.wav"));
    // On a network the renderer is not on.
    porch.items.push_back(qnd_test::ServerMediaItem("Faraway", Item::AUDIO, "audio/wav",
                                                    "http://10.77.0.9:8200/far.wav"));
    den.server_name = "Den Library";
    // On the phone's own loopback: of no use to a renderer.
    den.items.push_back(qnd_test::ServerMediaItem("Loop", Item::AUDIO, "audio/mpeg",
                                                  "http://127.0.0.1:8200/loop.mp3"));
    den.items.push_back(qnd_test::ServerMediaItem("Drone", Item::AUDIO, "audio/mpeg",
                                                  near + "drone.mp3"));
    std::list<lontavo::profile_utils::PlayItem> both = {porch, den};
    int id = 0;
    EXPECT_EQ(9004, renderer_->PlayWithDmsIcon(both, "REL_TIME", 0, id));
    EXPECT_EQ(near + "chime.wav", both.front().items.front().play_uri);
    EXPECT_EQ("", both.front().items.back().play_uri);
    EXPECT_EQ("", both.back().items.front().play_uri);
    EXPECT_EQ(near + "drone.mp3", both.back().items.back().play_uri);
    for (const char* left : {"Faraway", "Loop"}) {
        const std::string line =
            std::string("Mismatch in the protocol info for media item  - ID :: ") +
            qnd_test::ServerMediaItem(left, Item::AUDIO, "", "").objectID;
        EXPECT_EQ(1, capture.Count(line)) << line;
    }
    EXPECT_EQ(1, capture.Count("Selected Renderer does not support playlist of this type."));
    // Nothing was sent: the renderer holds no URI.
    MrcpCall media = Answer([](MediaRenderer& r, int& id) { return r.GetMediaInfo(id); });
    EXPECT_EQ("GetMediaInfo", media.slot);
    EXPECT_EQ("", media.media.CurrentURI);
}

// The children of a container of minidlna, as the server control point reads them.
std::list<boost::shared_ptr<Item> > Browse(qnd_test::MinidlnaPeer& server,
                                           qnd_upnp::cp_discovery::DetailedDeviceInfo const& info,
                                           std::string const& id, std::string const& dir) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse "
        "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>" +
        id +
        "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>"
        "<StartingIndex>0</StartingIndex><RequestedCount>100</RequestedCount><SortCriteria>"
        "</SortCriteria></u:Browse></s:Body></s:Envelope>";
    qnd_test::WriteFile(dir + "/browse.xml", body);
    qnd_test::PeerService service = qnd_test::MinidlnaPeer::Service("ContentDirectory");
    qnd_test::ProgramResult answer = qnd_test::RunProgram(
        {"curl", "-s", "--max-time", "5", "-X", "POST", "-H",
         "SOAPACTION: \"" + service.type + "#Browse\"", "-H", "Content-Type: text/xml",
         "--data-binary", "@" + dir + "/browse.xml", server.Url(service.control_path)},
        8000);
    std::list<boost::shared_ptr<Item> > items;
    const std::string result = qnd_test::XmlElementText(answer.out, "Result");
    if (!result.empty()) lontavo::mscp::MSCPManagerUtil::ParseResultArgument(info, result, items);
    return items;
}

TEST_F(LivePlayTest, AnItemOfMinidlnaPlaysOnGmediarender) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    qnd_test::MinidlnaPeer::Options options;
    options.host = host_.get();
    options.friendly_name = "Attic & Library";
    minidlna_.reset(new qnd_test::MinidlnaPeer(options));
    ASSERT_TRUE(qnd_test::RunCommand("mkdir -p '" + minidlna_->MediaDir() + "'"));
    ASSERT_TRUE(qnd_test::WriteFile(minidlna_->MediaDir() + "/chime.wav",
                                    qnd_test::MakeWav(20, 8000, 2000)));
    ASSERT_TRUE(minidlna_->Start()) << minidlna_->Error();
    const std::string key = qnd_test::ListDescription(
        qnd_test::HttpGet(minidlna_->Ip(), minidlna_->Port(), "/rootDesc.xml"),
        minidlna_->DescriptionUrl(), minidlna_->Ip(), minidlna_->Port(), host_->NearIp(),
        host_->NearName());
    ASSERT_FALSE(key.empty());
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    ASSERT_EQ(0, qnd_upnp::cp_discovery::GetDeviceDetailInfo(key, &info));

    // Music / All Music / the track, once minidlna has indexed it.
    MediaItem track;
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            std::vector<std::string> path = {"0"};
            for (const char* title : {"Music", "All Music"}) {
                for (auto const& object : Browse(*minidlna_, info, path.back(), dir_))
                    if (object->item_type == Item::CONTAINER &&
                        static_cast<lontavo::profile_utils::FolderItem&>(*object).title == title)
                        path.push_back(
                            static_cast<lontavo::profile_utils::FolderItem&>(*object).id);
            }
            if (path.size() != 3) return false;
            for (auto const& object : Browse(*minidlna_, info, path.back(), dir_)) {
                if (object->item_type != Item::AUDIO) continue;
                track = static_cast<MediaItem&>(*object);
                return true;
            }
            return false;
        },
        15000))
        << minidlna_->Log();
    ASSERT_FALSE(track.resources.empty());

    MrcpCall play = Play([&](MediaRenderer& r, int& id) { return r.Play(track, id); });
    EXPECT_EQ("Play", play.slot);
    EXPECT_EQ(0, play.result) << gmediarender_->Log();
    EXPECT_EQ(track.resources.front().uri, track.play_uri);
    EXPECT_TRUE(WaitForState(lontavo::mrcp::MEDIA_RENDERER_PLAYING)) << gmediarender_->Log();
    MrcpCall media = Answer([](MediaRenderer& r, int& id) { return r.GetMediaInfo(id); });
    EXPECT_EQ(track.play_uri, media.media.CurrentURI);
    qnd_test::DidlDocument read = qnd_test::ReadDidlWithPython(media.media.CurrentURIMetaData);
    ASSERT_TRUE(read.ok) << read.error << media.media.CurrentURIMetaData;
    EXPECT_EQ(track.title, read.items.at(0).Text("dc:title"));
    EXPECT_EQ(track.objectID, read.items.at(0).attributes.at("id"));
}

}  // namespace
