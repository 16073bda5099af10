// The renderer control point on the whole stack with a real renderer: discovery finds
// gmediarender by SSDP and the control point's start reports it, the table of actions is answered under the request ids
// the actions gave (gmediarender plays a tone from a content server meanwhile), the renderer's
// GENA events arrive, a rescan keeps its subscription, and its departure is reported.
#include "content_server/MRCPServer.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/Mrcp.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <future>
#include <thread>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MediaRendererImpl;
using lontavo::mrcp::MRCPProfile;
using qnd_test::MrcpCall;

class LiveRendererTest : public qnd_test::MrcpNetworkTest {
  protected:
    void SetUp() override {
        qnd_upnp::cp_discovery::SetDiscoverySettings(qnd_test::ShortDiscoverySettings());
        qnd_test::MrcpNetworkTest::SetUp();
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
        ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
    }
    void TearDown() override {
        MRCPProfile::DestroyInstance();
        gmediarender_.reset();
        host_.reset();
        qnd_upnp::cp_discovery::Terminate();
        qnd_test::MrcpNetworkTest::TearDown();
        qnd_upnp::cp_discovery::ResetDiscoverySettings();
    }
    // gmediarender on a second host whose link is an active interface; false with the reason.
    bool StartRenderer(std::string& error) {
        host_.reset(new qnd_test::PeerHost());
        if (!host_->Ok()) {
            error = host_->Error();
            return false;
        }
        qnd_test::GmediarenderPeer::Options options;
        options.host = host_.get();
        options.sink = "fakesink";
        // Played in real time: a sink off the clock takes the 40 s tone at once, and the
        // renderer, at its end, forgets the URI the rows below ask for.
        options.audio_pipe = "fakesink sync=true";
        options.friendly_name = "Porch Speaker";
        gmediarender_.reset(new qnd_test::GmediarenderPeer(options));
        if (!gmediarender_->Start()) {
            error = gmediarender_->Error();
            return false;
        }
        // Discovery searches the new interface and finds the renderer running there.
        if (qnd_upnp::network_layer::NotifyNICAdded(host_->NearName(), host_->NearIp(),
                                                    host_->Netmask()) != 0) {
            error = "the interface was not added";
            return false;
        }
        return true;
    }
    // Once armed, the next event's listener call says so, waits 300 ms (while the test ends
    // subscriptions) and then asks the profile for the renderer `key`, as the flat function
    // API's listener may; `asked_` is set after that.
    void LookUpOnNextEvent(std::string const& key) {
        recorder_.SetOnCall([this, key](MrcpCall const& call) {
            if (call.slot != "Event" || !armed_.exchange(false)) return;
            in_event_.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            boost::shared_ptr<MediaRenderer> looked;
            MRCPProfile::GetInstance()->GetMediaRenderer(key, looked);
            asked_ = true;
        });
    }
    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<qnd_test::GmediarenderPeer> gmediarender_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> asked_{false};
    std::promise<void> in_event_;
};

struct ActionRow {
    const char* what;
    std::function<int(MediaRenderer&, int&)> send;
    const char* slot;                            // "Error" for a fault
    std::function<bool(MrcpCall const&)> check;  // null: nothing more to check
    // The renderer's pipeline may fail a state change on a loaded machine; it answers with its
    // own fault then ("Pause failed", 501), which is a due answer of the same id too.
    bool may_fail = false;
};

