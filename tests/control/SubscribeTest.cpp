// GENA subscriptions: request bytes, granted durations, failed answers, renewal across a
// device restart, answers that never come, limits, and the initial event of a real renderer.
#include "control/GenaTimeout.h"
#include "platform/LogCapture.h"
#include "tests/control/ControlFixture.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/ScriptedGenaDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace qnd_upnp::cp_control;
using qnd_test::EventRecorder;
using qnd_test::ScriptedGenaDevice;
using qnd_test::WaitUntil;

namespace {

class SubscribeTest : public qnd_test::ControlFixture {};

std::string Notified(ScriptedGenaDevice& device, std::string const& base, int handle,
                     std::string const& sid, std::string const& value) {
    return device.SendNotify(base + "/eventing_" + std::to_string(handle) + "/", sid, 0,
                             ScriptedGenaDevice::PropertySet("Volume", value));
}

TEST_F(SubscribeTest, SubscribeRenewalAndUnsubscribeBytes) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.renewal_ms_per_second = 100;
    settings.renewal_floor_ms = 50;
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([](std::string const& request, int index) {
        return ScriptedGenaDevice::DefaultReply(request, index, 2);
    });
    EventRecorder recorder;
    auto start = std::chrono::steady_clock::now();
    int handle = SubscribeTo(device, "/evt/Scripted", &recorder, base);
    ASSERT_EQ(1, handle);
    ASSERT_TRUE(WaitUntil([&] { return device.CountOf("SUBSCRIBE") >= 2; }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    std::vector<std::string> requests = device.Requests();
    EXPECT_EQ("SUBSCRIBE /evt/Scripted HTTP/1.1\r\nCALLBACK: <" + base +
                  "/eventing_1/>\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n" +
                  device.HostLine() + "\r\nUSER-AGENT: QND-Test-Agent/1.0\r\n\r\n",
              requests[0]);
    EXPECT_EQ("SUBSCRIBE /evt/Scripted HTTP/1.1\r\n" + device.HostLine() +
                  "\r\nSID: uuid:qnd-sid-0\r\nTIMEOUT: Second-1800\r\nUSER-AGENT: "
                  "QND-Test-Agent/1.0\r\n\r\n",
              requests[1]);
    ASSERT_TRUE(recorder.WaitForOutcomes(2, 2000));
    EXPECT_EQ("0 no error", recorder.Outcomes()[0]);
    // The UNSUBSCRIBE carries the host line given to Unsubscribe, not the stored one.
    EXPECT_EQ(0, Unsubscribe(handle, "HOST:127.0.0.1:9"));
    ASSERT_TRUE(WaitUntil([&] { return device.CountOf("UNSUBSCRIBE") == 1; }, 2000));
    for (std::string const& request : device.Requests()) {
        if (request.compare(0, 12, "UNSUBSCRIBE ") == 0) {
            EXPECT_EQ(
                "UNSUBSCRIBE /evt/Scripted HTTP/1.1\r\nHOST:127.0.0.1:9\r\nSID: "
                "uuid:qnd-sid-0\r\n\r\n",
                request);
        }
    }
    int renewals = device.CountOf("SUBSCRIBE");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(renewals, device.CountOf("SUBSCRIBE"));
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

TEST(GenaTimeoutTest, GrantedDurationsAreReadStrictlyAndClamped) {
    ResetControlSettings();
    struct Row {
        const char* value;
        bool ok;
        long long seconds;
        long long renewal_ms;
    } rows[] = {
        {"Second-1800", true, 1800, 1350000},
        {"Second-300", true, 300, 225000},
        {"Second-2", true, 2, 1500},
        {"Second-0", true, 1, 1000},
        {"Second--5", false, 0, 0},
        {"Second-99999999999999999999999", true, 86400, 64800000},
        {"Second-86401", true, 86400, 64800000},
        {"Second-infinite", true, 1800, 1350000},
        {"second-INFINITE", true, 1800, 1350000},
        {"1800", true, 1800, 1350000},
        {"Second-", false, 0, 0},
        {"Second-12x", false, 0, 0},
        {"Second- 5", false, 0, 0},
        {"Second-+5", false, 0, 0},
        {"", false, 0, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.value);
        long long seconds = -1;
        ASSERT_EQ(row.ok, ParseGrantedSeconds(row.value, seconds));
        if (!row.ok) {
            EXPECT_EQ(-1, seconds);
            continue;
        }
        EXPECT_EQ(row.seconds, seconds);
        EXPECT_EQ(row.renewal_ms, RenewalDelayMs(seconds));
    }
}

// The answer to the first SUBSCRIBE decides: a usable 2xx lists the subscription, anything
// else ends it (the listener hears why) and leaves nothing registered.
TEST_F(SubscribeTest, FirstAnswerDecidesWhetherTheSubscriptionStands) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    struct Row {
        const char* name;
        const char* reply;  // null: a port where nothing listens
        bool stands;
        const char* outcome;
    } rows[] = {
        {"granted", "HTTP/1.1 200 OK\r\nSID: uuid:s-1\r\nTIMEOUT: Second-1800\r\n\r\n", true,
         "0 no error"},
        {"infinite", "HTTP/1.1 200 OK\r\nSID: uuid:s-1\r\nTIMEOUT: Second-infinite\r\n\r\n", true,
         "0 no error"},
        {"refused", "HTTP/1.1 412 Precondition Failed\r\n\r\n", false,
         "1 HTTP/1.1 412 Precondition Failed"},
        {"no SID", "HTTP/1.1 200 OK\r\nTIMEOUT: Second-1800\r\n\r\n", false, "1 HTTP/1.1 200 OK"},
        {"no TIMEOUT", "HTTP/1.1 200 OK\r\nSID: uuid:s-1\r\n\r\n", false, "1 HTTP/1.1 200 OK"},
        {"negative TIMEOUT", "HTTP/1.1 200 OK\r\nSID: uuid:s-1\r\nTIMEOUT: Second--5\r\n\r\n",
         false, "1 HTTP/1.1 200 OK"},
        {"nobody listens", nullptr, false, "1 HTTP/1.0 500 Internal Server Error"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedGenaDevice device("127.0.0.1", row.reply ? 0 : qnd_test::FreeTcpPort());
        ASSERT_TRUE(device.Ok());
        std::string reply = row.reply ? row.reply : "";
        device.SetHandler([reply](std::string const& request, int index) {
            ScriptedGenaDevice::Reply answer = ScriptedGenaDevice::DefaultReply(request, index);
            if (request.compare(0, 10, "SUBSCRIBE ") == 0) answer.text = reply;
            return answer;
        });
        if (!row.reply) device.Stop();
        EventRecorder recorder;
        int handle = SubscribeTo(device, "/evt/Scripted", &recorder, base);
        ASSERT_TRUE(recorder.WaitForOutcomes(1, 3000));
        EXPECT_EQ(row.outcome, recorder.Outcomes()[0]);
        if (row.stands) {
            EXPECT_EQ(0u, Notified(device, base, handle, "uuid:s-1", "1").find("HTTP/1.1 200 OK"));
            EXPECT_EQ(0, Unsubscribe(handle, device.HostLine()));
        } else {
            EXPECT_EQ(5000, Unsubscribe(handle, device.HostLine()));
            // Its callback path goes with the record, which the answer's handler releases just
            // after the listener heard of the failure: then the network layer answers itself.
            // Until then a NOTIFY is refused by the receiver.
            std::string answer;
            EXPECT_TRUE(WaitUntil(
                [&] {
                    answer = Notified(device, base, handle, "uuid:s-1", "1");
                    EXPECT_TRUE(answer.find("HTTP/1.1 412 ") == 0 ||
                                answer.find("HTTP/1.0 400 Bad Request") == 0)
                        << answer;
                    return answer.find("HTTP/1.0 400 Bad Request") == 0;
                },
                2000))
                << answer;
        }
    }
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// A device that restarts forgets its subscriptions and refuses the renewal with 412: the
// subscription is not dropped silently, a fresh SUBSCRIBE follows after the back-off and the
// events of the new SID arrive; the old SID is refused.
TEST_F(SubscribeTest, RenewalAfterADeviceRestartSubscribesAfresh) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.renewal_ms_per_second = 150;
    settings.renewal_floor_ms = 50;
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    int port = qnd_test::FreeTcpPort();
    std::unique_ptr<ScriptedGenaDevice> device(new ScriptedGenaDevice("127.0.0.1", port));
    ASSERT_TRUE(device->Ok());
    auto granting = [](std::string const& request, int index) {
        return ScriptedGenaDevice::DefaultReply(request, index, 2);
    };
    device->SetHandler(granting);
    EventRecorder recorder;
    int handle = SubscribeTo(*device, "/evt/Scripted", &recorder, base);
    ASSERT_TRUE(recorder.WaitForOutcomes(1, 2000));
    EXPECT_EQ(0u, Notified(*device, base, handle, "uuid:qnd-sid-0", "1").find("HTTP/1.1 200 OK"));
    // The restart: a new device process on the same port that knows no SID.
    device.reset();
    device.reset(new ScriptedGenaDevice("127.0.0.1", port));
    ASSERT_TRUE(device->Ok());
    device->SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index, 2);
        if (!ScriptedGenaDevice::HeaderOf(request, "SID").empty())
            reply.text = "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n";
        else
            reply.text = "HTTP/1.1 200 OK\r\nSID: uuid:after-restart\r\nTIMEOUT: Second-2\r\n\r\n";
        return reply;
    });
    auto fresh = [&] {
        for (std::string const& request : device->Requests())
            if (!ScriptedGenaDevice::CallbackOf(request).empty()) return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(fresh, 4000));
    std::vector<std::string> requests = device->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_FALSE(ScriptedGenaDevice::HeaderOf(requests[0], "SID").empty());
    EXPECT_EQ(base + "/eventing_1", ScriptedGenaDevice::CallbackOf(requests.back()));
    ASSERT_TRUE(recorder.WaitForOutcomes(3, 2000));
    EXPECT_EQ("1 HTTP/1.1 412 Precondition Failed", recorder.Outcomes()[1]);
    EXPECT_EQ("0 no error", recorder.Outcomes()[2]);
    EXPECT_EQ(0u, Notified(*device, base, handle, "uuid:after-restart", "2").find("HTTP/1.1 200"));
    EXPECT_EQ(0u, Notified(*device, base, handle, "uuid:qnd-sid-0", "3").find("HTTP/1.1 412"));
    ASSERT_TRUE(recorder.WaitForEvents(2, 1000));
    EXPECT_EQ(2u, recorder.Events().size());
    EXPECT_EQ(0, Unsubscribe(handle, device->HostLine()));
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// While discovery lists the device, a subscription whose renewal is refused is tried afresh
// after each pause of the back-off, the last pause repeating; once the device has left the
// list no further SUBSCRIBE goes out.
TEST_F(SubscribeTest, RefusedRenewalIsRetriedWithBackOffUntilTheDeviceLeavesTheList) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.renewal_ms_per_second = 50;
    settings.renewal_floor_ms = 50;
    settings.resubscribe_backoff_ms = {100, 200, 300};
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> refused;  // guarded by mutex
    device.SetHandler([&](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index, 2);
        if (index > 0 && request.compare(0, 10, "SUBSCRIBE ") == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            refused.push_back(std::chrono::steady_clock::now());
            reply.text = "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n\r\n";
        }
        return reply;
    });
    EventRecorder recorder;
    SubscribeTo(device, "/evt/Scripted", &recorder, base);
    // Granted once, then the renewal and four fresh SUBSCRIBEs refused.
    ASSERT_TRUE(recorder.WaitForOutcomes(6, 5000));
    qnd_upnp::cp_discovery::DeviceList::GetInstance()->RemoveByUdn(qnd_test::kScriptedUdn);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::vector<std::string> requests = device.Requests();
    ASSERT_EQ(6u, requests.size());
    EXPECT_FALSE(ScriptedGenaDevice::HeaderOf(requests[1], "SID").empty());
    for (std::size_t i = 2; i < requests.size(); ++i) {
        EXPECT_TRUE(ScriptedGenaDevice::HeaderOf(requests[i], "SID").empty()) << i;
        EXPECT_EQ(base + "/eventing_1", ScriptedGenaDevice::CallbackOf(requests[i])) << i;
    }
    std::vector<std::string> outcomes = recorder.Outcomes();
    EXPECT_EQ("0 no error", outcomes[0]);
    for (std::size_t i = 1; i < outcomes.size(); ++i)
        EXPECT_EQ("1 HTTP/1.1 412 Precondition Failed", outcomes[i]) << i;
    std::lock_guard<std::mutex> lock(mutex);
    const int pauses[] = {100, 200, 300, 300};
    for (std::size_t i = 1; i < refused.size(); ++i)
        EXPECT_GE(refused[i] - refused[i - 1], std::chrono::milliseconds(pauses[i - 1])) << i;
    // The listener is a local: end control and eventing before it goes.
    Terminate();
}

