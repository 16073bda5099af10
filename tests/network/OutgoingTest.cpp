/*
 * Drives the sending side of the network layer against scripted local peers and checks what comes
 * back: TCP requests answered through a listener, blocking requests, datagrams and reachability
 * probes. The fixture starts the layer before a test and stops it afterwards, which is why handler
 * ids can be expected to begin at 1. Listener answers arrive on other threads, so tests poll a
 * collector with WaitUntil, and pause before counting where a duplicate would be an error. Failed
 * asynchronous exchanges also reach the listener, as a reply with status 500.
 */
#include "network/ClientManager.h"
#include "tests/network/LayerFixture.h"
#include "tests/support/FakePeers.h"
#include "tests/support/TestTime.h"
#include "utils/ErrorCodes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

using namespace qnd_upnp::network_layer;
using qnd_test::HttpPeer;
using qnd_test::PeerHost;
using qnd_test::ResponseCollector;
using qnd_test::UdpPeer;
using qnd_test::WaitUntil;
using Step = qnd_test::HttpPeer::Step;

namespace {

// Compared byte for byte with what the peer reads, so the request must go out unchanged.
const char kRequest[] = "GET /d.xml HTTP/1.1\r\nHOST: 127.0.0.1\r\nConnection: close\r\n\r\n";
// The declared length matches the ten body bytes, so a reader can finish without waiting for the
// close.
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";

// One scripted answer and what the listener must receive.
struct ExchangeRow {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char* name;
    // The steps that follow the request; the test itself puts AwaitRequest in front of them.
    std::vector<Step> script;
    unsigned status;   // status code the listener sees (500: the canned failure reply)
    std::string body;  // its body (for the canned reply only its start is compared)
};

class OutgoingExchangeTest : public qnd_test::LayerFixture,
                             public ::testing::WithParamInterface<ExchangeRow> {};

// Each row in both deliveries: on the response pool, and on the client thread that read the
// answer (for a listener that only records it), the same answer once.
TEST_P(OutgoingExchangeTest, ListenerReceivesTheRightAnswerOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::vector<Step> script = {HttpPeer::AwaitRequest()};
    script.insert(script.end(), GetParam().script.begin(), GetParam().script.end());
    HttpPeer peer("127.0.0.1", 0, script);
    ASSERT_TRUE(peer.Ok());
    const struct {
        ResponseDelivery delivery;
        const char* thread;  // the start of the delivering thread's name
    } deliveries[] = {{ResponseDelivery::kDispatchPool, "qnd-disp-rsp-"},
                      {ResponseDelivery::kReadingThread, "qnd-client-"}};
    // Counts the exchanges so far. The same peer serves both deliveries, so it must have seen one
    // request after the first and two after the second; a request sent twice would break the
    // count.
    std::size_t exchanges = 0;
    for (auto const& delivery : deliveries) {
        SCOPED_TRACE(delivery.thread);
        boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
        int id = 0;
        ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", peer.Port(), kRequest, 0, listener, id, 0,
                                       delivery.delivery));
        ASSERT_TRUE(WaitUntil([&] { return listener->Count() >= 1; }, 3000));
        // Leaves time for a second delivery of the same answer, which the count below would then
        // show.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(1u, listener->Count());
        EXPECT_EQ(id, listener->Ids()[0]);
        // With position 0, rfind can match only at the start of the name, so a result of 0 means
        // the name begins with the given text. The rest of the name is left open.
        EXPECT_EQ(0u, listener->Threads()[0].rfind(delivery.thread, 0)) << listener->Threads()[0];
        boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response = listener->Responses()[0];
        EXPECT_EQ(GetParam().status, response->GetStatusCode());
        std::string body = qnd_test::BodyOf(response);
        // The canned reply has status 500 but carries error code 501 in its body, so the test
        // looks for that element instead of comparing the whole text.
        if (GetParam().status == 500) {
            EXPECT_NE(std::string::npos, body.find("<errorCode>501</errorCode>"));
        } else {
            EXPECT_EQ(GetParam().body, body);
        }
        ASSERT_EQ(++exchanges, peer.Requests().size());
        EXPECT_EQ(kRequest, peer.Requests().back());
    }
}

