// SOAP action invocation: the request bytes, answers from real peers, the time-out, prompt
// failures, cancellation and exactly-once delivery under races.
#include "control/ControlRequestor.h"
#include "tests/control/ControlFixture.h"
#include "tests/support/GerberaPeer.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/ScriptedGenaDevice.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace qnd_upnp::cp_control;
using qnd_test::ActionRecorder;
using qnd_test::ActionResult;
using qnd_test::ScriptedGenaDevice;
using qnd_test::SoapActionLine;
using qnd_test::SoapBody;
using qnd_test::WaitUntil;

namespace {

const char kScripted[] = "urn:schemas-upnp-org:service:Scripted:1";

class ControlActionTest : public qnd_test::ControlFixture {
  protected:
    int Send(ScriptedGenaDevice& device, ActionRecorder& recorder, void* context = nullptr,
             std::string const& body = "", std::string const& agent = "") {
        int id = -1;
        int rc = SendAction("uuid:scripted", device.HostLine(), SoapActionLine(kScripted, "Ping"),
                            device.Url("/ctl"), body.empty() ? SoapBody("Ping", kScripted) : body,
                            agent, &recorder, context, id);
        EXPECT_EQ(0, rc);
        return id;
    }
};

TEST_F(ControlActionTest, PostCarriesTheHeaderLinesInOrderWithTheChosenUserAgent) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    struct Row {
        const char* name;
        const char* default_agent;  // set with SetDefaultUserAgent ("" clears it)
        const char* agent;          // given to SendAction
        const char* expected_agent;
        bool empty_body;
    } rows[] = {
        {"built-in", "", "", "DLNADOC/1.50 QOR_HHP_Corvane Mobile/1.0 UPnP/1.0", false},
        {"default", "QND-Test-Default/2.0", "", "QND-Test-Default/2.0", false},
        {"per request", "QND-Test-Default/2.0", "QND-Test-Action/3.1", "QND-Test-Action/3.1",
         false},
        {"empty body", "", "", "DLNADOC/1.50 QOR_HHP_Corvane Mobile/1.0 UPnP/1.0", true},
    };
    ActionRecorder recorder;
    std::size_t done = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        SetDefaultUserAgent(row.default_agent);
        std::string body = row.empty_body ? std::string() : SoapBody("Ping", kScripted);
        int id = -1;
        ASSERT_EQ(0,
                  SendAction("uuid:scripted", device.HostLine(), SoapActionLine(kScripted, "Ping"),
                             device.Url("/ctl/Scripted"), body, row.agent, &recorder, nullptr, id));
        ASSERT_TRUE(recorder.WaitFor(++done, 3000));
        std::string expected =
            "POST /ctl/Scripted HTTP/1.1\r\n" + device.HostLine() +
            "\r\nAccept: */*\r\nCONTENT-LENGTH: " + std::to_string(body.size()) +
            "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nUSER-AGENT: " + row.expected_agent +
            "\r\nSOAPACTION: \"" + kScripted + "#Ping\"\r\nConnection: close\r\n\r\n" + body;
        EXPECT_EQ(expected, device.Requests().back());
        EXPECT_EQ(200, recorder.Results().back().status);
        EXPECT_EQ(id, recorder.Results().back().action_id);
    }
    std::string agent = "unset";
    SetDefaultUserAgent("QND-Test-Default/2.0");
    GetDefaultUserAgent(agent);
    EXPECT_EQ("QND-Test-Default/2.0", agent);
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// One action on a real peer.
struct PeerAction {
    const char* program;
    const char* service;
    const char* action;
    std::vector<std::pair<std::string, std::string> > args;
    const char* expected;  // an output argument the answer must hold, with a value
};

// Starts `peer` and sends it the action; the answer comes back under the action id with the
// caller's context.
template <class Peer>
void ExpectAnswered(Peer& peer, PeerAction const& row, ActionRecorder& recorder, int& context) {
    ASSERT_TRUE(peer.Start()) << peer.Error();
    qnd_test::PeerService service = Peer::Service(row.service);
    std::size_t before = recorder.Results().size();
    int id = -1;
    ASSERT_EQ(
        0, SendAction("uuid:peer", peer.HostLine(), SoapActionLine(service.type, row.action),
                      peer.Url(service.control_path), SoapBody(row.action, service.type, row.args),
                      "", &recorder, &context, id));
    ASSERT_TRUE(recorder.WaitFor(before + 1, 5000));
    ActionResult result = recorder.Results().back();
    EXPECT_EQ(id, result.action_id);
    EXPECT_EQ(200, result.status) << result.body;
    EXPECT_NE("", qnd_test::OutputOf(result.body, row.expected, "")) << result.body;
    EXPECT_EQ(&context, result.context);
}