TEST_F(LiveRendererTest, FindsPlaysControlsFollowsAndLosesGmediarender) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string error;
    ASSERT_TRUE(StartRenderer(error)) << error;
    qnd_test::PeerHost& host = *host_;
    qnd_test::GmediarenderPeer& gmediarender = *gmediarender_;

    // The usual order: discovery finds the renderer first, then the control point starts and
    // reports it.
    const std::string key = gmediarender.Udn() + "+" + host.NearName();
    ASSERT_TRUE(qnd_test::WaitUntilListed(key, 10000)) << gmediarender.Log();
    InstallRecorder();
    MRCPProfile* profile = MRCPProfile::GetInstance();
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_EQ(0, profile->Start("1", cp));  // started already: nothing done
    ASSERT_TRUE(recorder_.WaitUntil(
        [&](MrcpCall const& c) { return c.slot == "Device" && c.value == 0 && c.udn == key; },
        3000));
    boost::shared_ptr<MediaRenderer> renderer;
    ASSERT_EQ(0, profile->GetMediaRenderer(key, renderer));
    std::string name;
    renderer->GetDeviceName(name);
    EXPECT_EQ("Porch Speaker", name);
    // Its Sink list was asked for when the object was made.
    MediaRendererImpl* impl = static_cast<MediaRendererImpl*>(renderer.get());
    std::list<lontavo::mrcp::ProtocolInformation> sink;
    EXPECT_TRUE(qnd_test::WaitUntil(
        [&] {
            sink.clear();
            return impl->GetProtocolInfoList(sink) == 0;
        },
        5000));
    ASSERT_FALSE(sink.empty());
    EXPECT_EQ("http-get", sink.front().protocol);

    // Something to play: a tone from a content server on the link's near address.
    char folder[] = "/tmp/qnd-renderer-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string path = std::string(folder) + "/tone.wav";
    {
        std::ofstream out(path, std::ios::binary);
        out << qnd_test::MakeWav(40, 8000, 2000);
    }
    lontavo::mrcp::MRCPServer server;
    ASSERT_EQ(0, server.StartMRCPServer(host.NearIp(), 3434));
    lontavo::profile_utils::LocalContentInfo content;
    content.path = path;
    content.mime_type = "audio/wav";
    std::string uri, art;
    lontavo::mrcp::MRCPServer::CaptionMap captions;
    server.GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT,
                       "http-get:*:audio/wav:DLNA.ORG_OP=01", uri, captions, art);
    ASSERT_FALSE(uri.empty());
    ASSERT_EQ(200, gmediarender.SetAVTransportURI(uri, "audio/wav")) << gmediarender.Log();
    // The first start of the pipeline may fail on a loaded machine ("Playing failed"): the
    // renderer is started by its own client, a bounded number of times, before the table.
    bool playing = false;
    for (int attempt = 0; attempt < 5 && !playing; ++attempt) {
        gmediarender.Play();
        playing = qnd_test::WaitUntil([&] { return gmediarender.TransportState() == "PLAYING"; },
                                      2000);
    }
    ASSERT_TRUE(playing) << gmediarender.Log();
    ASSERT_EQ(0, renderer->Subscribe());
    EXPECT_EQ(1, renderer->Subscribe());  // once is enough

    const ActionRow rows[] = {
        {"transport playing", [](MediaRenderer& r, int& id) { return r.GetTransportInfo(id); },
         "GetTransportInfo",
         [](MrcpCall const& c) {
             return c.value == lontavo::mrcp::MEDIA_RENDERER_PLAYING;
         }},
        {"media info names the URI", [](MediaRenderer& r, int& id) { return r.GetMediaInfo(id); },
         "GetMediaInfo", [&](MrcpCall const& c) { return c.media.CurrentURI == uri; }},
        {"position", [](MediaRenderer& r, int& id) { return r.GetPlayPosition(id); },
         "GetPositionInfo", [](MrcpCall const& c) { return c.value >= 0 && c.value < 40; }},
        {"pause", [](MediaRenderer& r, int& id) { return r.Pause(id); }, "Pause", nullptr, true},
        {"set volume", [](MediaRenderer& r, int& id) { return r.SetVolume(31, id); }, "SetVolume",
         [](MrcpCall const& c) { return c.value == -1; }},
        {"volume", [](MediaRenderer& r, int& id) { return r.GetVolume(id); }, "GetVolume",
         [](MrcpCall const& c) { return c.value == 31; }},
        {"mute", [](MediaRenderer& r, int& id) { return r.SetMute(true, id); }, "SetMute",
         nullptr},
        {"muted", [](MediaRenderer& r, int& id) { return r.GetMute(id); }, "GetMute",
         [](MrcpCall const& c) { return c.value == 1; }},
        {"unmute", [](MediaRenderer& r, int& id) { return r.SetMute(false, id); }, "SetMute",
         nullptr},
        {"not muted", [](MediaRenderer& r, int& id) { return r.GetMute(id); }, "GetMute",
         [](MrcpCall const& c) { return c.value == 0; }},
        // A single track has no next or previous one: the renderer's own fault comes through.
        {"next", [](MediaRenderer& r, int& id) { return r.Next(id); }, "Error",
         [](MrcpCall const& c) {
             return c.result == 501 && c.texts == std::vector<std::string>{"Next", "Action Failed"};
         }},
        {"previous", [](MediaRenderer& r, int& id) { return r.Previous(id); }, "Error",
         [](MrcpCall const& c) { return c.result == 501 && c.texts.at(0) == "Previous"; }},
        {"resume", [](MediaRenderer& r, int& id) { return r.Resume(id); }, "Play", nullptr, true},
        {"stop", [](MediaRenderer& r, int& id) { return r.Stop(id); }, "Stop", nullptr},
        {"transport stopped", [](MediaRenderer& r, int& id) { return r.GetTransportInfo(id); },
         "GetTransportInfo",
         [](MrcpCall const& c) { return c.value == lontavo::mrcp::MEDIA_RENDERER_STOPPED; }},
    };
    std::vector<int> ids;
    for (ActionRow const& row : rows) {
        SCOPED_TRACE(row.what);
        int id = 0;
        ASSERT_EQ(0, row.send(*renderer, id));
        for (int earlier : ids) EXPECT_NE(earlier, id);
        ids.push_back(id);
        ASSERT_TRUE(recorder_.WaitForId(id, 5000)) << gmediarender.Log();
        std::vector<MrcpCall> calls = recorder_.CallsOf(id);
        ASSERT_EQ(1u, calls.size());
        if (row.may_fail && calls[0].slot == "Error" && calls[0].result == 501) continue;
        EXPECT_EQ(row.slot, calls[0].slot)
            << (calls[0].texts.size() > 1 ? calls[0].texts[1] : std::string()) << " "
            << calls[0].result << [&] {
                   std::string o;
                   for (auto const& c : recorder_.Calls())
                       if (c.slot == "Device") o += " device " + std::to_string(c.value);
                   return o;
               }();
        EXPECT_EQ(key, calls[0].udn);
        if (row.check) {
            EXPECT_TRUE(row.check(calls[0])) << "value " << calls[0].value;
        }
    }
    // The renderer told of its volume change by a GENA event.
    EXPECT_TRUE(recorder_.WaitUntil(
        [&](MrcpCall const& c) {
            if (c.slot != "Event" || c.udn != key) return false;
            for (std::string const& text : c.texts)
                if (text == "Volume=31") return true;
            return false;
        },
        5000));

    // A rescan drops the objects; the renderer asked for again is subscribed again. Meanwhile
    // the event listener looks the renderer up, as the flat function API's may: the rescan's
    // unsubscription must not wait for that event while holding the renderer list.
    LookUpOnNextEvent(key);
    armed_ = true;
    int ignored = 0;
    ASSERT_EQ(0, renderer->SetVolume(33, ignored));
    ASSERT_EQ(std::future_status::ready, in_event_.get_future().wait_for(qnd_test::Scaled(5000)));
    ASSERT_EQ(0, profile->RescanNetwork());
    EXPECT_FALSE(impl->IsSubscribed());
    boost::shared_ptr<MediaRenderer> again;
    ASSERT_EQ(0, profile->GetMediaRenderer(key, again));
    EXPECT_NE(renderer.get(), again.get());
    EXPECT_TRUE(static_cast<MediaRendererImpl*>(again.get())->IsSubscribed());
    int id = 0;
    ASSERT_EQ(0, again->SetVolume(12, id));
    EXPECT_TRUE(recorder_.WaitUntil(
        [&](MrcpCall const& c) {
            if (c.slot != "Event") return false;
            for (std::string const& text : c.texts)
                if (text == "Volume=12") return true;
            return false;
        },
        5000));
    recorder_.SetOnCall(nullptr);
    renderer.reset();
    again.reset();

    // Gone without a goodbye that discovery hears: the next search's probe finds it
    // unreachable, and the departure reaches the device listener.
    gmediarender.Kill();
    bool departed = false;
    for (int attempt = 0; attempt < 5 && !departed; ++attempt) {
        EXPECT_EQ(0, profile->RescanNetwork());
        departed = recorder_.WaitUntil(
            [&](MrcpCall const& c) {
                return c.slot == "Device" && c.value == 1 && c.udn == key &&
                       c.texts == std::vector<std::string>{"Porch Speaker"};
            },
            3000);
    }
    EXPECT_TRUE(departed);
    boost::shared_ptr<MediaRenderer> gone;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, profile->GetMediaRenderer(key, gone));
    EXPECT_EQ(0, profile->Stop(cp));
    EXPECT_EQ(MRCP_NOT_STARTED, profile->RescanNetwork());
    ::unlink(path.c_str());
    ::rmdir(folder);
}

}  // namespace

