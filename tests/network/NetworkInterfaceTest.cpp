/*
 * Checks how interfaces are found, selected and reported, and which events listeners get for it.
 * Tests feed the NetworkInterface singleton either by scanning a private network namespace or by
 * host reports through the free functions, and an EventRecorder collects the outcome. Events
 * arrive on notifier threads, so a test waits for the expected count before it reads the list.
 * Recorders are locals of the test, so they are unregistered before they go out of scope.
 */
#include "network/NetworkInterface.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "tests/network/EventRecorder.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"
#include "utils/ErrorCodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qnd_upnp::network_layer;
using qnd_test::EventRecorder;
using qnd_test::PeerHost;
using qnd_test::WaitUntil;

namespace {

class NetworkInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { interfaces_ = NetworkInterface::GetInstance(); }
    // The instance is shared by the whole process, so it is destroyed after each test. Without
    // this, interfaces, selections and listener ids would carry over, and the id 0 expected
    // further down would depend on the order of the tests.
    void TearDown() override { NetworkInterface::DestroyInstance(); }
    NetworkInterface* interfaces_ = nullptr;
    qnd_test::ShortTimes times_;
};

TEST_F(NetworkInterfaceTest, ScanOfLoopbackOnlyNamespaceYieldsLocalhost) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::vector<NetInfo> found;
    ASSERT_EQ(1, interfaces_->ScanAndGetNetworkInterface(&found));
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("localhost", found[0].name);
    EXPECT_EQ("127.0.0.1", found[0].ip);
    // The loopback entry comes without a netmask, unlike the veth in the next test.
    EXPECT_EQ("", found[0].netmask);
}

TEST_F(NetworkInterfaceTest, ScanFindsVethWithNetmaskAndSkipsLoopback) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    std::vector<NetInfo> found;
    ASSERT_EQ(1, interfaces_->ScanAndGetNetworkInterface(&found));
    // With a veth present the loopback entry is left out, so the count stays at one instead of
    // rising to two.
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(peer.NearName(), found[0].name);
    EXPECT_EQ(peer.NearIp(), found[0].ip);
    EXPECT_EQ("255.255.255.0", found[0].netmask);
}

TEST_F(NetworkInterfaceTest, ConfigureAllMakesLocalhostActiveWithAddedEvent) {
    QND_REQUIRE_PRIVATE_NETWORK();
    EventRecorder recorder;
    int id = -1;
    ASSERT_EQ(0, RegisterNetworkEventListener(&recorder, id));
    EXPECT_EQ(0, id);
    EXPECT_TRUE(ConfigureOnAllNetworkInterfaces(true));
    interfaces_->Scan();
    // The event is delivered on another thread, so it may still be on its way when Scan returns.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }, 2000));
    EXPECT_EQ(EventRecorder::Event("localhost", NIC_ADDED), recorder.Events()[0]);
    std::vector<NetInfo> active;
    GetActiveSelectedNetworkInterfaces(&active);
    ASSERT_EQ(1u, active.size());
    EXPECT_EQ("127.0.0.1", active[0].ip);
    interfaces_->Scan();  // nothing changed: nothing raised, nothing added twice
    std::vector<NetInfo> available;
    GetNetworkInterfaces(&available);
    EXPECT_EQ(1u, available.size());
    UnRegisterEventListener(id);
    EXPECT_EQ(1u, recorder.Count());
}

TEST_F(NetworkInterfaceTest, NullListenerIsRefused) {
    // Starts at 5 to show that a refused registration overwrites the id with -1 instead of leaving
    // it alone.
    int id = 5;
    EXPECT_EQ(NETWORK_EVENT_LISTENER_FAILED, RegisterNetworkEventListener(nullptr, id));
    EXPECT_EQ(-1, id);
    EXPECT_EQ(-1, interfaces_->AddNetIfListener(nullptr));
}