// Each real peer answers an action through the whole path: request bytes, network layer,
// answer matched by action id.
TEST_F(ControlActionTest, RealPeersAnswerTheirActions) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const std::vector<std::pair<std::string, std::string> > browse = {
        {"ObjectID", "0"},        {"BrowseFlag", "BrowseDirectChildren"},
        {"Filter", "*"},          {"StartingIndex", "0"},
        {"RequestedCount", "10"}, {"SortCriteria", ""}};
    PeerAction rows[] = {
        {"gmediarender",
         "AVTransport",
         "GetTransportInfo",
         {{"InstanceID", "0"}},
         "CurrentTransportState"},
        {"minidlnad", "ContentDirectory", "Browse", browse, "NumberReturned"},
        {"gerbera", "ContentDirectory", "Browse", browse, "NumberReturned"},
    };
    ActionRecorder recorder;
    int context = 7;
    int index = 0;
    for (PeerAction const& row : rows) {
        SCOPED_TRACE(row.program);
        if (!qnd_test::ProgramInstalled(row.program)) {
            ADD_FAILURE() << row.program << " missing (scripts/install-deps.sh installs it)";
            continue;
        }
        qnd_test::PeerHost host(index++);
        ASSERT_TRUE(host.Ok()) << host.Error();
        std::string program = row.program;
        if (program == "gmediarender") {
            qnd_test::GmediarenderPeer::Options options;
            options.host = &host;
            options.disable_ipv6 = true;
            qnd_test::GmediarenderPeer peer(options);
            ExpectAnswered(peer, row, recorder, context);
        } else if (program == "minidlnad") {
            qnd_test::MinidlnaPeer::Options options;
            options.host = &host;
            options.disable_ipv6 = true;
            options.media_files = {"song-one.mp3", "song-two.mp3"};
            qnd_test::MinidlnaPeer peer(options);
            ExpectAnswered(peer, row, recorder, context);
        } else {
            qnd_test::GerberaPeer::Options options;
            options.host = &host;
            options.disable_ipv6 = true;
            options.media_files = {"clip.mp3"};
            qnd_test::GerberaPeer peer(options);
            ExpectAnswered(peer, row, recorder, context);
        }
    }
    // The listener is a local: end control and eventing before it goes.
    Terminate();
}

// A frozen renderer accepts the connection and never answers: the listener gets the 801
// fault once when the (shortened) time-out passes; the late answer after the thaw is dropped.
TEST_F(ControlActionTest, FrozenPeerGivesTheActionTimeoutOnceAndTheLateAnswerIsDropped) {
    QND_REQUIRE_PRIVATE_NETWORK();
    if (!qnd_test::ProgramInstalled("gmediarender")) GTEST_SKIP() << "no gmediarender";
    settings.action_timeout_ms = 800;
    ApplySettings();
    qnd_test::PeerHost host(0);
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::GmediarenderPeer::Options options;
    options.host = &host;
    options.disable_ipv6 = true;
    qnd_test::GmediarenderPeer renderer(options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    ASSERT_TRUE(renderer.Pause());
    qnd_test::PeerService service = qnd_test::GmediarenderPeer::Service("AVTransport");
    ActionRecorder recorder;
    int id = -1;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, SendAction("uuid:peer", renderer.HostLine(),
                            SoapActionLine(service.type, "GetTransportInfo"),
                            renderer.Url(service.control_path),
                            SoapBody("GetTransportInfo", service.type, {{"InstanceID", "0"}}), "",
                            &recorder, nullptr, id));
    ASSERT_TRUE(recorder.WaitFor(1, 5000));
    long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    EXPECT_GE(waited, 750);
    ActionResult result = recorder.Results()[0];
    EXPECT_EQ(id, result.action_id);
    EXPECT_EQ(500, result.status);
    EXPECT_EQ("801 Action Timeout", qnd_test::UpnpErrorOf(result.body))
        << "after " << waited << " ms: " << result.body;
    ASSERT_TRUE(renderer.Resume());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(1u, recorder.Results().size());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// The one run with the real 30 s time-out (normal build only: the sanitizer builds would only
// repeat the wait).
TEST_F(ControlActionTest, SilentDeviceGivesTheActionTimeoutAfterThirtySeconds) {
    QND_REQUIRE_PRIVATE_NETWORK();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the real 30 s wait runs in the normal build";
#endif
    qnd_upnp::cp_control::ResetControlSettings();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([](std::string const&, int) {
        ScriptedGenaDevice::Reply reply;
        reply.silent = true;
        return reply;
    });
    ActionRecorder recorder;
    auto start = std::chrono::steady_clock::now();
    int id = Send(device, recorder);
    // Not before the 30 s (the wait's own limit stretches under emulation, the bound does not).
    ASSERT_TRUE(recorder.WaitFor(1, 33000));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(29900));
    EXPECT_EQ(id, recorder.Results()[0].action_id);
    EXPECT_EQ(500, recorder.Results()[0].status);
    EXPECT_EQ("801 Action Timeout", qnd_test::UpnpErrorOf(recorder.Results()[0].body));
    device.Stop();
}

