// The GENA NOTIFY receiver: checks and answers, the hold of an event that overtakes its
// SUBSCRIBE answer, termination, and listeners that act from inside their calls.
#include "control/EventCallback.h"
#include "tests/control/ControlFixture.h"
#include "tests/support/ScriptedGenaDevice.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace qnd_upnp::cp_control;
using qnd_test::ActionRecorder;
using qnd_test::EventRecorder;
using qnd_test::ScriptedGenaDevice;
using qnd_test::WaitUntil;

namespace {

// Whole answers, compared byte for byte, so a changed header or an added body fails the tests too.
const char kOk[] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
const char kBad[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
const char kGone[] = "HTTP/1.1 412 Precondition Failed\r\nConnection: close\r\n\r\n";

// The fixture starts and ends control and eventing around each test, and the tests rely on the
// first subscription getting handle 1.
class EventReceiverTest : public qnd_test::ControlFixture {};

// Each line in `headers` must bring its own CRLF, because CONTENT-LENGTH follows directly. The
// length is taken from `body`, so an empty body is announced as 0.
std::string Notify(std::string const& path, std::string const& headers, std::string const& body) {
    return "NOTIFY " + path + " HTTP/1.1\r\nHOST: 127.0.0.1\r\n" + headers +
           "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Zero means "no handle". The number must run to the end of the path or to one closing slash, and
// a number too large for an int gives 0 instead of a wrapped handle.
TEST(EventPathTest, HandlesComeOnlyFromCallbackPaths) {
    struct Row {
        const char* target;
        int handle;
    } rows[] = {{"/eventing_1/", 1},
                {"/eventing_12", 12},
                {"http://10.0.0.1:8187/eventing_3/", 3},
                {"/eventing_1/x", 0},
                {"/eventing_/", 0},
                {"/eventing_1a/", 0},
                {"/other/eventing_1/", 0},
                {"", 0},
                {"/eventing_99999999999/", 0}};
    for (Row const& row : rows)
        EXPECT_EQ(row.handle, EventCallback::HandleOfPath(row.target)) << row.target;
}

TEST_F(EventReceiverTest, NotifiesAreCheckedAndAnsweredExactly) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    int port = std::atoi(base.substr(base.rfind(':') + 1).c_str());
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    EventRecorder recorder;
    // The rows below spell out "/eventing_1/", so any other handle would make them meaningless.
    ASSERT_EQ(1, SubscribeTo(device, "/evt/a", &recorder, base));
    // The SID has to be known before the first row is sent; until then a NOTIFY counts as early
    // and is held.
    ASSERT_TRUE(recorder.WaitForOutcomes(1, 2000));
    const std::string body = ScriptedGenaDevice::PropertySet("Volume", "7");
    const std::string good =
        "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:qnd-sid-0\r\nSEQ: 3\r\n";
    struct Row {
        const char* name;
        std::string request;
        const char* source;
        const char* answer;
    } rows[] = {
        {"valid", Notify("/eventing_1/", good, body), "", kOk},
        {"header names in any case",
         Notify("/eventing_1/",
                "nt: upnp:event\r\nnts: upnp:propchange\r\nsid: uuid:qnd-sid-0\r\nseq: 4\r\n",
                body),
         "", kOk},
        {"path without the closing slash", Notify("/eventing_1", good, body), "", kOk},
        {"NT value in another case",
         Notify("/eventing_1/",
                "NT: UPNP:EVENT\r\nNTS: upnp:propchange\r\nSID: uuid:qnd-sid-0\r\nSEQ: 5\r\n",
                body),
         "", kBad},
        {"no NT",
         Notify("/eventing_1/", "NTS: upnp:propchange\r\nSID: uuid:qnd-sid-0\r\nSEQ: 5\r\n", body),
         "", kBad},
        {"no NTS",
         Notify("/eventing_1/", "NT: upnp:event\r\nSID: uuid:qnd-sid-0\r\nSEQ: 5\r\n", body), "",
         kBad},
        {"NTS of another notification",
         Notify("/eventing_1/",
                "NT: upnp:event\r\nNTS: ssdp:alive\r\nSID: uuid:qnd-sid-0\r\nSEQ: 5\r\n", body),
         "", kGone},
        {"NTS in another case",
         Notify("/eventing_1/",
                "NT: upnp:event\r\nNTS: UPNP:PROPCHANGE\r\nSID: uuid:qnd-sid-0\r\nSEQ: 5\r\n",
                body),
         "", kGone},
        {"no SEQ",
         Notify("/eventing_1/", "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:qnd-sid-0\r\n",
                body),
         "", kBad},
        {"empty body", Notify("/eventing_1/", good, ""), "", kBad},
        {"unknown SID",
         Notify("/eventing_1/",
                "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:other\r\nSEQ: 6\r\n", body),
         "", kGone},
        {"SID in another case",
         Notify("/eventing_1/",
                "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: UUID:QND-SID-0\r\nSEQ: 6\r\n",
                body),
         "", kGone},
        {"path of another subscription", Notify("/eventing_12/", good, body), "", kGone},
        {"path with more after it", Notify("/eventing_1/x", good, body), "", kGone},
        {"another host", Notify("/eventing_1/", good, body), "127.0.0.2", kGone},
    };
    // Counts the events that should have arrived so far. It reaches 3 after the first three rows
    // and stays there, so a refused NOTIFY that still got to the listener fails in its own row.
    std::size_t delivered = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::string answer = device.SendRaw("127.0.0.1", port, row.request, row.source);
        EXPECT_EQ(row.answer, answer);
        // This compares pointers, not text: an accepted row has to name kOk itself, as an equal
        // literal would not count.
        if (row.answer == kOk) ++delivered;
        // There is no wait here, so the listener must have been called before the 200 goes out.
        ASSERT_EQ(delivered, recorder.Events().size());
        if (row.answer == kOk) {
            EXPECT_EQ(body, recorder.Events().back());
        }
    }
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// Real renderers send the initial event a few milliseconds after answering; here the NOTIFY
// even overtakes the answer. It is held until the SID is known, then delivered and answered
// 200, in every cycle.
TEST_F(EventReceiverTest, EventThatOvertakesTheSubscribeAnswerIsHeldAndDelivered) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    // Guards `answers` and `senders`, which the device's handler, the sender threads and the test
    // all use.
    std::mutex mutex;
    std::vector<std::string> answers;
    std::vector<std::thread> senders;
    ScriptedGenaDevice* self = &device;
    device.SetHandler([&, self](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
        std::string callback = ScriptedGenaDevice::CallbackOf(request);
        if (!callback.empty()) {
            // Has to equal the SID that the default reply gives for this request; otherwise the
            // held NOTIFY would not match once the answer arrives.
            std::string sid = "uuid:qnd-sid-" + std::to_string(index);
            // Runs after the handler has returned, so `callback` and `sid` are captured by value
            // while the test's own locals are captured by reference.
            reply.before_answer = [&, self, callback, sid] {
                std::lock_guard<std::mutex> lock(mutex);
                // SendNotify blocks until it is answered, and that answer waits for the SUBSCRIBE
                // answer. Sent from this thread, the NOTIFY would hold back the very reply it
                // needs.
                senders.emplace_back([&, self, callback, sid] {
                    std::string answer = self->SendNotify(
                        callback + "/", sid, 0, ScriptedGenaDevice::PropertySet("Mute", "0"));
                    std::lock_guard<std::mutex> inner(mutex);
                    answers.push_back(answer);
                });
                // Gives the NOTIFY a 30 ms lead over the SUBSCRIBE answer. The mutex is still
                // held, so the sender can store its answer only after this sleep.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            };
        }
        return reply;
    });
    constexpr int kCycles = 15;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        // Lives for one cycle, so the Unsubscribe at the end of the cycle has to be finished with
        // the listener when it returns.
        EventRecorder recorder;
        int handle = SubscribeTo(device, "/evt/a", &recorder, base);
        ASSERT_TRUE(recorder.WaitForEvents(1, 3000));
        // The listener gets the event before the sender has its 200, so the answer is awaited
        // separately: cycle 0 waits for 1 answer, cycle 14 for 15.
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return answers.size() == static_cast<std::size_t>(cycle + 1);
            },
            3000));
        EXPECT_EQ(1u, recorder.Events().size());
        EXPECT_EQ(0, Unsubscribe(handle, device.HostLine()));
    }
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The threads are moved out under the lock and joined without it, because a sender needs
        // the same mutex to store its answer before it can end.
        done.swap(senders);
    }
    for (std::thread& sender : done) sender.join();
    for (std::string const& answer : answers) EXPECT_EQ(kOk, answer);
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// NOTIFYs never hold a dispatch thread: strays to a pending subscription's path from another
// host are refused at once, early ones from its own host are held without a thread and
// delivered by its SUBSCRIBE answer (or refused when the hold ends first), and meanwhile
// another device's event goes straight through.
TEST_F(EventReceiverTest, EarlyAndStrayNotifiesNeverDelayAnotherDevicesEvent) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The hold has to lie between two other times: longer than the 500 ms `slow` takes to answer,
    // so its events are delivered, and shorter than the fixture's 3000 ms subscribe time-out, so
    // the hold for `silent` ends while its subscription is still pending.
    settings.early_event_hold_ms = 1000;
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice slow("127.0.0.1", 0);    // answers its SUBSCRIBE after 500 ms
    ScriptedGenaDevice silent("127.0.0.1", 0);  // never answers its SUBSCRIBE
    ScriptedGenaDevice other("127.0.0.1", 0);   // a well-behaved device
    ASSERT_TRUE(slow.Ok() && silent.Ok() && other.Ok());
    slow.SetHandler(ScriptedGenaDevice::Delayed(500));
    silent.SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
        reply.silent = true;
        return reply;
    });
    EventRecorder slow_events, silent_events, other_events;
    // Handles follow the order of subscribing, and the paths below depend on it: 1 is `other`, 2
    // is `slow`, 3 is `silent`. `other` is completed first, so its later event needs no hold.
    ASSERT_EQ(1, SubscribeTo(other, "/evt/o", &other_events, base));
    ASSERT_TRUE(other_events.WaitForOutcomes(1, 2000));
    ASSERT_EQ(2, SubscribeTo(slow, "/evt/s", &slow_events, base));
    ASSERT_EQ(3, SubscribeTo(silent, "/evt/q", &silent_events, base));
    // Once both devices have the request, their subscriptions are pending and a NOTIFY to their
    // paths is early.
    ASSERT_TRUE(WaitUntil([&] { return slow.CountOf("SUBSCRIBE") == 1; }, 2000));
    ASSERT_TRUE(WaitUntil([&] { return silent.CountOf("SUBSCRIBE") == 1; }, 2000));
    const std::string body = ScriptedGenaDevice::PropertySet("Volume", "3");
    auto notify = [&](int handle, std::string const& sid, std::string const& from) {
        return other.SendNotify(base + "/eventing_" + std::to_string(handle) + "/", sid, 0, body,
                                "", from, 4000);
    };
    std::mutex mutex;
    std::vector<std::string> stray_answers, early_answers, unanswered_answers;  // by mutex
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i) {
        senders.emplace_back([&, i] {
            std::string answer = notify(2, "uuid:stray-" + std::to_string(i), "127.0.0.2");
            std::lock_guard<std::mutex> lock(mutex);
            stray_answers.push_back(answer);
        });
    }
    // Two early NOTIFYs go to each pending subscription. `slow` later confirms uuid:qnd-sid-0 in
    // its answer, while `silent` never names a SID.
    for (int i = 0; i < 2; ++i) {
        senders.emplace_back([&] {
            std::string answer = notify(2, "uuid:qnd-sid-0", "");
            std::lock_guard<std::mutex> lock(mutex);
            early_answers.push_back(answer);
        });
        senders.emplace_back([&] {
            std::string answer = notify(3, "uuid:qnd-sid-0", "");
            std::lock_guard<std::mutex> lock(mutex);
            unanswered_answers.push_back(answer);
        });
    }
    // Lets the 20 senders (16 strays, 4 early) get in first. The answer of `slow` is then still
    // about 450 ms away.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(kOk, notify(1, "uuid:qnd-sid-0", ""));
    // 100 ms is far below both the 500 ms answer and the 1000 ms hold, so waiting for either of
    // them would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(100));
    EXPECT_EQ(1u, other_events.Events().size());
    // Join before taking the lock: each sender needs the mutex to store its answer.
    for (std::thread& sender : senders) sender.join();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(16u, stray_answers.size());
    for (std::string const& answer : stray_answers) EXPECT_EQ(kGone, answer);
    // Held until the answer (500 ms) and then delivered under the SID it gave.
    for (std::string const& answer : early_answers) EXPECT_EQ(kOk, answer);
    EXPECT_EQ(2u, slow_events.Events().size());
    // The held events must not add a second subscribe outcome.
    ASSERT_EQ(1u, slow_events.Outcomes().size());
    // Held until the hold ended (1 s), then refused.
    for (std::string const& answer : unanswered_answers) EXPECT_EQ(kGone, answer);
    EXPECT_TRUE(silent_events.Events().empty());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// A NOTIFY that reaches a terminated receiver gets no answer: the connection is closed.