// The first row splits the answer inside a header name and inside the body: 01234 and 56789 must
// join to the declared ten bytes. An interim 100 Continue is skipped, whether the final answer
// follows in a write of its own or in the same one. Closing the connection ends a body that has no
// declared length, so that row succeeds, while a close or reset after 3 of 10 declared bytes is a
// failure.
INSTANTIATE_TEST_SUITE_P(
    Answers, OutgoingExchangeTest,
    ::testing::Values(
        ExchangeRow{"InThreeWrites",
                    {HttpPeer::Write("HTTP/1.1 200 OK\r\nContent-"), HttpPeer::Pause(20),
                     HttpPeer::Write("Length: 10\r\n\r\n01234"), HttpPeer::Pause(20),
                     HttpPeer::Write("56789"), HttpPeer::Silence(2000)},
                    200, "0123456789"},
        ExchangeRow{"ContinueThenOkSeparately",
                    {HttpPeer::Write("HTTP/1.1 100 Continue\r\n\r\n"), HttpPeer::Pause(20),
                     HttpPeer::Write(kOk), HttpPeer::Silence(2000)},
                    200, "0123456789"},
        ExchangeRow{"ContinueThenOkInOneWrite",
                    {HttpPeer::Write(std::string("HTTP/1.1 100 Continue\r\n\r\n") + kOk),
                     HttpPeer::Silence(2000)},
                    200, "0123456789"},
        ExchangeRow{"BodyUntilClose",
                    {HttpPeer::Write("HTTP/1.1 200 OK\r\n\r\n<root>"), HttpPeer::Pause(20),
                     HttpPeer::Write("</root>"), HttpPeer::Close()},
                    200, "<root></root>"},
        ExchangeRow{"CloseWithNoData", {HttpPeer::Close()}, 500, ""},
        ExchangeRow{"CloseMidBody",
                    {HttpPeer::Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012"),
                     HttpPeer::Close()},
                    500, ""},
        ExchangeRow{"ResetMidResponse",
                    {HttpPeer::Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n012"),
                     HttpPeer::Pause(20), HttpPeer::Reset()},
                    500, ""},
        ExchangeRow{"Unparsable", {HttpPeer::Write("NONSENSE\r\n\r\n"), HttpPeer::Silence(2000)},
                    500, ""}),
    [](::testing::TestParamInfo<ExchangeRow> const& info) { return std::string(info.param.name); });

class OutgoingTest : public qnd_test::LayerFixture {};

