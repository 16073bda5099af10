/*
 * Drives the layer's TCP server with real connections and checks both sides of each: what the
 * listener was handed and what the client read before the close. In the usual path a test
 * activates the layer for a peer, configures a server on port 8187 and registers an Answering
 * listener, then sends kNotify and reads until the server closes. Refusals, patterns and
 * connection caps are tables of rows run through one test body each. Tests that change a limit
 * apply it before the server is configured. The remaining tests cover buffer ownership, the read
 * deadline, a port already in use, an address change and a stop under load.
 */
#include "network/CannedReplies.h"
#include "network/IncomingTCPSession.h"
#include "network/ServerManager.h"
#include "tests/network/LayerFixture.h"
#include "tests/support/FakePeers.h"

#include <atomic>
#include <thread>

using namespace qnd_upnp::network_layer;
using qnd_test::PeerHost;
using qnd_test::TcpClient;
using qnd_test::WaitUntil;

namespace {

// Answers every request with 200 and records what it got.
class Answering : public TCPRequestListener {
  public:
    // The lock covers only the push, so it is not held during the call back into the layer.
    void OnTCPRequestReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> request,
                              void* session) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The request is recorded before the reply goes out, so a client that has read the
            // reply can count on Count() including it.
            requests_.push_back(request);
        }
        std::string* reply = new std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        // The length is read before the call, because the string is no longer this method's to use
        // once the send has succeeded.
        int length = static_cast<int>(reply->size());
        SendResponsePacket(reply, length, session);
    }
    // Returns a copy of the list, so the caller can walk it without the lock while more requests
    // arrive. The requests themselves are shared.
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<boost::shared_ptr<qnd_upnp::utils::HTTPInfo> > requests_;
};

// The body is exactly the 12 bytes that CONTENT-LENGTH announces. The header holds both NOTIFY and
// SID, which the pattern registered in Start asks for.
const char kNotify[] =
    "NOTIFY /eventing_1 HTTP/1.1\r\nHOST: 10.60.0.1:8187\r\nCONTENT-TYPE: text/xml\r\n"
    "NT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:s1\r\nSEQ: 0\r\n"
    "CONTENT-LENGTH: 12\r\n\r\n<e:x>1</e:x>";

class TcpServerTest : public qnd_test::LayerFixture {
  protected:
    // The listener is registered before a client connects, since a request that no registration
    // takes gets the no-listener reply. Limits in times_ have to be applied before this call.
    void Start(PeerHost const& peer) {
        Activate(peer);
        ASSERT_EQ(0, ConfigureTCPServer(8187, true));
        listener_.reset(new Answering());
        ASSERT_EQ(0, RegisterTCPRequestListener({"NOTIFY,SID"}, listener_, id_));
    }
    // Gives the port of the last record in the list, or -1 if the query fails or lists nothing.
    int BoundPort() {
        std::list<boost::shared_ptr<IpInfo> > ports;
        if (GetConfiguredTcpPorts(ports) != 0 || ports.empty()) return -1;
        return ports.back()->port;
    }
    // The fixture keeps its own reference, so a test can read the counts while the layer holds the
    // listener.
    boost::shared_ptr<Answering> listener_;
    int id_ = -1;
};

TEST_F(TcpServerTest, RequestInThreeSegmentsIsHandedUpOnceAnsweredAndClosed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Start(peer);
    TcpClient client(peer.NearIp(), 8187, &peer);
    ASSERT_TRUE(client.Connected());
    std::string request = kNotify;
    // The first cut falls after the "H" of HTTP/1.1 in the request line, the second inside the NT
    // header, after "NT: u". The last piece carries the remaining header and the body.
    ASSERT_TRUE(client.Send(request.substr(0, 20)));
    // The pauses keep the pieces from being joined into one segment; together they stay far below
    // the read deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(client.Send(request.substr(20, 60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(client.Send(request.substr(80)));
    std::string reply;
    ASSERT_TRUE(client.ReadUntilClosed(&reply, 3000));
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", reply);
    // Exactly one: the listener must not be called for a partial request or again for a later
    // piece.
    ASSERT_EQ(1u, listener_->Count());
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> got = listener_->Requests()[0];
    EXPECT_EQ("<e:x>1</e:x>", qnd_test::BodyOf(got));
    EXPECT_EQ(peer.FarIp(), got->GetClientIpAddress());
    EXPECT_EQ(peer.NearIp(), got->GetMyIpAddress());
}

// What the server does with requests it cannot take, one row each.
struct RefusalRow {
    const char* name;
    std::string request;
    std::string reply;         // what the peer reads before the close
    std::size_t max_body = 0;  // the body cap for the row (0: the default)
};