TEST_F(EventReceiverTest, TerminatedReceiverClosesWithoutAnswering) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    EventRecorder recorder;
    int handle = SubscribeTo(device, "/evt/a", &recorder, base);
    // With the SID known, the NOTIFY below would otherwise be accepted, so the missing answer
    // comes from the termination and not from a hold.
    ASSERT_TRUE(recorder.WaitForOutcomes(1, 2000));
    // Ends only the receiver; the TCP server keeps running and still takes the connection.
    EventCallback::TerminateInstance();
    auto start = std::chrono::steady_clock::now();
    std::string answer =
        device.SendNotify(base + "/eventing_" + std::to_string(handle) + "/", "uuid:qnd-sid-0", 0,
                          ScriptedGenaDevice::PropertySet("Volume", "1"));
    EXPECT_EQ("", answer);
    // Sets a prompt close apart from a connection left hanging.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_TRUE(recorder.Events().empty());
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// Unsubscribe from another thread returns only after the listener call in progress ended.
TEST_F(EventReceiverTest, UnsubscribeWaitsForTheDeliveryInProgress) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    EventRecorder recorder;
    // Written on the thread that delivers the event and read on the test's thread, hence atomic.
    std::atomic<bool> entered(false), left(false);
    recorder.on_event = [&](std::string const&) {
        entered = true;
        // Keeps the call open long enough for Unsubscribe to start while it is in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        left = true;
    };
    int handle = SubscribeTo(device, "/evt/a", &recorder, base);
    ASSERT_TRUE(recorder.WaitForOutcomes(1, 2000));
    std::string answer;
    // SendNotify returns only with the answer, which comes after the listener call, so it needs a
    // thread of its own.
    std::thread sender([&] {
        answer = device.SendNotify(base + "/eventing_1/", "uuid:qnd-sid-0", 0,
                                   ScriptedGenaDevice::PropertySet("Volume", "1"));
    });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 2000));
    EXPECT_EQ(0, Unsubscribe(handle, device.HostLine()));
    // `left` is set at the end of the 300 ms sleep; an Unsubscribe that did not wait would find it
    // still false.
    EXPECT_TRUE(left);
    // `answer` is a plain string, so it may be read only after the join. The delivery that was
    // under way still earns its 200.
    sender.join();
    EXPECT_EQ(kOk, answer);
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

