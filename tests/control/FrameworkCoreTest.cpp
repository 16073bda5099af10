// The framework core's states, server configuration, profile start and stop through the
// discovery seam, the switches, and the interface list of a host build.
#include "control/CPControl.h"
#include "control/DiscoverySeam.h"
#include "control/FrameworkCore.h"
#include "network/NetworkLayer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace qnd_upnp::framework_core;

namespace {

// What the fake discovery was asked.
std::atomic<int> g_initialized(0), g_terminated(0), g_rescans(0), g_enabled(0), g_disabled(0);
std::atomic<int> g_initialize_result(0);
std::string g_agent;

DiscoveryHooks FakeDiscovery() {
    DiscoveryHooks hooks;
    hooks.Initialize = [] {
        ++g_initialized;
        return g_initialize_result.load();
    };
    hooks.Terminate = [] { ++g_terminated; };
    hooks.SetDefaultUserAgent = [](std::string const& agent) { g_agent = agent; };
    hooks.GetDefaultUserAgent = [](std::string& agent) { agent = g_agent; };
    hooks.RescanForRegisteredCP = [] { ++g_rescans; };
    hooks.EnableAutoRescanFeature = [] { ++g_enabled; };
    hooks.DisableAutoRescanFeature = [] { ++g_disabled; };
    return hooks;
}

class FrameworkCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_initialized = g_terminated = g_rescans = g_enabled = g_disabled = 0;
        g_initialize_result = 0;
        g_agent.clear();
        SetDiscoveryHooks(FakeDiscovery());
    }
    void TearDown() override {
        TerminateFrameworkCore();
        ResetDiscoveryHooks();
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
TEST_F(FrameworkCoreTest, ProfileStartRefusesInvalidTypesAndEndsInOrder) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    for (int type : {-1, 0, 1, 2, 4, 6}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(1, InitializeUPnP(static_cast<eInitType>(type)));
    }
    EXPECT_EQ(0, g_initialized.load());
    EXPECT_EQ(101, ConfigureAutoRescanFeature(false));
    // Initialised but not started is enough for the profile.
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
    EXPECT_EQ(1, g_initialized.load());
    EXPECT_EQ(100, InitializeUPnP(DISCOVERY_ONLY));
    SetDefaultUserAgent("QND-Test-Agent/4.2");
    std::string agent;
    GetDefaultUserAgent(agent);
    EXPECT_EQ("QND-Test-Agent/4.2", agent);
    agent.clear();
    qnd_upnp::cp_control::GetDefaultUserAgent(agent);
    EXPECT_EQ("QND-Test-Agent/4.2", agent);
    EXPECT_EQ(0, ConfigureAutoRescanFeature(false));
    EXPECT_EQ(0, ConfigureAutoRescanFeature(true));
    EXPECT_EQ(1, g_disabled.load());
    EXPECT_EQ(1, g_enabled.load());
    EXPECT_EQ(0, TerminateUPnP());
    EXPECT_EQ(1, g_terminated.load());
    agent = "kept";
    GetDefaultUserAgent(agent);
    EXPECT_EQ("kept", agent);
    // A failed discovery start is stored all the same: 100 until TerminateUPnP.
    g_initialize_result = 1;
    EXPECT_EQ(1, InitializeUPnP(DISCOVERY_ONLY));
    EXPECT_EQ(100, InitializeUPnP(DISCOVERY_ONLY));
    EXPECT_EQ(0, TerminateUPnP());
    g_initialize_result = 0;
    // TerminateFrameworkCore ends a profile that still runs.
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_ONLY));
    EXPECT_EQ(0, TerminateFrameworkCore());
    EXPECT_EQ(3, g_terminated.load());
}

TEST_F(FrameworkCoreTest, MissingDiscoveryFailsTheProfileStart) {
    QND_REQUIRE_PRIVATE_NETWORK();
    SetDiscoveryHooks(DiscoveryHooks());
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    EXPECT_EQ(1, InitializeUPnP(DISCOVERY_AND_CONTROL));
}

TEST_F(FrameworkCoreTest, ServersAndMulticastSwitch) {
    QND_REQUIRE_PRIVATE_NETWORK();
    SetFindInterfacesByMonitor(false);
    ASSERT_EQ(0, InitFrameworkCore("Quendali(QND_DMC)"));
    ASSERT_EQ(0, NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0"));
    EXPECT_EQ(0, ConfigureServers(0, 0, 0, true));
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > ports;
    qnd_upnp::network_layer::GetConfiguredTcpPorts(ports);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(0, ConfigureServers(8187, 1900, 3942, false));
    qnd_upnp::network_layer::GetConfiguredTcpPorts(ports);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(8187, ports.front()->configured_port);
    EXPECT_EQ(0, InitializeUPnP(DISCOVERY_AND_CONTROL));
    ASSERT_EQ(0, StartFrameworkCore());
    EXPECT_EQ(0, ConfigureMulticastSupport(false));
    EXPECT_EQ(0, g_rescans.load());
    EXPECT_EQ(0, ConfigureMulticastSupport(true));
    EXPECT_EQ(1, g_rescans.load());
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