// A refused connection and a device that closes without answering reach the listener at
// once as the network layer's 500 with UPnP error 501, not as the time-out.
TEST_F(ControlActionTest, RefusedOrBrokenExchangeFailsPromptly) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.action_timeout_ms = 20000;
    ApplySettings();
    ScriptedGenaDevice closing("127.0.0.1", 0);
    ASSERT_TRUE(closing.Ok());
    closing.SetHandler([](std::string const&, int) { return ScriptedGenaDevice::Reply(); });
    int refused_port = qnd_test::FreeTcpPort();
    struct Row {
        const char* name;
        std::string url;
    } rows[] = {{"refused", "http://127.0.0.1:" + std::to_string(refused_port) + "/ctl"},
                {"closed", closing.Url("/ctl")}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ActionRecorder recorder;
        int id = -1;
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, SendAction("uuid:x", "HOST:127.0.0.1", SoapActionLine(kScripted, "Ping"),
                                row.url, SoapBody("Ping", kScripted), "", &recorder, nullptr, id));
        ASSERT_TRUE(recorder.WaitFor(1, 2000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(500, recorder.Results()[0].status);
        EXPECT_EQ("501 Action Failed", qnd_test::UpnpErrorOf(recorder.Results()[0].body));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(1u, recorder.Results().size());
    }
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

TEST_F(ControlActionTest, RefusedArgumentsSendNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.action_timeout_ms = 200;
    ApplySettings();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    ActionRecorder recorder;
    int id = 99;
    std::string body = SoapBody("Ping", kScripted);
    EXPECT_EQ(5000, SendAction("uuid:x", device.HostLine(), SoapActionLine(kScripted, "Ping"),
                               device.Url("/ctl"), body, "", nullptr, nullptr, id));
    for (std::string url : {"http:///ctl", "127.0.0.1:80/ctl", "http://127.0.0.1:x/ctl"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(5001, SendAction("uuid:x", device.HostLine(), SoapActionLine(kScripted, "Ping"),
                                   url, body, "", &recorder, nullptr, id));
    }
    EXPECT_EQ(99, id);
    // No timer was armed either: nothing arrives after the time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(recorder.Results().empty());
    EXPECT_TRUE(device.Requests().empty());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

TEST_F(ControlActionTest, CancelHandsTheContextBackOnceAndDropsTheLateAnswer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler(ScriptedGenaDevice::Delayed(300));
    ActionRecorder recorder;
    int context = 0;
    int id = Send(device, recorder, &context);
    ASSERT_TRUE(WaitUntil([&] { return device.Requests().size() == 1; }, 2000));
    CancelAction(id);
    CancelAction(id);
    CancelAction(12345);
    ASSERT_EQ(1u, recorder.Deleted().size());
    EXPECT_EQ(&context, recorder.Deleted()[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(recorder.Results().empty());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// The tests below run with a listener of each kind: one that may block (its results come on
// the response pool) and one that only records them (they come on the client thread that read
// the answer, and a time-out on the timer thread).
class ControlDeliveryTest : public ControlActionTest, public ::testing::WithParamInterface<bool> {
  protected:
    /// True when the delivering thread is the one the listener's kind asks for.
    static bool OnItsThread(ActionResult const& result) {
        if (result.status == 500 && result.body.find("<errorCode>801</errorCode>") !=
                                        std::string::npos)
            return result.thread == "qnd-timer";
        return result.thread.rfind(GetParam() ? "qnd-client-" : "qnd-disp-rsp-", 0) == 0;
    }
};

INSTANTIATE_TEST_SUITE_P(Listeners, ControlDeliveryTest, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                             return std::string(info.param ? "RecordsOnly" : "MayBlock");
                         });

// Answers, time-outs and cancels race on many actions: every action gets exactly one result
// or one DeleteContext, under the id SendAction returned (sometimes after its answer came).
TEST_P(ControlDeliveryTest, EveryActionEndsExactlyOnceWhateverRaces) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings.action_timeout_ms = 40;
    ApplySettings();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
        reply.delay_ms = index % 3 == 0 ? 0 : 38 + index % 5;
        return reply;
    });
    ActionRecorder recorder;
    recorder.records_only = GetParam();
    constexpr int kActions = 150;
    std::vector<int> contexts(kActions);
    std::vector<int> ids;
    std::mutex ids_mutex;
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&, t] {
            for (int i = t; i < kActions; i += 3) {
                int id = Send(device, recorder, &contexts[i]);
                {
                    std::lock_guard<std::mutex> lock(ids_mutex);
                    ids.push_back(id);
                }
                if (i % 4 == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 40));
                    CancelAction(id);
                }
            }
        });
    }
    for (std::thread& sender : senders) sender.join();
    ASSERT_TRUE(WaitUntil(
        [&] { return recorder.Results().size() + recorder.Deleted().size() >= kActions; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::map<void*, int> ends;
    std::set<int> returned(ids.begin(), ids.end());
    for (ActionResult const& result : recorder.Results()) {
        ++ends[result.context];
        EXPECT_EQ(1u, returned.count(result.action_id));
        EXPECT_TRUE(result.status == 200 || result.status == 500) << result.status;
        EXPECT_TRUE(OnItsThread(result)) << result.thread;
    }
    for (void* context : recorder.Deleted()) ++ends[context];
    EXPECT_EQ(static_cast<std::size_t>(kActions), ends.size());
    for (auto const& end : ends) EXPECT_EQ(1, end.second);
    EXPECT_EQ(static_cast<std::size_t>(kActions), returned.size());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// A listener sends the next action from inside its callback.
TEST_P(ControlDeliveryTest, ListenerSendsFurtherActionsFromItsCallback) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    ActionRecorder recorder;
    recorder.records_only = GetParam();
    std::atomic<int> sent(1);
    recorder.on_result = [&](ActionResult const&) {
        if (sent < 20) {
            ++sent;
            Send(device, recorder);
        }
    };
    Send(device, recorder);
    ASSERT_TRUE(recorder.WaitFor(20, 5000));
    for (ActionResult const& result : recorder.Results()) {
        EXPECT_EQ(200, result.status);
        EXPECT_TRUE(OnItsThread(result)) << result.thread;
    }
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// Terminate from another thread returns only once the result being delivered has left its
// listener, and nothing is delivered after it.
TEST_P(ControlDeliveryTest, TerminateWaitsForTheResultBeingDelivered) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    ActionRecorder recorder;
    recorder.records_only = GetParam();
    std::atomic<bool> inside(false), left(false);
    recorder.on_result = [&](ActionResult const&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        left = true;
    };
    Send(device, recorder);
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }, 3000));
    Terminate();
    EXPECT_TRUE(left);
    EXPECT_EQ(1u, recorder.Results().size());
}

// After Terminate an answer in flight is dropped, nothing is handed back, and a new
// SendAction works on fresh singletons.
TEST_F(ControlActionTest, TerminateDropsAnswersInFlightAndControlStartsAgain) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    device.SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
        if (index == 0) reply.delay_ms = 300;
        return reply;
    });
    ActionRecorder recorder;
    int context = 0;
    Send(device, recorder, &context);
    ASSERT_TRUE(WaitUntil([&] { return device.Requests().size() == 1; }, 2000));
    Terminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(recorder.Results().empty());
    EXPECT_TRUE(recorder.Deleted().empty());
    Initialize();
    int id = Send(device, recorder);
    ASSERT_TRUE(recorder.WaitFor(1, 3000));
    EXPECT_EQ(id, recorder.Results()[0].action_id);
}

}  // namespace
