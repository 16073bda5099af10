// Web content and events on a real renderer: gmediarender, subscribed, plays a WAV that nginx
// serves on this namespace's side of the link, once fetching it itself (from 2 s on: the start
// offset goes out on its PLAYING event, which lists "PAUSE,STOP,SEEK") and once through the
// relay; the bytes each server sent it are taken off the wire and compared with the file. Its
// events resume after it is killed and started again, and after it was found gone and comes
// back; and the event path is torn down while its events flow.
#include "content_server/ContentServerSettings.h"
#include "discovery/DiscoverySettings.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/renderer_cp/TcpTap.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ShortTimes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MRCPProfile;
using qnd_test::MrcpCall;

// Every response the tap saw carries the file's bytes at its offset; the bytes covered.
long long CheckServed(qnd_test::TcpTap& tap, std::string const& file) {
    long long covered = 0;
    for (std::string const& stream : tap.Streams()) {
        for (qnd_test::HttpResponsePiece const& piece : qnd_test::HttpResponseBodies(stream)) {
            const std::string& body = piece.body;
            const long long offset = piece.offset;
            EXPECT_LE(offset + static_cast<long long>(body.size()),
                      static_cast<long long>(file.size()));
            EXPECT_TRUE(body == file.substr(static_cast<std::size_t>(offset), body.size()))
                << "bytes from " << offset << " differ";
            covered = std::max(covered, offset + static_cast<long long>(body.size()));
        }
    }
    return covered;
}

bool IsEvent(MrcpCall const& call, std::string const& text) {
    if (call.slot != "Event") return false;
    for (std::string const& t : call.texts)
        if (t == text) return true;
    return false;
}

class LiveWebEventsTest : public qnd_test::MrcpNetworkTest {
  protected:
    void SetUp() override {
        qnd_upnp::cp_discovery::SetDiscoverySettings(qnd_test::ShortDiscoverySettings());
        qnd_test::MrcpNetworkTest::SetUp();
        // Short subscriptions: a renderer that lost them is noticed within seconds.
        control_settings_.requested_seconds = 4;
        control_settings_.resubscribe_backoff_ms = {300, 600};
        qnd_upnp::cp_control::SetControlSettings(control_settings_);
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
        ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
        dir_ = qnd_test::MakeTempDir("qnd-live-web");
        lontavo::mrcp::ContentServerSettings content;
        content.relay_dir = dir_ + "/relay";
        lontavo::mrcp::SetContentServerSettings(content);
    }
    void TearDown() override {
        renderer_.reset();
        MRCPProfile::DestroyInstance();
        nginx_.reset();
        gmediarender_.reset();
        host_.reset();
        qnd_upnp::cp_discovery::Terminate();
        qnd_test::MrcpNetworkTest::TearDown();
        qnd_upnp::cp_discovery::ResetDiscoverySettings();
        lontavo::mrcp::SetContentServerSettings(lontavo::mrcp::ContentServerSettings());
        if (!dir_.empty()) qnd_test::RemoveTempDir(dir_);
    }
    // gmediarender on a second host found by SSDP, its renderer object subscribed, and nginx
    // serving a 30 s WAV on the near address.
    void StartAll() {
        std::string error;
        ASSERT_TRUE(qnd_test::StartGmediarenderHost(host_, gmediarender_, error)) << error;
        key_ = gmediarender_->Udn() + "+" + host_->NearName();
        // Found by discovery first, reported by the start.
        ASSERT_TRUE(qnd_test::WaitUntilListed(key_, 10000)) << "gmediarender was not found";
        InstallRecorder();
        int cp = 0;
        ASSERT_EQ(0, MRCPProfile::GetInstance()->Start("1", cp));
        ASSERT_TRUE(recorder_.WaitUntil(
            [&](MrcpCall const& c) { return c.slot == "Device" && c.value == 0 && c.udn == key_; },
            3000))
            << "gmediarender was not reported";
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(key_, renderer_));
        std::list<lontavo::mrcp::ProtocolInformation> sink;
        ASSERT_TRUE(
            qnd_test::WaitUntil([&] { return renderer_->GetProtocolInfoList(sink) == 0; }, 5000));
        ASSERT_EQ(0, renderer_->Subscribe());