// A request's own body cap holds while the answer is read: a larger declared length fails at
// once, a body without a length fails as soon as it passes the cap, without waiting for the
// rest or the close.
TEST_F(OutgoingTest, PerRequestBodyCapFailsTheExchangeWhileReading) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const std::size_t kCap = 16;
    // The cap is inclusive: 16 declared bytes pass and 17 fail on the header alone, as no body
    // byte is sent. The chunked row sends two chunks of size a, which is hexadecimal for 10, so
    // the total goes from 10 to 20 and passes 16 in the second chunk. No closing chunk follows, so
    // the failure can't depend on reaching the end.
    struct Row {
        const char* name;
        std::string answer;
        unsigned status;
    } rows[] = {
        {"DeclaredAtTheCap", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef", 200},
        {"DeclaredAboveTheCap", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", 500},
        {"UntilCloseAboveTheCap", "HTTP/1.1 200 OK\r\n\r\n" + std::string(4096, 'x'), 500},
        {"ChunkedAboveTheCap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n"
         "a\r\n0123456789\r\n",
         500},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // The peer then holds the connection open: only the cap can end the exchange early.
        HttpPeer peer(
            "127.0.0.1", 0,
            {HttpPeer::AwaitRequest(), HttpPeer::Write(row.answer), HttpPeer::Silence(5000)});
        ASSERT_TRUE(peer.Ok());
        boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
        int id = 0;
        const auto start = std::chrono::steady_clock::now();
        // The cap is the argument after the id. The exchanges above pass 0 there and still receive
        // bodies of ten bytes, so 0 does not mean that no body is allowed.
        ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", peer.Port(), kRequest, 0, listener, id, kCap));
        ASSERT_TRUE(WaitUntil([&] { return listener->Count() == 1; }, 2000));
        // The limit lies well below the 5000 ms for which the peer stays silent, so an exchange
        // that ended only with the connection would be too late.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(row.status, listener->Responses()[0]->GetStatusCode());
        peer.Stop();
    }
}

TEST_F(OutgoingTest, RefusedConnectionReachesTheListenerAsFailure) {
    QND_REQUIRE_PRIVATE_NETWORK();
    int port;
    {
        // The peer takes a free port and is destroyed at the end of the block. The number is kept,
        // so the request goes to a port where nothing listens any more.
        HttpPeer closed("127.0.0.1", 0, {});
        port = closed.Port();
    }
    boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
    int id = 0;
    // Returns 0 although the connection will be refused: the call reports that the request was
    // taken on, and the listener learns how it ended.
    ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", port, kRequest, 0, listener, id));
    ASSERT_TRUE(WaitUntil([&] { return listener->Count() == 1; }, 3000));
    EXPECT_EQ(500u, listener->Responses()[0]->GetStatusCode());
}

// A request larger than the socket takes at once: the part the caller's thread could not
// write goes from the loop, and the peer reads the request whole, once.
TEST_F(OutgoingTest, RequestLargerThanTheSocketBufferArrivesWhole) {
    QND_REQUIRE_PRIVATE_NETWORK();
    HttpPeer peer("127.0.0.1", 0,
                  {HttpPeer::AwaitRequest(), HttpPeer::Write(kOk), HttpPeer::Silence(2000)});
    ASSERT_TRUE(peer.Ok());
    // 8 MiB, or 8388608 bytes, which is also the Content-Length sent in the header.
    std::string body(8 << 20, 'b');
    const std::string request = "POST /ctl HTTP/1.1\r\nHOST: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
    boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
    int id = 0;
    ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", peer.Port(), request, 0, listener, id));
    ASSERT_TRUE(WaitUntil([&] { return listener->Count() == 1; }, 5000));
    EXPECT_EQ(200u, listener->Responses()[0]->GetStatusCode());
    // One request means that the unsent part was continued and the message was not started again
    // from the beginning.
    ASSERT_EQ(1u, peer.Requests().size());
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the number of bytes read and
    // not two texts of 8 MiB.
    EXPECT_TRUE(peer.Requests()[0] == request) << peer.Requests()[0].size() << " bytes read";
}

// A device whose handshake has not finished when connect returns (its accept queue is full,
// so its first answer to the connection is lost and comes again a second later): the request
// waits for the connection on the loop and the answer still arrives.
TEST_F(OutgoingTest, RequestWaitsForAHandshakeThatIsLate) {
    QND_REQUIRE_PRIVATE_NETWORK();
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, ::bind(server, reinterpret_cast<sockaddr*>(&address), size));
    // Linux lets one connection more than the backlog wait, so a backlog of 0 leaves a single
    // place in the accept queue.
    ASSERT_EQ(0, ::listen(server, 0));
    // The port was left at 0 in the bind, so the system chose one. Reading the address back
    // supplies it to both the blocking connection and the request below.
    ASSERT_EQ(0, ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &size));
    // The one place of the accept queue is taken.
    int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, ::connect(blocker, reinterpret_cast<sockaddr*>(&address), size));
    boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
    int id = 0;
    // Returns 0 while the connection is still being set up, so the caller does not wait for the
    // handshake.
    ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", ntohs(address.sin_port), kRequest, 0, listener, id,
                                   0, ResponseDelivery::kReadingThread));
    // Lets the framework's attempt meet the full queue first. Accepting at once could free the
    // place too early, and the handshake would not be late at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Takes the blocking connection off the queue, which frees the place for the framework's next
    // attempt.
    int first = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(first, 0);
    // The framework's connection, once its handshake came again: read its request, answer.
    pollfd wait{server, POLLIN, 0};
    // The limit leaves several seconds for the repeated handshake. A result of 1 means a
    // connection is ready, so the accept that follows does not hang.
    ASSERT_EQ(1, ::poll(&wait, 1, qnd_test::ScaledMs(5000)));
    int ours = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(ours, 0);
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the header, as the request has no body. The request may
    // arrive in pieces, so they are collected; 100 rounds bound the wait if the end does not come.
    for (int reads = 0; reads < 100 && request.find("\r\n\r\n") == std::string::npos; ++reads) {
        pollfd readable{ours, POLLIN, 0};
        // Nothing to read within this round, so the next one tries again.
        if (::poll(&readable, 1, qnd_test::ScaledMs(100)) != 1) continue;
        ssize_t n = ::recv(ours, buffer, sizeof buffer, 0);
        // A closed connection or an error ends the reading, and the comparison below then shows
        // what is missing.
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(kRequest, request);
    ::send(ours, kOk, sizeof kOk - 1, MSG_NOSIGNAL);
    // Does not abort the test on failure, so that the sockets below are still closed. That is also
    // why the count is checked again before the first response is read.
    EXPECT_TRUE(WaitUntil([&] { return listener->Count() == 1; }, 3000));
    if (listener->Count() == 1) {
        EXPECT_EQ(200u, listener->Responses()[0]->GetStatusCode());
    }
    ::close(ours);
    // May be -1, since the check after that accept does not end the test.
    if (first >= 0) ::close(first);
    ::close(blocker);
    ::close(server);
}

