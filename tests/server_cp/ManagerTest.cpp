// The media server manager and profile around their locks and lifetimes: subscriptions made
// once per service and their events, device notifications, a server that leaves while its
// answer is on the way, an event handler that browses while its server is released, the
// manager's destruction while an answer is in delivery, and the profile's states (also started
// and stopped in a loop while actions and subscriptions are in flight).
#include "control/CPControl.h"
#include "control/ControlInfoList.h"
#include "server_cp/MSCPDiscoveryHooks.h"
#include "server_cp/MSCPManager.h"
#include "server_cp/MSCPProfile.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScriptedGenaDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using lontavo::mscp::MediaServer;
using lontavo::mscp::MSCPManager;
using lontavo::mscp::MSCPProfile;
using qnd_test::ScriptedGenaDevice;

const char kCds[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
const char kCms[] = "urn:schemas-upnp-org:service:ConnectionManager:1";

std::string OkUpdateId(int delay_marker = 0) {
    (void)delay_marker;
    const std::string body =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetSystemUpdateIDResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
        "<Id>3</Id></u:GetSystemUpdateIDResponse></s:Body></s:Envelope>";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Registration as discovery would accept it, with the calls counted.
std::atomic<int> g_registrations{0};
std::atomic<int> g_unregistrations{0};
std::atomic<int> g_register_result{0};
std::string g_registered_type;  // written by the registering test thread only
std::string g_rescanned;        // written by the test thread only

int Register(const std::string& type, const std::string&,
             qnd_upnp::cp_discovery::DeviceEventCallback, int* id) {
    ++g_registrations;
    g_registered_type = type;
    if (g_register_result != 0) return g_register_result;
    *id = 11;
    return 0;
}
int Unregister(const int&) {
    ++g_unregistrations;
    return 0;
}
void Rescan(const std::string& type) {
    g_rescanned = type;
}

// Sends a NOTIFY until it is accepted: the subscription's answer may still be on its way to
// control and eventing when the device already knows the SID (bounded).
std::string NotifyAccepted(ScriptedGenaDevice& device, std::string const& callback,
                           std::vector<std::string> const& sids, int seq, std::string const& body,
                           std::string* used = nullptr) {
    std::string answer;
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::string const& sid = sids[attempt % sids.size()];
        answer = device.SendNotify(callback, sid, seq, body);
        if (answer.find("HTTP/1.1 412") != 0) {
            if (used) *used = sid;
            return answer;
        }
        if (attempt % sids.size() == sids.size() - 1)
            qnd_test::WaitUntil([] { return false; }, 100);
    }
    return answer;
}

class ManagerTest : public qnd_test::MscpNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::MscpNetworkTest::SetUp();
        lontavo::mscp::MSCPDiscoveryHooks hooks;
        hooks.RegisterCP = Register;
        hooks.UnRegisterCP = Unregister;
        hooks.Rescan = Rescan;
        lontavo::mscp::SetMSCPDiscoveryHooks(hooks);
        g_registrations = 0;
        g_unregistrations = 0;
        g_register_result = 0;
    }
    void TearDown() override {
        qnd_test::MscpNetworkTest::TearDown();
        lontavo::mscp::ResetMSCPDiscoveryHooks();
    }
    // A scripted server with two evented services on loopback, listed; its device key.
    std::string ListOn(ScriptedGenaDevice& device, std::string const& udn = "uuid:scripted") {
        return qnd_test::ListScriptedServer(
            udn, "127.0.0.1", device.Port(), "127.0.0.1",
            {{kCds, "/cd/control", "/cd/event"}, {kCms, "/cm/control", "/cm/event"}});
    }
    // Lists `device` as a server whose answers (a SystemUpdateID) wait until `release` is set
    // and sends it a GetSystemUpdateID: the server, with `id` and `key` set; empty on failure.
    boost::shared_ptr<MediaServer> HeldAnswer(ScriptedGenaDevice& device,
                                              std::atomic<bool>& release, std::atomic<bool>& asked,
                                              std::string& key, int& id) {
        device.SetHandler([&release, &asked](std::string const&, int) {
            ScriptedGenaDevice::Reply reply;
            reply.text = OkUpdateId();
            reply.before_answer = [&release, &asked] {
                asked = true;
                qnd_test::WaitUntil([&release] { return release.load(); }, 3000);
            };
            return reply;
        });
        key = ListOn(device);
        MSCPManager* manager = MSCPManager::GetInstance();
        manager->SetActionResponseListener(&recorder_);
        boost::shared_ptr<MediaServer> server;
        if (manager->CreateMediaServer(key, server) != 0 || server->GetSystemUpdateID(id) != 0)
            return boost::shared_ptr<MediaServer>();
        return server;
    }
    qnd_test::MscpRecorder recorder_;
};

