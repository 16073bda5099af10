// The profile on the whole stack: its registration with discovery finds a real minidlna by
// SSDP, the device listener hears it added after its server object was built, the server is
// browsed, and its departure (ssdp:byebye) is heard before the object leaves the list.
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "server_cp/MSCPManager.h"
#include "server_cp/MSCPProfile.h"
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using lontavo::mscp::MediaServer;
using lontavo::mscp::MSCPManager;
using lontavo::mscp::MSCPProfile;

class DiscoveredServerTest : public qnd_test::MscpNetworkTest {
  protected:
    void SetUp() override {
        qnd_upnp::cp_discovery::SetDiscoverySettings(qnd_test::ShortDiscoverySettings());
        qnd_test::MscpNetworkTest::SetUp();
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
        ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
    }
    void TearDown() override {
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
    qnd_test::RunCommand("mkdir -p " + minidlna.MediaDir());
    qnd_test::WriteFile(minidlna.MediaDir() + "/one.mp3",
                        qnd_test::MakeMp3("First & Last", "Zo\xc3\xab", "Porch", 1));
    ASSERT_TRUE(minidlna.Start()) << minidlna.Error();
    ASSERT_EQ(
        0, qnd_upnp::network_layer::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));

    qnd_test::DeviceRecorder devices;
    std::mutex listedMutex;
    std::vector<bool> listedAtCall;  // guarded by listedMutex
    devices.on_call = [&](int, std::string const& udn) {
        boost::shared_ptr<MediaServer> found;
        const bool listed = MSCPManager::GetInstance()->IsMediaServerAdded(udn, found);
        std::lock_guard<std::mutex> lock(listedMutex);
        listedAtCall.push_back(listed);
    };
    qnd_test::MscpRecorder recorder;
    MSCPProfile* profile = MSCPProfile::GetInstance();
    profile->SetDeviceNotificationListener(&devices);
    profile->SetActionResponseListener(&recorder);
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_GT(cp, 0);
    const std::string key = minidlna.Udn() + "+" + host.NearName();
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !devices.Calls().empty(); }, 10000));
    EXPECT_EQ("0 Attic Library " + key, devices.Calls()[0]);

    std::list<boost::shared_ptr<MediaServer> > servers;
    ASSERT_EQ(0, profile->GetServerList(servers));
    ASSERT_EQ(1u, servers.size());
    int id = 0;
    ASSERT_EQ(0, servers.front()->Browse("0", 0, 10, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id));
    ASSERT_TRUE(recorder.WaitFor(1, 5000));
    EXPECT_EQ("Browse", recorder.Calls()[0].slot);
    EXPECT_EQ(4u, recorder.Calls()[0].items.items.size());
    servers.clear();

    minidlna.Stop();
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return devices.Calls().size() >= 2; }, 10000));
    EXPECT_EQ("1 Attic Library " + key, devices.Calls()[1]);
    {
        std::lock_guard<std::mutex> lock(listedMutex);
        EXPECT_EQ((std::vector<bool>{true, true}), listedAtCall);
    }
    boost::shared_ptr<MediaServer> gone;
    EXPECT_FALSE(MSCPManager::GetInstance()->IsMediaServerAdded(key, gone));
    profile->Stop(cp);
    EXPECT_EQ(MSCPProfile::STOPPED, profile->GetState());
}

}  // namespace
