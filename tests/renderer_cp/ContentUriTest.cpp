// The content servers of the renderer manager: one per local address, started on port 3434 by
// the first URI asked for there (once, also when two first requests meet), down while its
// interface is gone, back with it, and moved with the interface's new address.
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "renderer_cp/Mrcp.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>

namespace {

using lontavo::mrcp::Mrcp;
using lontavo::profile_utils::LocalContentInfo;
namespace nl = qnd_upnp::network_layer;

class ContentUriTest : public qnd_test::MrcpNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::MrcpNetworkTest::SetUp();
        dir_ = qnd_test::MakeTempDir("qnd-content-uri");
    }
    void TearDown() override {
        qnd_test::MrcpNetworkTest::TearDown();
        qnd_test::RemoveTempDir(dir_);
    }
    LocalContentInfo File(std::string const& name, std::string const& bytes) {
        LocalContentInfo content;
        content.path = dir_ + "/" + name;
        content.mime_type = "audio/mpeg";
        std::ofstream(content.path, std::ios::binary) << bytes;
        return content;
    }
    std::string Uri(std::string const& address, LocalContentInfo const& content) {
        std::string uri, art;
        std::map<std::string, std::string> captions;
        Mrcp::GetInstance()->GenerateURI(address, &content, lontavo::mrcp::MRCP_LOCAL_CONTENT, "",
                                         uri, captions, art);
        return uri;
    }
    // The body served for a URI "http://ip:port/path" ("" when it is not served).
    static std::string Fetch(std::string const& uri) {
        const std::string::size_type colon = uri.find(':', 7);
        const std::string::size_type slash = uri.find('/', 7);
        if (colon == std::string::npos || slash == std::string::npos) return std::string();
        return qnd_test::HttpGet(uri.substr(7, colon - 7),
                                 std::stoi(uri.substr(colon + 1, slash - colon - 1)),
                                 uri.substr(slash));
    }
    std::string dir_;
};

TEST_F(ContentUriTest, OneServerPerAddressThatFollowsItsInterface) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host(0);
    qnd_test::PeerHost other(1);
    ASSERT_TRUE(host.Ok()) << host.Error();
    ASSERT_TRUE(other.Ok()) << other.Error();
    ASSERT_EQ(0, nl::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));
    ASSERT_EQ(0, nl::NotifyNICAdded(other.NearName(), other.NearIp(), other.Netmask()));
    qnd_platform::LogCaptureScope capture;
    const LocalContentInfo song = File("song.mp3", "song bytes");
    const LocalContentInfo tune = File("tune.mp3", "tune bytes");

    // The first request starts the server on 3434, the second uses it.
    const std::string first = Uri(host.NearIp(), song);
    ASSERT_EQ(0u, first.find("http://" + host.NearIp() + ":3434/"));
    const std::string second = Uri(host.NearIp(), tune);
    ASSERT_EQ(0u, second.find("http://" + host.NearIp() + ":3434/"));
    EXPECT_EQ("song bytes", Fetch(first));
    EXPECT_EQ("tune bytes", Fetch(second));
    EXPECT_EQ(0, capture.Count("can not create server"));

    // Two first requests for another address at once: one server, both served.
    auto a = std::async(std::launch::async, [&] { return Uri(other.NearIp(), song); });
    auto b = std::async(std::launch::async, [&] { return Uri(other.NearIp(), tune); });
    const std::string fromA = a.get();
    const std::string fromB = b.get();
    EXPECT_EQ("song bytes", Fetch(fromA));
    EXPECT_EQ("tune bytes", Fetch(fromB));
    EXPECT_EQ(0, capture.Count("can not create server"));
    EXPECT_TRUE(Uri("", song).empty());
    EXPECT_EQ(1, capture.Count("Renderer ip empty"));

    // Notices for no server change nothing.
    Mrcp::GetInstance()->ServerShutdownNotification(987654);
    Mrcp::GetInstance()->ServerStartNotification("qndnone", "10.99.0.1", 3434, 987654);
    EXPECT_EQ(first, Uri(host.NearIp(), song));

    // The interface goes: no URI there until it comes back.
    ASSERT_EQ(0, nl::NotifyNICRemoved(host.NearName()));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return Uri(host.NearIp(), song).empty(); }, 5000));
    EXPECT_GE(capture.Count("Server network interface is down"), 1);
    EXPECT_EQ("tune bytes", Fetch(Uri(other.NearIp(), tune)));
    ASSERT_EQ(0, nl::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !Uri(host.NearIp(), song).empty(); }, 5000));
    EXPECT_EQ("song bytes", Fetch(Uri(host.NearIp(), song)));

    // The engine restarts the interface's listener on a new address and port: the server
    // moves to the new key, and is found there without a new start.
    Mrcp::GetInstance()->ServerStartNotification(host.NearName(), "10.60.0.9", 4444, 555);
    EXPECT_EQ(0u, Uri("10.60.0.9", song).find("http://10.60.0.9:4444/"));
    EXPECT_EQ(0, capture.Count("can not create server"));
}

}  // namespace