TEST_F(ManagerTest, EachServiceIsSubscribedOnceAndEventsCarryTheServersUdn) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartEventServer("lo", "127.0.0.1", "255.0.0.0");
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    const std::string key = ListOn(device);
    MSCPManager* manager = MSCPManager::GetInstance();
    manager->SetEventListener(&recorder_);
    manager->SetUserAgent("QND-Server-Test/1.0");
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, manager->CreateMediaServer(key, server));

    ASSERT_EQ(0, server->Subscribe());
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return device.CountOf("SUBSCRIBE") == 2; }, 3000));
    ASSERT_EQ(0, server->Subscribe());
    qnd_test::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(2, device.CountOf("SUBSCRIBE"));
    std::vector<std::string> requests = device.Requests();
    ASSERT_EQ(2u, requests.size());
    // The two SUBSCRIBEs go out in either order; the device names SIDs by arrival.
    const int cd = requests[0].find("SUBSCRIBE /cd/event ") == 0 ? 0 : 1;
    EXPECT_EQ(0u, requests[cd].find("SUBSCRIBE /cd/event "));
    EXPECT_EQ(0u, requests[1 - cd].find("SUBSCRIBE /cm/event "));
    EXPECT_EQ("QND-Server-Test/1.0", ScriptedGenaDevice::HeaderOf(requests[cd], "USER-AGENT"));
    // The device numbers its SIDs by the order it took the connections in, which need not be
    // the order the requests were read in: the NOTIFY tries both.
    std::string sid;

    const std::string callback = ScriptedGenaDevice::CallbackOf(requests[cd]);
    const std::string body =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><SystemUpdateID>"
        "12</SystemUpdateID></e:property><e:property><ContainerUpdateIDs>0,12</ContainerUpdateIDs>"
        "</e:property></e:propertyset>";
    const std::string answer =
        NotifyAccepted(device, callback, {"uuid:qnd-sid-0", "uuid:qnd-sid-1"}, 0, body, &sid);
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK")) << answer;
    device.SendNotify(callback, sid, 1, ScriptedGenaDevice::PropertySet("SystemUpdateID", "13"));
    ASSERT_TRUE(recorder_.WaitFor(2, 3000));
    std::vector<qnd_test::MscpCall> calls = recorder_.Calls();
    EXPECT_EQ((std::vector<std::string>{key, "SystemUpdateID=12", "ContainerUpdateIDs=0,12"}),
              calls[0].texts);
    EXPECT_EQ((std::vector<std::string>{key, "SystemUpdateID=13"}), calls[1].texts);

    // A body that is no property set is answered and reported to nobody.
    device.SendNotify(callback, sid, 2, "<nothing/>");
    EXPECT_EQ(2u, recorder_.Calls().size());

    ASSERT_EQ(0, server->UnSubscribe());
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return device.CountOf("UNSUBSCRIBE") == 2; }, 3000));
    ASSERT_EQ(0, server->UnSubscribe());
    qnd_test::WaitUntil([] { return false; }, 100);
    EXPECT_EQ(2, device.CountOf("UNSUBSCRIBE"));
}

