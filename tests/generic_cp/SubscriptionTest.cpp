// Generic subscriptions against the scripted device on a peer host: SUBSCRIBE goes to the
// service's event URL with a callback on the framework's TCP server, every property of every
// NOTIFY reaches the event callback (unreadable bodies as 15007), subscriptions are found by
// their exact texts, whole devices are subscribed in description order up to the first failure,
// and unsubscribing (by call or by unregistration) sends UNSUBSCRIBE and ends the events.
#include "network/NetworkLayer.h"
#include "tests/generic_cp/GenericHarness.h"
#include "tests/support/FakePeers.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ScriptedDescription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using qnd_test::GcpEventCall;
using qnd_test::GcpLog;

const char kService1[] = "urn:schemas-upnp-org:service:Fake1";
const char kService2[] = "urn:schemas-upnp-org:service:Fake2";
const char kNoEvents[] = "urn:schemas-upnp-org:service:Quiet";

std::string PropertySet(std::string const& properties) {
    return "<?xml version=\"1.0\"?>\r\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">" +
           properties + "</e:propertyset>";
}

// An event callback that ends its own subscription (by unsubscribing the service or by
// unregistering its control point) and reads the UDN it was handed afterwards.
struct SelfEnding {
    int cp = -1;
    std::string key;
    bool unregister = false;
    std::string udn_after;  // what the UDN read after the end
    std::atomic<int> calls{0};
};
SelfEnding* g_self_ending = nullptr;

void SelfEndingEvent(const char* udn, errorcodes, CPArgument*) {
    SelfEnding* self = g_self_ending;
    if (!self || self->calls.load() > 0) return;
    if (self->unregister)
        UnRegisterCP(self->cp);
    else
        UnSubscribeService(self->cp, self->key.c_str(), kService1);
    self->udn_after = udn ? udn : "<null>";
    ++self->calls;
}

class GenericSubscriptionTest : public qnd_test::GenericStackTest {
  protected:
    void StartDevice() {
        ASSERT_NO_FATAL_FAILURE(StartScriptedDevice(
            "5a1e0000-0000-4000-8000-0000000000b2", "Scripted Eventer",
            {{"urn:schemas-upnp-org:service:Fake1:1", {"Ping"}, "", ""},
             {"urn:schemas-upnp-org:service:Fake2:1", {"Ping"}, "", ""},
             {"urn:schemas-upnp-org:service:Quiet:1", {"Ping"}, "", "-"}}));
        for (int n : {1, 2}) {
            qnd_test::FakeRoute answer;
            answer.extra_headers =
                "SID: uuid:qnd-sid-" + std::to_string(n) + "\r\nTIMEOUT: Second-1800\r\n";
            device_->SetRoute("/evt/" + std::to_string(n), answer);
        }
    }

    // The requests of `method` to `path` the device got so far.
    std::vector<std::string> RequestsOf(std::string const& method, std::string const& path) {
        std::vector<std::string> found;
        for (std::string const& request : device_->Requests())
            if (request.compare(0, method.size() + path.size() + 2, method + " " + path + " ") == 0)
                found.push_back(request);
        return found;
    }

    // The callback path of the `n`-th SUBSCRIBE to `path` (waited for), e.g. "/eventing_1".
    std::string CallbackPath(std::string const& path, std::size_t n = 1) {
        if (!GcpLog::WaitUntil([&] { return RequestsOf("SUBSCRIBE", path).size() >= n; }, 3000))
            return std::string();
        std::vector<std::string> subscribes = RequestsOf("SUBSCRIBE", path);
        const std::string& request = subscribes.back();
        std::string::size_type start = request.find("CALLBACK: <");
        if (start == std::string::npos) return std::string();
        start = request.find('/', request.find("//", start) + 2);
        return request.substr(start, request.find('>', start) - start);
    }

