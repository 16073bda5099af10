// The profile on the whole stack: its registration with discovery finds a real minidlna by
// SSDP, the device listener hears it added after its server object was built, the server is
// browsed, and its departure (ssdp:byebye) is heard before the object leaves the list. Servers
// that discovery found before the start, or before a listener was set, are told once each.
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "server_cp/MSCPManager.h"
#include "server_cp/MSCPProfile.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace {

using lontavo::mscp::MediaServer;
using lontavo::mscp::MSCPManager;
using lontavo::mscp::MSCPProfile;

class DiscoveredServerTest : public qnd_test::MscpNetworkTest {
  protected:
    void SetUp() override {
        // The short times are in place before discovery is initialized and are reset after it has
        // terminated, so a whole test runs on one set of times.
        qnd_upnp::cp_discovery::SetDiscoverySettings(qnd_test::ShortDiscoverySettings());
        qnd_test::MscpNetworkTest::SetUp();
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
        ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
    }
    void TearDown() override {
        // Teardown goes from the top of the stack down. Start registers the profile with
        // discovery, so the profile goes while discovery is still initialized, and discovery goes
        // before the network fixture below it.
        MSCPProfile::DestroyInstance();
        qnd_upnp::cp_discovery::Terminate();
        qnd_test::MscpNetworkTest::TearDown();
        qnd_upnp::cp_discovery::ResetDiscoverySettings();
    }
};

TEST_F(DiscoveredServerTest, RegistrationFindsBrowsesAndLosesARealServer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::MinidlnaPeer::Options options;
    options.host = &host;
    qnd_test::MinidlnaPeer minidlna(options);
    // The folder and its one file are written before minidlna starts, so its first scan has them.
    // The ampersand needs escaping in XML, and the bytes c3 ab are one UTF-8 letter.
    qnd_test::RunCommand("mkdir -p " + minidlna.MediaDir());
    qnd_test::WriteFile(minidlna.MediaDir() + "/one.mp3",
                        qnd_test::MakeMp3("First & Last", "Zo\xc3\xab", "Porch", 1));
    ASSERT_TRUE(minidlna.Start()) << minidlna.Error();
    // The near end of the peer's link is reported as a new interface. Its name becomes part of the
    // server's key below, because a device is listed under its UDN plus the interface it was found
    // on.
    ASSERT_EQ(
        0, qnd_upnp::network_layer::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));

    qnd_test::DeviceRecorder devices;
    std::mutex listedMutex;
    std::vector<bool> listedAtCall;  // guarded by listedMutex
    // The hook asks the manager at the moment of the call whether the server is listed, which a
    // check made later by the test could not tell. The lock is taken after that question, so it is
    // not held during the call into the manager.
    devices.on_call = [&](int, std::string const& udn) {
        boost::shared_ptr<MediaServer> found;
        const bool listed = MSCPManager::GetInstance()->IsMediaServerAdded(udn, found);
        std::lock_guard<std::mutex> lock(listedMutex);
        listedAtCall.push_back(listed);
    };
    qnd_test::MscpRecorder recorder;
    MSCPProfile* profile = MSCPProfile::GetInstance();
    // Both listeners are set before Start, and the hook before them, so the first notice finds
    // everything in place.
    profile->SetDeviceNotificationListener(&devices);
    profile->SetActionResponseListener(&recorder);
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_GT(cp, 0);
    const std::string key = minidlna.Udn() + "+" + host.NearName();
    // The server is found asynchronously, so the test polls for up to ten seconds. The recorded
    // text is the event number, the server's name and its key, with 0 for added.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !devices.Calls().empty(); }, 10000));
    EXPECT_EQ("0 Attic Library " + key, devices.Calls()[0]);

    std::list<boost::shared_ptr<MediaServer> > servers;
    ASSERT_EQ(0, profile->GetServerList(servers));
    ASSERT_EQ(1u, servers.size());
    int id = 0;
    // Object 0 is the root of the ContentDirectory tree. The four objects expected are minidlna's
    // own top-level containers, not the one music file.
    ASSERT_EQ(0, servers.front()->Browse("0", 0, 10, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id));
    ASSERT_TRUE(recorder.WaitFor(1, 5000));
    EXPECT_EQ("Browse", recorder.Calls()[0].slot);
    EXPECT_EQ(4u, recorder.Calls()[0].items.items.size());
    // This drops the test's own reference to the server object before the server leaves.
    servers.clear();

    minidlna.Stop();
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return devices.Calls().size() >= 2; }, 10000));
    EXPECT_EQ("1 Attic Library " + key, devices.Calls()[1]);
    {
        std::lock_guard<std::mutex> lock(listedMutex);
        // One entry belongs to the arrival and one to the departure. The second true shows that
        // the server was still listed while its removal was being told; the lookup further down
        // shows it gone afterwards.
        EXPECT_EQ((std::vector<bool>{true, true}), listedAtCall);
    }
    boost::shared_ptr<MediaServer> gone;
    EXPECT_FALSE(MSCPManager::GetInstance()->IsMediaServerAdded(key, gone));
    profile->Stop(cp);
    EXPECT_EQ(MSCPProfile::STOPPED, profile->GetState());
}

