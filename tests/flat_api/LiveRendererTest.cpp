// The renderer table end to end against a real renderer (gmediarender on a second host, playing
// in real time into a sink that outputs nothing): found by SSDP and reported by StartMrcp,
// listed and described, driven through the flat functions with every answer under its request
// id, subscribed (its events reach the event slot with its UDN) and unsubscribed, a local file
// and a web URI (directly and through the relay) played on it, and a stop called from inside
// one of its events returns at once.
#include "discovery/DiscoveryInterface.h"
#include "flat_api/DeferredStops.h"
#include "flat_api/MrcpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;

// The value of `name` in an event call's chain, or "<absent>".
std::string EventValue(FlatCall const& call, const char* name) {
    for (EventVar const* v = call.events; v; v = v->next)
        if (v->name && std::strcmp(v->name, name) == 0) return qnd_test::TextOrNull(v->value);
    return "<absent>";
}

class FlatLiveRendererTest : public qnd_test::FlatNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::FlatNetworkTest::SetUp();
        if (!qnd_test::InPrivateNetwork()) return;
        host_.reset(new qnd_test::PeerHost());
        ASSERT_TRUE(host_->Ok()) << host_->Error();
        qnd_test::GmediarenderPeer::Options options;
        options.host = host_.get();
        options.friendly_name = "Attic Radio";
        options.sink = "fakesink";
        options.audio_pipe = "fakesink sync=true";
        gmediarender_.reset(new qnd_test::GmediarenderPeer(options));
        ASSERT_TRUE(gmediarender_->Start()) << gmediarender_->Error();
        // The usual order: the interface's search finds the renderer, then the control point
        // starts and reports it.
        Activate(host_->NearName(), host_->NearIp(), host_->Netmask());
        key_ = gmediarender_->Udn() + "+" + host_->NearName();
        ASSERT_TRUE(qnd_test::WaitUntil(
            [&] {
                qnd_upnp::cp_discovery::DetailedDeviceInfo info;
                return qnd_upnp::cp_discovery::GetDeviceDetailInfo(key_, &info) == 0;
            },
            10000))
            << "gmediarender was not found";
        MrcpInitCallbacks table = FlatRecorder::RendererTable();
        ASSERT_EQ(0, StartMrcp(&table));
        added_ = FlatRecorder::WaitFor(
            [&](FlatCall const& c) {
                return c.slot == "mrcp_device" && c.code == QND_DEVICE_ADDED && c.texts[0] == key_;
            },
            3000);
        ASSERT_TRUE(added_) << "gmediarender was not reported";
    }
    void TearDown() override {
        FlatRecorder::OnCall(nullptr);
        StopMrcp();
        lontavo::flatapi::DeferredStops::Drain();
        qnd_test::FlatNetworkTest::TearDown();
        gmediarender_.reset();
        host_.reset();
    }
    // Sends one action and waits for its one call: the slot's or the error slot's.
    std::shared_ptr<FlatCall> Run(std::function<int(const char*, int*)> const& action,
                                  const char* slot) {
        int id = -5;
        const int rc = action(key_.c_str(), &id);
        EXPECT_EQ(0, rc) << slot;
        if (rc != 0) return std::make_shared<FlatCall>();
        EXPECT_GT(id, 0);
        std::shared_ptr<FlatCall> call = FlatRecorder::WaitFor(
            [&](FlatCall const& c) {
                return c.id == static_cast<unsigned>(id) &&
                       (c.slot == slot || c.slot == "mrcp_error");
            },
            8000);
        EXPECT_TRUE(call) << slot << " " << id << "\n" << gmediarender_->Log();
        return call ? call : std::make_shared<FlatCall>();
    }
    // Waits for the PLAYING event. The renderer's pipeline may fail a start or a resume on a
    // loaded machine (seen once under ASan at load 30: no PLAYING after a resume): a resume, a
    // bounded number of times, starts it again. Each failed resume's answer is printed.
    bool PlayingOrResumed(int timeout_ms) {
        bool playing = WaitForEvent("TransportState", "PLAYING", timeout_ms);
        for (int attempt = 0; attempt < 3 && !playing; ++attempt) {
            std::shared_ptr<FlatCall> resume = Run(MrcpResume, "avs");
            playing = WaitForEvent("TransportState", "PLAYING", 3000);
            if (!playing)
                std::cerr << "no PLAYING after a resume answered in " << resume->slot << " ("
                          << resume->code << ")\n";
        }
        return playing;
    }
    // Waits for an event of this renderer whose variable `name` has `value`.
    bool WaitForEvent(const char* name, std::string const& value, int timeout_ms) {
        return FlatRecorder::WaitFor(
                   [&](FlatCall const& c) {
                       return c.slot == "mrcp_event" && !c.texts.empty() && c.texts[0] == key_ &&
                              EventValue(c, name) == value;
                   },
                   timeout_ms) != nullptr;
    }

    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<qnd_test::GmediarenderPeer> gmediarender_;
    std::shared_ptr<FlatCall> added_;
    std::string key_;
};