    // Sends a NOTIFY from the peer host to the framework's TCP server; the status line.
    std::string Notify(std::string const& path, int sid, int seq, std::string const& body) {
        qnd_test::TcpClient client(host_->NearIp(), 8187, host_.get());
        if (!client.Connected()) return "no connection";
        client.Send("NOTIFY " + path + " HTTP/1.1\r\nHOST: " + host_->NearIp() +
                    ":8187\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nNT: upnp:event\r\n"
                    "NTS: upnp:propchange\r\nSID: uuid:qnd-sid-" +
                    std::to_string(sid) + "\r\nSEQ: " + std::to_string(seq) +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        std::string answer;
        client.ReadUntilClosed(&answer, 3000);
        return answer.substr(0, answer.find("\r\n"));
    }

    // Waits until the `n`-th subscription to the event path of service `sid` is complete: the
    // device got its SUBSCRIBE and an event sent on it reaches the callback.
    bool Established(int sid, std::size_t n = 1) {
        const std::string path = CallbackPath("/evt/" + std::to_string(sid), n);
        const std::size_t before = GcpLog::Events().size();
        return !path.empty() && Notify(path, sid, 0, PropertySet("<e:property><Hello>1</Hello>"
                                                                 "</e:property>")) ==
                                    "HTTP/1.1 200 OK" &&
               GcpLog::WaitUntil([&] { return GcpLog::Events().size() > before; }, 3000);
    }
};

TEST_F(GenericSubscriptionTest, EventsCarryEveryPropertyUntilUnsubscribed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ASSERT_EQ(0, SubscribeService(cp_, key_.c_str(), kService1));
    EXPECT_EQ(GCP_ALREADY_SUBSCRIBED, SubscribeService(cp_, key_.c_str(), kService1));
    ASSERT_TRUE(Established(1));
    const std::string path = CallbackPath("/evt/1");

    const struct {
        const char* name;
        std::string body;
        int result;
        const char* variables;
    } rows[] = {
        {"three properties, one with two variables",
         PropertySet("<e:property><Volume>7</Volume></e:property><e:property><Mute>0</Mute>"
                     "<Channel>Master</Channel></e:property><e:property><Balance>-2</Balance>"
                     "</e:property>"),
         0, "Volume=7;Mute=0;Channel=Master;Balance=-2;"},
        {"no property set", "<root><Volume>7</Volume></root>", GCP_EVENT_PARSE_FAILED, "<null>"},
        {"a property set without a property", PropertySet(""), GCP_EVENT_PARSE_FAILED, "<null>"},
        {"not XML", "Volume=7", GCP_EVENT_PARSE_FAILED, "<null>"},
    };
    int seq = 1;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = GcpLog::Events().size();
        Notify(path, 1, seq++, row.body);
        ASSERT_TRUE(GcpLog::WaitUntil([&] { return GcpLog::Events().size() > before; }, 3000));
        const GcpEventCall call = GcpLog::Events().back();
        EXPECT_EQ(1, call.cp);
        EXPECT_EQ(key_, call.udn);
        EXPECT_EQ(row.result, call.result);
        EXPECT_EQ(row.variables, call.variables);
    }