class TcpRefusalTest : public TcpServerTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(TcpRefusalTest, RequestIsRefused) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The cap is set before Start, so the server is configured with it already in force.
    if (GetParam().max_body != 0) {
        times_.settings.max_request_body_bytes = GetParam().max_body;
        times_.Apply();
    }
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Start(peer);
    TcpClient client(peer.NearIp(), 8187, &peer);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(GetParam().request));
    std::string reply;
    // Reading must end by the server's close even when no reply is expected; a connection left
    // open fails here.
    ASSERT_TRUE(client.ReadUntilClosed(&reply, 3000));
    EXPECT_EQ(GetParam().reply, reply);
    EXPECT_EQ(0u, listener_->Count());
}

// OversizedBody sends only a header that announces 5,000,000 bytes, so the announced length alone
// must lead to the close. The chunk size 7D0 is hexadecimal for 2000, twice the cap of 1000 in
// that row. The GET request is well formed but lacks NOTIFY and SID, so it is the one row that
// gets a reply.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TcpRefusalTest,
    ::testing::Values(
        RefusalRow{"ParserRejects", "GARBAGE\r\n\r\n", ""},
        RefusalRow{"OversizedHeader",
                   "NOTIFY / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n", ""},
        RefusalRow{"OversizedBody",
                   "NOTIFY / HTTP/1.1\r\nSID: x\r\nContent-Length: 5000000\r\n\r\n", ""},
        RefusalRow{"NoListener", "GET /x HTTP/1.1\r\nHOST: a\r\n\r\n", NoListenerReply()},
        // A chunked body counts against the cap as it arrives, like a Content-Length body.
        RefusalRow{"OversizedChunkedBody",
                   "NOTIFY / HTTP/1.1\r\nSID: x\r\nTransfer-Encoding: chunked\r\n\r\n7D0\r\n" +
                       std::string(2000, 'c') + "\r\n0\r\n\r\n",
                   "", 1000},
        RefusalRow{
            "OversizedLengthBody",
            "NOTIFY / HTTP/1.1\r\nSID: x\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'c'),
            "", 1000}),
    [](::testing::TestParamInfo<RefusalRow> const& info) { return std::string(info.param.name); });

// A reply that cannot be sent stays the caller's, who frees it on the non-zero result (as the
// event receiver does); a layer that freed it too would be caught by the ASan build.
TEST_F(TcpServerTest, FailedSendLeavesTheBufferWithTheCaller) {
    // The rows cross both kinds of missing session with both send calls. No connection is needed,
    // so this test runs without the private network.
    struct Row {
        const char* name;
        bool empty_context;  // a context that holds no session, else a null context
        bool binary;         // SendBinaryResponsePacket, else SendResponsePacket
    } rows[] = {{"NullText", false, false},
                {"NullBytes", false, true},
                {"EmptyText", true, false},
                {"EmptyBytes", true, true}};
    for (Row const& row : rows) {
        void* context = nullptr;
        // The context is a heap-allocated shared_ptr passed as void*; this one is valid memory but
        // points to no session.
        if (row.empty_context) context = new boost::shared_ptr<IncomingTCPSession>();
        int result = 0;
        if (row.binary) {
            char* bytes = new char[4]{'a', 'b', 'c', 'd'};
            result = SendBinaryResponsePacket(bytes, 4, context);
            // Freed only on a non-zero result, as on success the layer owns the buffer. An array
            // from new[] needs delete[], the string below plain delete.
            if (result != 0) delete[] bytes;
        } else {
            std::string* text = new std::string("HTTP/1.1 200 OK\r\n\r\n");
            int length = static_cast<int>(text->size());
            result = SendResponsePacket(text, length, context);
            if (result != 0) delete text;
        }
        EXPECT_EQ(1, result) << row.name;
    }
}

// Which registration takes a request: its tokens are matched without regard to case, and a
// blank belongs to the token it stands in.
struct DispatchRow {
    const char* name;
    std::string pattern;
    bool taken;  // the listener gets the request; else the no-listener 400 reply goes out
};

class TcpDispatchTest : public TcpServerTest, public ::testing::WithParamInterface<DispatchRow> {};

// Does the steps of Start by itself, because the pattern comes from the row. The request is the
// same for each row, so only the pattern can change the outcome.
TEST_P(TcpDispatchTest, PatternDecides) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    ASSERT_EQ(0, ConfigureTCPServer(8187, true));
    listener_.reset(new Answering());
    ASSERT_EQ(0, RegisterTCPRequestListener({GetParam().pattern}, listener_, id_));
    TcpClient client(peer.NearIp(), 8187, &peer);
    ASSERT_TRUE(client.Send(kNotify));
    std::string reply;
    ASSERT_TRUE(client.ReadUntilClosed(&reply, 3000));
    // The count and the reply are checked together: a taken request is counted once and answered
    // by the listener, any other leaves the count at 0.
    EXPECT_EQ(GetParam().taken ? 1u : 0u, listener_->Count());
    EXPECT_EQ(GetParam().taken ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" : NoListenerReply(),
              reply);
}

