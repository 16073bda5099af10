#include "network/NetworkInterface.h"
#include "tests/network/LayerFixture.h"
#include "utils/ErrorCodes.h"

using namespace qnd_upnp::network_layer;
using qnd_test::PeerHost;

namespace {

struct SubnetRow {
    const char* ip1;
    const char* ip2;
    const char* netmask;
    bool same;
};

class SubnetTest : public ::testing::TestWithParam<SubnetRow> {};

TEST_P(SubnetTest, IsSameSubnet) {
    std::string mask = GetParam().netmask;
    EXPECT_EQ(GetParam().same, IsSameSubnet(GetParam().ip1, GetParam().ip2, mask));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubnetTest,
    ::testing::Values(SubnetRow{"192.168.1.5", "192.168.1.9", "255.255.255.0", true},
                      SubnetRow{"192.168.1.5", "192.168.1.9", "255.255.255.255", false},
                      SubnetRow{"192.168.1.5", "192.168.2.9", "255.255.0.0", true},
                      SubnetRow{"10.0.0.1", "11.0.0.1", "255.0.0.0", false},
                      SubnetRow{"192.168.1", "192.168.1.9", "255.255.255.0", false},
                      SubnetRow{"192.168.1.5", "192.168.1.9", "255.255.255", false},
                      SubnetRow{"127.0.0.1", "8.8.8.8", "255.255.255.255", true},
                      SubnetRow{"", "127.0.0.1", "", false},
                      SubnetRow{"192 168 1 5", "192.168.1.7", "255.255.255.0", true}));

TEST(AddressFunctions, EmptyNetmaskUsesEachInterfaceInTurn) {
    NetworkInterface* interfaces = NetworkInterface::GetInstance();
    std::string mask;
    EXPECT_FALSE(IsSameSubnet("10.1.2.3", "10.1.9.9", mask));  // no interface
    ASSERT_EQ(0, interfaces->NotifyNICAdded("a0", "10.1.2.1", "255.255.255.0"));
    ASSERT_EQ(0, interfaces->NotifyNICAdded("b0", "10.9.0.1", "255.255.0.0"));
    mask.clear();
    EXPECT_FALSE(IsSameSubnet("10.1.2.3", "10.2.9.9", mask));  // neither mask: the last stays
    EXPECT_EQ("255.255.0.0", mask);
    mask.clear();
    EXPECT_TRUE(IsSameSubnet("10.1.2.3", "10.1.2.9", mask));  // the first interface agrees
    EXPECT_EQ("255.255.255.0", mask);
    mask.clear();
    EXPECT_TRUE(IsSameSubnet("10.9.2.3", "10.9.9.9", mask));
    EXPECT_EQ("255.255.0.0", mask);
    std::string local = "unchanged";
    EXPECT_EQ(0, GetOutgoingIPaddress("10.1.2.77", local));
    EXPECT_EQ("10.1.2.1", local);
    EXPECT_EQ(0, GetOutgoingIPaddress("127.0.0.5", local));
    EXPECT_EQ("10.1.2.1", local);
    EXPECT_TRUE(IsLocalMachine("127.0.0.1"));
    EXPECT_TRUE(IsLocalMachine("10.9.0.1"));
    EXPECT_FALSE(IsLocalMachine("127.0.0.2"));
    NetworkInterface::DestroyInstance();
    interfaces = NetworkInterface::GetInstance();  // a component without interfaces
    local = "unchanged";
    EXPECT_EQ(NETWORK_INFO_NOT_FOUND, GetOutgoingIPaddress("10.1.2.77", local));
    EXPECT_EQ("unchanged", local);
    NetworkInterface::DestroyInstance();
}

TEST(AddressFunctions, GetMacAddressReadsTheNeighbourTable) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    ASSERT_TRUE(peer.AddNeighbour("10.60.0.77", "02:1a:2b:3c:4d:5e"));
    struct {
        const char* ip;
        int result;
        const char* mac;
    } rows[] = {{"10.60.0.77", 0, "02-1A-2B-3C-4D-5E"},
                {"10.60.0.99", NETWORK_ARP_FAILED, ""},
                {"", NETWORK_EMPTY_IP_ADDRESS, ""},
                {"not.an.ip", NETWORK_SOCKET_FAILED, ""}};
    for (auto const& row : rows) {
        std::string mac;
        EXPECT_EQ(row.result, GetMacAddress(row.ip, mac)) << row.ip;
        EXPECT_EQ(row.mac, mac) << row.ip;
    }
}

// The whole lifecycle twice in one process, with servers configured and traffic in between.
TEST(Lifecycle, InitialiseStartStopTerminateTwice) {
    QND_REQUIRE_PRIVATE_NETWORK();
    for (int round = 0; round < 2; ++round) {
        qnd_upnp::utils::Timer::InitializeManager();
        EXPECT_EQ(0, InitializeNetworkLayer());
        EXPECT_EQ(0, StartNetworkLayer());
        ASSERT_TRUE(ConfigureOnAllNetworkInterfaces(true));
        NetworkInterface::GetInstance()->Scan();
        EXPECT_EQ(0, ConfigureTCPServer(8187, true));
        EXPECT_EQ(0, ConfigureUPnPMulticastServer(1900, true));
        EXPECT_EQ(0, ConfigureUDPServer(3942, true));
        std::list<boost::shared_ptr<IpInfo> > ports;
        EXPECT_EQ(0, GetConfiguredTcpPorts(ports));
        EXPECT_EQ(8187, ports.front()->port);
        EXPECT_EQ("127.0.0.1", ports.front()->ip_address);
        EXPECT_EQ(0, StopNetworkLayer());
        EXPECT_EQ(0, TerminateNetworkLayer());
        qnd_upnp::utils::Timer::TerminateManager();
    }
}

// Once the layer is terminated, the calls that need the interface component report its
// absence and make no new one.
TEST(Lifecycle, InterfaceCallsAfterTerminationMakeNoComponent) {
    EXPECT_EQ(0, InitializeNetworkLayer());
    EXPECT_EQ(0, StopNetworkLayer());
    EXPECT_EQ(0, TerminateNetworkLayer());
    EXPECT_EQ(1, NotifyNICAdded("veth0", "10.60.0.1", "255.255.255.0"));
    EXPECT_EQ(1, NotifyNICRemoved("veth0"));
    EXPECT_EQ(1, InitializeNetworkMonitor());
    EXPECT_EQ(1, TerminateNetworkMonitor());
    NetInfo info;
    EXPECT_EQ(1, GetNetworkInterfaceByIP("10.60.0.1", info));
    std::string local = "unchanged";
    EXPECT_EQ(1, GetOutgoingIPaddress("10.60.0.2", local));
    EXPECT_EQ("unchanged", local);
    std::vector<NetInfo> active;
    GetActiveSelectedNetworkInterfaces(&active);
    EXPECT_TRUE(active.empty());
    int id = 0;
    EXPECT_EQ(1, RegisterNetworkEventListener(nullptr, id));
    EXPECT_EQ(-1, id);
    UnRegisterEventListener(0);
    EXPECT_FALSE(NetworkInterface::HasInstance());
}

}  // namespace
