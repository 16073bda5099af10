// Generic actions against the scripted device on a peer host, found by discovery: the answer
// of every form reaches the action-response callback once (output arguments, UPnP faults with
// and without description, failure statuses without a fault, unreadable bodies, the 801
// time-out), the request carries the device's full service type, a cancel suppresses the
// callback of its own pending action only, and a stress of time-outs against the cancel-all of
// unregistration ends (a watchdog aborts a deadlock) with at most one callback per action,
// and the caller's texts reach the device, and the device's reach the caller, as they were
// meant.
#include "control/CPControl.h"
#include "tests/generic_cp/GenericHarness.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ScriptedDescription.h"
#include "tests/support/StrictXml.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace {

using qnd_test::GcpActionCall;
using qnd_test::GcpLog;

const char* const kDeviceType = qnd_test::kScriptedType;
const char kService[] = "urn:schemas-upnp-org:service:Fake1";
const char kFullService[] = "urn:schemas-upnp-org:service:Fake1:1";

qnd_test::FakeRoute Route(int status, std::string body) {
    qnd_test::FakeRoute route;
    route.status = status;
    route.body = std::move(body);
    return route;
}

class GenericActionTest : public qnd_test::GenericStackTest {
  protected:
    void StartDevice() {
        StartScriptedDevice("5a1e0000-0000-4000-8000-0000000000a1", "Scripted Fakeable",
                            {{kFullService, {"Ping"}, "", ""},
                             {"urn:schemas-upnp-org:service:Fake2:1", {"Pong"}, "", ""}});
    }

    // Actions time out after `timeoutMs`; the device holds Ping unanswered and answers Pong
    // after `lateMs`.
    void StartSilentAndLate(int timeoutMs, int lateMs) {
        control_.action_timeout_ms = timeoutMs;
        qnd_upnp::cp_control::SetControlSettings(control_);
        ASSERT_NO_FATAL_FAILURE(StartDevice());
        qnd_test::FakeRoute silent;
        silent.silent = true;
        device_->SetRoute("/ctl/1", silent);
        qnd_test::FakeRoute late = Route(200, qnd_test::SoapAnswer("Pong", "x", "<A>1</A>"));
        late.delay_ms = lateMs;
        device_->SetRoute("/ctl/2", late);
    }

    int Send(int cp, const char* service, const char* action, CPArgument* arguments = nullptr) {
        int id = -1;
        EXPECT_EQ(0, SendAction(cp, key_.c_str(), service, action, arguments, &id));
        return id;
    }
};

TEST_F(GenericActionTest, EveryAnswerFormReachesTheCallbackOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    GenericCPSetUserAgent("QND-Generic-Test/1.0");
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    qnd_test::FakeRoute silent;
    silent.silent = true;
    const struct {
        const char* name;
        qnd_test::FakeRoute route;
        int result;
        const char* outputs;
        const char* description;
    } rows[] = {
        {"output arguments",
         Route(200, qnd_test::SoapAnswer("Ping", kFullService, "<Result>pong</Result><Count>2</Count>")),
         0, "Result=pong;Count=2;", "<null>"},
        // An action without outputs succeeds with an empty response element.
        {"answer without arguments", Route(200, qnd_test::SoapAnswer("Ping", kFullService, "")),
         0, "<null>", "<null>"},
        {"fault", Route(500, qnd_test::SoapFault("402", "Invalid Args")), GCP_ACTION_FAILED,
         "<null>", "Invalid Args"},
        {"fault with an empty description", Route(500, qnd_test::SoapFault("501", "-")),
         GCP_ACTION_FAILED, "<null>", "Action Failed"},
        {"fault without a code", Route(500, qnd_test::SoapFault("", "Device Busy")),
         GCP_ACTION_FAILED, "<null>", "Device Busy"},
        // A failure status is never a success, whatever arguments its body carries.
        {"failure status with arguments",
         Route(500, qnd_test::SoapAnswer("Ping", kFullService, "<Result>pong</Result>")),
         GCP_ACTION_FAILED, "<null>", "Action Failed"},
        {"failure status with a page", Route(404, "<html><body>Not Found</body></html>"),
         GCP_ACTION_FAILED, "<null>", "<null>"},
        {"unreadable success", Route(200, "pong"), GCP_ACTION_FAILED, "<null>", "<null>"},
        {"no answer: the time-out", silent, GCP_ACTION_FAILED, "<null>", "Action Timeout"},
    };
    CPArgument speed{const_cast<char*>("Speed"), const_cast<char*>("1"), nullptr};
    CPArgument unnamed{nullptr, const_cast<char*>("dropped"), &speed};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        device_->SetRoute("/ctl/1", row.route);
        const int id = Send(cp_, kService, "Ping", &unnamed);
        GcpActionCall call;
        ASSERT_TRUE(GcpLog::WaitAction(1, id, call, 6000));
        EXPECT_EQ(row.result, call.result);
        EXPECT_EQ(row.outputs, call.outputs);
        EXPECT_EQ(row.description, call.description);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sizeof rows / sizeof rows[0], GcpLog::Actions().size());
    // The caller named the service without its version: the device hears its full type.
    int posts = 0;
    for (std::string const& request : device_->Requests()) {
        if (request.compare(0, 12, "POST /ctl/1 ") != 0) continue;
        ++posts;
        EXPECT_NE(std::string::npos,
                  request.find("SOAPACTION: \"urn:schemas-upnp-org:service:Fake1:1#Ping\""))
            << request;
        EXPECT_NE(std::string::npos, request.find("USER-AGENT: QND-Generic-Test/1.0")) << request;
    }
    EXPECT_EQ(static_cast<int>(sizeof rows / sizeof rows[0]), posts);
}