// Empty tokens do not stop a match: ",Notify,,upnp:PROPCHANGE," comes down to two tokens, both
// found in the header. "NOTIFY, SID" fails because its second token is " SID" with the blank,
// while in kNotify SID follows a line break. USN does not occur in kNotify at all.
INSTANTIATE_TEST_SUITE_P(
    Patterns, TcpDispatchTest,
    ::testing::Values(DispatchRow{"UpperCase", "NOTIFY,SID", true},
                      DispatchRow{"LowerCase", "notify,sid", true},
                      DispatchRow{"MixedCaseAndEmptyTokens", ",Notify,,upnp:PROPCHANGE,", true},
                      DispatchRow{"BlankBelongsToTheToken", "NOTIFY, SID", false},
                      DispatchRow{"TokenNotInTheHeader", "NOTIFY,USN", false}),
    [](::testing::TestParamInfo<DispatchRow> const& info) { return std::string(info.param.name); });

// A request must be complete within the read deadline: a header or a body that stops coming
// ends the session, without a reply.
TEST_F(TcpServerTest, SlowPeerIsCutAtTheDeadline) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Start(peer);
    // The first text stops before the blank line that ends the header; the second has a full
    // header but only 3 of the 12 announced body bytes.
    for (std::string const& partial :
         {std::string("NOTIFY /eventing_1 HTTP/1.1\r\nSID: uuid:s1\r\n"),
          std::string(
              "NOTIFY /eventing_1 HTTP/1.1\r\nSID: uuid:s1\r\nContent-Length: 12\r\n\r\n<e:")}) {
        TcpClient client(peer.NearIp(), 8187, &peer);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(partial));
        // The clock starts after the send, when the server's deadline may already be running. The
        // lower bound of 300 ms therefore leaves 100 ms of slack, yet still catches a close that
        // comes at once.
        auto start = std::chrono::steady_clock::now();
        std::string reply;
        ASSERT_TRUE(client.ReadUntilClosed(&reply, 3000)) << partial;
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(300)) << partial;  // the deadline is 400 ms
        EXPECT_EQ("", reply);
    }
    EXPECT_EQ(0u, listener_->Count());
}

TEST_F(TcpServerTest, PortFallbackWhen8187IsHeld) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    // Takes the port on the same address before the layer starts, so the server cannot bind 8187
    // there.
    qnd_test::HttpPeer holder(peer.NearIp(), 8187, {});
    ASSERT_TRUE(holder.Ok());
    Start(peer);
    // Start still succeeds, and the port list shows the next port up, which is how a caller learns
    // where the server listens.
    EXPECT_EQ(8188, BoundPort());
    TcpClient client(peer.NearIp(), 8188, &peer);
    // The HOST header in kNotify still names port 8187; the request is taken all the same.
    ASSERT_TRUE(client.Send(kNotify));
    std::string reply;
    ASSERT_TRUE(client.ReadUntilClosed(&reply, 3000));
    EXPECT_EQ(1u, listener_->Count());
}

// More connections than a cap allows: the extra ones are closed unanswered, those within it
// are served (the last one as well), and the server keeps serving. The cap of the whole server
// holds for every peer; the cap per peer address leaves other peers (this host) alone.
struct CapRow {
    const char* name;
    int server_cap;
    int peer_cap;
    int held;           // idle connections the peer opens first
    bool local_served;  // a connection from this host beyond them is served
};

class TcpCapTest : public TcpServerTest, public ::testing::WithParamInterface<CapRow> {};