namespace {

// The manager ends while an event of a subscribed renderer is in delivery and that event's
// listener asks for a renderer: the end unsubscribes (waiting for the delivery) with no lock
// held that the listener needs, so both finish.
TEST_F(LiveRendererTest, EndsWhileAnEventListenerAsksForTheRenderer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string error;
    ASSERT_TRUE(StartRenderer(error)) << error;
    qnd_test::PeerHost& host = *host_;
    qnd_test::GmediarenderPeer& gmediarender = *gmediarender_;
    const std::string key = qnd_test::ListDescription(
        qnd_test::HttpGet(gmediarender.Ip(), gmediarender.Port(), "/description.xml"),
        gmediarender.DescriptionUrl(), gmediarender.Ip(), gmediarender.Port(), host.NearIp(),
        host.NearName());
    ASSERT_FALSE(key.empty());
    InstallRecorder();
    boost::shared_ptr<MediaRenderer> renderer;
    ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(key, renderer));
    ASSERT_EQ(0, renderer->Subscribe());
    LookUpOnNextEvent(key);
    // The first NOTIFY (the initial state) may already be on its way: arm after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    armed_ = true;
    int id = 0;
    ASSERT_EQ(0, renderer->SetVolume(44, id));
    ASSERT_EQ(std::future_status::ready, in_event_.get_future().wait_for(qnd_test::Scaled(5000)));
    renderer.reset();
    std::future<void> ended = std::async(std::launch::async, [] {
        lontavo::mrcp::Mrcp::DestroyInstance();
    });
    ASSERT_EQ(std::future_status::ready, ended.wait_for(qnd_test::Scaled(10000)));
    EXPECT_TRUE(asked_);
    recorder_.SetOnCall(nullptr);
}

}  // namespace