// A caller's text is escaped once (a literal "&amp;" can be sent) and an output argument is
// unescaped once; control characters that XML does not allow are left out of the body, which
// libxml2 then reads.
TEST_F(GenericActionTest, TextsGoAndComeBackAsGivenAndControlCharactersAreLeftOut) {
    QND_REQUIRE_PRIVATE_NETWORK();
    if (!qnd_test::StrictXmlAvailable()) GTEST_SKIP() << "libxml2 is not in this build";
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    for (qnd_test::TextRoundTrip const& row : qnd_test::TextRoundTrips()) {
        SCOPED_TRACE(row.what);
        device_->SetRoute("/ctl/1", Route(200, qnd_test::SoapAnswer("Ping", kFullService,
                                                                    "<Echo>" + row.answered +
                                                                        "</Echo>")));
        const std::size_t before = device_->Requests().size();
        CPArgument echo{const_cast<char*>("Echo"), const_cast<char*>(row.text.c_str()), nullptr};
        const int id = Send(cp_, kService, "Ping", &echo);
        GcpActionCall call;
        ASSERT_TRUE(GcpLog::WaitAction(1, id, call, 6000));
        EXPECT_EQ(0, call.result);
        EXPECT_EQ("Echo=" + row.read + ";", call.outputs);
        const std::vector<std::string> requests = device_->Requests();
        ASSERT_EQ(before + 1, requests.size());
        std::vector<std::string> sent;
        std::string error;
        ASSERT_TRUE(qnd_test::StrictXmlTexts(qnd_test::HttpBodyOf(requests.back()), "Echo", sent,
                                             error))
            << error << "\n" << requests.back();
        EXPECT_EQ(std::vector<std::string>{row.read}, sent);
    }
}

// The stop waits for a time-out whose callback is still running, and nothing calls back after
// it returned.
TEST_F(GenericActionTest, TerminateWaitsForACallbackInProgressAndDropsLaterOnes) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Pong is answered long after the stop, which cancels it.
    ASSERT_NO_FATAL_FAILURE(StartSilentAndLate(200, 5000));
    // Flags on the heap: a late call may run after this body has returned.
    struct Flags {
        std::atomic<bool> entered{false}, left{false};
    };
    auto flags = std::make_shared<Flags>();
    GcpLog::on_action = [flags](GcpActionCall const&) {
        flags->entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        flags->left = true;
    };
    Send(cp_, kService, "Ping");
    Send(cp_, "urn:schemas-upnp-org:service:Fake2", "Pong");
    ASSERT_TRUE(GcpLog::WaitUntil([&] { return flags->entered.load(); }, 5000));
    EXPECT_EQ(0, TerminateGenericCP());
    started_ = false;
    EXPECT_TRUE(flags->left.load());
    const std::size_t calls = GcpLog::Actions().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(calls, GcpLog::Actions().size());
    EXPECT_EQ(1u, calls);
}

