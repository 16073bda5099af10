#include "network/CallBackHandler.h"
#include "network/ClientManager.h"
#include "network/NetworkInterface.h"
#include "network/ServerManager.h"
#include "platform/LogCapture.h"
#include "tests/network/LayerFixture.h"
#include "tests/support/RefusedCalls.h"
#include "tests/support/TestTime.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPParser.h"

#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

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
    QND_SKIP_IF_REFUSED(RefusedNeighbourLookup);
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

// A datagram listener that, once the layer's termination has begun, calls into the layer.
class CallingIn : public UDPRequestListener {
  public:
    void OnUDPRequestReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo>) override {
        entered.set_value();
        for (int i = 0; i < 300 && !terminating; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int id = -1;
        boost::shared_ptr<CallingIn> other(new CallingIn());
        registered = RegisterUDPRequestListener({"NOTIFY"}, other, id) == 0;
        UnRegisterRequestListener(id);
        std::list<boost::shared_ptr<IpInfo> > ports;
        GetConfiguredTcpPorts(ports);
    }
    std::promise<void> entered;
    std::atomic<bool> terminating{false};
    std::atomic<bool> registered{false};
};

// Termination without the stop: a dispatch callback that calls into the layer meanwhile ends,
// termination finishes, and no component is left or made again.
TEST(Lifecycle, TerminateWithoutStopFinishesWhateverACallbackDoes) {
    ASSERT_EQ(0, InitializeNetworkLayer());
    ASSERT_EQ(0, StartNetworkLayer());
    boost::shared_ptr<CallingIn> listener(new CallingIn());
    int id = -1;
    ASSERT_EQ(0, RegisterUDPRequestListener({"NOTIFY"}, listener, id));
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> datagram(new qnd_upnp::utils::HTTPInfo());
    std::string text = "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n";
    unsigned length = static_cast<unsigned>(text.size());
    ASSERT_EQ(0, qnd_upnp::utils::HTTPParser::ParseDatagram(text.data(), length, datagram));
    ASSERT_EQ(0, CallBackHandler::GetInstance()->InvokeUDPRequestHandler(datagram));
    ASSERT_EQ(std::future_status::ready,
              listener->entered.get_future().wait_for(qnd_test::Scaled(3000)));
    std::promise<int> done;
    std::future<int> terminated = done.get_future();
    std::thread terminate([&] { done.set_value(TerminateNetworkLayer()); });
    listener->terminating = true;
    if (terminated.wait_for(qnd_test::Scaled(10000)) != std::future_status::ready) {
        std::fprintf(stderr, "TerminateNetworkLayer hangs behind a dispatch callback\n");
        std::_Exit(1);  // the hung thread cannot be joined
    }
    terminate.join();
    EXPECT_EQ(0, terminated.get());
    EXPECT_TRUE(listener->registered.load());
    EXPECT_FALSE(CallBackHandler::HasInstance());
    EXPECT_FALSE(ServerManager::HasInstance());
    EXPECT_FALSE(ClientManager::HasInstance());
    EXPECT_FALSE(NetworkInterface::HasInstance());
}

// Tasks (threads) of this process.
int TaskCount() {
    int n = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* entry = ::readdir(dir)) n += entry->d_name[0] != '.';
    ::closedir(dir);
    return n;
}

// True once the process has `count` tasks (an ended thread may linger a moment).
bool TasksBecome(int count) {
    return qnd_test::WaitUntil([count] { return TaskCount() == count; }, 1000);
}

// Starts and joins one thread, then waits until it has left the task list: under an emulator a
// joined thread can still be listed for some milliseconds.
void RunOneThread() {
    pid_t tid = 0;
    std::thread([&tid] { tid = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
    std::string const task = "/proc/self/task/" + std::to_string(tid);
    qnd_test::WaitUntil([&task] { return ::access(task.c_str(), F_OK) != 0; }, 1000);
}

// The scenario of the next test, run as a user of its own in a child process: 0 when every
// check held, else a bit per failed check.
int StartWithTooFewThreads() {
    int failed = 0;
    gid_t const kGroup = 47113;
    uid_t const kUser = 47113;  // a user without other processes
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGroup) != 0 || ::setuid(kUser) != 0)
        return 1 << 20;
    RunOneThread();  // a sanitizer starts its own thread with the first one
    int base = TaskCount();
    auto allow = [base](int more) {
        rlimit limit{static_cast<rlim_t>(base + more), 4096};
        return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
    };
    qnd_platform::LogCaptureScope capture;
    if (!allow(5)) return 1 << 21;  // the dispatch component alone needs 9
    if (InitializeNetworkLayer() != 1) failed |= 1;
    if (CallBackHandler::HasInstance() || ServerManager::HasInstance() ||
        ClientManager::HasInstance() || NetworkInterface::HasInstance())
        failed |= 2;
    if (!TasksBecome(base)) failed |= 4;
    if (!capture.Contains("Exception: ")) failed |= 8;
    if (!allow(11 + 4)) return 1 << 22;  // every component, then 4 of the 8 threads
    if (InitializeNetworkLayer() != 0) failed |= 16;
    int initialised = base + 11;
    if (!TasksBecome(initialised)) failed |= 32;
    if (StartNetworkLayer() != 1) failed |= 64;
    if (!TasksBecome(initialised)) failed |= 128;
    if (!allow(100)) return 1 << 23;
    if (StartNetworkLayer() != 0) failed |= 256;
    if (!TasksBecome(initialised + 8)) failed |= 512;
    if (StopNetworkLayer() != 0 || TerminateNetworkLayer() != 0) failed |= 1024;
    return failed;
}

// Threads that cannot be started (the process limit of a user) make the start calls fail with
// 1, logged, and leave the layer as it was: no component and no thread of the failed call
// remain, and the next call with room succeeds.
TEST(Lifecycle, ThreadsThatCannotStartLeaveTheLayerAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(StartWithTooFewThreads()), ::testing::ExitedWithCode(0), "");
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