TEST_F(OutgoingTest, CancelledRequestNeverReachesItsListener) {
    QND_REQUIRE_PRIVATE_NETWORK();
    HttpPeer peer("127.0.0.1", 0, {HttpPeer::AwaitRequest(), HttpPeer::Silence(3000)});
    boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
    int id = 0;
    ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", peer.Port(), kRequest, 0, listener, id));
    // Once the peer has read the request, the exchange is waiting for its answer, and this is the
    // state in which it gets cancelled.
    ASSERT_TRUE(WaitUntil([&] { return peer.Requests().size() == 1; }, 3000));
    EXPECT_EQ(0, CancelTCPHTTPPacket(id));
    // Ids start at 1, so 0 belongs to no request and the call returns 1.
    EXPECT_EQ(1, CancelTCPHTTPPacket(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // A cancelled request is not reported as a failure either: the canned 500 reply would raise
    // this count too.
    EXPECT_EQ(0u, listener->Count());
    peer.Stop();
}

// Blocking exchanges, one row each: what the peer does, the result and the body.
struct SyncRow {
    const char* name;
    std::vector<Step> script;
    // The value SendSyncTCPPacket returns: 0 for a complete answer, otherwise an error code. The
    // body is compared only for 0.
    int result;
    std::string body;
};

class OutgoingSyncTest : public qnd_test::LayerFixture,
                         public ::testing::WithParamInterface<SyncRow> {};

TEST_P(OutgoingSyncTest, BlockingExchange) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::vector<Step> script = {HttpPeer::AwaitRequest()};
    script.insert(script.end(), GetParam().script.begin(), GetParam().script.end());
    HttpPeer peer("127.0.0.1", 0, script);
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response(new qnd_upnp::utils::HTTPInfo());
    auto start = std::chrono::steady_clock::now();
    // Unlike kRequest, this one does not ask for the connection to be closed, so the end of the
    // answer has to come from its Content-Length.
    int result = SendSyncTCPPacket("127.0.0.1", peer.Port(),
                                   "GET / HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n", 0, response);
    // Taken before the checks so that it covers the call alone. The limit below also holds for the
    // silent peer, so the timeout for blocking requests that the fixture sets must be shorter than
    // 1500 ms.
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(GetParam().result, result);
    if (result == 0) {
        EXPECT_EQ(GetParam().body, qnd_test::BodyOf(response));
    }
    // The keep-alive peer stays silent for 2 s after its answer: the call must not wait.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    peer.Stop();
}

// The first row cuts the answer just before the blank line, so the end of the header arrives with
// the body. The failures differ: a peer that sends nothing gives a socket error, while one that
// closes after 3 of 9 declared bytes gives a parse error.
INSTANTIATE_TEST_SUITE_P(
    Peers, OutgoingSyncTest,
    ::testing::Values(
        SyncRow{"KeepAlivePeer",
                {HttpPeer::Write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"), HttpPeer::Pause(20),
                 HttpPeer::Write("\r\nabcd"), HttpPeer::Silence(2000)},
                0, "abcd"},
        SyncRow{"ContinueThenOk",
                {HttpPeer::Write(std::string("HTTP/1.1 100 Continue\r\n\r\n") + kOk),
                 HttpPeer::Silence(2000)},
                0, "0123456789"},
        SyncRow{"SilentPeerTimesOut", {HttpPeer::Silence(2000)}, NETWORK_SOCKET_FAILED, ""},
        SyncRow{"TruncatedAnswer",
                {HttpPeer::Write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"),
                 HttpPeer::Close()},
                NETWORK_HTTP_PARSE_FAILED, ""}),
    [](::testing::TestParamInfo<SyncRow> const& info) { return std::string(info.param.name); });

// A blocking request ended from another thread (its cancellation by id, the layer's stop)
// returns at once with a failure; the other thread only wakes the caller, which closes its
// own socket.
class OutgoingSyncEndTest : public qnd_test::LayerFixture,
                            public ::testing::WithParamInterface<bool> {};

TEST_P(OutgoingSyncEndTest, BlockingRequestEndedFromAnotherThreadReturnsAFailure) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Raised to 10 s so that the request's own timeout can't end the call first. The timeout gives
    // the same error code, so only the 3 s limit below tells the two apart.
    times_.settings.sync_request_timeout_ms = 10000;
    times_.Apply();
    HttpPeer peer("127.0.0.1", 0, {HttpPeer::AwaitRequest(), HttpPeer::Silence(5000)});
    ASSERT_TRUE(peer.Ok());
    // Written by the caller thread and read after the join, so it needs no lock.
    int result = -1;
    std::thread caller([&] {
        boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response(new qnd_upnp::utils::HTTPInfo());
        result = SendSyncTCPPacket("127.0.0.1", peer.Port(), kRequest, 0, response);
    });
    // The blocking call must already be waiting for its answer when it is ended from here.
    ASSERT_TRUE(WaitUntil([&] { return peer.Requests().size() == 1; }, 3000));
    auto start = std::chrono::steady_clock::now();
    if (GetParam()) {
        EXPECT_EQ(0, CancelTCPHTTPPacket(1));  // the first request of the layer has id 1
    } else {
        // TearDown stops the layer once more after this, so a second stop has to be accepted.
        StopNetworkLayer();
    }
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(NETWORK_SOCKET_FAILED, result);
    peer.Stop();
}