// Host reports and selection calls, and the events each raises, in order.
TEST_F(NetworkInterfaceTest, HostReportsAndSelectionRaiseEventsInOrder) {
    EventRecorder recorder;
    int id = -1;
    ASSERT_EQ(0, RegisterNetworkEventListener(&recorder, id));
    std::string eth = "eth9";
    // An empty name or an empty netmask is refused with 1 and raises no event, so neither call has
    // an entry in the expected list.
    EXPECT_EQ(1, NotifyNICAdded("", "10.1.1.1", "255.0.0.0"));
    EXPECT_EQ(1, NotifyNICAdded("eth9", "10.1.1.1", ""));
    EXPECT_EQ(0, NotifyNICAdded("eth9", "10.1.1.1", "255.255.255.0"));    // ADDED
    EXPECT_EQ(0, NotifyNICAdded("eth9", "10.9.9.9", "255.255.255.0"));    // kept, nothing
    NetInfo info;
    ASSERT_EQ(0, GetNetworkInterface("eth9", info));
    EXPECT_EQ("10.1.1.1", info.ip);
    EXPECT_EQ(0, GetNetworkInterfaceByIP("10.1.1.1", info));
    EXPECT_EQ(1, GetNetworkInterfaceByIP("10.9.9.9", info));
    EXPECT_EQ(0, NotifyNICRemoved("eth9"));                               // REMOVED
    EXPECT_EQ(0, NotifyNICRemoved("eth9"));                               // already removed
    EXPECT_EQ(0, NotifyNICAdded("eth9", "10.1.1.2", "255.255.255.0"));    // ADDED, still selected
    EXPECT_TRUE(ConfigureNetworkInterface(eth, false));                   // REMOVED
    EXPECT_FALSE(ConfigureNetworkInterface(eth, false));                  // not selected: failure
    EXPECT_TRUE(ConfigureNetworkInterface(eth, true));                    // ADDED
    EXPECT_TRUE(ConfigureNetworkInterface(eth, true));                    // already: nothing
    std::string empty;
    EXPECT_FALSE(ConfigureNetworkInterface(empty, true));
    std::string ghost = "ghost0";
    EXPECT_TRUE(ConfigureNetworkInterface(ghost, true));                  // not available: nothing
    EXPECT_TRUE(ConfigureNetworkInterface(ghost, false));
    std::vector<EventRecorder::Event> expected = {
        {"eth9", NIC_ADDED}, {"eth9", NIC_REMOVED}, {"eth9", NIC_ADDED},
        {"eth9", NIC_REMOVED}, {"eth9", NIC_ADDED}};
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() >= expected.size(); }, 2000));
    // The wait above ends at the fifth event. This pause gives a surplus sixth one time to arrive,
    // so that the exact comparison would catch it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(expected, recorder.Events());
    UnRegisterEventListener(id);
}

// An available, unselected interface that the host reports again becomes active.
TEST_F(NetworkInterfaceTest, HostReportOfAvailableUnselectedInterfaceRaisesAdded) {
    EventRecorder recorder;
    int id = -1;
    ASSERT_EQ(0, RegisterNetworkEventListener(&recorder, id));
    std::vector<NetInfo> scanned = {{"eth7", "10.2.2.2", "255.255.255.0"}};
    interfaces_->ScanAvailableNetworkInterface(scanned);  // available, not selected
    // The call empties the vector it is given, so a caller that still needs the entries must keep
    // a copy.
    EXPECT_TRUE(scanned.empty());
    EXPECT_EQ(0, NotifyNICAdded("eth7", "10.2.2.2", "255.255.255.0"));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }, 2000));
    EXPECT_EQ(EventRecorder::Event("eth7", NIC_ADDED), recorder.Events()[0]);
    UnRegisterEventListener(id);
}