TEST_F(ManagerTest, NoServerOnTheDevicesLocalAddressRefusesTheSubscription) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    ASSERT_TRUE(device.Ok());
    const std::string key = ListOn(device);
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, MSCPManager::GetInstance()->CreateMediaServer(key, server));
    EXPECT_EQ(MSCP_NO_CALLBACK_URI, server->Subscribe());
    EXPECT_TRUE(device.Requests().empty());
}

TEST_F(ManagerTest, NotificationsBuildTheServerBeforeAddedAndRemoveItAfterRemoved) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    const std::string key = ListOn(device);
    MSCPManager* manager = MSCPManager::GetInstance();
    qnd_upnp::cp_discovery::DeviceInfo info;
    info.udn = key;
    info.friendlyName = "Scripted Shelf";

    boost::shared_ptr<MediaServer> server;

    qnd_test::DeviceRecorder devices;
    std::vector<bool> listedDuringCall;
    devices.on_call = [&](int, std::string const& udn) {
        boost::shared_ptr<MediaServer> found;
        listedDuringCall.push_back(MSCPManager::GetInstance()->IsMediaServerAdded(udn, found));
    };
    MSCPManager::SetDeviceNotificationListener(&devices);
    lontavo::mscp::Device_Notification_Callback(1, qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED,
                                                &info);
    EXPECT_TRUE(manager->IsMediaServerAdded(key, server));
    lontavo::mscp::Device_Notification_Callback(1, qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED,
                                                &info);
    EXPECT_FALSE(manager->IsMediaServerAdded(key, server));
    EXPECT_EQ((std::vector<std::string>{"0 Scripted Shelf " + key, "1 Scripted Shelf " + key}),
              devices.Calls());
    EXPECT_EQ((std::vector<bool>{true, true}), listedDuringCall);
    MSCPManager::SetDeviceNotificationListener(nullptr);
}

// Without a device listener the server list still follows discovery: a server that appears
// after the list was first filled is listed, and one that goes is unlisted.
TEST_F(ManagerTest, ServersThatAppearLaterAreListedWithoutADeviceListener) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice first("127.0.0.1", 0);
    ScriptedGenaDevice later("127.0.0.1", 0);
    const std::string one = ListOn(first, "uuid:first");
    MSCPProfile* profile = MSCPProfile::GetInstance();
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    auto listed = [&] {
        std::list<boost::shared_ptr<MediaServer> > servers;
        EXPECT_EQ(0, profile->GetServerList(servers));
        std::vector<std::string> udns;
        for (auto const& server : servers) {
            std::string udn;
            server->GetUID(udn);
            udns.push_back(udn);
        }
        return udns;
    };
    EXPECT_EQ(std::vector<std::string>{one}, listed());
    const std::string two = ListOn(later, "uuid:later");
    qnd_upnp::cp_discovery::DeviceInfo info;
    info.udn = two;
    info.friendlyName = "Scripted Shelf";
    lontavo::mscp::Device_Notification_Callback(cp, qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED,
                                                &info);
    EXPECT_EQ((std::vector<std::string>{one, two}), listed());
    lontavo::mscp::Device_Notification_Callback(cp, qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED,
                                                &info);
    EXPECT_EQ(std::vector<std::string>{one}, listed());
    profile->Stop(cp);
}