struct LiveRow {
    const char* what;
    std::function<int(const char*, int*)> call;
    const char* slot;  // "mrcp_error" for the renderer's own fault
    const char* action;
    std::function<void(FlatCall const&)> check;
};

TEST_F(FlatLiveRendererTest, TheRendererTableDrivesGmediarender) {
    QND_REQUIRE_PRIVATE_NETWORK();
    EXPECT_EQ("Attic Radio", added_->texts[1]);
    deviceinfo* list = nullptr;
    ASSERT_EQ(0, MRCPGetDeviceList(&list));
    bool listed = false;
    for (deviceinfo const* d = list; d; d = d->next)
        if (key_ == d->udn && std::string("Attic Radio") == d->device_name) listed = true;
    FreeDeviceInfoList(list);
    EXPECT_TRUE(listed);
    char* description = nullptr;
    ASSERT_EQ(0, MrcpGetDeviceDescription(key_.c_str(), &description));
    EXPECT_NE(nullptr, std::strstr(description, "<friendlyName>Attic Radio</friendlyName>"));
    std::free(description);
    description = nullptr;
    ASSERT_EQ(0, MrcpGetServiceDescription(key_.c_str(), "RenderingControl", &description));
    EXPECT_NE(nullptr, std::strstr(description, "SetVolume")) << description;
    std::free(description);

    ASSERT_EQ(0, MrcpSubscribe(key_.c_str()));
    // The first event tells the state the renderer is in.
    EXPECT_TRUE(FlatRecorder::WaitFor(
        [&](FlatCall const& c) {
            return c.slot == "mrcp_event" && c.texts[0] == key_ &&
                   EventValue(c, "TransportState") != "<absent>";
        },
        8000));

    const std::vector<LiveRow> rows = {
        {"set volume", [](const char* u, int* id) { return MrcpSetVolume(u, 31, id); }, "rcs",
         "SetVolume", nullptr},
        {"volume", MrcpGetVolume, "rcs", "GetVolume",
         [](FlatCall const& c) { EXPECT_EQ(31, c.numbers[0]); }},
        {"mute", [](const char* u, int* id) { return MrcpSetMute(u, true, id); }, "rcs", "SetMute",
         nullptr},
        {"muted", MrcpGetMute, "rcs", "GetMute",
         [](FlatCall const& c) { EXPECT_EQ(1, c.numbers[0]); }},
        {"unmute", [](const char* u, int* id) { return MrcpSetMute(u, false, id); }, "rcs",
         "SetMute", nullptr},
        {"transport", MrcpGetTransportInfo, "avs", "GetTransportInfo",
         [](FlatCall const& c) { EXPECT_EQ(0, c.numbers[1]); }},
        {"media info", MrcpGetMediaInfo, "avs", "GetMediaInfo", nullptr},
        {"position", MrcpGetPlayPosition, "avs", "GetPlayPosition", nullptr},
        // Nothing loaded: the renderer's own fault comes through under the id.
        {"next", MrcpNext, "mrcp_error", "Next", [](FlatCall const& c) { EXPECT_GT(c.code, 0); }},
    };
    for (LiveRow const& row : rows) {
        std::shared_ptr<FlatCall> call = Run(row.call, row.slot);
        EXPECT_EQ(row.slot, call->slot) << row.what;
        EXPECT_EQ(row.action, call->action) << row.what;
        if (call->slot != "mrcp_error") {
            ASSERT_FALSE(call->texts.empty()) << row.what;
            EXPECT_EQ(key_, call->texts[0]) << row.what;
        }
        if (row.check && call->slot == row.slot) row.check(*call);
    }
    // The volume change came as an event too.
    EXPECT_TRUE(WaitForEvent("Volume", "31", 8000));
    int state = -5, id = -5;
    ASSERT_EQ(0, MrcpGetPlayerState(key_.c_str(), &state, &id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, state);

    ASSERT_EQ(0, MrcpUnSubscribe(key_.c_str()));
    EXPECT_EQ(MRCP_NOT_SUBSCRIBED, MrcpUnSubscribe(key_.c_str()));
}

// A stop called from inside an event returns at once, while the event receiver still waits
// for the event to be answered; the stop (whose unsubscription waits for that very event)
// completes on the stop thread.
TEST_F(FlatLiveRendererTest, AStopFromInsideAnEventReturnsAtOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(0, MrcpSubscribe(key_.c_str()));
    ASSERT_TRUE(FlatRecorder::WaitFor(
        [&](FlatCall const& c) { return c.slot == "mrcp_event" && c.texts[0] == key_; }, 8000));
    std::shared_ptr<std::promise<void> > returned = std::make_shared<std::promise<void> >();
    std::future<void> stopped = returned->get_future();
    std::shared_ptr<std::atomic<bool> > once = std::make_shared<std::atomic<bool> >(false);
    FlatRecorder::OnCall([returned, once](FlatCall const& call) {
        if (call.slot != "mrcp_event" || EventValue(call, "Volume") != "22" || once->exchange(true))
            return;
        StopMrcp();
        returned->set_value();
    });
    int id = 0;
    ASSERT_EQ(0, MrcpSetVolume(key_.c_str(), 22, &id));
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(qnd_test::Scaled(10000)));
    EXPECT_EQ(MRCP_NOT_STARTED, MrcpGetVolume(key_.c_str(), &id));
    lontavo::flatapi::DeferredStops::Drain();
    EXPECT_EQ(nullptr, lontavo::flatapi::MrcpCallbackTable::Current());
}