// A callback that unregisters its control point while its action is still being sent (the
// answer came at once): the sender still gets the action's id, the one its callback had. The
// whole stack shares one processor and the sender runs at idle priority, so the device's answer
// and its callback overtake the rest of the send.
TEST_F(GenericActionTest, AnActionAnsweredWhileItsControlPointGoesKeepsItsId) {
    QND_REQUIRE_PRIVATE_NETWORK();
    cpu_set_t all, one;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));  // inherited by the stack's threads
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    sched_setaffinity(0, sizeof all, &all);
    device_->SetRoute("/ctl/2", Route(200, qnd_test::SoapAnswer("Pong", "x", "<A>1</A>")));
    auto handle = std::make_shared<std::atomic<int> >(-1);
    // Rounds whose callback has returned: the next round's handle is made only then, so a late
    // callback never unregisters a handle that is not its own.
    auto finished = std::make_shared<std::atomic<int> >(0);
    GcpLog::on_action = [handle, finished](GcpActionCall const& call) {
        if (call.cp != 3) return;
        UnRegisterCP(handle->load());
        ++*finished;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = GcpLog::Actions().size();
        ASSERT_TRUE(GcpLog::WaitUntil([&] { return finished->load() == round; }, 5000));
        *handle = Register<3>({kDeviceType});
        int id = -1, rc = -1;
        std::thread sender([&] {
            sched_setaffinity(0, sizeof one, &one);
            sched_param idle{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            rc = SendAction(handle->load(), key_.c_str(), "urn:schemas-upnp-org:service:Fake2",
                            "Pong", nullptr, &id);
        });
        sender.join();
        ASSERT_TRUE(GcpLog::WaitUntil([&] { return GcpLog::Actions().size() > before; }, 5000));
        EXPECT_EQ(0, rc);
        EXPECT_EQ(GcpLog::Actions().back().id, id);
        UnRegisterCP(handle->load());
    }
}

// A listener of control and eventing's own, standing for another control point's actions.
class ForeignListener : public qnd_upnp::cp_control::ControlResponseListener {
  public:
    void OnResponseReceived(const int& id, const int& status, const std::string&, void*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[id] = status;
    }
    void DeleteContext(void*) override { ++deleted_; }
    int Status(int id) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = answers_.find(id);
        return it == answers_.end() ? 0 : it->second;
    }
    std::atomic<int> deleted_{0};

  private:
    std::mutex mutex_;
    std::map<int, int> answers_;
};

