// The framework core's states, server configuration, the profile start and stop with the real
// discovery, the switches that reach discovery, and the interface list of a host build.
#include "control/CPControl.h"
#include "control/ControlInfoList.h"
#include "control/FrameworkCore.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "tests/support/FakePeers.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

using namespace qnd_upnp::framework_core;
namespace discovery = qnd_upnp::cp_discovery;

namespace {

const char kRenderer[] = "urn:schemas-upnp-org:device:MediaRenderer:1";
const char kServer[] = "urn:schemas-upnp-org:device:MediaServer:1";

void IgnoreDevice(int, discovery::DeviceEventType, discovery::DeviceInfo*) {}

// The search targets of the M-SEARCHes `group` hears within `ms`.
std::multiset<std::string> SearchesHeard(qnd_test::UdpPeer& group, int ms) {
    std::multiset<std::string> targets;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string datagram;
    while (std::chrono::steady_clock::now() < end) {
        if (!group.Receive(&datagram, 20)) continue;
        if (datagram.compare(0, 9, "M-SEARCH ") != 0) continue;
        std::string::size_type st = datagram.find("\r\nST: ");
        if (st == std::string::npos) continue;
        st += 6;
        targets.insert(datagram.substr(st, datagram.find("\r\n", st) - st));
    }
    return targets;
}

class FrameworkCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        discovery::DiscoverySettings settings;
        settings.validity_delay_ms = 50;
        settings.rescan_period_ms = 100;
        discovery::SetDiscoverySettings(settings);
    }
    void TearDown() override {
        TerminateFrameworkCore();
        discovery::ResetDiscoverySettings();
        SetFindInterfacesByMonitor(true);
    }
    qnd_test::ShortTimes times_;
};

TEST_F(FrameworkCoreTest, StatesRefuseCallsOutOfOrder) {
    QND_REQUIRE_PRIVATE_NETWORK();
    EXPECT_EQ(101, InitializeUPnP(DISCOVERY_AND_CONTROL));
    EXPECT_EQ(101, ConfigureServers(8187, 1900, 3942, false));
    EXPECT_EQ(101, StartFrameworkCore());
    EXPECT_EQ(101, StartNetworkMonitor());
    EXPECT_EQ(101, TerminateFrameworkCore());
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    EXPECT_EQ(100, InitFrameworkCore("again"));
    EXPECT_EQ(101, StopFrameworkCore());
    EXPECT_EQ(101, ConfigureMulticastSupport(false));
    EXPECT_EQ(101, ConfigureAutoRescanFeature(false));
    EXPECT_EQ(0, StartFrameworkCore());
    EXPECT_EQ(0, StartFrameworkCore());
    EXPECT_EQ(0, StopFrameworkCore());
    EXPECT_EQ(0, TerminateFrameworkCore());
    EXPECT_EQ(101, TerminateFrameworkCore());
    EXPECT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
}

// Only the two real profiles start; any other type is refused with 1 and stores nothing.
// Profile 5 brings up discovery with control and eventing, profile 3 discovery alone; each
// ends with TerminateUPnP, or with TerminateFrameworkCore when it still runs.
TEST_F(FrameworkCoreTest, ProfileStartRefusesInvalidTypesAndEndsInOrder) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    for (int type : {-1, 0, 1, 2, 4, 6}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(1, InitializeUPnP(static_cast<eInitType>(type)));
    }
    EXPECT_EQ(101, ConfigureAutoRescanFeature(false));
    // Initialised but not started is enough for the profile.
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
    EXPECT_TRUE(qnd_upnp::cp_control::ControlInfoList::HasInstance());
    EXPECT_EQ(100, InitializeUPnP(DISCOVERY_ONLY));
    SetDefaultUserAgent("QND-Test-Agent/4.2");
    std::string agent;
    GetDefaultUserAgent(agent);
    EXPECT_EQ("QND-Test-Agent/4.2", agent);
    agent.clear();
    qnd_upnp::cp_control::GetDefaultUserAgent(agent);
    EXPECT_EQ("QND-Test-Agent/4.2", agent);
    EXPECT_EQ(0, ConfigureAutoRescanFeature(true));
    EXPECT_EQ(0, ConfigureAutoRescanFeature(false));
    EXPECT_EQ(0, TerminateUPnP());
    EXPECT_FALSE(qnd_upnp::cp_control::ControlInfoList::HasInstance());
    agent = "kept";
    GetDefaultUserAgent(agent);
    EXPECT_EQ("kept", agent);
    // Discovery alone: control and eventing stay down and keep no user agent.
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_ONLY));
    SetDefaultUserAgent("QND-Test-Agent/5.0");
    GetDefaultUserAgent(agent);
    EXPECT_EQ("QND-Test-Agent/5.0", agent);
    EXPECT_FALSE(qnd_upnp::cp_control::ControlInfoList::HasInstance());
    EXPECT_EQ(0, TerminateUPnP());
    // TerminateFrameworkCore ends a profile that still runs; the stack starts again after it.
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
    EXPECT_EQ(0, TerminateFrameworkCore());
    EXPECT_FALSE(qnd_upnp::cp_control::ControlInfoList::HasInstance());
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
}