// Many events raised quickly reach every listener in the order they were raised, although
// two notifier threads deliver them.
TEST_F(NetworkInterfaceTest, EachListenerSeesEventsInRaisedOrder) {
    EventRecorder first, second;
    // Slows the first listener by at least 200 microseconds per event, so its events pile up while
    // new ones are raised. A delivery that let two threads overtake one another would then show up
    // as a wrong order.
    first.hook = [](std::string const&, NicEvent) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    int id1 = -1, id2 = -1;
    ASSERT_EQ(0, RegisterNetworkEventListener(&first, id1));
    ASSERT_EQ(0, RegisterNetworkEventListener(&second, id2));
    const int rounds = 100;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(0, NotifyNICAdded("eth5", "10.3.3.3", "255.255.255.0"));
        ASSERT_EQ(0, NotifyNICRemoved("eth5"));
    }
    for (EventRecorder* recorder : {&first, &second}) {
        // 100 rounds of one addition and one removal make 200 events for each recorder.
        ASSERT_TRUE(WaitUntil([&] { return recorder->Count() == 2 * rounds; }, 5000));
        std::vector<EventRecorder::Event> events = recorder->Events();
        // Even positions hold additions and odd ones removals, from index 0 (added) to index 199
        // (removed).
        for (int i = 0; i < 2 * rounds; ++i)
            ASSERT_EQ(i % 2 == 0 ? NIC_ADDED : NIC_REMOVED, events[i].second) << "at " << i;
    }
    UnRegisterEventListener(id1);
    UnRegisterEventListener(id2);
}

TEST_F(NetworkInterfaceTest, ListenerRemovesItselfFromInsideItsCallback) {
    EventRecorder recorder;
    int id = -1;
    std::atomic<bool> removed(false);
    // The id is captured by reference because registration fills it in later. It is set before the
    // first event is raised, so the hook reads the final value.
    recorder.hook = [&](std::string const&, NicEvent) {
        // Removal normally waits for a running callback, but here that callback is the caller
        // itself, so waiting would block for good.
        UnRegisterEventListener(id);
        removed = true;
    };
    ASSERT_EQ(0, RegisterNetworkEventListener(&recorder, id));
    ASSERT_EQ(0, NotifyNICAdded("eth4", "10.4.4.4", "255.255.255.0"));
    ASSERT_EQ(0, NotifyNICRemoved("eth4"));
    ASSERT_TRUE(WaitUntil([&] { return removed.load(); }, 2000));
    // Gives the second event time to show up if it were still delivered after the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1u, recorder.Count());  // the queued second event was dropped
}

TEST_F(NetworkInterfaceTest, RemovalWaitsForARunningCallback) {
    EventRecorder recorder;
    std::atomic<bool> inside(false), finished(false);
    recorder.hook = [&](std::string const&, NicEvent) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    };
    int id = -1;
    ASSERT_EQ(0, RegisterNetworkEventListener(&recorder, id));
    ASSERT_EQ(0, NotifyNICAdded("eth3", "10.5.5.5", "255.255.255.0"));
    // Makes sure the hook has begun its 100 ms sleep, so that the removal below meets a running
    // callback and not an idle listener.
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }, 2000));
    // Must block until the hook has returned. If it came back earlier, finished would still be
    // false, and a caller could destroy its listener while a notifier thread was still using it.
    UnRegisterEventListener(id);
    EXPECT_TRUE(finished.load());
}

// Monitor: an address change on the veth is seen as removed, then changed.
TEST_F(NetworkInterfaceTest, MonitorReportsAddressChangeAsRemovedThenChanged) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    EventRecorder recorder;
    int id = -1;
    ASSERT_EQ(0, RegisterNetworkEventListener(&recorder, id));
    ConfigureOnAllNetworkInterfaces(true);
    interfaces_->Scan();
    // The first event is awaited before the monitor starts, so the address change accounts for
    // exactly events two and three.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 1; }, 2000));
    EXPECT_EQ(InitializeNetworkMonitor(), 0);
    ASSERT_TRUE(peer.ChangeNearAddress("10.60.0.7"));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count() == 3; }, 3000));
    std::vector<EventRecorder::Event> expected = {{peer.NearName(), NIC_ADDED},
                                                  {peer.NearName(), NIC_REMOVED},
                                                  {peer.NearName(), NIC_IPCHANGED}};
    EXPECT_EQ(expected, recorder.Events());
    NetInfo info;
    // The stored record has to follow the change too, not just the events.
    ASSERT_EQ(0, GetNetworkInterface(peer.NearName(), info));
    EXPECT_EQ("10.60.0.7", info.ip);
    EXPECT_EQ(TerminateNetworkMonitor(), 0);
    UnRegisterEventListener(id);
}

}  // namespace