// Listeners send actions and unsubscribe from inside their event calls while renewals fire
// and two device threads send events: no deadlock, no event after a listener's Unsubscribe,
// every NOTIFY answered.
TEST_F(EventReceiverTest, ListenersActAndUnsubscribeFromInsideTheirCallsWhileRenewing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Short enough for renewals to fall within the senders' run, which lasts at least 15 rounds of
    // 15 ms, or 225 ms.
    settings.renewal_ms_per_second = 20;
    settings.renewal_floor_ms = 20;
    ApplySettings();
    std::string base = StartLoopbackEventServer();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    // The SID names the subscription's handle; renewals keep it.
    device.SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index, 1);
        std::string callback = ScriptedGenaDevice::CallbackOf(request);
        if (!callback.empty()) {
            // The callback ends in the handle without a slash: ".../eventing_3" gives
            // "uuid:sub-3". A renewal carries no callback and keeps the default reply.
            std::string sid = "uuid:sub-" + callback.substr(callback.rfind('_') + 1);
            reply.text = "HTTP/1.1 200 OK\r\nSID: " + sid + "\r\nTIMEOUT: Second-1\r\n\r\n";
        }
        return reply;
    });
    constexpr int kSubscriptions = 4;
    // Held through unique_ptr because the mutexes and atomics inside cannot be moved, and because
    // the hooks keep a raw pointer that must stay valid while the vector grows.
    struct Subscriber {
        EventRecorder recorder;
        ActionRecorder actions;
        std::atomic<int> handle{-1};
        std::atomic<int> events_after_unsubscribe{0};
        std::atomic<bool> unsubscribed{false};
        std::atomic<int> seen{0};
    };
    std::vector<std::unique_ptr<Subscriber> > subscribers;
    std::string host_line = device.HostLine();
    std::string control = device.Url("/ctl");
    for (int i = 0; i < kSubscriptions; ++i) {
        subscribers.emplace_back(new Subscriber());
        Subscriber* s = subscribers.back().get();
        s->recorder.on_event = [s, host_line, control](std::string const&) {
            // Tested before anything else, so that a call arriving after Unsubscribe has returned
            // is counted.
            if (s->unsubscribed) ++s->events_after_unsubscribe;
            int seen = ++s->seen;
            int id = 0;
            SendAction("uuid:scripted", host_line, qnd_test::SoapActionLine("urn:x:1", "Ping"),
                       control, qnd_test::SoapBody("Ping", "urn:x:1"), "", &s->actions, nullptr,
                       id);
            // Exactly 12, so Unsubscribe runs once. Each subscription is sent 2 x 15 = 30 NOTIFYs,
            // enough to get there. Called from inside its own delivery, Unsubscribe must not wait
            // for that delivery to end. The handle is already stored, as the senders start only
            // after every SubscribeTo has returned.
            if (seen == 12) {
                EXPECT_EQ(0, Unsubscribe(s->handle, host_line));
                s->unsubscribed = true;
            }
        };
        s->handle = SubscribeTo(device, "/evt/s" + std::to_string(i), &s->recorder, base);
    }
    for (auto const& s : subscribers) ASSERT_TRUE(s->recorder.WaitForOutcomes(1, 2000));
    std::vector<std::string> sids;
    // Builds the same SIDs as the device's handler, in the order of `subscribers`, so that sids[i]
    // belongs to subscribers[i].
    for (auto const& s : subscribers) sids.push_back("uuid:sub-" + std::to_string(s->handle));
    std::atomic<int> unanswered(0);
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&, t] {
            for (int round = 0; round < 15; ++round) {
                for (int i = 0; i < kSubscriptions; ++i) {
                    int handle = subscribers[i]->handle;
                    std::string answer = device.SendNotify(
                        base + "/eventing_" + std::to_string(handle) + "/", sids[i], round * 2 + t,
                        ScriptedGenaDevice::PropertySet("Volume", std::to_string(round)));
                    // After an Unsubscribe the path is no longer registered: the network layer
                    // answers.
                    bool unregistered = answer.compare(0, 24, "HTTP/1.0 400 Bad Request") == 0;
                    // 412 is allowed because a NOTIFY can cross with the Unsubscribe. The
                    // receiver's own 400 starts with HTTP/1.1, so it does not pass as
                    // `unregistered`; it counts as a failure, like an empty answer.
                    if (answer != kOk && answer != kGone && !unregistered) {
                        ++unanswered;
                        ADD_FAILURE() << answer;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(0, unanswered.load());
    for (auto const& s : subscribers) {
        EXPECT_TRUE(s->unsubscribed);
        EXPECT_EQ(0, s->events_after_unsubscribe.load());
        // Each of the first 12 events sent an action, and their results may still be on the way
        // when the senders have ended.
        EXPECT_TRUE(s->actions.WaitFor(12, 3000));
    }
    // Four requests open the subscriptions; anything above that shows that renewals really ran
    // during the test.
    EXPECT_GT(device.CountOf("SUBSCRIBE"), kSubscriptions);
    // The listeners are locals: end control and eventing before they go.
    Terminate();
}

}  // namespace