// The start as the flat function API makes it, on a host's interface: the servers, the profile
// (discovery's first search for everything), then the screen switch searching again for every
// registered control point and the automatic rescan switched on and off.
TEST_F(FrameworkCoreTest, ServersProfileAndSwitchesReachDiscovery) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::UdpPeer group(host.FarIp(), 1900, &host, "239.255.255.250");
    ASSERT_TRUE(group.Ok());
    SetFindInterfacesByMonitor(false);
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    ASSERT_EQ(0, NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));
    EXPECT_EQ(0, ConfigureApplicationOnAllInterfaces());
    EXPECT_EQ(0, ConfigureServers(0, 0, 0, true));
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > ports;
    qnd_upnp::network_layer::GetConfiguredTcpPorts(ports);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(0, ConfigureServers(8187, 1900, 3942, false));
    qnd_upnp::network_layer::GetConfiguredTcpPorts(ports);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(8187, ports.front()->configured_port);
    ASSERT_EQ(0, StartFrameworkCore());
    ASSERT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
    EXPECT_GT(SearchesHeard(group, 300).count("ssdp:all"), 0u);
    int renderer = 0, server = 0;
    ASSERT_EQ(0, discovery::RegisterCP(kRenderer, "", &IgnoreDevice, &renderer));
    ASSERT_EQ(0, discovery::RegisterCP(kServer, "", &IgnoreDevice, &server));
    SearchesHeard(group, 300);
    // Screen off: no search; screen on: one search for each registered type.
    EXPECT_EQ(0, ConfigureMulticastSupport(false));
    EXPECT_TRUE(SearchesHeard(group, 200).empty());
    EXPECT_EQ(0, ConfigureMulticastSupport(true));
    std::multiset<std::string> again = SearchesHeard(group, 400);
    EXPECT_GT(again.count(kRenderer), 0u);
    EXPECT_GT(again.count(kServer), 0u);
    // The periodic rescan searches until it is switched off.
    EXPECT_EQ(0, ConfigureAutoRescanFeature(true));
    EXPECT_GE(SearchesHeard(group, 800).count(kRenderer), 3u);
    EXPECT_EQ(0, ConfigureAutoRescanFeature(false));
    SearchesHeard(group, 200);
    EXPECT_TRUE(SearchesHeard(group, 400).empty());
    discovery::UnRegisterCP(renderer);
    discovery::UnRegisterCP(server);
}

// The bridge's threads set the user agent and switch the state while control points read
// them: every read gets one whole value (and the sanitizer builds see no race).
TEST_F(FrameworkCoreTest, UserAgentAndStateAreSharedAcrossThreads) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    ASSERT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
    const std::string agents[] = {"QND-Test-Agent/1.0", "QND-Test-Agent/2.0 (a longer text)"};
    SetDefaultUserAgent(agents[0]);
    constexpr int kRounds = 2000;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            SetDefaultUserAgent(agents[i % 2]);
            StartFrameworkCore();
            StopFrameworkCore();
        }
    });
    int torn = 0, refused = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::string ours, control;
        GetDefaultUserAgent(ours);
        qnd_upnp::cp_control::GetDefaultUserAgent(control);
        for (std::string const* agent : {&ours, &control})
            if (*agent != agents[0] && *agent != agents[1]) ++torn;
        if (ConfigureServers(0, 0, 0, false) != 0) ++refused;
        if (ConfigureAutoRescanFeature(false) != 0) ++refused;
    }
    writer.join();
    EXPECT_EQ(0, torn);
    EXPECT_EQ(0, refused);
}

// A host build with no interface reports: the start finds the machine's interfaces through
// the network monitor; without it there are none.
TEST_F(FrameworkCoreTest, HostBuildFindsItsInterfacesThroughTheMonitor) {
    QND_REQUIRE_PRIVATE_NETWORK();
    for (bool monitor : {false, true}) {
        SCOPED_TRACE(monitor);
        SetFindInterfacesByMonitor(monitor);
        ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
        EXPECT_EQ(0, ConfigureApplicationOnAllInterfaces());
        NetworkInfo* list = nullptr;
        int rc = GetAvailableNetworkInterfaces(&list);
        if (!monitor) {
            EXPECT_EQ(1, rc);
            EXPECT_EQ(nullptr, list);
        } else {
            ASSERT_EQ(0, rc);
            ASSERT_NE(nullptr, list);
            EXPECT_STREQ("127.0.0.1", list->ip);
            NetworkInfo* set = list;
            EXPECT_EQ(1, GetAvailableNetworkInterfaces(&set));
            EXPECT_EQ(list, set);
            EXPECT_EQ(1, GetAvailableNetworkInterfaces(nullptr));
        }
        FreeInterfaceList(list);
        FreeInterfaceList(nullptr);
        EXPECT_EQ(0, TerminateFrameworkCore());
    }
}

}  // namespace