        file_ = qnd_test::MakeWav(30, 8000, 2000);
        ASSERT_TRUE(qnd_test::WriteFile(dir_ + "/tone.wav", file_));
        qnd_test::NginxPeer::Options web;
        web.ip = host_->NearIp();
        web.root = dir_;
        nginx_.reset(new qnd_test::NginxPeer(web));
        ASSERT_TRUE(nginx_->Start()) << nginx_->Error();
        web_uri_ = "http://" + host_->NearIp() + ":" + std::to_string(nginx_->Port()) + "/tone.wav";
    }
    // Waits for the device notice of the renderer (0 added, 1 removed); for a renderer that
    // came back, whose return only a search finds, searching again a bounded number of times
    // (a search that overlaps another is refused).
    bool WaitForDevice(long status) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (attempt > 0 && status == 0) MRCPProfile::GetInstance()->RescanNetwork();
            if (recorder_.WaitUntil(
                    [&](MrcpCall const& c) {
                        return c.slot == "Device" && c.value == status && c.udn == key_;
                    },
                    3000))
                return true;
        }
        return false;
    }
    // A play and its answer, made again a bounded number of times when gmediarender's own
    // pipeline fails to start on a loaded machine.
    MrcpCall Play(std::function<int(MediaRenderer&, int&)> const& send) {
        MrcpCall call;
        call.slot = "?";
        for (int attempt = 0; attempt < 4; ++attempt) {
            int id = 0;
            if (send(*renderer_, id) != 0 || !recorder_.WaitForId(id, 8000)) return call;
            call = recorder_.CallsOf(id).at(0);
            if (call.slot != "Error") break;
        }
        return call;
    }
    long Position() {
        int id = 0;
        if (renderer_->GetPlayPosition(id) != 0 || !recorder_.WaitForId(id, 8000)) return -1;
        MrcpCall call = recorder_.CallsOf(id).at(0);
        return call.slot == "GetPositionInfo" ? call.value : -1;
    }

    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<qnd_test::GmediarenderPeer> gmediarender_;
    std::unique_ptr<qnd_test::NginxPeer> nginx_;
    boost::shared_ptr<MediaRenderer> renderer_;
    std::string key_, dir_, file_, web_uri_;
};

TEST_F(LiveWebEventsTest, AWebUriPlaysDirectlyFromTwoSecondsOnAndThroughTheRelay) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartAll());
    qnd_test::TcpTap fromNginx(host_->NearName(), nginx_->Port());
    ASSERT_TRUE(fromNginx.Ok()) << fromNginx.Error();
    lontavo::mrcp::AlbumDetailsInformation album;
    album.album = "Tones & Hums";
    MrcpCall play = Play([&](MediaRenderer& r, int& id) {
        return r.PlayWebContent(web_uri_, "audio/*", "Tone & Co", album, 2, id);
    });
    ASSERT_EQ("Play", play.slot) << gmediarender_->Log();
    EXPECT_EQ(0, play.result);
    // Its PLAYING event offers "SEEK": the offset goes out on it.
    EXPECT_TRUE(recorder_.WaitUntil(
        [](MrcpCall const& c) { return IsEvent(c, "CurrentTransportActions=PAUSE,STOP,SEEK"); },
        8000))
        << gmediarender_->Log();
    ASSERT_TRUE(recorder_.WaitUntil([](MrcpCall const& c) { return c.slot == "Seek"; }, 8000))
        << gmediarender_->Log();
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return Position() >= 2; }, 4000));
    EXPECT_TRUE(recorder_.WaitUntil(
        [&](MrcpCall const& c) { return IsEvent(c, "AVTransportURI=" + web_uri_); }, 100));
    // What nginx sent it is the file, from where each of its requests began.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !fromNginx.Streams().empty(); }, 5000));
    EXPECT_GT(CheckServed(fromNginx, file_), 0);
    int id = 0;
    ASSERT_EQ(0, renderer_->Stop(id));
    ASSERT_TRUE(recorder_.WaitForId(id, 8000));

    // Relayed: it reads the relay's URI on the content server, the relay reads nginx.
    qnd_test::TcpTap fromRelay(host_->NearName(), 3434);
    ASSERT_TRUE(fromRelay.Ok()) << fromRelay.Error();
    lontavo::profile_utils::LocalContentInfo content;
    content.mime_type = "audio/*";
    content.title = "Relayed Tone";
    std::string served;
    play = Play([&](MediaRenderer& r, int& id) {
        return r.PlayRelayContent(web_uri_, &content, album, 0, id, served);
    });
    ASSERT_EQ("Play", play.slot) << gmediarender_->Log();
    EXPECT_EQ(0, play.result);
    EXPECT_EQ(0u, served.find("http://" + host_->NearIp() + ":3434/"));
    EXPECT_TRUE(recorder_.WaitUntil(
        [&](MrcpCall const& c) { return IsEvent(c, "AVTransportURI=" + served); }, 8000));
    // On a quiet machine the renderer reads the whole track at once; a loaded one was seen
    // reading it slower than it plays (415 of 480 KB after 40 s under TSan), so the limit covers
    // the track's 30 s and more.
    long long covered = 0;
    EXPECT_TRUE(qnd_test::WaitUntil(
        [&] {
            covered = CheckServed(fromRelay, file_);
            return covered == static_cast<long long>(file_.size());
        },
        40000))
        << covered << " of " << file_.size() << " through the relay";
}

