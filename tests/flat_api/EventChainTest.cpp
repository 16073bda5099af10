// Events with many variables through the flat interface: two scripted servers on loopback,
// subscribed through MscpSubscribe. One NOTIFY of 100,000 variables neither holds up the other
// server's event (not even while its own callback is still running) nor the stop, and its
// chain is cut at the setting's bound, in order, with a log line for the rest; with the bound
// above 100,000 the whole chain is built as fast (each append takes constant time).
#include "flat_api/FlatSettings.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "platform/LogCapture.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScriptedGenaDevice.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;
using qnd_test::ScriptedGenaDevice;
using Clock = std::chrono::steady_clock;

// A media server description whose services are evented on the scripted device.
std::string Description(std::string const& udn) {
    std::string text = qnd_test::ReadFlatData("bad-server-description.xml");
    const std::string old = "uuid:b4d5e7e7-0000-4000-8000-00000000bad1";
    text.replace(text.find(old), old.size(), udn);
    return text;
}

// A property set of `count` variables named V0, V1, ... with empty values.
std::string ManyVariables(int count) {
    std::string body = "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
    body.reserve(static_cast<std::size_t>(count) * 40 + 100);
    for (int i = 0; i < count; ++i)
        body += "<e:property><V" + std::to_string(i) + "></V" + std::to_string(i) +
                "></e:property>";
    return body + "</e:propertyset>";
}

class EventChainTest : public qnd_test::FlatNetworkTest {
  protected:
    // One scripted server, listed and subscribed (its CDS event subscription answered): its
    // device, its key, the callback URL and SID of that subscription.
    struct Server {
        std::unique_ptr<ScriptedGenaDevice> device;
        std::string key, callback, sid;
    };
    void Subscribe(Server& server, std::string const& udn) {
        server.device.reset(new ScriptedGenaDevice("127.0.0.1", 0));
        ASSERT_TRUE(server.device->Ok());
        const int port = server.device->Port();
        server.key = qnd_test::ListDescription(
            Description(udn), "http://127.0.0.1:" + std::to_string(port) + "/desc.xml",
            "127.0.0.1", port, "127.0.0.1", "lo");
        ASSERT_FALSE(server.key.empty());
        ASSERT_EQ(0, MscpSubscribe(server.key.c_str()));
        ASSERT_TRUE(qnd_test::WaitUntil(
            [&] { return server.device->CountOf("SUBSCRIBE /evt/cds") == 1; }, 5000));
        for (std::string const& request : server.device->Requests()) {
            if (request.find("SUBSCRIBE /evt/cds ") != 0) continue;
            server.callback = ScriptedGenaDevice::CallbackOf(request);
        }
        ASSERT_FALSE(server.callback.empty());
        // The device names its SIDs by the order it took the connections in.
        for (int attempt = 0; attempt < 50; ++attempt) {
            for (std::string const sid : {"uuid:qnd-sid-0", "uuid:qnd-sid-1"}) {
                const std::string answer = server.device->SendNotify(
                    server.callback, sid, 0, ScriptedGenaDevice::PropertySet("Ready", "1"));
                if (answer.find("HTTP/1.1 200") == 0) {
                    server.sid = sid;
                    return;
                }
            }
            qnd_test::WaitUntil([] { return false; }, 20);
        }
        FAIL() << "no NOTIFY of " << server.key << " was accepted";
    }
};

struct BoundRow {
    const char* what;
    std::size_t bound;  // 0: the default
    std::size_t kept;
};

class EventChainBoundTest : public EventChainTest, public ::testing::WithParamInterface<BoundRow> {
  protected:
    void TearDown() override {
        lontavo::flatapi::ResetFlatSettings();
        EventChainTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Bounds, EventChainBoundTest,
                         ::testing::Values(BoundRow{"default", 0, 1024},
                                           BoundRow{"above", 200000, 100000}),
                         [](::testing::TestParamInfo<BoundRow> const& info) {
                             return std::string(info.param.what);
                         });

TEST_P(EventChainBoundTest, AHugeEventHoldsUpNoOtherServerNorTheStop) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const BoundRow row = GetParam();
    if (row.bound != 0) {
        lontavo::flatapi::FlatSettings settings;
        settings.max_event_variables = row.bound;
        lontavo::flatapi::SetFlatSettings(settings);
    }
    qnd_platform::LogCaptureScope capture;
    qnd_test::AcceptedRegistration accepted;
    Activate("lo", "127.0.0.1", "255.0.0.0");
    StartServerCp();
    Server big, small;
    Subscribe(big, "uuid:5eaf0001-0000-4000-8000-0000000000b1");
    Subscribe(small, "uuid:5eaf0002-0000-4000-8000-0000000000b2");
    ASSERT_TRUE(FlatRecorder::WaitFor(
        [&](FlatCall const& c) { return c.slot == "event" && c.texts[0] == small.key; }, 5000));
    FlatRecorder::Clear();