INSTANTIATE_TEST_SUITE_P(Enders, OutgoingSyncEndTest, ::testing::Values(true, false),
                         [](::testing::TestParamInfo<bool> const& info) {
                             return std::string(info.param ? "Cancel" : "LayerStop");
                         });

TEST_F(OutgoingTest, HandlerIdsAreConsecutiveAcrossAsyncAndBlockingRequests) {
    QND_REQUIRE_PRIVATE_NETWORK();
    HttpPeer peer("127.0.0.1", 0, {HttpPeer::AwaitRequest(), HttpPeer::Write(kOk)});
    boost::shared_ptr<ResponseCollector> listener(new ResponseCollector());
    int first = 0, third = 0;
    ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", peer.Port(), kRequest, 0, listener, first));
    EXPECT_EQ(1, first);
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response(new qnd_upnp::utils::HTTPInfo());
    // Takes id 2 although it does not hand the id back, so the next asynchronous request gets 3.
    // Its answer goes into response and not to the listener, which therefore ends with two answers
    // and not three.
    EXPECT_EQ(0, SendSyncTCPPacket("127.0.0.1", peer.Port(), kRequest, 0, response));
    ASSERT_EQ(0, SendTCPHTTPPacket("127.0.0.1", peer.Port(), kRequest, 0, listener, third));
    EXPECT_EQ(3, third);
    ASSERT_TRUE(WaitUntil([&] { return listener->Count() == 2; }, 3000));
}