TEST_F(GenericActionTest, CancelSuppressesOnlyItsOwnPendingAction) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    qnd_test::FakeRoute silent;
    silent.silent = true;
    device_->SetRoute("/ctl/1", silent);
    device_->SetRoute("/ctl/2", Route(200, qnd_test::SoapAnswer("Pong", "x", "<A>1</A>")));

    const int pending = Send(cp_, kService, "Ping");
    CancelAction(cp_, pending);
    // Another control point's action (same id space) is not cancelled through this handle.
    ForeignListener foreign;
    int foreign_id = 0;
    ASSERT_EQ(0, qnd_upnp::cp_control::SendAction(
                     key_, "HOST:" + device_->Ip() + ":" + std::to_string(device_->Port()),
                     "SOAPACTION: \"urn:schemas-upnp-org:service:Fake1:1#Ping\"",
                     "http://" + device_->Ip() + ":" + std::to_string(device_->Port()) + "/ctl/1",
                     "<x/>", "", &foreign, nullptr, foreign_id));
    CancelAction(cp_, foreign_id);
    CancelAction(cp_ + 100, foreign_id);
    // An answered action's cancel changes nothing.
    const int answered = Send(cp_, "urn:schemas-upnp-org:service:Fake2", "Pong");
    GcpActionCall call;
    ASSERT_TRUE(GcpLog::WaitAction(1, answered, call, 5000));
    EXPECT_EQ(0, call.result);
    CancelAction(cp_, answered);

    // The foreign action times out as its own; the cancelled one never answers.
    ASSERT_TRUE(GcpLog::WaitUntil([&] { return foreign.Status(foreign_id) == 500; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(control_.action_timeout_ms / 2));
    EXPECT_FALSE(GcpLog::WaitAction(1, pending, call, 10));
    EXPECT_EQ(1u, GcpLog::Actions().size());
    EXPECT_EQ(0, foreign.deleted_.load());
}

TEST_F(GenericActionTest, RefusedSendsSendNothingAndCallbacksMayCallIn) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    device_->SetRoute("/ctl/1", Route(200, qnd_test::SoapAnswer("Ping", kFullService, "<R>1</R>")));
    // The profile runs already: a second start fails and the first stays in force.
    EXPECT_EQ(GCP_INIT_FAILED, InitializeGenericCP());
    qnd_test::TypeList types({kDeviceType});
    int silent_cp = -1;
    ASSERT_EQ(0, RegisterCP(types.Head(), nullptr, &silent_cp));
    int id = 77;
    EXPECT_EQ(GCP_NO_CALLBACK, SendAction(silent_cp, key_.c_str(), kService, "Ping", nullptr, &id));
    EXPECT_EQ(GCP_INVALID_PARAMS, SendAction(cp_ + 100, key_.c_str(), kService, "Ping", nullptr, &id));
    EXPECT_EQ(GCP_INVALID_PARAMS, SendAction(cp_, nullptr, kService, "Ping", nullptr, &id));
    EXPECT_EQ(GCP_INVALID_PARAMS, SendAction(cp_, key_.c_str(), kService, "Ping", nullptr, nullptr));
    EXPECT_EQ(GCP_SEND_FAILED, SendAction(cp_, "uuid:nobody+x", kService, "Ping", nullptr, &id));
    EXPECT_EQ(GCP_SEND_FAILED,
              SendAction(cp_, key_.c_str(), "urn:schemas-upnp-org:service:Nothing", "Ping", nullptr,
                         &id));
    EXPECT_EQ(77, id);
    for (std::string const& path : device_->Paths()) EXPECT_NE("/ctl/1", path);

    // From inside the action callback (a response thread): the next action and a list. The
    // count lives on the heap: a late call may run after this body has returned.
    auto chained = std::make_shared<std::atomic<int> >(0);
    const int cp = cp_;
    const std::string key = key_;
    GcpLog::on_action = [chained, cp, key](GcpActionCall const& call) {
        if (call.cp != 1 || chained->load() >= 3) return;
        ++*chained;
        int next = 0;
        EXPECT_EQ(0, SendAction(cp, key.c_str(), kService, "Ping", nullptr, &next));
        CPDeviceInfo* list = nullptr;
        EXPECT_EQ(0, GetDeviceList(cp, kDeviceType, &list));
        EXPECT_EQ(0, FreeDeviceList(list));
    };
    Send(cp_, kService, "Ping");
    EXPECT_TRUE(GcpLog::WaitUntil([] { return GcpLog::Actions().size() >= 4; }, 8000));
}

// Time-outs fire on the timer thread (with the timer's lock held) while unregistration cancels
// every pending action: rounds of both, with answers arriving around the time-out too.
TEST_F(GenericActionTest, TimeOutsRacingCancelAllNeverDeadlockAndAnswerOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartSilentAndLate(120, 110));

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, qnd_test::Scaled(90000), [&] { return done; })) {
            std::fprintf(stderr, "watchdog: time-outs against cancel-all did not finish\n");
            std::abort();
        }
    });
    std::map<int, int> sent;  // action id -> round
    const int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        const int cp = Register<2>({kDeviceType});
        for (int i = 0; i < 6; ++i) {
            int id = 0;
            const char* service = i % 2 ? "urn:schemas-upnp-org:service:Fake2" : kService;
            if (SendAction(cp, key_.c_str(), service, "Ping", nullptr, &id) == 0) sent[id] = round;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (round % 8)));
        EXPECT_EQ(0, UnRegisterCP(cp));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    std::map<int, int> answers;
    for (GcpActionCall const& call : GcpLog::Actions())
        if (call.cp == 2) ++answers[call.id];
    for (auto const& answer : answers) {
        EXPECT_EQ(1, answer.second) << "action " << answer.first;
        EXPECT_EQ(1u, sent.count(answer.first)) << "action " << answer.first;
    }
    EXPECT_FALSE(sent.empty());
}

}  // namespace
