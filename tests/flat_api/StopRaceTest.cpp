// Flat functions racing the stop of their control point. Threads call the server (or the
// renderer) functions in a loop while the control point is started and stopped again and
// again: the stop is called now from the test's thread, now from inside a result (handed on to
// the stop thread), now while a result is in delivery whose callback calls flat functions after
// the stop began; every result's callback calls flat functions too. Every call returns one of
// its codes, none meets a freed profile or manager (the sanitizer builds see to that), and
// every stop returns. A scripted device on loopback, listed in discovery, answers the actions.
#include "discovery/DiscoveryInterface.h"
#include "flat_api/DeferredStops.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;

// One flat function as the racers call it, with the codes it may return.
struct RaceCall {
    std::string name;
    std::function<int()> call;
    std::set<int> codes;
    bool live = true;  // 0 only from a started control point
};

// Threads that go through the calls again and again until Finish (each at most kMostPasses
// times), checking every result.
class Racers {
  public:
    static constexpr int kMostPasses = 1000000;

    Racers(std::vector<RaceCall> calls, int threads) : calls_(std::move(calls)) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                for (int pass = 0; pass < kMostPasses && !done_; ++pass) {
                    RunAll();
                    // A breath between passes, so that the scripted device keeps up (a wait,
                    // not a sleep: the thread sanitizer makes every sleep walk all threads).
                    std::unique_lock<std::mutex> lock(mutex_);
                    finished_.wait_for(lock, std::chrono::milliseconds(1),
                                       [this] { return done_.load(); });
                }
            });
    }
    ~Racers() { Finish(); }
    Racers(Racers const&) = delete;
    Racers& operator=(Racers const&) = delete;

    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }
    // Every call once (also from inside callbacks).
    void RunAll() {
        for (RaceCall const& call : calls_) Run(call);
    }
    void Run(RaceCall const& call) {
        const int code = call.call();
        if (code == 0 && call.live) ++reached_;
        if (call.codes.count(code)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (unexpected_.size() < 20)
            unexpected_.push_back(call.name + " gave " + std::to_string(code));
    }
    /// Calls that met a started control point so far.
    int Reached() const { return reached_; }
    std::vector<std::string> Unexpected() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return unexpected_;
    }

  private:
    const std::vector<RaceCall> calls_;
    std::atomic<bool> done_{false};
    std::atomic<int> reached_{0};
    mutable std::mutex mutex_;
    std::condition_variable finished_;     // signalled by Finish
    std::vector<std::string> unexpected_;  // guarded by mutex_
    std::vector<std::thread> threads_;
};

