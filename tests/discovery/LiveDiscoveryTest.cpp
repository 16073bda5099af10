// Discovery end to end against real peers in a second namespace: minidlna and gmediarender are
// announced exactly once each, after their last SCPD, under "UDN+interface", and at least
// everything that gssdp-discover finds is found; a peer that says goodbye (SIGTERM) is removed
// within a second (minidlna; gmediarender sends none), one that dies silently (SIGKILL) after
// the next search's probe.
#include "discovery/DiscoveryInterface.h"
#include "tests/discovery/DiscoveryStack.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/GssdpDiscoverPeer.h"
#include "tests/support/MinidlnaPeer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::CountNotices;
using qnd_test::WaitUntil;

class LiveDiscoveryTest : public qnd_test::DiscoveryStackTest {};

TEST_F(LiveDiscoveryTest, RealPeersAnnouncedOnceAfterTheirScpdsAndRemovedByByebyeOrProbe) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::MinidlnaPeer::Options server_options;
    server_options.host = &host;
    qnd_test::MinidlnaPeer server(server_options);
    ASSERT_TRUE(server.Start()) << server.Error();
    qnd_test::GmediarenderPeer::Options renderer_options;
    renderer_options.host = &host;
    qnd_test::GmediarenderPeer renderer(renderer_options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();

    Activate(host);
    qnd_test::GssdpDiscoverPeer reference;
    ASSERT_TRUE(reference.Start(host.NearName(), 3));
    StartDiscovery();
    const std::string server_key = server.Udn() + "+" + host.NearName();
    const std::string renderer_key = renderer.Udn() + "+" + host.NearName();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return CountNotices(server_key, DEVICE_EVENT_ADDED) == 1 &&
                   CountNotices(renderer_key, DEVICE_EVENT_ADDED) == 1;
        },
        8000));
    reference.Wait();
    // Everything the reference found is listed, under its key.
    std::list<DeviceInfo> devices;
    ASSERT_EQ(0, GetDeviceList("upnp:rootdevice", &devices));
    std::set<std::string> listed;
    for (const DeviceInfo& d : devices) listed.insert(d.udn);
    ASSERT_FALSE(reference.Udns().empty()) << reference.Output();
    for (const std::string& udn : reference.Udns())
        EXPECT_EQ(1u, listed.count(udn + "+" + host.NearName())) << udn;
    for (const qnd_test::Notice& n : qnd_test::Notices())
        EXPECT_TRUE(n.scpds_complete) << n.udn << " announced before its last SCPD";
    // Searches and announcements of known devices announce nothing again.
    SearchNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(1, CountNotices(server_key, DEVICE_EVENT_ADDED));
    EXPECT_EQ(1, CountNotices(renderer_key, DEVICE_EVENT_ADDED));

    // Goodbye (minidlna sends its ssdp:byebye on SIGTERM): gone within a second.
    const auto term = std::chrono::steady_clock::now();
    server.Stop();
    ASSERT_TRUE(
        WaitUntil([&] { return CountNotices(server_key, DEVICE_EVENT_REMOVED) == 1; }, 3000));
    for (const qnd_test::Notice& n : qnd_test::Notices()) {
        if (n.udn == server_key && n.event == DEVICE_EVENT_REMOVED) {
            EXPECT_LT(n.at - term, std::chrono::seconds(1));
        }
    }
    // A silent death: the next search's probe finds it unreachable.
    renderer.Kill();
    EXPECT_EQ(0, CountNotices(renderer_key, DEVICE_EVENT_REMOVED));
    SearchNow();
    ASSERT_TRUE(
        WaitUntil([&] { return CountNotices(renderer_key, DEVICE_EVENT_REMOVED) == 1; }, 5000));
    devices.clear();
    EXPECT_EQ(1, GetDeviceList("upnp:rootdevice", &devices));
}

}  // namespace