// With events the start offset goes out on the PLAYING event, a moment after Play, when
// gmediarender answers a Seek without performing it: the offset is looked for in its position
// and sent again. The position reaches it long before playing from the start could take it
// there.
TEST_F(LiveWebEventsTest, TheStartOffsetIsReachedWhenItGoesOutOnThePlayingEvent) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartAll());
    const long kStart = 15;
    lontavo::profile_utils::LocalContentInfo content;
    std::string served;
    struct Row {
        const char* what;
        std::function<int(MediaRenderer&, int&)> send;
    };
    const Row rows[] = {
        {"a web URI",
         [&](MediaRenderer& r, int& id) {
             return r.PlayWebContent(web_uri_, "audio/wav", "Tone", {}, kStart, id);
         }},
        {"a local file",
         [&](MediaRenderer& r, int& id) {
             content = lontavo::profile_utils::LocalContentInfo();
             content.path = dir_ + "/tone.wav";
             return r.PlayLocalContent(&content, kStart, id, served);
         }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const auto sent = std::chrono::steady_clock::now();
        MrcpCall play = Play(row.send);
        ASSERT_EQ("Play", play.slot) << gmediarender_->Log();
        EXPECT_EQ(0, play.result);
        long position = -1;
        EXPECT_TRUE(qnd_test::WaitUntil(
            [&] {
                position = Position();
                return position >= kStart;
            },
            10000))
            << "position " << position << "\n"
            << gmediarender_->Log();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(kStart))
            << "position " << position;
        int id = 0;
        ASSERT_EQ(0, renderer_->Stop(id));
        ASSERT_TRUE(recorder_.WaitForId(id, 8000));
    }
}

