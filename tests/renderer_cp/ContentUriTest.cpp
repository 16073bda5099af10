// The content servers of the renderer manager: one per local address, started on port 3434 by
// the first URI asked for there (once, also when two first requests meet), down while its
// interface is gone, back with it, and moved with the interface's new address.
#include "content_server/HTTPGetSessionInterface.h"
#include "content_server/MRCPServer.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "renderer_cp/Mrcp.h"
#include "streaming/StreamingInterface.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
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
    // Two hosts whose links are active interfaces.
    void TwoInterfaces(qnd_test::PeerHost& host, qnd_test::PeerHost& other) {
        ASSERT_TRUE(host.Ok()) << host.Error();
        ASSERT_TRUE(other.Ok()) << other.Error();
        ASSERT_EQ(0, nl::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));
        ASSERT_EQ(0, nl::NotifyNICAdded(other.NearName(), other.NearIp(), other.Netmask()));
    }
    std::string dir_;
};

TEST_F(ContentUriTest, OneServerPerAddressThatFollowsItsInterface) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host(0);
    qnd_test::PeerHost other(1);
    ASSERT_NO_FATAL_FAILURE(TwoInterfaces(host, other));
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

// A session that, when its server drops it, asks the manager for its server map from another
// thread: with no manager lock held by the dropping thread, the answer comes at once.
class ProbeSession : public lontavo::mrcp::HTTPGetSessionInterface {
  public:
    explicit ProbeSession(std::shared_ptr<std::future<void> > probe) : probe_(probe) {}
    bool HandleHeader(qnd_upnp::streaming::ReqHeaderInfo*) override { return false; }
    bool SendResponse() override { return false; }
    bool CloseSession() override {
        // Kept beyond this call: a wait for it here would never end while the lock is held.
        *probe_ = std::async(std::launch::async,
                             [] { Mrcp::GetInstance()->ServerShutdownNotification(-7); });
        closed_while_free_ = probe_->wait_for(qnd_test::Scaled(3000)) == std::future_status::ready;
        closed_ = true;
        return true;
    }
    std::atomic<bool> closed_{false};
    std::atomic<bool> closed_while_free_{false};

  private:
    std::shared_ptr<std::future<void> > probe_;
};

// The listener id of the content server on `address` ("-1" when none).
int ListenerOf(std::string const& address) {
    for (int id = 0; id < 65536; ++id) {
        qnd_upnp::streaming::stServer* server = qnd_upnp::streaming::GetConfiguredServers(id);
        const bool found = server != nullptr && server->ip != nullptr && address == server->ip;
        qnd_upnp::streaming::FreeServerInfoList(server);
        if (found) return id;
    }
    return -1;
}

// An interface that comes back with the address of another server's key moves its server
// there; the server it replaces ends (its listener and sessions) with no manager lock held, so
// URI requests and stops never wait for that end.
TEST_F(ContentUriTest, AServerReplacedByAMovedOneEndsWithNoManagerLockHeld) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host(0);
    qnd_test::PeerHost other(1);
    ASSERT_NO_FATAL_FAILURE(TwoInterfaces(host, other));
    const LocalContentInfo song = File("song.mp3", "song bytes");
    ASSERT_FALSE(Uri(host.NearIp(), song).empty());
    ASSERT_FALSE(Uri(other.NearIp(), song).empty());
    const int replaced = ListenerOf(other.NearIp());
    ASSERT_GE(replaced, 0);
    std::shared_ptr<std::future<void> > probe = std::make_shared<std::future<void> >();
    boost::shared_ptr<ProbeSession> session(new ProbeSession(probe));
    {
        boost::mutex::scoped_lock lock(lontavo::mrcp::map_mutex_);
        boost::shared_ptr<lontavo::mrcp::MRCPServer::SessionMap>& sessions =
            lontavo::mrcp::MRCPServer::active_server_map_[replaced];
        if (!sessions) sessions.reset(new lontavo::mrcp::MRCPServer::SessionMap());
        sessions->insert(std::make_pair(424242, session));
    }
    Mrcp::GetInstance()->ServerStartNotification(host.NearName(), other.NearIp(), 3434, 777);
    EXPECT_TRUE(session->closed_) << "the replaced server was not ended";
    EXPECT_TRUE(session->closed_while_free_) << "it ended with the server map locked";
    if (probe->valid()) probe->wait();
    // The moved server is found under its new key without a new start.
    EXPECT_EQ(0u, Uri(other.NearIp(), song).find("http://" + other.NearIp() + ":3434/"));
}

}  // namespace
