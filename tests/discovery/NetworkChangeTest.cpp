// Interface events with a real renderer on a second host: the devices of an interface that goes
// away are removed with a notice and come back, under the same key, when it returns or changes
// its address; and an event still running when the listener is destroyed ends safely.
#include "discovery/CPDiscoveryManager.h"
#include "discovery/CPNetworkStateListener.h"
#include "discovery/ControlPoint.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "tests/discovery/DiscoveryStack.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "tests/support/GmediarenderPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::CountNotices;
using qnd_test::WaitUntil;

std::set<std::string> Listed() {
    std::list<DeviceInfo> devices;
    GetDeviceList("upnp:rootdevice", &devices);
    std::set<std::string> keys;
    for (const DeviceInfo& d : devices) keys.insert(d.udn);
    return keys;
}

class NetworkChangeTest : public qnd_test::DiscoveryStackTest {};

TEST_F(NetworkChangeTest, InterfaceDownUpAndAddressChangeRemoveAndRediscoverItsDevices) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::GmediarenderPeer::Options options;
    options.host = &host;
    qnd_test::GmediarenderPeer renderer(options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    Activate(host);
    StartDiscovery();
    const std::string key = renderer.Udn() + "+" + host.NearName();
    ASSERT_TRUE(WaitUntil([&] { return CountNotices(key, 1) == 1; }, 6000));
    EXPECT_EQ(std::set<std::string>{key}, Listed());

    // Down: removed with a notice, nothing searched.
    ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICRemoved(host.NearName()));
    ASSERT_TRUE(WaitUntil([&] { return CountNotices(key, 2) == 1; }, 2000));
    EXPECT_TRUE(Listed().empty());
    // Up again: a search for everything finds it under the same key.
    Activate(host);
    ASSERT_TRUE(WaitUntil([&] { return CountNotices(key, 1) == 2; }, 6000));
    EXPECT_EQ(std::set<std::string>{key}, Listed());

    // A new address on the interface, found by the monitor: removed, then found again.
    ASSERT_EQ(0, qnd_upnp::network_layer::InitializeNetworkMonitor());
    ASSERT_TRUE(host.ChangeNearAddress("10.60.0.7"));
    const bool removed = WaitUntil([&] { return CountNotices(key, 2) == 2; }, 3000);
    const bool found = removed && WaitUntil([&] { return CountNotices(key, 1) == 3; }, 6000);
    qnd_upnp::network_layer::TerminateNetworkMonitor();
    ASSERT_TRUE(removed);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::set<std::string>{key}, Listed());
    DetailedDeviceInfo details;
    ASSERT_EQ(0, GetDeviceDetailInfo(key, &details));
    EXPECT_EQ("10.60.0.7", details.localIp);
}

std::atomic<bool> g_in_callback(false);
std::atomic<bool> g_release(false);

void BlockingCallback(int, DeviceEventType, DeviceInfo*) {
    g_in_callback = true;
    WaitUntil([] { return g_release.load(); }, 5000);
}

TEST(NetworkListenerTest, EventInProgressWhenTheListenerIsDestroyedEndsSafely) {
    boost::shared_ptr<Device> device = qnd_test::MakeDevice(
        "uuid:late+wlan9", "urn:schemas-upnp-org:device:MediaRenderer:1", "10.9.9.9", 80, "wlan9");
    {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
        ASSERT_EQ(0, list->Add(device));
    }
    boost::shared_ptr<Observer> cp(new ControlPoint("upnp:rootdevice", "", &BlockingCallback));
    CPDiscoveryManager::GetInstance()->AddDeviceChangeListener(cp);
    CPNetworkStateListener* listener = CPNetworkStateListener::GetInstance();
    std::thread event([listener] {
        std::string name = "wlan9";
        listener->OnNetworkChanged(name, qnd_upnp::network_layer::NIC_REMOVED);
    });
    ASSERT_TRUE(WaitUntil([] { return g_in_callback.load(); }, 3000));
    // Returns at once; the event still running deletes the listener as it leaves.
    CPNetworkStateListener::DestroyInstance();
    g_release = true;
    event.join();
    EXPECT_FALSE(DeviceList::GetInstance()->IsDeviceAdded("uuid:late+wlan9"));
    // A fresh listener serves later events.
    std::string name = "wlan9";
    CPNetworkStateListener::GetInstance()->OnNetworkChanged(
        name, static_cast<qnd_upnp::network_layer::NicEvent>(3));
    CPNetworkStateListener::DestroyInstance();
    Terminate();
}

}  // namespace