// Scripted servers on a second host, each description of its own UDN from one HTTP server.
class ListedFirstTest : public DiscoveredServerTest {
  protected:
    void SetUp() override {
        DiscoveredServerTest::SetUp();
        // SetUp runs before the skip check in the test body, so it has to return by itself when
        // there is no private network; otherwise the assertions below would fail instead of the
        // test being skipped.
        if (!qnd_test::InPrivateNetwork()) return;
        host_.reset(new qnd_test::PeerHost());
        ASSERT_TRUE(host_->Ok()) << host_->Error();
        ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(host_->NearName(), host_->NearIp(),
                                                             host_->Netmask()));
        qnd_test::FakeUpnpDevice::Options options;
        // The device keeps a plain pointer to the host, which is why TearDown resets the device
        // first.
        options.host = host_.get();
        options.answer_search = false;  // found by its announcements only
        device_.reset(new qnd_test::FakeUpnpDevice(options));
        for (int i = 0; i < kServers; ++i)
            device_->SetRoute(Path(i), Description(Udn(i), "Shelf " + std::to_string(i)));
        ASSERT_TRUE(device_->Start()) << device_->Error();
    }
    void TearDown() override {
        DiscoveredServerTest::TearDown();
        device_.reset();
        host_.reset();
    }
    static const int kServers = 3;
    static std::string Udn(int i) {
        char udn[64];
        // The number is padded to four digits so that the last group of the UUID has its twelve: 2
        // gives uuid:5a1e0000-0000-4000-8000-0000000c0002.
        std::snprintf(udn, sizeof udn, "uuid:5a1e0000-0000-4000-8000-0000000c%04d", i);
        return udn;
    }
    static std::string Path(int i) { return "/s" + std::to_string(i) + ".xml"; }
    static qnd_test::FakeRoute Description(std::string const& udn, std::string const& name) {
        qnd_test::FakeRoute route;
        route.body = qnd_test::MakeDescription(udn, "urn:schemas-upnp-org:device:MediaServer:1",
                                               name, {});
        return route;
    }
    std::string Key(int i) const { return Udn(i) + "+" + host_->NearName(); }
    void Announce(int i) {
        // An assertion in a helper leaves the helper, not the test, so a failed announcement is
        // recorded and the test goes on to its next wait.
        ASSERT_TRUE(device_->Notify(
            "ssdp:alive",
            "http://" + device_->Ip() + ":" + std::to_string(device_->Port()) + Path(i),
            Udn(i) + "::upnp:rootdevice"));
    }
    bool Listed(int i) {
        std::list<qnd_upnp::cp_discovery::DeviceInfo> servers;
        // This asks discovery itself and not the profile, so it also works before the profile is
        // started.
        qnd_upnp::cp_discovery::GetDeviceList("urn:schemas-upnp-org:device:MediaServer:1",
                                              &servers);
        for (auto const& server : servers)
            if (server.udn == Key(i)) return true;
        return false;
    }
    // How often each server was told added, by key.
    static std::map<std::string, int> Added(qnd_test::DeviceRecorder& recorder) {
        std::map<std::string, int> added;
        for (std::string const& call : recorder.Calls())
            if (call.compare(0, 2, "0 ") == 0) ++added[call.substr(call.rfind(' ') + 1)];
        return added;
    }
    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<qnd_test::FakeUpnpDevice> device_;
};

TEST_F(ListedFirstTest, ServersListedBeforeTheStartAreToldOnceAndLaterOnesOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    for (int i = 0; i < 2; ++i) Announce(i);
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return Listed(0) && Listed(1); }, 5000));

    qnd_test::DeviceRecorder devices;
    MSCPProfile* profile = MSCPProfile::GetInstance();
    profile->SetDeviceNotificationListener(&devices);
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    // There is no wait here: the two calls must have been made by the time Start returns. The
    // counts are compared as a whole map, so a missing server, a repeated one and a stranger each
    // fail the check.
    EXPECT_EQ((std::map<std::string, int>{{Key(0), 1}, {Key(1), 1}}), Added(devices));
    // A server that became ready while the start walked the list gets discovery's own notice
    // after the walk told it: told once all the same.
    qnd_upnp::cp_discovery::DeviceInfo notice;
    notice.udn = Key(0);
    notice.friendlyName = "Shelf 0";
    // Discovery's callback is called directly, which gives the late notice at a known moment
    // instead of hoping for the race.
    lontavo::mscp::Device_Notification_Callback(cp, qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED,
                                                &notice);
    EXPECT_EQ((std::map<std::string, int>{{Key(0), 1}, {Key(1), 1}}), Added(devices));
    // The same listener again hears nothing twice; a later server is told once.
    profile->SetDeviceNotificationListener(&devices);
    Announce(2);
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return Added(devices).size() == 3; }, 5000));
    Announce(2);
    for (int i = 0; i < 3; ++i) Announce(i);
    // A repeated notice can only be ruled out by giving it time to arrive, so this is a plain
    // sleep and not a wait for a condition.
    std::this_thread::sleep_for(qnd_test::Scaled(300));
    EXPECT_EQ((std::map<std::string, int>{{Key(0), 1}, {Key(1), 1}, {Key(2), 1}}),
              Added(devices));
    std::list<boost::shared_ptr<MediaServer> > servers;
    ASSERT_EQ(0, profile->GetServerList(servers));
    EXPECT_EQ(3u, servers.size());

    // A listener set while started hears of every listed server, once.
    qnd_test::DeviceRecorder later;
    profile->SetDeviceNotificationListener(&later);
    EXPECT_EQ((std::map<std::string, int>{{Key(0), 1}, {Key(1), 1}, {Key(2), 1}}), Added(later));
    // The recorders are locals of this test while the profile lives until TearDown, so the
    // listener is taken away before they go.
    profile->SetDeviceNotificationListener(nullptr);
    profile->Stop(cp);
}

}  // namespace