// Runs a stop on a thread of its own; one that has not returned after a long while waits for
// something that never comes: reported, and the process ends, as it cannot go on.
void StopReturns(std::string const& what, std::function<void()> const& stop) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread stopping([&] {
        stop();
        returned.set_value();
    });
    if (done.wait_for(qnd_test::Scaled(60000)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return: a deadlock\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    stopping.join();
}

// How a round stops the control point.
enum class StopKind {
    kDirect,      // from the test's thread
    kFromResult,  // from inside a result: handed on to the stop thread
    kWhileHeld,   // from the test's thread while a result's callback waits, then calls flat
                  // functions (the stop waits for that delivery)
};

const StopKind kRounds[] = {StopKind::kDirect,     StopKind::kFromResult, StopKind::kWhileHeld,
                            StopKind::kFromResult, StopKind::kDirect,     StopKind::kWhileHeld,
                            StopKind::kFromResult, StopKind::kWhileHeld,  StopKind::kDirect};

// How often the rounds are run, and by how many racing threads: enough that calls are in
// progress whenever a stop comes, and now and then one is held up half-way by the scheduler.
constexpr int kRepeats = 5;
constexpr int kRendererRepeats = 15;
constexpr int kRacers = 12;

// What a round's results do besides being recorded: every one calls the callback calls once;
// the first one, when armed, stops the control point or waits for the test's stop.
class ResultHook {
  public:
    ResultHook(std::set<std::string> slots, Racers& racers, std::vector<RaceCall> calls,
               std::function<void()> stop)
        : slots_(std::move(slots)), racers_(racers), calls_(std::move(calls)), stop_(stop) {}

    // Ends with the control point stopped, so that no result meets the hook after it (also
    // when a round failed half-way).
    ~ResultHook() {
        stop_();
        lontavo::flatapi::DeferredStops::Drain();
        FlatRecorder::OnCall(nullptr);
    }
    ResultHook(ResultHook const&) = delete;
    ResultHook& operator=(ResultHook const&) = delete;

    void Install() {
        FlatRecorder::OnCall([this](FlatCall const& call) { OnResult(call); });
    }
    void Arm(StopKind kind) {
        stopped_ = false;
        held_ = false;
        stop_began_ = false;
        kind_ = kind;
    }
    bool Stopped() const { return stopped_; }
    bool Held() const { return held_; }
    void StopBegan() { stop_began_ = true; }

  private:
    void OnResult(FlatCall const& call) {
        if (!slots_.count(call.slot)) return;
        for (RaceCall const& inside : calls_) racers_.Run(inside);
        const StopKind kind = kind_.exchange(StopKind::kDirect);
        if (kind == StopKind::kFromResult) {
            stop_();
            stopped_ = true;
        } else if (kind == StopKind::kWhileHeld) {
            held_ = true;
            qnd_test::WaitUntil([this] { return stop_began_.load(); }, 10000);
            // The stop is under way and waits for this delivery.
            std::this_thread::sleep_for(std::chrono::milliseconds(qnd_test::ScaledMs(30)));
            racers_.RunAll();
        }
    }

    const std::set<std::string> slots_;
    Racers& racers_;
    const std::vector<RaceCall> calls_;
    const std::function<void()> stop_;
    std::atomic<StopKind> kind_{StopKind::kDirect};
    std::atomic<bool> stopped_{false}, held_{false}, stop_began_{false};
};

// The rounds: each starts the control point, lets the racers reach it, and stops it as the
// round says; then every result is checked.
void RunRounds(int repeats, Racers& racers, ResultHook& hook, std::function<int()> const& start,
               std::function<void()> const& stop) {
    const int count = static_cast<int>(sizeof kRounds / sizeof kRounds[0]);
    for (int round = 0; round < repeats * count; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const StopKind kind = kRounds[round % count];
        ASSERT_EQ(0, start());
        const int before = racers.Reached();
        ASSERT_TRUE(qnd_test::WaitUntil([&] { return racers.Reached() >= before + 50; }, 20000))
            << "the racers do not reach the started control point";
        if (kind == StopKind::kDirect) {
            StopReturns("a stop", stop);
        } else if (kind == StopKind::kFromResult) {
            hook.Arm(kind);
            ASSERT_TRUE(qnd_test::WaitUntil([&] { return hook.Stopped(); }, 20000))
                << "no result came to stop the control point from";
        } else {
            hook.Arm(kind);
            ASSERT_TRUE(qnd_test::WaitUntil([&] { return hook.Held(); }, 20000))
                << "no result came to hold";
            StopReturns("a stop waiting for a held result", [&] {
                hook.StopBegan();
                stop();
            });
        }
    }
    // The last stop, if handed on, ends too.
    lontavo::flatapi::DeferredStops::Drain();
    racers.Finish();
    EXPECT_EQ(std::vector<std::string>(), racers.Unexpected());
}

// A 200 answer of `action` with these output elements.
qnd_test::FakeRoute Answer(std::string const& action, std::string const& service,
                           std::string const& outputs) {
    qnd_test::FakeRoute route;
    route.body =
        "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
        "envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + "Response xmlns:u=\"urn:schemas-upnp-org:service:" + service + ":1\">" + outputs +
        "</u:" + action + "Response></s:Body></s:Envelope>\r\n";
    return route;
}

// A scripted device on loopback, listed in discovery from the fixture `description`.
class StopRaceTest : public qnd_test::FlatNetworkTest {
  protected:
    void StartDevice(std::string const& uuid, std::string const& type,
                     std::string const& description) {
        qnd_test::FakeUpnpDevice::Options options;
        options.ip = "127.0.0.1";
        options.uuid = uuid;
        options.device_type = type;
        options.answer_search = false;
        device_.reset(new qnd_test::FakeUpnpDevice(options));
        const std::string text = qnd_test::ReadFlatData(description);
        ASSERT_FALSE(text.empty());
        device_->SetRoute("/desc.xml", qnd_test::FakeRoute{200, text, "", 0, false});
        for (auto const& route : routes_) device_->SetRoute(route.first, route.second);
        ASSERT_TRUE(device_->Start()) << device_->Error();
        // Every start searches and then probes the listed devices that did not answer; a
        // device that the racers keep busy may answer a probe late, and must stay listed.
        qnd_upnp::cp_discovery::SetRescanConnectTimeout(qnd_test::ScaledMs(30000) / 1000);
        key_ = qnd_test::ListDescription(text, device_->Location(), device_->Ip(), device_->Port(),
                                         "127.0.0.1", "lo");
        ASSERT_FALSE(key_.empty());
    }
    void TearDown() override {
        FlatRecorder::OnCall(nullptr);
        lontavo::flatapi::DeferredStops::Drain();
        qnd_test::FlatNetworkTest::TearDown();
        device_.reset();
    }

    std::vector<std::pair<std::string, qnd_test::FakeRoute> > routes_;
    std::unique_ptr<qnd_test::FakeUpnpDevice> device_;
    std::string key_;
};

TEST_F(StopRaceTest, ServerFunctionsRacingStopsMeetALiveOrAStoppedControlPoint) {
    QND_REQUIRE_PRIVATE_NETWORK();
    routes_ = {
        {"/ctl/cds#GetSystemUpdateID",
         Answer("GetSystemUpdateID", "ContentDirectory", "<Id>4</Id>")},
        {"/ctl/cds#Browse",
         Answer("Browse", "ContentDirectory",
                "<Result>&lt;DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"&gt;"
                "&lt;/DIDL-Lite&gt;</Result><NumberReturned>0</NumberReturned>"
                "<TotalMatches>0</TotalMatches><UpdateID>4</UpdateID>")},
        {"/ctl/cms#GetProtocolInfo",
         Answer("GetProtocolInfo", "ConnectionManager",
                "<Source>http-get:*:audio/mpeg:*</Source><Sink></Sink>")},
    };
    StartDevice("7a110e00-0000-4000-8000-00000000face", "urn:schemas-upnp-org:device:MediaServer:1",
                "racing-server.xml");
    const std::string key = key_;
    const std::set<int> action = {0, MSCP_NOT_STARTED, MSCP_DEVICE_OR_URI_FAILED};
    const std::set<int> listing = {0, 1};
    const RaceCall list = {"MSCPGetDeviceList",
                           [] {
                               deviceinfo* devices = nullptr;
                               const int rc = MSCPGetDeviceList(&devices);
                               FreeDeviceInfoList(devices);
                               return rc;
                           },
                           listing};
    const RaceCall description = {"MscpGetDeviceDescription",
                                  [key] {
                                      char* text = nullptr;
                                      const int rc = MscpGetDeviceDescription(key.c_str(), &text);
                                      std::free(text);
                                      return rc;
                                  },
                                  action};
    const RaceCall agent = {"MscpSetUserAgent and MscpGetUserAgent",
                            [] {
                                MscpSetUserAgent("Tallow/1.0");
                                std::free(MscpGetUserAgent());
                                return 0;
                            },
                            {0},
                            false};
    const std::vector<RaceCall> calls = {
        {"MscpGetSystemUpdateID",
         [key] {
             int id = 0;
             return MscpGetSystemUpdateID(key.c_str(), &id);
         },
         action},
        {"MscpBrowse",
         [key] {
             int id = 0;
             return MscpBrowse(key.c_str(), "0", 0, 10, 1, &id);
         },
         action},
        {"MscpGetProtocolInfo",
         [key] {
             int id = 0;
             return MscpGetProtocolInfo(key.c_str(), &id);
         },
         action},
        description,
        list,
        agent,
    };
    Racers racers(calls, kRacers);
    int profile = 0;
    ResultHook hook({"server_info", "object_list", "protocol_info"}, racers, {list, description},
                    [&profile] { StopMscp(&profile); });
    hook.Install();
    MscpInitCallbacks table = FlatRecorder::Table();
    RunRounds(
        kRepeats, racers, hook, [&] { return StartMscp(&table, &profile); },
        [&profile] { StopMscp(&profile); });
}

TEST_F(StopRaceTest, RendererFunctionsRacingStopsMeetALiveOrAStoppedControlPoint) {
    QND_REQUIRE_PRIVATE_NETWORK();
    routes_ = {
        {"/ctl/rcs#GetVolume",
         Answer("GetVolume", "RenderingControl", "<CurrentVolume>7</CurrentVolume>")},
        {"/ctl/cm#GetProtocolInfo",
         Answer("GetProtocolInfo", "ConnectionManager",
                "<Source></Source><Sink>http-get:*:audio/mpeg:*</Sink>")},
        {"/ctl/avt#SetAVTransportURI", Answer("SetAVTransportURI", "AVTransport", "")},
        {"/ctl/avt#Play", Answer("Play", "AVTransport", "")},
    };
    // The content server serves on the renderer's interface.
    Activate("lo", "127.0.0.1", "255.0.0.0");
    const qnd_test::ScopedTempDir scoped_dir("qnd-stop-race");
    const std::string dir = scoped_dir.Path();
    const std::string path = dir + "/Low Tide.mp3";
    ASSERT_TRUE(qnd_test::WriteFile(path, std::string(2048, '\x55')));
    StartDevice("4e6f7274-6800-4000-8000-00000000c0de",
                "urn:schemas-upnp-org:device:MediaRenderer:1", "scripted-renderer.xml");
    const std::string key = key_;
    const std::set<int> action = {0, MRCP_NOT_STARTED, MRCP_DEVICE_NOT_FOUND};
    const RaceCall list = {"MRCPGetDeviceList",
                           [] {
                               deviceinfo* devices = nullptr;
                               const int rc = MRCPGetDeviceList(&devices);
                               FreeDeviceInfoList(devices);
                               return rc;
                           },
                           {0, 1, MRCP_NOT_STARTED}};
    const RaceCall state = {"MrcpGetPlayerState",
                            [key] {
                                int id = 0, playing = 0;
                                return MrcpGetPlayerState(key.c_str(), &playing, &id);
                            },
                            action};
    const std::vector<RaceCall> calls = {
        {"MrcpGetVolume",
         [key] {
             int id = 0;
             return MrcpGetVolume(key.c_str(), &id);
         },
         action},
        {"MrcpGetMute",
         [key] {
             int id = 0;
             return MrcpGetMute(key.c_str(), &id);
         },
         action},
        {"MrcpGetProtocolInfo",
         [key] {
             protocolinfo* entries = nullptr;
             const int rc = MrcpGetProtocolInfo(key.c_str(), &entries);
             FreeProtocolInfo(entries);
             return rc;
         },
         {0, 1, MRCP_NOT_STARTED, MRCP_DEVICE_NOT_FOUND}},
        {"MrcpGetDeviceDescription",
         [key] {
             char* text = nullptr;
             const int rc = MrcpGetDeviceDescription(key.c_str(), &text);
             std::free(text);
             return rc;
         },
         action},
        {"MrcpPlayLocalContent",
         [key, path] {
             char title[] = "Low Tide", mime[] = "audio/mpeg";
             Metadata metadata{};
             metadata.title = title;
             metadata.mime_type = mime;
             int id = 0;
             char* served = nullptr;
             const int rc =
                 MrcpPlayLocalContent(key.c_str(), path.c_str(), &metadata, 0, &id, &served);
             std::free(served);
             return rc;
         },
         {0, 1, MRCP_NOT_STARTED, MRCP_DEVICE_NOT_FOUND}},
        state,
        list,
        {"MrcpSetUserAgent and MrcpGetUserAgent",
         [] {
             MrcpSetUserAgent("Tallow/1.0");
             std::free(MrcpGetUserAgent());
             return 0;
         },
         {0},
         false},
    };
    Racers racers(calls, kRacers);
    ResultHook hook({"rcs", "mrcp_error"}, racers, {list, state}, [] { StopMrcp(); });
    hook.Install();
    MrcpInitCallbacks table = FlatRecorder::RendererTable();
    RunRounds(
        kRendererRepeats, racers, hook, [&] { return StartMrcp(&table); }, [] { StopMrcp(); });
}

}  // namespace