// An event handler that asks for the manager while another thread destroys it: the servers'
// release (whose unsubscription waits for the handler) runs with singleton_mutex_ unlocked.
TEST_F(ManagerTest, AnEventHandlerThatAsksForTheManagerDoesNotDeadlockItsDestruction) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartEventServer("lo", "127.0.0.1", "255.0.0.0");
    ScriptedGenaDevice device("127.0.0.1", 0);
    const std::string key = ListOn(device);
    MSCPManager* manager = MSCPManager::GetInstance();
    manager->SetEventListener(&recorder_);
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, manager->CreateMediaServer(key, server));
    ASSERT_EQ(0, server->Subscribe());
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return device.CountOf("SUBSCRIBE") == 2; }, 3000));
    server.reset();

    std::atomic<bool> inHandler{false};
    std::atomic<bool> destroying{false};
    std::atomic<bool> asked{false};
    recorder_.on_call = [&](qnd_test::MscpCall const& call) {
        if (call.slot != "Event") return;
        inHandler = true;
        qnd_test::WaitUntil([&] { return destroying.load(); }, 3000);
        // Let the destruction reach the servers' release, which waits for this handler.
        qnd_test::WaitUntil([] { return false; }, 100);
        std::string agent;
        MSCPManager::GetInstance()->GetUserAgent(agent);
        asked = true;
    };
    std::thread notifier([&] {
        NotifyAccepted(device, ScriptedGenaDevice::CallbackOf(device.Requests()[0]),
                       {"uuid:qnd-sid-0", "uuid:qnd-sid-1"}, 0,
                       ScriptedGenaDevice::PropertySet("SystemUpdateID", "4"));
    });
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return inHandler.load(); }, 10000));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        destroying = true;
        MSCPManager::DestroyInstance();
        destroyed = true;
    });
    const bool done = qnd_test::WaitUntil([&] { return destroyed.load(); }, 15000);
    ASSERT_TRUE(done) << "the destruction and the handler's GetInstance wait for each other";
    destroyer.join();
    notifier.join();
    EXPECT_TRUE(asked.load());
    recorder_.on_call = nullptr;
}

// An action still unanswered when its manager ends is cancelled with it: nothing of it stays
// pending in the control layer (whose own end drops what is pending, context and all).
TEST_F(ManagerTest, AnActionInFlightEndsWithItsManager) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    std::atomic<bool> release{false}, asked{false};
    std::string key;
    int id = 0;
    ASSERT_TRUE(HeldAnswer(device, release, asked, key, id));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return asked.load(); }, 3000));
    MSCPManager::DestroyInstance();
    boost::shared_ptr<qnd_upnp::cp_control::ControlInfoList> pending =
        qnd_upnp::cp_control::ControlInfoList::getInstance();
    {
        boost::lock_guard<boost::mutex> lock(pending->mutex());
        EXPECT_EQ(0u, pending->size());
    }
    release = true;
    qnd_test::WaitUntil([] { return false; }, 200);
    EXPECT_TRUE(recorder_.Calls().empty());
}

TEST_F(ManagerTest, AnAnswerForAServerThatLeftReachesTheErrorSlot) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    std::atomic<bool> release{false}, asked{false};
    std::string key;
    int id = 0;
    boost::shared_ptr<MediaServer> server = HeldAnswer(device, release, asked, key, id);
    ASSERT_TRUE(server);
    MSCPManager* manager = MSCPManager::GetInstance();
    manager->RemoveMediaServerFromList(key);
    release = true;
    ASSERT_TRUE(recorder_.WaitFor(1, 3000));
    std::vector<qnd_test::MscpCall> calls = recorder_.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Error", calls[0].slot);
    EXPECT_EQ(id, calls[0].id);
    EXPECT_EQ(501, calls[0].code);
}

