// Real peers on a second host: the descriptions that minidlna and gmediarender serve parse into
// the same records as the fixtures recorded from them, and the reachability probe keeps the
// running peer and drops the stopped one.
#include "discovery/DeviceDescriptionParser.h"
#include "discovery/DeviceList.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace qnd_upnp::cp_discovery;

class LivePeerTest : public qnd_test::DiscoveryNetworkTest {};

// Replaces every `from` in `text` by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::string::size_type at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string DumpOf(const std::string& description) {
    boost::shared_ptr<Device> device(new Device());
    if (DeviceDescriptionParser::MakeDeviceInfo(description, device) != 0) return "unparsed";
    return qnd_test::DumpDevice(*device);
}

// The fixtures were recorded from peers at this address.
const char kRecordedIp[] = "10.60.0.2";

void ExpectLikeFixture(const std::string& live, const std::string& fixture, const std::string& ip) {
    ASSERT_FALSE(live.empty());
    // QND_RECORD_FIXTURES=<dir> writes what the peers serve, to record the fixtures anew.
    if (const char* dir = std::getenv("QND_RECORD_FIXTURES")) {
        std::ofstream(std::string(dir) + "/" + fixture, std::ios::binary)
            << Replace(live, ip, kRecordedIp);
    }
    EXPECT_EQ(DumpOf(qnd_test::ReadFixture(fixture)), DumpOf(Replace(live, ip, kRecordedIp)));
}

TEST_F(LivePeerTest, ServedDescriptionsParseLikeTheirFixturesAndAStoppedPeerIsProbedAway) {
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

    const std::string served = qnd_test::HttpGet(server.Ip(), server.Port(), "/rootDesc.xml");
    const std::string rendered =
        qnd_test::HttpGet(renderer.Ip(), renderer.Port(), "/description.xml");
    ExpectLikeFixture(served, "minidlna-rootDesc.xml", host.FarIp());
    ExpectLikeFixture(rendered, "gmediarender-description.xml", host.FarIp());

    // Both listed; after a search neither answered, and the renderer has gone meanwhile.
    Activate(host);
    ASSERT_TRUE(qnd_test::ListDescribedDevice(served, server.DescriptionUrl(), server.Ip(),
                                              server.Port(), host.NearIp(), host.NearName()));
    ASSERT_TRUE(qnd_test::ListDescribedDevice(rendered, renderer.DescriptionUrl(), renderer.Ip(),
                                              renderer.Port(), host.NearIp(), host.NearName()));
    renderer.Stop();
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    {
        boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
        list->ResetDeviceListValidity("ssdp:all");
    }
    boost::mutex mutex;
    boost::condition_variable cond;
    bool stop = false;
    std::unique_ptr<DeviceRecordList> removed;
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        removed = list->RemoveAndGetInvalidDevicesByType("ssdp:all", 1, lock, cond, stop);
    }
    ASSERT_TRUE(removed);
    ASSERT_EQ(1u, removed->size());
    EXPECT_EQ(renderer.Udn() + "+" + host.NearName(), removed->front()->udn);
    boost::shared_ptr<Device> kept = list->IsDeviceAdded(server.Udn() + "+" + host.NearName());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->valid);
}

}  // namespace