    // The big server's callback stays in the caller's hands until the small one's event came.
    // Both are sent at once (the big one must not take long to reach its callback), then the
    // small one only once the big one's callback runs (nothing may wait for that callback).
    std::shared_ptr<FlatCall> bigCall;
    const std::string body = ManyVariables(100000);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "sent at once" : "sent during the big one's callback");
        FlatRecorder::Clear();
        std::atomic<bool> bigEntered(false), smallCame(false), bigReturned(false);
        Clock::time_point bigAt, smallAt;
        FlatRecorder::OnCall([&](FlatCall const& call) {
            if (call.slot != "event") return;
            if (call.texts[0] == small.key) {
                smallAt = Clock::now();
                smallCame = true;
                return;
            }
            bigAt = Clock::now();
            bigEntered = true;
            qnd_test::WaitUntil([&] { return smallCame.load(); }, 5000);
            bigReturned = true;
        });
        const Clock::time_point sentAt = Clock::now();
        std::thread bigSender([&] {
            big.device->SendNotify(big.callback, big.sid, round, body, "", "",
                                   qnd_test::ScaledMs(60000));
        });
        std::thread smallSender([&] {
            if (round == 2) qnd_test::WaitUntil([&] { return bigEntered.load(); }, 60000);
            small.device->SendNotify(small.callback, small.sid, round,
                                     ScriptedGenaDevice::PropertySet("SystemUpdateID", "8"));
        });
        smallSender.join();
        bigSender.join();
        FlatRecorder::OnCall(nullptr);
        bigCall = FlatRecorder::WaitFor(
            [&](FlatCall const& c) { return c.slot == "event" && c.texts[0] == big.key; }, 1000);
        ASSERT_TRUE(bigCall);
        ASSERT_TRUE(smallCame);
        EXPECT_TRUE(bigReturned);
        // The small one comes no later than 100 ms after the big one on an idle machine (the
        // margin is for a busy one); it may come before it, while the big one is still parsed.
        const auto after = smallAt > bigAt ? smallAt - bigAt : Clock::duration::zero();
        EXPECT_LT(after, std::chrono::milliseconds(qnd_test::ScaledMs(500)))
            << std::chrono::duration_cast<std::chrono::milliseconds>(after).count()
            << " ms after the big one";
        // The big one's chain is built in linear time: its callback comes within a fraction of
        // the 30 s that appending at the tail by walking took (0.3 s idle, 0.7 s at load 30).
        EXPECT_LT(bigAt - sentAt, std::chrono::milliseconds(qnd_test::ScaledMs(4000)))
            << std::chrono::duration_cast<std::chrono::milliseconds>(bigAt - sentAt).count()
            << " ms to the big one's callback";
    }

    // The chain holds the first variables up to the bound, in order.
    std::size_t length = 0;
    bool ordered = true;
    for (const EventVar* v = bigCall->events; v != nullptr; v = v->next, ++length)
        ordered = ordered && std::string(v->name) == "V" + std::to_string(length);
    EXPECT_EQ(row.kept, length);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(row.kept < 100000,
              capture.Contains("variables past " + std::to_string(row.kept) + " dropped"));

    const Clock::time_point before = Clock::now();
    StopMscp(&profile_id_);
    started_ = false;
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(qnd_test::ScaledMs(3000)));
}

// A bound of 3 keeps three variables of a five-variable event.
TEST(EventVarChain, KeepsTheFirstUpToItsBoundInOrderAndCountsTheRest) {
    EventVarChain chain(3);
    for (const char* name : {"A", "B", "C", "D", "E"}) ASSERT_EQ(1, chain.Append(name, ""));
    EXPECT_EQ(3u, chain.Size());
    EXPECT_EQ(2u, chain.Dropped());
    EventVar* list = chain.Release();
    std::string names;
    for (const EventVar* v = list; v != nullptr; v = v->next) names += v->name;
    EXPECT_EQ("ABC", names);
    FreeEventList(list);
}

}  // namespace