TEST_P(TcpCapTest, ConnectionsBeyondTheCapAreClosed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    CapRow const& row = GetParam();
    // The caps must be applied before Start, as the held connections are opened right after it.
    times_.settings.max_sessions_per_server = row.server_cap;
    times_.settings.max_sessions_per_peer = row.peer_cap;
    // Raised so that the idle connections, which send nothing for a while, are not cut by the read
    // deadline before their turn comes.
    times_.settings.request_read_deadline_ms = 5000;
    times_.Apply();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Start(peer);
    // Reads until the close and so uses the connection up: each client can be passed here once
    // only.
    auto served = [](TcpClient& client) {
        std::string reply;
        return client.Send(kNotify) && client.ReadUntilClosed(&reply, 3000) &&
               reply == "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    };
    std::vector<std::unique_ptr<TcpClient> > idle;
    // Fills the cap exactly: 3 of 3 for the server in the first row, 2 of 2 for the peer address
    // in the second.
    for (int i = 0; i < row.held; ++i) {
        idle.emplace_back(new TcpClient(peer.NearIp(), 8187, &peer));
        ASSERT_TRUE(idle.back()->Connected());
    }
    // Gives the server time to accept and count the held connections before the extra one arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TcpClient extra(peer.NearIp(), 8187, &peer);
    // Connecting succeeds even beyond the cap, because the kernel completes the handshake before
    // the server can close the connection.
    ASSERT_TRUE(extra.Connected());
    std::string closed_reply;
    // Nothing is sent here, and the 2 second limit is below the 5 second deadline, so a close in
    // time comes from the cap and not from the deadline.
    EXPECT_TRUE(extra.ReadUntilClosed(&closed_reply, 2000));
    EXPECT_EQ("", closed_reply);
    // Opened without the peer, so it comes from this host. In the Server row all 3 places are
    // taken and it is closed; in the PerPeer row only 2 of 10 are, and this address has its own
    // count.
    TcpClient local(peer.NearIp(), 8187);
    EXPECT_EQ(row.local_served, served(local));
    for (std::unique_ptr<TcpClient> const& client : idle) EXPECT_TRUE(served(*client));
    idle.clear();
    // The sessions just served need a moment to end on the server's side, or the next connection
    // might still meet a full cap.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TcpClient later(peer.NearIp(), 8187, &peer);
    EXPECT_TRUE(served(later));
    // The held connections, the local one if served, and the later one: 3 + 0 + 1 in the Server
    // row and 2 + 1 + 1 in the PerPeer row. The extra connection never reaches the listener.
    EXPECT_EQ(static_cast<std::size_t>(row.held + (row.local_served ? 1 : 0) + 1),
              listener_->Count());
}

// In each row the other cap is set well above the number of connections, so only the named one can
// take effect.
INSTANTIATE_TEST_SUITE_P(Caps, TcpCapTest,
                         ::testing::Values(CapRow{"Server", 3, 16, 3, false},
                                           CapRow{"PerPeer", 10, 2, 2, true}),
                         [](::testing::TestParamInfo<CapRow> const& info) {
                             return std::string(info.param.name);
                         });

// Interface address change: removed, then changed, and the servers serve on the new address.
TEST_F(TcpServerTest, AddressChangeRebindsServers) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    ASSERT_TRUE(ConfigureOnAllNetworkInterfaces(true));
    ASSERT_EQ(0, InitializeNetworkMonitor());
    // The servers are configured only once the layer knows the peer's near interface.
    ASSERT_TRUE(WaitUntil(
        [&] {
            NetInfo info;
            return GetNetworkInterface(peer.NearName(), info) == 0;
        },
        3000));
    ASSERT_EQ(0, ConfigureTCPServer(8187, true));
    ASSERT_EQ(0, ConfigureUDPServer(3942, true));
    listener_.reset(new Answering());
    ASSERT_EQ(0, RegisterTCPRequestListener({"NOTIFY,SID"}, listener_, id_));
    ASSERT_TRUE(peer.ChangeNearAddress("10.60.0.9"));
    // The change reaches the layer in the background, so the port records are polled until one
    // carries the new address. A failed or empty query just means another try.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::list<boost::shared_ptr<IpInfo> > ports;
            GetConfiguredTcpPorts(ports);
            for (auto const& record : ports)
                if (record->ip_address == "10.60.0.9") return true;
            return false;
        },
        3000));
    // The monitor is ended once the new record is there, so the request below is served with it
    // stopped.
    EXPECT_EQ(0, TerminateNetworkMonitor());
    TcpClient client("10.60.0.9", 8187, &peer);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(kNotify));
    std::string reply;
    ASSERT_TRUE(client.ReadUntilClosed(&reply, 3000));
    EXPECT_EQ(1u, listener_->Count());
    // The address comes from the connection and not from the request, whose HOST header still says
    // 10.60.0.1.
    EXPECT_EQ("10.60.0.9", listener_->Requests()[0]->GetMyIpAddress());
}

// Requests keep arriving while the layer stops: nothing crashes, leaks or hangs.
TEST_F(TcpServerTest, StopUnderLoad) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Start(peer);
    // Atomic, because the test thread sets it while the load thread reads it. The limit of 400
    // rounds ends the loop in any case.
    std::atomic<bool> done(false);
    std::thread load([&] {
        for (int i = 0; i < 400 && !done; ++i) {
            TcpClient client(peer.NearIp(), 8187, &peer, 200);
            // Failed connects and sends are expected once the layer is stopping, so the load
            // thread checks no results.
            if (client.Connected()) client.Send(kNotify);
        }
    });
    // Waits for five handled requests, so that the stop begins while traffic is really flowing.
    ASSERT_TRUE(WaitUntil([&] { return listener_->Count() >= 5; }, 3000));
    StopNetworkLayer();
    // Set only after the stop has returned, so that the load can go on throughout it. The join
    // must come before the locals go, as the thread uses peer and done by reference.
    done = true;
    load.join();
}

}  // namespace