// A local file is published on the content server and played to its end; meanwhile it is
// paused, resumed and sought, its events reach the event slot, and the Sink list of the
// renderer is read. Then the file is played again described as a media-server item, and
// stopped.
TEST_F(FlatLiveRendererTest, ALocalFilePlaysThroughTheContentServerWithItsEvents) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The Sink list is asked for when the renderer object is made: it may still be coming.
    protocolinfo* sinks = nullptr;
    ASSERT_TRUE(
        qnd_test::WaitUntil([&] { return MrcpGetProtocolInfo(key_.c_str(), &sinks) == 0; }, 5000));
    bool audio = false;
    for (protocolinfo const* p = sinks; p; p = p->next)
        if (std::string(p->protocol) == "http-get" &&
            std::string(p->contentFormat).compare(0, 6, "audio/") == 0)
            audio = true;
    FreeProtocolInfo(sinks);
    EXPECT_TRUE(audio);

    const qnd_test::ScopedTempDir scoped_dir("qnd-flat-play");
    const std::string dir = scoped_dir.Path();
    const std::string path = dir + "/Porch Bell.wav";
    ASSERT_TRUE(qnd_test::WriteFile(path, qnd_test::MakeWav(10, 8000)));
    ASSERT_EQ(0, MrcpSubscribe(key_.c_str()));
    char title[] = "Porch Bell & Gong";
    Metadata metadata{};
    metadata.title = title;
    int id = -5;
    char* served = nullptr;
    ASSERT_EQ(0, MrcpPlayLocalContent(key_.c_str(), path.c_str(), &metadata, 0, &id, &served));
    ASSERT_GT(id, 0);
    ASSERT_NE(nullptr, served);
    const std::string uri = served;
    std::free(served);
    EXPECT_EQ(0u, uri.find("http://" + host_->NearIp() + ":3434/")) << uri;
    std::shared_ptr<FlatCall> play = FlatRecorder::WaitFor(
        [&](FlatCall const& c) {
            return c.id == static_cast<unsigned>(id) && (c.slot == "avs" || c.slot == "mrcp_error");
        },
        10000);
    ASSERT_TRUE(play) << gmediarender_->Log();
    ASSERT_TRUE(PlayingOrResumed(5000)) << gmediarender_->Log();
    if (play->slot == "avs") {
        EXPECT_EQ("Play", play->action);
        EXPECT_EQ(0, play->code);
    }
    std::shared_ptr<FlatCall> media = Run(MrcpGetMediaInfo, "avs");
    EXPECT_EQ(uri, media->texts.size() > 1 ? media->texts[1] : std::string());

    FlatRecorder::Clear();
    std::shared_ptr<FlatCall> pause = Run(MrcpPause, "avs");
    if (pause->slot == "avs") {
        EXPECT_TRUE(WaitForEvent("TransportState", "PAUSED_PLAYBACK", 5000));
    }
    Run(MrcpResume, "avs");
    EXPECT_TRUE(PlayingOrResumed(5000)) << gmediarender_->Log();
    std::shared_ptr<FlatCall> seek =
        Run([](const char* u, int* request) { return MrcpSeek(u, "REL_TIME", 6, request); }, "avs");
    EXPECT_EQ("Seek", seek->action);
    // gmediarender reports no position with an audio pipeline as its output (always 0:00:00),
    // so only the answer is checked.
    std::shared_ptr<FlatCall> position = Run(MrcpGetPlayPosition, "avs");
    EXPECT_EQ("GetPlayPosition", position->action) << position->slot << " " << position->code;
    ASSERT_EQ(3u, position->numbers.size());
    EXPECT_GE(position->numbers[0], 0);
    // The rest of the track plays to its end.
    EXPECT_TRUE(WaitForEvent("TransportState", "STOPPED", 15000)) << gmediarender_->Log();

    // The file again, described as a media-server item (its resource gets the served URI).
    qnd_test::FlatAudioItem item("lp-1", title, "file://" + path, "audio/wav");
    metadata.mime_type = &item.mime[0];
    FlatRecorder::Clear();
    id = -5;
    served = nullptr;
    ASSERT_EQ(0, MrcpPlayLocalContentEx2(key_.c_str(), path.c_str(), &metadata, 0, &item.list, &id,
                                         &served));
    ASSERT_GT(id, 0);
    EXPECT_EQ(uri, qnd_test::TextOrNull(served));
    std::free(served);
    EXPECT_TRUE(WaitForEvent("TransportState", "PLAYING", 10000)) << gmediarender_->Log();
    std::shared_ptr<FlatCall> stop = Run(MrcpStop, "avs");
    EXPECT_EQ("Stop", stop->action);
    // Measured at load 45 under the emulator, the STOPPED event follows the Stop's answer within
    // 3 ms; at higher load the renderer was seen to stay silent after a Stop that reached it
    // while its pipeline was still starting. A Stop, a bounded number of times, ends it then.
    bool stopped = WaitForEvent("TransportState", "STOPPED", 5000);
    for (int attempt = 0; attempt < 2 && !stopped; ++attempt) {
        Run(MrcpStop, "avs");
        stopped = WaitForEvent("TransportState", "STOPPED", 5000);
    }
    EXPECT_TRUE(stopped) << gmediarender_->Log();
    EXPECT_EQ(0, MrcpUnSubscribe(key_.c_str()));
}