    // Found by the exact texts only; afterwards the device's NOTIFYs are refused unheard.
    EXPECT_EQ(GCP_NOT_SUBSCRIBED,
              UnSubscribeService(cp_, key_.c_str(), "urn:schemas-upnp-org:service:Fake1:1"));
    ASSERT_EQ(0, UnSubscribeService(cp_, key_.c_str(), kService1));
    EXPECT_TRUE(GcpLog::WaitUntil([&] { return RequestsOf("UNSUBSCRIBE", "/evt/1").size() == 1; },
                                  3000));
    EXPECT_EQ(GCP_NOT_SUBSCRIBED, UnSubscribeService(cp_, key_.c_str(), kService1));
    const std::size_t heard = GcpLog::Events().size();
    EXPECT_NE("HTTP/1.1 200 OK",
              Notify(path, 1, seq++, PropertySet("<e:property><A>1</A></e:property>")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(heard, GcpLog::Events().size());
}

TEST_F(GenericSubscriptionTest, DevicesAreSubscribedInOrderUpToTheFirstFailure) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    // The quiet service has no event URL: its resolution's 3001 ends the device subscription.
    EXPECT_EQ(UTILS_INVALID_INPUT, SubscribeService(cp_, key_.c_str(), kNoEvents));
    EXPECT_EQ(GCP_SEND_FAILED,
              SubscribeService(cp_, key_.c_str(), "urn:schemas-upnp-org:service:Absent"));
    EXPECT_EQ(UTILS_INVALID_INPUT, SubscribeDevice(cp_, key_.c_str()));
    ASSERT_TRUE(Established(1));
    ASSERT_TRUE(Established(2));
    EXPECT_EQ(GCP_ALREADY_SUBSCRIBED, SubscribeDevice(cp_, key_.c_str()));
    EXPECT_EQ(0, UnSubscribeDevice(cp_, key_.c_str()));
    EXPECT_TRUE(GcpLog::WaitUntil(
        [&] {
            return RequestsOf("UNSUBSCRIBE", "/evt/1").size() == 1 &&
                   RequestsOf("UNSUBSCRIBE", "/evt/2").size() == 1;
        },
        3000));
    EXPECT_EQ(0, UnSubscribeDevice(cp_, key_.c_str()));

    // The second service subscribed first: the device subscription takes the first, stops at
    // the second and leaves the third.
    ASSERT_EQ(0, SubscribeService(cp_, key_.c_str(), "urn:schemas-upnp-org:service:Fake2:1"));
    EXPECT_EQ(GCP_ALREADY_SUBSCRIBED, SubscribeDevice(cp_, key_.c_str()));
    ASSERT_TRUE(Established(1, 2));
    ASSERT_TRUE(Established(2, 2));

    for (const char* udn : {"uuid:nobody+x", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(GCP_INVALID_PARAMS, SubscribeDevice(cp_, udn));
        EXPECT_EQ(GCP_INVALID_PARAMS, UnSubscribeDevice(cp_, udn));
    }
    EXPECT_EQ(GCP_INVALID_PARAMS, SubscribeService(cp_ + 100, key_.c_str(), kService1));
    EXPECT_EQ(GCP_INVALID_PARAMS, UnSubscribeService(cp_ + 100, key_.c_str(), kService1));

    // Unregistration unsubscribes what is left.
    ASSERT_EQ(0, UnRegisterCP(cp_));
    EXPECT_TRUE(GcpLog::WaitUntil(
        [&] {
            return RequestsOf("UNSUBSCRIBE", "/evt/1").size() == 2 &&
                   RequestsOf("UNSUBSCRIBE", "/evt/2").size() == 2;
        },
        3000));
}

// Control and eventing's unsubscribe waits for an event call in progress; that call may act on
// its own control point meanwhile (here: send an action), since no lock of the control point is
// held while the unsubscription runs. A watchdog turns a deadlock into a failure.
TEST_F(GenericSubscriptionTest, AnEventCallbackMayActWhileItsServiceIsUnsubscribed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    device_->SetRoute("/ctl/1", qnd_test::FakeRoute());
    ASSERT_EQ(0, SubscribeService(cp_, key_.c_str(), kService1));
    ASSERT_TRUE(Established(1));
    std::atomic<bool> inside(false);
    std::atomic<int> sent(-1);
    GcpLog::on_event = [&](GcpEventCall const&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int id = 0;
        sent = SendAction(cp_, key_.c_str(), kService1, "Ping", nullptr, &id);
    };
    std::thread notifier([&] {
        Notify(CallbackPath("/evt/1"), 1, 1, PropertySet("<e:property><A>1</A></e:property>"));
    });
    ASSERT_TRUE(GcpLog::WaitUntil([&] { return inside.load(); }, 3000));
    std::atomic<bool> finished(false);
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!finished) {
            std::fprintf(stderr, "watchdog: unsubscribe and event callback deadlocked\n");
            std::abort();
        }
    });
    EXPECT_EQ(0, UnSubscribeService(cp_, key_.c_str(), kService1));
    finished = true;
    watchdog.join();
    notifier.join();
    EXPECT_EQ(0, sent.load());
}

// The UDN an event callback is handed stays valid until it returns, whatever it ends meanwhile.
TEST_F(GenericSubscriptionTest, AnEventCallbackThatEndsItsOwnSubscriptionKeepsItsUdn) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    const struct {
        const char* name;
        bool unregister;
    } rows[] = {{"unsubscribes its service", false}, {"unregisters its control point", true}};
    std::size_t subscribes = 0;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        SelfEnding self;
        self.key = key_;
        self.unregister = row.unregister;
        qnd_test::TypeList types({qnd_test::kScriptedType});
        ControlPointCalbacks table{&SelfEndingEvent, nullptr, nullptr, nullptr};
        ASSERT_EQ(0, RegisterCP(types.Head(), &table, &self.cp));
        g_self_ending = &self;
        ASSERT_EQ(0, SubscribeService(self.cp, key_.c_str(), kService1));
        const std::string path = CallbackPath("/evt/1", ++subscribes);
        ASSERT_FALSE(path.empty());
        // Until control and eventing know the SID its NOTIFYs may be refused: sent again.
        for (int seq = 0; seq < 40 && self.calls.load() == 0; ++seq) {
            Notify(path, 1, seq, PropertySet("<e:property><A>1</A></e:property>"));
            if (self.calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        g_self_ending = nullptr;
        ASSERT_EQ(1, self.calls.load());
        EXPECT_EQ(key_, self.udn_after);
        // Gone: not subscribed (15010), or its control point with it (15000).
        EXPECT_NE(0, UnSubscribeService(self.cp, key_.c_str(), kService1));
        if (!row.unregister) {
            EXPECT_EQ(0, UnRegisterCP(self.cp));
        }
    }
}

TEST_F(GenericSubscriptionTest, NoTcpServerOnTheDevicesLocalAddressMeansNoSubscription) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_NO_FATAL_FAILURE(StartDevice());
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, false));
    EXPECT_EQ(GCP_SEND_FAILED, SubscribeService(cp_, key_.c_str(), kService1));
    EXPECT_TRUE(RequestsOf("SUBSCRIBE", "/evt/1").empty());
}

}  // namespace