// An event handler that browses its server while discovery removes that server: the release
// (and its unsubscription, which waits for the handler) runs with no lock of the manager held.
TEST_F(ManagerTest, AnEventHandlerThatActsDoesNotDeadlockWithItsServersRelease) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartEventServer("lo", "127.0.0.1", "255.0.0.0");
    ScriptedGenaDevice device("127.0.0.1", 0);
    const std::string key = ListOn(device);
    MSCPManager* manager = MSCPManager::GetInstance();
    manager->SetEventListener(&recorder_);
    manager->SetActionResponseListener(&recorder_);
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, manager->CreateMediaServer(key, server));
    ASSERT_EQ(0, server->Subscribe());
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return device.CountOf("SUBSCRIBE") == 2; }, 3000));
    MediaServer* raw = server.get();
    server.reset();

    std::atomic<bool> inHandler{false};
    std::atomic<bool> removing{false};
    std::atomic<int> browsed{-1};
    recorder_.on_call = [&](qnd_test::MscpCall const& call) {
        if (call.slot != "Event") return;
        inHandler = true;
        qnd_test::WaitUntil([&] { return removing.load(); }, 3000);
        // Let the release reach its unsubscription, which waits for this handler.
        qnd_test::WaitUntil([] { return false; }, 100);
        int id = 0;
        browsed = raw->Browse("0", 0, 1, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id);
    };
    std::thread notifier([&] {
        NotifyAccepted(device, ScriptedGenaDevice::CallbackOf(device.Requests()[0]),
                       {"uuid:qnd-sid-0", "uuid:qnd-sid-1"}, 0,
                       ScriptedGenaDevice::PropertySet("SystemUpdateID", "4"));
    });
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return inHandler.load(); }, 10000));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        removing = true;
        manager->RemoveMediaServerFromList(key);
        removed = true;
    });
    const bool done = qnd_test::WaitUntil([&] { return removed.load(); }, 15000);
    ASSERT_TRUE(done) << "the release and the handler's browse wait for each other";
    remover.join();
    notifier.join();
    EXPECT_EQ(0, browsed.load());
    recorder_.on_call = nullptr;
}

TEST_F(ManagerTest, DestructionWaitsForAnAnswerInDelivery) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedGenaDevice device("127.0.0.1", 0);
    device.SetHandler([](std::string const&, int) {
        ScriptedGenaDevice::Reply reply;
        reply.text = OkUpdateId();
        return reply;
    });
    const std::string key = ListOn(device);
    MSCPManager* manager = MSCPManager::GetInstance();
    manager->SetActionResponseListener(&recorder_);
    boost::shared_ptr<MediaServer> server;
    ASSERT_EQ(0, manager->CreateMediaServer(key, server));
    std::atomic<bool> inListener{false};
    std::atomic<bool> listenerDone{false};
    recorder_.on_call = [&](qnd_test::MscpCall const&) {
        inListener = true;
        qnd_test::WaitUntil([] { return false; }, 200);
        // The manager is still there while its answer is delivered.
        std::string agent;
        MSCPManager::GetInstance()->GetUserAgent(agent);
        listenerDone = true;
    };
    int id = 0;
    ASSERT_EQ(0, server->GetSystemUpdateID(id));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return inListener.load(); }, 3000));
    server.reset();
    MSCPProfile::GetInstance();
    MSCPProfile::DestroyInstance();
    EXPECT_TRUE(listenerDone.load());
    recorder_.on_call = nullptr;
}

TEST_F(ManagerTest, ProfileStatesFollowStartAndStop) {
    MSCPProfile* profile = MSCPProfile::GetInstance();
    std::list<boost::shared_ptr<MediaServer> > servers;
    boost::shared_ptr<MediaServer> server;
    int cp = 0;
    EXPECT_EQ(MSCP_NOT_STARTED, profile->GetServerList(servers));
    EXPECT_EQ(MSCP_NOT_STARTED, profile->GetMediaServer("uuid:x", server));
    EXPECT_EQ(MSCP_NOT_STARTED, profile->RescanNetwork());
    profile->Stop(cp);
    EXPECT_EQ(MSCPProfile::CREATED, profile->GetState());

    g_register_result = 7;
    EXPECT_EQ(7, profile->Start("2", cp));
    EXPECT_EQ(MSCPProfile::CREATED, profile->GetState());
    g_register_result = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_EQ(11, cp);
    EXPECT_EQ("urn:schemas-upnp-org:device:MediaServer:1", g_registered_type);
    // A second start registers nothing but takes the new version.
    EXPECT_EQ(0, profile->Start("2", cp));
    EXPECT_EQ(2, g_registrations.load());
    EXPECT_EQ(0, profile->RescanNetwork());
    EXPECT_EQ("urn:schemas-upnp-org:device:MediaServer:2", g_rescanned);
    EXPECT_EQ(MSCP_DEVICE_OR_URI_FAILED, profile->GetMediaServer("uuid:unknown", server));
    profile->Stop(cp);
    EXPECT_EQ(MSCPProfile::STOPPED, profile->GetState());
    EXPECT_EQ(1, g_unregistrations.load());
    EXPECT_EQ(MSCP_NOT_STARTED, profile->GetServerList(servers));
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_EQ(3, g_registrations.load());
    profile->Stop(cp);
}