// A web URI played directly and through the relay: the web source is the library's own
// content server (a local file published by a first play), so gmediarender fetches the track
// from it once directly and once from the relay, which fetches it from there in turn.
TEST_F(FlatLiveRendererTest, AWebUriPlaysDirectlyAndThroughTheRelay) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const qnd_test::ScopedTempDir scoped_dir("qnd-flat-web");
    const std::string dir = scoped_dir.Path();
    const std::string path = dir + "/Harbour Light.wav";
    ASSERT_TRUE(qnd_test::WriteFile(path, qnd_test::MakeWav(3, 8000)));
    ASSERT_EQ(0, MrcpSubscribe(key_.c_str()));
    char title[] = "Harbour Light";
    char mime[] = "audio/wav";
    Metadata metadata{};
    metadata.title = title;
    metadata.mime_type = mime;
    int id = 0;
    char* served = nullptr;
    ASSERT_EQ(0, MrcpPlayLocalContent(key_.c_str(), path.c_str(), &metadata, 0, &id, &served));
    ASSERT_NE(nullptr, served);
    const std::string web = served;
    std::free(served);
    ASSERT_TRUE(WaitForEvent("TransportState", "PLAYING", 10000)) << gmediarender_->Log();
    Run(MrcpStop, "avs");
    ASSERT_TRUE(WaitForEvent("TransportState", "STOPPED", 5000));

    char artist[] = "Ona Brierley";
    AlbumDetails album{};
    album.artist = artist;
    struct Row {
        const char* what;
        bool relayed;
    };
    for (Row const& row : {Row{"direct", false}, Row{"relayed", true}}) {
        SCOPED_TRACE(row.what);
        FlatRecorder::Clear();
        id = -5;
        served = nullptr;
        const int rc =
            row.relayed
                ? MrcpPlayRelayContent(key_.c_str(), web.c_str(), &metadata, &album, &id, &served)
                : MrcpPlayWebContent(key_.c_str(), web.c_str(), &metadata, &album, &id);
        ASSERT_EQ(0, rc);
        ASSERT_GT(id, 0);
        std::string playing = web;
        if (row.relayed) {
            ASSERT_NE(nullptr, served);
            playing = served;
            std::free(served);
            EXPECT_NE(web, playing);
            EXPECT_EQ(0u, playing.find("http://" + host_->NearIp() + ":")) << playing;
        }
        std::shared_ptr<FlatCall> play = FlatRecorder::WaitFor(
            [&](FlatCall const& c) {
                return c.id == static_cast<unsigned>(id) &&
                       (c.slot == "avs" || c.slot == "mrcp_error");
            },
            10000);
        ASSERT_TRUE(play) << gmediarender_->Log();
        EXPECT_EQ("avs", play->slot);
        EXPECT_EQ("Play", play->action);
        EXPECT_TRUE(WaitForEvent("TransportState", "PLAYING", 10000)) << gmediarender_->Log();
        std::shared_ptr<FlatCall> media = Run(MrcpGetMediaInfo, "avs");
        EXPECT_EQ(playing, media->texts.size() > 1 ? media->texts[1] : std::string());
        Run(MrcpStop, "avs");
        EXPECT_TRUE(WaitForEvent("TransportState", "STOPPED", 5000));
    }
    EXPECT_EQ(0, MrcpUnSubscribe(key_.c_str()));
}

}  // namespace