TEST_F(LiveWebEventsTest, EventsResumeAfterTheRendererRestarts) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartAll());
    MrcpCall play = Play([&](MediaRenderer& r, int& id) {
        return r.PlayWebContent(web_uri_, "audio/wav", "Tone", {}, 0, id);
    });
    ASSERT_EQ("Play", play.slot) << gmediarender_->Log();
    ASSERT_TRUE(recorder_.WaitUntil(
        [](MrcpCall const& c) { return IsEvent(c, "TransportState=PLAYING"); }, 8000));

    struct Restart {
        const char* what;
        bool goodbye;  // stopped and found gone, rather than killed and started at once
    } const restarts[] = {{"killed during playback", false}, {"stopped", true}};
    for (Restart const& restart : restarts) {
        SCOPED_TRACE(restart.what);
        recorder_.Clear();  // a departure of the row before is not this row's
        if (restart.goodbye) {
            gmediarender_->Stop();
            // Searched for while it is away (its goodbye does not cross this harness's link):
            // the rescan drops it, the search's probe finds it gone.
            bool departed = false;
            for (int attempt = 0; attempt < 5 && !departed; ++attempt) {
                EXPECT_EQ(0, MRCPProfile::GetInstance()->RescanNetwork());
                departed = recorder_.WaitUntil(
                    [&](MrcpCall const& c) {
                        return c.slot == "Device" && c.value == 1 && c.udn == key_;
                    },
                    3000);
            }
            ASSERT_TRUE(departed) << "no departure noticed";
        } else {
            gmediarender_->Kill();
        }
        recorder_.Clear();
        ASSERT_TRUE(gmediarender_->Start()) << gmediarender_->Error();
        // The renewal is refused by the new process (or the renderer comes back as a new
        // device): a fresh subscription brings its initial state, then its news.
        auto fresh = [](MrcpCall const& c) {
            return IsEvent(c, "TransportState=NO_MEDIA_PRESENT") ||
                   IsEvent(c, "TransportState=STOPPED");
        };
        auto departed = [&](MrcpCall const& c) {
            return c.slot == "Device" && c.value == 1 && c.udn == key_;
        };
        // A kill that falls in the reachability check after a search makes the renderer depart
        // too (it refuses the probe while it restarts): then it comes back as in the other row.
        bool gone = restart.goodbye;
        if (!gone) {
            ASSERT_TRUE(recorder_.WaitUntil(
                [&](MrcpCall const& c) { return fresh(c) || departed(c); }, 15000))
                << gmediarender_->Log();
            gone = recorder_.WaitUntil(departed, 0);
        }
        if (gone) {
            ASSERT_TRUE(WaitForDevice(0)) << "no return noticed\n" << gmediarender_->Log();
            ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(key_, renderer_));
        }
        EXPECT_TRUE(recorder_.WaitUntil(fresh, 15000)) << gmediarender_->Log();
        EXPECT_EQ(1, renderer_->Subscribe());  // subscribed already
        play = Play([&](MediaRenderer& r, int& id) {
            return r.PlayWebContent(web_uri_, "audio/wav", "Tone", {}, 0, id);
        });
        EXPECT_EQ("Play", play.slot) << gmediarender_->Log();
        EXPECT_TRUE(recorder_.WaitUntil(
            [](MrcpCall const& c) { return IsEvent(c, "TransportState=PLAYING"); }, 8000))
            << gmediarender_->Log();
    }
}

TEST_F(LiveWebEventsTest, TheEventPathIsTornDownWhileEventsFlow) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartAll());
    // Each event's listener call takes a moment, so that teardown meets calls in progress.
    std::atomic<int> events{0};
    recorder_.SetOnCall([&](MrcpCall const& call) {
        if (call.slot != "Event") return;
        ++events;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    std::atomic<bool> stop{false};
    std::thread volume([&] {
        // Each SetVolume makes gmediarender send a RenderingControl event.
        for (int i = 0; i < 200 && !stop; ++i) {
            gmediarender_->Action("RenderingControl", "SetVolume",
                                  "<InstanceID>0</InstanceID><Channel>Master</Channel>"
                                  "<DesiredVolume>" +
                                      std::to_string(20 + i % 50) + "</DesiredVolume>",
                                  nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (int round = 0; round < 5; ++round) {
        const int before = events;
        qnd_test::WaitUntil([&] { return events > before; }, 3000);
        EXPECT_EQ(0, renderer_->UnSubscribe());
        EXPECT_EQ(9007, renderer_->UnSubscribe());
        EXPECT_EQ(0, renderer_->Subscribe());
    }
    // The renderer leaves the list and the profile ends with events still coming.
    renderer_.reset();
    MRCPProfile::DestroyInstance();
    stop = true;
    volume.join();
    recorder_.SetOnCall(nullptr);
    EXPECT_GT(events, 0);
}

}  // namespace