// "0.0.0.0" sends one datagram from each active interface, from its UDP server's port.
TEST_F(OutgoingTest, MulticastToAllInterfacesSendsOnePerInterfaceFromServerPort) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost first(0), second(1);
    ASSERT_TRUE(first.Ok()) << first.Error();
    ASSERT_TRUE(second.Ok()) << second.Error();
    Activate(first);
    Activate(second);
    ASSERT_EQ(0, ConfigureUDPServer(3942, true));
    // Each listener joins the group at the far end of one link, so it hears what is sent from that
    // link's near interface.
    UdpPeer listen1(first.FarIp(), 1900, &first, "239.255.255.250");
    UdpPeer listen2(second.FarIp(), 1900, &second, "239.255.255.250");
    ASSERT_TRUE(listen1.Ok() && listen2.Ok());
    std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                         "MAN: \"ssdp:discover\"\r\nMX: 4\r\nST: ssdp:all\r\n\r\n";
    ASSERT_EQ(0, SendMulticastPacket("239.255.255.250", "0.0.0.0", search, 0));
    std::string got, from;
    int port = 0;
    ASSERT_TRUE(listen1.Receive(&got, 2000, &from, &port));
    EXPECT_EQ(search, got);
    EXPECT_EQ(first.NearIp(), from);
    // The source port is the one the UDP server listens on, so a device that answers to the
    // sender's address reaches that server.
    EXPECT_EQ(3942, port);
    ASSERT_TRUE(listen2.Receive(&got, 2000, &from, &port));
    EXPECT_EQ(second.NearIp(), from);
    EXPECT_EQ(3942, port);
    // One datagram was taken from each listener above, so anything received now would be a
    // duplicate or a copy sent out of the wrong interface.
    EXPECT_FALSE(listen1.Receive(&got, 100));
    EXPECT_FALSE(listen2.Receive(&got, 100));
}