// The stop with an empty list asks discovery for its servers, so each is unsubscribed.
TEST_F(ManagerTest, StopFillsTheListAndUnsubscribesEveryServer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartEventServer("lo", "127.0.0.1", "255.0.0.0");
    ScriptedGenaDevice device("127.0.0.1", 0);
    const std::string key = ListOn(device);
    MSCPProfile* profile = MSCPProfile::GetInstance();
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    std::list<boost::shared_ptr<MediaServer> > servers;
    ASSERT_EQ(0, profile->GetServerList(servers));
    ASSERT_EQ(1u, servers.size());
    ASSERT_EQ(0, servers.front()->Subscribe());
    servers.clear();
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return device.CountOf("SUBSCRIBE") == 2; }, 3000));
    // Both subscriptions stand (their answers reached control and eventing) once a NOTIFY on
    // each is accepted.
    for (std::string const& request : device.Requests())
        EXPECT_EQ(0u, NotifyAccepted(device, ScriptedGenaDevice::CallbackOf(request),
                                     {"uuid:qnd-sid-0", "uuid:qnd-sid-1"}, 0,
                                     ScriptedGenaDevice::PropertySet("SystemUpdateID", "1"))
                          .find("HTTP/1.1 200 OK"));
    profile->Stop(cp);
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return device.CountOf("UNSUBSCRIBE") == 2; }, 3000));
}

// Start, act and stop again and again (run under TSan in CI): actions and subscriptions in
// flight meet a stop, a cancel-all and a destruction.
TEST_F(ManagerTest, ProfileStartsAndStopsInALoopWithWorkInFlight) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartEventServer("lo", "127.0.0.1", "255.0.0.0");
    ScriptedGenaDevice device("127.0.0.1", 0);
    device.SetHandler([](std::string const& request, int index) {
        ScriptedGenaDevice::Reply reply = ScriptedGenaDevice::DefaultReply(request, index);
        if (request.compare(0, 5, "POST ") == 0) {
            reply.text = OkUpdateId();
            reply.delay_ms = index % 3 == 0 ? 20 : 0;
        }
        return reply;
    });
    const std::string key = ListOn(device);
    for (int round = 0; round < 8; ++round) {
        qnd_test::MscpRecorder recorder;
        MSCPProfile* profile = MSCPProfile::GetInstance();
        profile->SetActionResponseListener(&recorder);
        profile->SetEventListener(&recorder);
        int cp = 0;
        ASSERT_EQ(0, profile->Start("1", cp));
        boost::shared_ptr<MediaServer> server;
        ASSERT_EQ(0, profile->GetMediaServer(key, server));
        EXPECT_EQ(0, server->Subscribe());
        std::thread actor([&] {
            for (int i = 0; i < 5; ++i) {
                int id = 0;
                server->GetSystemUpdateID(id);
            }
        });
        actor.join();
        recorder.WaitFor(round % 2 ? 5 : 1, 2000);
        server.reset();
        profile->Stop(cp);
        MSCPProfile::DestroyInstance();
    }
}

}  // namespace
