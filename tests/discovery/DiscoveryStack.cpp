/*
 * Builds the running discovery stack under a test and takes it down again, while a callback turns
 * device notices into records the test can poll. SetUp prepares settings, timer, network layer and
 * servers but leaves discovery off, so a test can still change settings or add interfaces before
 * StartDiscovery. From then on RecordNotice appends to one mutex-guarded list, and tests read
 * copies of it.
 */
#include "tests/discovery/DiscoveryStack.h"

#include "discovery/CPDiscoveryManager.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "utils/Timer.h"

namespace qnd_test {

using namespace qnd_upnp::cp_discovery;

namespace {

std::mutex g_mutex;
std::vector<Notice> g_notices;  // guarded by g_mutex

}  // namespace

// For an added device this calls back into discovery to prove that the details and every SCPD are
// already readable. Other events, and an added device without services, keep complete true.
void RecordNotice(int cp_id, DeviceEventType event, DeviceInfo* device) {
    bool complete = true;
    if (event == DEVICE_EVENT_ADDED) {
        // Called with the observer lock held: the device's details are readable from here.
        DetailedDeviceInfo details;
        if (GetDeviceDetailInfo(device->udn, &details) != 0) complete = false;
        for (const DeviceServiceInfo& service : details.serviceList) {
            std::string scpd;
            if (GetServiceDescription(device->udn, service.serviceType, scpd) != 0 || scpd.empty())
                complete = false;
        }
    }
    // Locked only after the queries above, so g_mutex is not held during calls into discovery.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notices.push_back(Notice{cp_id, event, device->udn, device->friendlyName, device->deviceType,
                               complete, std::chrono::steady_clock::now()});
}

std::vector<Notice> Notices() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_notices;
}

void ClearNotices() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notices.clear();
}

// The udn must match exactly, interface suffix included, as in "uuid:x+eth0". The control point is
// ignored: two that both hear one addition give 2.
int CountNotices(std::string const& udn, int event) {
    int count = 0;
    for (const Notice& n : Notices()) count += n.udn == udn && n.event == event ? 1 : 0;
    return count;
}

DiscoverySettings ShortDiscoveryAndRescan() {
    DiscoverySettings s = ShortDiscoverySettings();
    s.rescan_period_ms = 1000;
    return s;
}

void DiscoveryStackTest::SetUp() {
    ClearNotices();
    SetDiscoverySettings(ShortDiscoveryAndRescan());
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
}

// Runs in reverse order of SetUp, discovery first, since it uses the network layer and timers.
void DiscoveryStackTest::TearDown() {
    if (started_) UnRegisterCP(cp_id_);
    // Also a manager that a test made without starting discovery ends here.
    qnd_upnp::cp_discovery::Terminate();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
    ResetDiscoverySettings();
}

void DiscoveryStackTest::Activate(PeerHost const& peer) {
    ASSERT_EQ(
        0, qnd_upnp::network_layer::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
}

void DiscoveryStackTest::StartDiscovery(bool cp) {
    ASSERT_EQ(0, Initialize());
    // Set even when cp is false, so TearDown also unregisters a control point the test registered
    // itself into cp_id_.
    started_ = true;
    if (cp) {
        ASSERT_EQ(0, RegisterCP("upnp:rootdevice", "", &RecordNotice, &cp_id_));
    }
}

// Rescan is repeated until it returns 0; a nonzero result means the search was not accepted yet.
void DiscoveryStackTest::SearchNow(std::string const& target) {
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    ASSERT_TRUE(WaitUntil([&] { return manager->Rescan(target) == 0; }, 5000))
        << "search for " << target << " still refused";
}

}  // namespace qnd_test