// Answers that come back at once, while the search is still being delivered to the group,
// reach the UDP server of the interface: none is swallowed by a socket that lives only for
// the send (the system gives unicast datagrams to the newest socket bound to the port).
TEST_F(OutgoingTest, ImmediateAnswersToAMulticastReachTheUdpServer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    ASSERT_EQ(0, ConfigureUDPServer(3942, true));
    boost::shared_ptr<qnd_test::DatagramCollector> answers(new qnd_test::DatagramCollector());
    int id = -1;
    ASSERT_EQ(0, RegisterUDPRequestListener({"HTTP/1.1,200,OK,USN"}, answers, id));
    // Devices of the group, each answering on a thread of its own as soon as the search is in.
    const int kDevices = 24;
    std::vector<std::unique_ptr<UdpPeer> > devices;
    for (int i = 0; i < kDevices; ++i) {
        // The devices share one address and port, and a multicast datagram is delivered to each
        // socket that has joined the group, so a single search reaches all 24.
        devices.emplace_back(new UdpPeer(peer.FarIp(), 1900, &peer, "239.255.255.250"));
        ASSERT_TRUE(devices.back()->Ok());
    }
    std::vector<std::thread> answering;
    for (int i = 0; i < kDevices; ++i) {
        // The index is copied because the loop changes it while the threads are already running.
        answering.emplace_back([&, i] {
            std::string search, from;
            int port = 0;
            // A device that hears no search sends no answer, and the count at the end then falls
            // short.
            if (!devices[i]->Receive(&search, 3000, &from, &port)) return;
            devices[i]->SendTo(from, port,
                               "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:" +
                                   std::to_string(i) + "::upnp:rootdevice\r\n\r\n");
        });
    }
    // Gives the threads time to be waiting in Receive, so their answers come as early as possible
    // after the search.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, SendMulticastPacket("239.255.255.250", "0.0.0.0",
                                     "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", 0));
    // Joined before the count, so every answer has been sent by then and the wait below covers
    // just its delivery.
    for (std::thread& t : answering) t.join();
    EXPECT_TRUE(WaitUntil([&] { return answers->Count() == kDevices; }, 2000))
        << answers->Count() << " of " << kDevices << " answers arrived";
    UnRegisterRequestListener(id);
}

TEST_F(OutgoingTest, UnicastDatagramIsSent) {
    QND_REQUIRE_PRIVATE_NETWORK();
    UdpPeer receiver("127.0.0.1", 0);
    ASSERT_EQ(0, SendUDPPacket("127.0.0.1", receiver.Port(), "hello", 0));
    std::string got;
    ASSERT_TRUE(receiver.Receive(&got, 2000));
    EXPECT_EQ("hello", got);
    // Text that is not an IP address fails in the call itself, since a datagram has no listener to
    // report to later.
    EXPECT_EQ(NETWORK_OUTGOING_FAILED, SendUDPPacket("not-an-ip", 5, "x", 0));
}

TEST_F(OutgoingTest, ReachabilityProbesWaitWithTheCallersLock) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // This peer sends nothing: accepting the connection is enough to count as reachable.
    HttpPeer up("127.0.0.1", 0, {HttpPeer::Silence(3000)});
    int downPort;
    {
        HttpPeer gone("127.0.0.1", 0, {});
        downPort = gone.Port();
    }
    std::map<std::string, boost::shared_ptr<valid_address_info> > devices;
    // Both entries start as not valid, so the true found for the first one must have been set by
    // the probe.
    devices["uuid:a"].reset(new valid_address_info{"127.0.0.1", up.Port(), false});
    devices["uuid:b"].reset(new valid_address_info{"127.0.0.1", downPort, false});
    boost::mutex mutex;
    boost::condition_variable wake;
    bool stop = false;
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        // The lock is held on entry, as a wait on a condition variable requires. The call returns
        // 0 when it was not stopped, and the results are in the map.
        EXPECT_EQ(0, IsReachable(devices, 1, lock, wake, stop));
    }
    EXPECT_TRUE(devices["uuid:a"]->valid);
    EXPECT_FALSE(devices["uuid:b"]->valid);
    // A stop request ends the wait early.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The flag is set under the same mutex that the wait uses, so the wake-up can't fall
        // between the check of the flag and the start of the wait. It can arrive during the wait
        // because waiting on the condition releases the lock.
        boost::lock_guard<boost::mutex> lock(mutex);
        stop = true;
        wake.notify_all();
    });
    auto start = std::chrono::steady_clock::now();
    {
        // The block releases the lock before the join below. If the call returned early with the
        // lock still held, the stopper could not take it and the join would hang.
        boost::unique_lock<boost::mutex> lock(mutex);
        // Returns 1 because the stop request ended the wait, in contrast to the 0 above.
        EXPECT_EQ(1, IsReachable(devices, 10, lock, wake, stop));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    stopper.join();
    up.Stop();
}

}  // namespace