// A renewal that is never answered, or that cannot reach the device, is followed by a fresh
// SUBSCRIBE (CALLBACK, no SID) after the back-off; the old SID is refused from then on and the
// new one delivered.
TEST_F(SubscribeTest, FailedRenewalIsFollowedByAFreshSubscribeAndTheOldSidIsRefused) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.renewal_ms_per_second = 150;
    settings.renewal_floor_ms = 50;
    settings.subscribe_answer_timeout_ms = 300;
    settings.resubscribe_backoff_ms = {300};
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    enum Failure { kNeverAnswered, kDeviceUnreachable };
    struct Row {
        const char* what;
        Failure failure;
    } const rows[] = {{"never answered", kNeverAnswered}, {"unreachable", kDeviceUnreachable}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const int port = qnd_test::FreeTcpPort();
        std::unique_ptr<ScriptedGenaDevice> device(new ScriptedGenaDevice("127.0.0.1", port));
        ASSERT_TRUE(device->Ok());
        // Granted for 2 s (renewed after 300 ms); the renewal gets no answer; a fresh SUBSCRIBE
        // is granted with a new SID.
        ScriptedGenaDevice::Handler handler = [](std::string const& request, int index) {
            ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index, 2);
            if (!ScriptedGenaDevice::HeaderOf(request, "SID").empty()) reply.silent = true;
            if (index > 0 && !ScriptedGenaDevice::CallbackOf(request).empty())
                reply.text = "HTTP/1.1 200 OK\r\nSID: uuid:fresh\r\nTIMEOUT: Second-1800\r\n\r\n";
            return reply;
        };
        device->SetHandler(handler);
        EventRecorder recorder;
        int handle = SubscribeTo(*device, "/evt/Scripted", &recorder, base);
        ASSERT_TRUE(recorder.WaitForOutcomes(1, 2000));
        ASSERT_EQ("0 no error", recorder.Outcomes()[0]);
        if (row.failure == kDeviceUnreachable) {
            // Gone before its renewal: the connection is refused, and the device is back on its
            // port once the failure is known.
            device.reset();
            ASSERT_TRUE(recorder.WaitForOutcomes(2, 2000));
            device.reset(new ScriptedGenaDevice("127.0.0.1", port));
            ASSERT_TRUE(device->Ok());
            device->SetHandler([](std::string const& request, int index) {
                ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
                reply.text = "HTTP/1.1 200 OK\r\nSID: uuid:fresh\r\nTIMEOUT: Second-1800\r\n\r\n";
                return reply;
            });
        }
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::vector<std::string> requests = device->Requests();
                return !requests.empty() &&
                       !ScriptedGenaDevice::CallbackOf(requests.back()).empty() &&
                       (row.failure == kDeviceUnreachable || requests.size() >= 3);
            },
            4000));
        std::vector<std::string> requests = device->Requests();
        EXPECT_EQ("SUBSCRIBE /evt/Scripted HTTP/1.1\r\nCALLBACK: <" + base + "/eventing_" +
                      std::to_string(handle) + "/>\r\nNT: upnp:event\r\nTIMEOUT: Second-1800\r\n" +
                      device->HostLine() + "\r\nUSER-AGENT: QND-Test-Agent/1.0\r\n\r\n",
                  requests.back());
        if (row.failure == kNeverAnswered) {
            ASSERT_EQ(3u, requests.size());
            EXPECT_EQ("uuid:qnd-sid-0", ScriptedGenaDevice::HeaderOf(requests[1], "SID"));
        }
        ASSERT_TRUE(WaitUntil([&] { return recorder.Outcomes().back() == "0 no error"; }, 2000));
        EXPECT_EQ(0u, Notified(*device, base, handle, "uuid:qnd-sid-0", "1").find("HTTP/1.1 412"));
        EXPECT_EQ(0u, Notified(*device, base, handle, "uuid:fresh", "2").find("HTTP/1.1 200"));
        EXPECT_EQ(std::vector<std::string>{ScriptedGenaDevice::PropertySet("Volume", "2")},
                  recorder.Events());
        EXPECT_EQ(0, Unsubscribe(handle, device->HostLine()));
    }
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// Control and event URLs without a port name http's default port 80: actions, SUBSCRIBE and
// UNSUBSCRIBE reach a device there.
TEST_F(SubscribeTest, UrlsWithoutAPortReachPort80) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 80);
    ASSERT_TRUE(device.Ok()) << "port 80 taken in the test's namespace";
    EventRecorder recorder;
    int handle = -1;
    ASSERT_EQ(0, Subscribe(qnd_test::kScriptedUdn, device.HostLine(), "", base,
                           "http://127.0.0.1/evt/a", &recorder, handle));
    ASSERT_TRUE(recorder.WaitForOutcomes(1, 2000));
    EXPECT_EQ("0 no error", recorder.Outcomes()[0]);
    qnd_test::ActionRecorder actions;
    int id = 0;
    ASSERT_EQ(0, SendAction(qnd_test::kScriptedUdn, device.HostLine(),
                            qnd_test::SoapActionLine("urn:x:1", "Ping"), "HTTP://127.0.0.1/ctl",
                            qnd_test::SoapBody("Ping", "urn:x:1"), "", &actions, nullptr, id));
    ASSERT_TRUE(actions.WaitFor(1, 2000));
    EXPECT_EQ(200, actions.Results()[0].status);
    EXPECT_EQ(0, Unsubscribe(handle, device.HostLine()));
    ASSERT_TRUE(WaitUntil([&] { return device.CountOf("UNSUBSCRIBE") == 1; }, 2000));
    std::vector<std::string> requests = device.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(0u, requests[0].find("SUBSCRIBE /evt/a HTTP/1.1\r\n"));
    EXPECT_EQ(0u, requests[1].find("POST /ctl HTTP/1.1\r\n"));
    EXPECT_EQ(0u, requests[2].find("UNSUBSCRIBE /evt/a HTTP/1.1\r\n"));
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// A SUBSCRIBE whose answer never comes times out and is sent afresh.
TEST_F(SubscribeTest, MissingAnswerTimesOutAndIsTriedAgain) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.subscribe_answer_timeout_ms = 200;
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
        reply.silent = index == 0;
        return reply;
    });
    EventRecorder recorder;
    auto start = std::chrono::steady_clock::now();
    int handle = SubscribeTo(device, "/evt/Scripted", &recorder, base);
    ASSERT_TRUE(recorder.WaitForOutcomes(1, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_EQ("0 no error", recorder.Outcomes()[0]);
    EXPECT_EQ(2, device.CountOf("SUBSCRIBE"));
    EXPECT_EQ(0u, Notified(device, base, handle, "uuid:qnd-sid-1", "1").find("HTTP/1.1 200"));
    device.Stop();
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

TEST_F(SubscribeTest, RefusedSubscriptionsListNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.max_subscriptions = 2;
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    EventRecorder first, second, third;
    int handle = -1;
    EXPECT_EQ(5000, Subscribe("uuid:x", device.HostLine(), "", base, device.Url("/evt/a"), nullptr,
                              handle));
    EXPECT_EQ(-1, handle);
    int a = SubscribeTo(device, "/evt/a", &first, base);
    ASSERT_EQ(1, a);
    // The same listener on the same event URL twice is refused; another listener is not.
    EXPECT_EQ(5000, Subscribe("uuid:x", device.HostLine(), "", base, device.Url("/evt/a"), &first,
                              handle));
    EXPECT_EQ(2, SubscribeTo(device, "/evt/a", &second, base));
    ASSERT_TRUE(second.WaitForOutcomes(1, 2000));
    EXPECT_EQ(5001, Subscribe("uuid:x", device.HostLine(), "", base, device.Url("/evt/b"), &third,
                              handle));
    EXPECT_EQ(0, Unsubscribe(2, device.HostLine()));
    // An event URL whose port is no number: the failed Subscribe leaves no record behind.
    EXPECT_EQ(5001, Subscribe("uuid:x", device.HostLine(), "", base, "http://127.0.0.1:x/evt/c",
                              &third, handle));
    EXPECT_EQ(3, handle);
    EXPECT_EQ(5000, Unsubscribe(handle, device.HostLine()));
    EXPECT_EQ(5000, Unsubscribe(77, device.HostLine()));
    EXPECT_EQ(4, SubscribeTo(device, "/evt/b", &third, base));
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// Unsubscribe before the first answer: the record goes, nothing is sent, result 5001.
TEST_F(SubscribeTest, UnsubscribeBeforeTheAnswerSendsNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler(ScriptedGenaDevice::Delayed(300));
    EventRecorder recorder;
    int handle = SubscribeTo(device, "/evt/a", &recorder, base);
    ASSERT_TRUE(WaitUntil([&] { return device.CountOf("SUBSCRIBE") == 1; }, 2000));
    EXPECT_EQ(5001, Unsubscribe(handle, device.HostLine()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, device.CountOf("UNSUBSCRIBE"));
    EXPECT_TRUE(recorder.Outcomes().empty());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// A real renderer sends its initial event right after answering the SUBSCRIBE: over many
// cycles each subscription gets it exactly once.
TEST_F(SubscribeTest, RendererInitialEventArrivesOnceInEveryCycle) {
    QND_REQUIRE_PRIVATE_NETWORK();
    if (!qnd_test::ProgramInstalled("gmediarender")) GTEST_SKIP() << "no gmediarender";
    qnd_test::PeerHost host(0);
    ASSERT_TRUE(host.Ok()) << host.Error();
    std::string base = StartEventServer(host.NearName(), host.NearIp(), host.Netmask());
    qnd_test::GmediarenderPeer::Options options;
    options.host = &host;
    options.disable_ipv6 = true;
    qnd_test::GmediarenderPeer renderer(options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    qnd_test::PeerService service = qnd_test::GmediarenderPeer::Service("AVTransport");
    qnd_platform::LogCaptureScope capture;
    constexpr int kCycles = 12;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        EventRecorder recorder;
        int handle = -1;
        ASSERT_EQ(0, Subscribe(renderer.Udn(), renderer.HostLine(), "", base,
                               renderer.Url(service.event_path), &recorder, handle));
        // The initial event carries the whole state; none of the renderer's NOTIFYs is refused.
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (std::string const& event : recorder.Events()) {
                    std::string state = qnd_test::EventVariable(event, "LastChange");
                    if (state.find("TransportState") != std::string::npos) return true;
                }
                return false;
            },
            3000))
            << recorder.Events().size() << " events";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(capture.Contains("__LookupAndNotfiy failed"));
        std::vector<std::string> events = recorder.Events();
        std::set<std::string> distinct(events.begin(), events.end());
        EXPECT_EQ(distinct.size(), events.size());
        EXPECT_EQ(0, Unsubscribe(handle, renderer.HostLine()));
    }
}

}  // namespace
