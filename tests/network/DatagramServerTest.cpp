#include "network/MulticastServer.h"
#include "network/NetworkSettings.h"
#include "network/ServerManager.h"
#include "network/UDPServer.h"
#include "tests/network/LayerFixture.h"
#include "tests/support/FakePeers.h"
#include "tests/support/RefusedCalls.h"

#include <thread>

using namespace qnd_upnp::network_layer;
using qnd_test::DatagramCollector;
using qnd_test::PeerHost;
using qnd_test::UdpPeer;
using qnd_test::WaitUntil;

namespace {

const char kGroup[] = "239.255.255.250";

std::string Notify(std::string const& usn) {
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\n"
           "NTS: ssdp:alive\r\nUSN: " +
           usn + "\r\nLOCATION: http://10.0.0.1/d.xml\r\n\r\n";
}

std::string UsnOf(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& message) {
    std::string usn;
    message->GetHeaderValue("USN", usn);
    return usn;
}

class DatagramServerTest : public qnd_test::LayerFixture {
  protected:
    void Register() {
        collector_.reset(new DatagramCollector());
        ASSERT_EQ(0, RegisterUDPRequestListener({"NOTIFY,NTS"}, collector_, id_));
        EXPECT_EQ(202, id_);
    }
    boost::shared_ptr<DatagramCollector> collector_;
    int id_ = -1;
};

// With two active interfaces, a group datagram is handed up once, by the server of the
// interface it arrived on, with the sender's address and port and that interface's address.
TEST_F(DatagramServerTest, MulticastDatagramDeliveredOnceWithItsAddresses) {
    QND_REQUIRE_PRIVATE_NETWORK();
    QND_SKIP_IF_REFUSED(RefusedMulticastInterface);
    PeerHost first(0), second(1);
    ASSERT_TRUE(first.Ok()) << first.Error();
    ASSERT_TRUE(second.Ok()) << second.Error();
    Activate(first);
    Activate(second);
    ConfigureServers();
    Register();
    UdpPeer sender(first.FarIp(), 0, &first, kGroup);
    ASSERT_TRUE(sender.Ok());
    ASSERT_TRUE(sender.SendTo(kGroup, 1900, Notify("uuid:one")));
    ASSERT_TRUE(WaitUntil([&] { return collector_->Count() >= 1; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > got = collector_->Datagrams();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(first.FarIp(), got[0]->GetClientIpAddress());
    EXPECT_EQ(sender.Port(), got[0]->GetClientPort());
    EXPECT_EQ(first.NearIp(), got[0]->GetMyIpAddress());
    EXPECT_EQ("uuid:one", UsnOf(got[0]));
}

// One datagram is one message: a bad one is dropped and never glued to the next.
TEST_F(DatagramServerTest, BadDatagramsAreDroppedAndTheNextGoodOneIsDelivered) {
    QND_REQUIRE_PRIVATE_NETWORK();
    QND_SKIP_IF_REFUSED(RefusedMulticastInterface);
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    ConfigureServers();
    Register();
    UdpPeer sender(peer.FarIp(), 0, &peer);
    ASSERT_TRUE(sender.Ok());
    UdpPeer group_sender(peer.FarIp(), 0, &peer, kGroup);
    ASSERT_TRUE(group_sender.Ok());
    const std::string bad[] = {
        "this is not HTTP at all",
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: x\r\n",  // header never ends
        "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nContent-Length: 50\r\n\r\nshort",
        std::string(),  // empty datagram
        "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nX: " + std::string(9000, 'a') + "\r\n\r\n",
        "\r\n\r\n",
        // Larger than the receive buffer: its first 8 KiB would make a message of their own.
        "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nUSN: uuid:cut\r\n\r\n" + std::string(16000, 'b'),
    };
    int round = 0;
    for (std::string const& datagram : bad) {
        collector_->Clear();
        std::string usn = "uuid:good-" + std::to_string(round++);
        ASSERT_TRUE(sender.SendTo(peer.NearIp(), 3942, datagram));
        ASSERT_TRUE(group_sender.SendTo(kGroup, 1900, datagram));
        ASSERT_TRUE(sender.SendTo(peer.NearIp(), 3942, Notify(usn)));
        ASSERT_TRUE(WaitUntil([&] { return collector_->Count() >= 1; }, 3000)) << usn;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > got = collector_->Datagrams();
        ASSERT_EQ(1u, got.size()) << usn << ": " << UsnOf(got[0]);
        EXPECT_EQ(usn, UsnOf(got[0]));
        EXPECT_EQ(peer.FarIp(), got[0]->GetClientIpAddress());
        EXPECT_EQ(peer.NearIp(), got[0]->GetMyIpAddress());
    }
}

// A burst of datagrams that arrives while a server's loop is busy waits in the socket's receive
// buffer (1 MiB by default) and is handed up whole, by the unicast and the multicast server
// alike; with a small buffer setting part of the burst is lost.
TEST_F(DatagramServerTest, BurstWaitsInTheReceiveBufferWhileTheLoopIsBusy) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Register();
    const NetworkSettings defaults = GetNetworkSettings();
    ASSERT_EQ(1024u * 1024u, defaults.datagram_receive_buffer_bytes);
    struct Row {
        bool multicast;
        std::size_t buffer_bytes;
        bool whole;
    } const rows[] = {{false, defaults.datagram_receive_buffer_bytes, true},
                      {true, defaults.datagram_receive_buffer_bytes, true},
                      {false, 16384, false},
                      {true, 16384, false}};
    const std::size_t kBurst = 600;
    // The multicast rows need their sender's IP_MULTICAST_IF; the unicast rows run regardless.
    std::string const refused = qnd_test::RefusedMulticastInterface();
    for (Row const& row : rows) {
        if (row.multicast && !refused.empty()) continue;
        SCOPED_TRACE(std::string(row.multicast ? "multicast " : "unicast ") +
                     std::to_string(row.buffer_bytes));
        NetworkSettings settings = defaults;
        settings.datagram_receive_buffer_bytes = row.buffer_bytes;
        SetNetworkSettings(settings);
        collector_->Clear();
        // The server's loop runs only once the whole burst has been sent.
        boost::asio::io_service loop;
        boost::shared_ptr<ServerNotify> server;
        int port = row.multicast ? 1900 : 3950;
        boost::shared_ptr<UDPServer> unicast;
        boost::shared_ptr<MulticastServer> group;
        if (row.multicast) {
            group.reset(new MulticastServer(peer.NearIp(), peer.NearName(), kGroup, port, loop));
            server = group;
        } else {
            unicast.reset(new UDPServer(peer.NearIp(), peer.NearName(), port, loop));
            server = unicast;
        }
        ASSERT_EQ(0, server->Start(port));
        const std::size_t buffer =
            row.multicast ? group->ReceiveBufferBytes() : unicast->ReceiveBufferBytes();
        EXPECT_GE(buffer, row.buffer_bytes);
        UdpPeer sender(peer.FarIp(), 0, &peer, row.multicast ? kGroup : "");
        ASSERT_TRUE(sender.Ok());
        for (std::size_t i = 0; i < kBurst; ++i) {
            std::string text = Notify("uuid:burst-" + std::to_string(i));
            text.insert(text.size() - 2, "SERVER: " + std::string(200, 'x') + "\r\n");
            ASSERT_TRUE(sender.SendTo(row.multicast ? kGroup : peer.NearIp(), port, text));
        }
        std::thread runner([&] { loop.run(); });
        WaitUntil([&] { return collector_->Count() == kBurst; }, row.whole ? 3000 : 300);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t got = collector_->Count();
        server->Stop();
        runner.join();
        server->Reset();
        if (row.whole) {
            EXPECT_EQ(kBurst, got);
        } else {
            EXPECT_LT(got, kBurst);
        }
    }
    SetNetworkSettings(defaults);
    if (!refused.empty())
        GTEST_SKIP() << "multicast rows: " << refused
                     << " is refused on this machine (an emulator that does not provide it)";
}

// A unicast port that is taken moves the server to the next one, and its record says so.
TEST_F(DatagramServerTest, UdpPortClashMovesToNextPortAndRecordShowsIt) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    UdpPeer holder(peer.NearIp(), 3942);
    ASSERT_TRUE(holder.Ok());
    ASSERT_EQ(0, ConfigureUDPServer(3942, true));
    std::list<boost::shared_ptr<IpInfo> > ports;
    ASSERT_EQ(0, ServerManager::GetInstance()->GetConfiguredUdpPorts(ports));
    ASSERT_EQ(1u, ports.size());
    EXPECT_EQ(3943, ports.front()->port);
    EXPECT_EQ(3942, ports.front()->configured_port);
    // Multicast off and on: the server starts again, and its record follows its port.
    ASSERT_EQ(0, ConfigureMulticastSupport(false));
    UdpPeer second(peer.NearIp(), 3943);
    ASSERT_TRUE(second.Ok());
    ASSERT_EQ(0, ConfigureMulticastSupport(true));
    ports.clear();
    ASSERT_EQ(0, ServerManager::GetInstance()->GetConfiguredUdpPorts(ports));
    EXPECT_EQ(3944, ports.front()->port);
}

// Screen off: multicast sending is refused and the servers are closed; on again they serve.
TEST_F(DatagramServerTest, MulticastSwitchClosesAndReopensServers) {
    QND_REQUIRE_PRIVATE_NETWORK();
    QND_SKIP_IF_REFUSED(RefusedMulticastInterface);
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    ConfigureServers();
    Register();
    ASSERT_EQ(0, ConfigureMulticastSupport(false));
    EXPECT_EQ(1, SendMulticastPacket(kGroup, "0.0.0.0", "M-SEARCH * HTTP/1.1\r\n\r\n", 0));
    UdpPeer sender(peer.FarIp(), 0, &peer, kGroup);
    ASSERT_TRUE(sender.SendTo(kGroup, 1900, Notify("uuid:off")));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, collector_->Count());
    ASSERT_EQ(0, ConfigureMulticastSupport(true));
    ASSERT_TRUE(sender.SendTo(kGroup, 1900, Notify("uuid:on")));
    ASSERT_TRUE(WaitUntil([&] { return collector_->Count() == 1; }, 3000));
    EXPECT_EQ("uuid:on", UsnOf(collector_->Datagrams()[0]));
}

// Configuring the SSDP group again, with or without disabling it first, keeps one server per
// interface: an interface that comes later gets one too, and every datagram is handed up once.
TEST_F(DatagramServerTest, ReconfiguredGroupStillDeliversEachDatagramOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    QND_SKIP_IF_REFUSED(RefusedMulticastInterface);
    PeerHost first(0), second(1);
    ASSERT_TRUE(first.Ok()) << first.Error();
    ASSERT_TRUE(second.Ok()) << second.Error();
    Activate(first);
    ConfigureServers();
    Register();
    ASSERT_EQ(0, ConfigureUPnPMulticastServer(1900, true));
    ASSERT_EQ(0, ConfigureUPnPMulticastServer(1900, false));
    ASSERT_EQ(0, ConfigureUPnPMulticastServer(1900, true));
    Activate(second);
    for (PeerHost* peer : {&first, &second}) {
        collector_->Clear();
        UdpPeer sender(peer->FarIp(), 0, peer, kGroup);
        ASSERT_TRUE(sender.Ok());
        // The added interface's servers start on the notifier thread: send until heard.
        std::string usn = "uuid:" + peer->FarIp();
        bool heard = false;
        for (int attempt = 0; attempt < 60 && !heard; ++attempt) {
            ASSERT_TRUE(sender.SendTo(kGroup, 1900, Notify(usn)));
            heard = WaitUntil([&] { return collector_->Count() >= 1; }, 50);
        }
        ASSERT_TRUE(heard) << usn;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        collector_->Clear();
        ASSERT_TRUE(sender.SendTo(kGroup, 1900, Notify(usn)));
        ASSERT_TRUE(WaitUntil([&] { return collector_->Count() >= 1; }, 3000)) << usn;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(1u, collector_->Count()) << usn;
    }
}

}  // namespace
