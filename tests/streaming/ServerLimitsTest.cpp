// What a peer cannot do to a listener: hold sessions without end, open more than the limit,
// run it out of descriptors, cost it much memory while idle, or break it by aborting.
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "tests/streaming/StreamingHarness.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RefusedCalls.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace streaming_test {
namespace {

// Reads what arrives until the peer closes or `ms` passes.
std::string ReadAll(int fd, int ms, bool* closed) {
    std::string text;
    *closed = false;
    auto deadline = std::chrono::steady_clock::now() + qnd_test::Scaled(ms);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return text;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return text;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            *closed = true;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void Abort(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// A connected socket from `source` (an address of the loopback range) to 127.0.0.1:`port`.
int ConnectFrom(char const* source, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `text` and reads the answer until the peer closes (at most 3 s).
std::string Exchange(int fd, std::string const& text) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    bool closed = false;
    return ReadAll(fd, 3000, &closed);
}

class ServerLimitsTest : public EngineFixture {};

TEST_F(ServerLimitsTest, ConnectionsBeyondTheLimitGet503) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.max_sessions_per_peer = 100;  // the listener's limit is the one under test
    ApplySettings();
    std::string content = "fine";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        int fd = ConnectTo(port_);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kConnect) == 64; }, 3000));
    bool closed = false;
    std::string answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000, &closed);
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable\r\n\r\n", answer);
    EXPECT_TRUE(closed);
    EXPECT_EQ(64, ServerRecorder::Get().Count(ServerRecorder::kConnect));  // no callback for it
    // Once the idle ones go, connections are served again.
    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kException) == 64; }, 3000));
    answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000, &closed);
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\nfine")) << answer;
}

TEST_F(ServerLimitsTest, RequestHeaderMustArriveInTime) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.header_timeout_ms = 300;
    ApplySettings();
    ASSERT_TRUE(StartLoopbackServer(3434));
    int silent = ConnectTo(port_);
    int trickling = ConnectTo(port_);
    ASSERT_GE(silent, 0);
    ASSERT_GE(trickling, 0);
    auto start = std::chrono::steady_clock::now();
    // One byte every 50 ms never completes a header: it is closed as well.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const char text[] = "GET /slow HTTP/1.1\r\nX: yyyyyyyyyyyyyyyyyyyyyyy";
        for (std::size_t i = 0; i < sizeof text - 1 && !stop; ++i) {
            if (::send(trickling, text + i, 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    bool closed = false;
    EXPECT_EQ("", ReadAll(silent, 3000, &closed));
    EXPECT_TRUE(closed);
    long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 2500);
    ReadAll(trickling, 3000, &closed);
    EXPECT_TRUE(closed);
    stop = true;
    trickle.join();
    ::close(silent);
    ::close(trickling);
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kException) == 2; }, 2000));
    for (auto const& e : ServerRecorder::Get().Events()) {
        if (e.kind == ServerRecorder::kException) {
            EXPECT_EQ(SOCKET_CLOSED, e.value);
        }
    }
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kRequest));
}

TEST_F(ServerLimitsTest, OversizedHeaderIsRefused) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::string huge = "GET / HTTP/1.1\r\nX-Big: " + std::string(200 * 1024, 'h') + "\r\n\r\n";
    bool closed = false;
    std::string answer = RawExchange(port_, {huge}, 0, 5000, &closed);
    EXPECT_EQ(0u, answer.find("HTTP/1.1 400 Bad Request\r\n")) << answer.substr(0, 100);
    EXPECT_TRUE(closed);
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kRequest));
}

TEST_F(ServerLimitsTest, AcceptErrorBacksOffAndAcceptsAgain) {
    qnd_platform::LogCaptureScope capture;
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.accept_retry_ms = 50;
    ApplySettings();
    std::string content = "back";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    // Two exchanges first: the sanitizer's type checks need a pipe the first time they meet a
    // type, which they could not get once the descriptors are used up. A session's last
    // reference can go a little after it has left the running list (on a busy machine, inside
    // the window below), so the first session's types are met again by the second, and the
    // second has a moment to go too.
    for (int round = 0; round < 2; ++round) {
        std::string warm = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000);
        ASSERT_NE(std::string::npos, warm.find("back"));
        ASSERT_TRUE(ServerRecorder::Get().Wait(  // its socket is closed after the pause
            [] {
                stRunningSession* sessions = nullptr;
                GetRunningSessionInfo(&sessions);
                bool none = sessions == nullptr;
                FreeRunningSession(sessions);
                return none;
            },
            2000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    // A limit just above what is open; the holes and the rest are filled, one is left for
    // the client, so the listener's accept fails with EMFILE.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(highest + 8);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &tight));
    std::vector<int> hogs;
    for (int i = 0; i < 4096; ++i) {
        int fd = ::dup(0);
        if (fd < 0) break;
        hogs.push_back(fd);
    }
    ASSERT_FALSE(hogs.empty());
    ::close(hogs.back());
    hogs.pop_back();
    int client = ConnectTo(port_);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(2, ServerRecorder::Get().Count(ServerRecorder::kConnect));  // the warm-ups only
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Accept failed on server"));
    for (int fd : hogs) ::close(fd);
    hogs.clear();
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &saved));
    ASSERT_GE(client, 0);
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()),
              ::send(client, request.data(), request.size(), MSG_NOSIGNAL));
    bool closed = false;
    std::string answer = ReadAll(client, 3000, &closed);
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\nback")) << answer;
    ::close(client);
    answer = RawExchange(port_, {request}, 0, 3000, &closed);
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\nback")) << answer;
}

TEST_F(ServerLimitsTest, IdleConnectionsDoNotCostAFullBuffer) {
    QND_REQUIRE_PRIVATE_NETWORK();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "resident memory is not the program's own under a sanitizer";
#endif
    QND_SKIP_IF_REFUSED(RefusedOwnMemoryFigures);
    settings_.max_sessions_per_peer = 100;  // every connection comes from 127.0.0.1
    ApplySettings();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::vector<int> warm;
    for (int i = 0; i < 8; ++i) warm.push_back(ConnectTo(port_));  // first allocations settle
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kConnect) == 8; }, 3000));
    long long before = ResidentBytes();
    std::vector<int> idle;
    for (int i = 0; i < 56; ++i) idle.push_back(ConnectTo(port_));
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kConnect) == 64; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long long per_connection = (ResidentBytes() - before) / 56;
    // A full read buffer allocated and zeroed per session would be 512 KiB each.
    EXPECT_LT(per_connection, 64 * 1024) << per_connection;
    for (int fd : warm) ::close(fd);
    for (int fd : idle) ::close(fd);
}

TEST_F(ServerLimitsTest, WrkWithAbortedConnectionsLeavesTheServerWhole) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string content(64 * 1024, 'w');
    ContentResponder responder;
    responder.content = content;
    responder.piece = 16 * 1024;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::atomic<bool> stop{false};
    std::atomic<int> aborted{0};
    std::thread aborter([&] {
        const std::string request = "GET / HTTP/1.1\r\n\r\n";
        for (int i = 0; i < 400 && !stop; ++i) {
            int fd = ConnectTo(port_);
            if (fd < 0) continue;
            switch (i % 4) {
                case 0:
                    break;  // before the request
                case 1:
                    ::send(fd, "GET / HT", 8, MSG_NOSIGNAL);
                    break;  // inside the header
                default:    // inside the body
                    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                    if (i % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    break;
            }
            Abort(fd);
            ++aborted;
        }
    });
    ProgramResult wrk = RunProgram({"wrk", "-t2", "-c16", "-d2s", "--timeout", "2s",
                                    "http://127.0.0.1:" + std::to_string(port_) + "/"},
                                   20000);
    stop = true;
    aborter.join();
    EXPECT_EQ(0, wrk.exit_code) << wrk.err;
    EXPECT_NE(std::string::npos, wrk.out.find("Requests/sec")) << wrk.out;
    EXPECT_GT(aborted.load(), 0);
    // Every session ends, and the listener still serves.
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] {
            stRunningSession* sessions = nullptr;
            GetRunningSessionInfo(&sessions);
            bool none = sessions == nullptr;
            FreeRunningSession(sessions);
            return none;
        },
        5000));
    ProgramResult curl = RunProgram(
        {"curl", "-sS", "--max-time", "5", "http://127.0.0.1:" + std::to_string(port_) + "/"},
        8000);
    EXPECT_EQ(0, curl.exit_code) << curl.err;
    EXPECT_TRUE(curl.out == content);
}

// The linger after each response is a read and a timer: sessions in it hold no worker, so more
// sessions than there are workers are all answered at once.
TEST_F(ServerLimitsTest, LingerHoldsNoWorker) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.linger_ms = 400;
    settings_.max_sessions_per_peer = 100;  // every connection comes from 127.0.0.1
    ApplySettings();
    ContentResponder responder;
    responder.content = "quick";
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::vector<int> clients;
    for (int i = 0; i < 30; ++i) {  // more than the 20 workers
        int fd = ConnectTo(port_);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    auto start = std::chrono::steady_clock::now();
    for (int fd : clients) ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    int answered = 0;
    for (int fd : clients) {
        std::string answer;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (answer.find("quick") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[512];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        answered += answer.find("quick") != std::string::npos;
    }
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    EXPECT_EQ(30, answered);
    EXPECT_LT(took, 350);  // no session waited behind workers asleep in a pause
    bool closed = false;
    ReadAll(clients[0], 2000, &closed);
    EXPECT_TRUE(closed);  // the response's end came while the session lingers
    for (int fd : clients) ::close(fd);
}

TEST_F(ServerLimitsTest, RunningSessionsListServerSessionsOnceTheRequestIsRead) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(StartLoopbackServer(3434));
    int waiting = ConnectTo(port_);  // accepted, no request yet: not listed
    int asked = ConnectTo(port_);
    ASSERT_GE(waiting, 0);
    ASSERT_GE(asked, 0);
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    ::send(asked, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kRequest) == 1; }, 3000));
    stRunningSession* sessions = nullptr;
    ASSERT_EQ(0, GetRunningSessionInfo(&sessions));
    ASSERT_NE(nullptr, sessions);
    EXPECT_STREQ("127.0.0.1", sessions->peerIp);
    EXPECT_EQ(0, sessions->sessionType);
    EXPECT_EQ(nullptr, sessions->next);
    FreeRunningSession(sessions);
    ::close(waiting);
    ::close(asked);
}

// A request body that stops coming ends its session after the stall time; one that keeps
// coming, however slowly, does not, and neither does a response that the peer is slow to read
// (a paused renderer stops reading on purpose).
TEST_F(ServerLimitsTest, StalledBodyEndsItsSessionSlowProgressDoesNot) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The stall time stretches with the build and the machine (a trickle byte that a loaded
    // machine delays past it would end the trickling session); the bytes keep their pace.
    settings_.body_stall_timeout_ms = qnd_test::ScaledMs(300);
    ApplySettings();
    std::string& big = Keep(std::string(32u << 20, 'z'));
    ServerRecorder::Get().on_request = [](int l, int s, ReqHeaderInfo* request) {
        if (request->request_type != 0) return;  // POST bodies are read, never answered
        ResHeaderInfo r = Response(200, 32 << 20);
        SendHTTPResponse(l, s, &r, false);
    };
    ServerRecorder::Get().on_sent = [&big](int l, int s, unsigned bytes) {
        if (bytes == 0)
            SendHTTPPayload(l, s, MallocCopy(big), static_cast<unsigned>(big.size()), true);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    // One connection after the other: each loop accepts for itself, so only connections
    // accepted in turn get their ids in the order they were made.
    std::vector<int> fds;
    for (int i = 1; i <= 3; ++i) {
        fds.push_back(ConnectTo(port_));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(ServerRecorder::Get().Wait(
            [i] { return ServerRecorder::Get().Count(ServerRecorder::kConnect) >= i; }, 3000));
    }
    int stalled = fds[0], trickling = fds[1], paused = fds[2];
    std::string head = "POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    ::send(stalled, (head + "0123").data(), head.size() + 4, MSG_NOSIGNAL);
    ::send(trickling, head.data(), head.size(), MSG_NOSIGNAL);
    std::string get = "GET /big HTTP/1.1\r\n\r\n";
    ::send(paused, get.data(), get.size(), MSG_NOSIGNAL);
    auto start = std::chrono::steady_clock::now();
    for (char c : std::string("0123456789")) {  // 1 s of body, a byte each 100 ms
        ::send(trickling, &c, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool closed = false;
    ReadAll(stalled, 1000, &closed);
    EXPECT_TRUE(closed);  // ended within its stall time after its last byte
    int stalled_id = listener_ + 1, trickling_id = listener_ + 2, paused_id = listener_ + 3;
    // Its end is reported once the connection is closed.
    EXPECT_TRUE(ServerRecorder::Get().Wait(
        [&] { return ServerRecorder::Get().Ends(stalled_id) == 1; }, 1000));
    EXPECT_EQ(0, ServerRecorder::Get().Ends(trickling_id));
    std::string body;
    for (SeenRequest const& seen : ServerRecorder::Get().Requests()) {
        if (seen.session == trickling_id) body = seen.body;  // what came with the header
    }
    EXPECT_EQ("0123456789", body + ServerRecorder::Get().Payload(trickling_id));
    EXPECT_EQ(0, ServerRecorder::Get().Ends(paused_id));
    // The paused reader reads now and gets the whole response.
    std::size_t received = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        pollfd p{paused, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) break;
        ssize_t n = ::recv(paused, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 33554432\r\n\r\n").size() + big.size(),
        received);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    for (int fd : {stalled, trickling, paused}) ::close(fd);
}

// One peer address holds at most its share of a listener's sessions; other peers are served.
TEST_F(ServerLimitsTest, OnePeerHoldsAtMostItsShareOfTheSessions) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.max_sessions_per_peer = 3;
    ApplySettings();
    ContentResponder responder;
    responder.content = "fine";
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(ConnectFrom("127.0.0.1", port_));
        ASSERT_GE(idle.back(), 0);
    }
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kConnect) == 3; }, 3000));
    int fourth = ConnectFrom("127.0.0.1", port_);
    ASSERT_GE(fourth, 0);
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable\r\n\r\n",
              Exchange(fourth, "GET / HTTP/1.1\r\n\r\n"));
    ::close(fourth);
    int other = ConnectFrom("127.0.0.2", port_);
    ASSERT_GE(other, 0);
    EXPECT_NE(std::string::npos, Exchange(other, "GET / HTTP/1.1\r\n\r\n").find("\r\n\r\nfine"));
    ::close(other);
    // A session that ends gives its place back.
    EXPECT_NE(std::string::npos, Exchange(idle[0], "GET / HTTP/1.1\r\n\r\n").find("\r\n\r\nfine"));
    ::close(idle[0]);
    int again = ConnectFrom("127.0.0.1", port_);
    ASSERT_GE(again, 0);
    EXPECT_NE(std::string::npos, Exchange(again, "GET / HTTP/1.1\r\n\r\n").find("\r\n\r\nfine"));
    ::close(again);
    for (std::size_t i = 1; i < idle.size(); ++i) ::close(idle[i]);
}

// A connected socket made inside `host` to `ip`:`port`; -1 on failure.
int ConnectFromHost(qnd_test::PeerHost const& host, std::string const& ip, int port) {
    int fd = host.Socket(AF_INET, SOCK_STREAM);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A response that makes no progress ends its session after the send stall time, whether its
// pieces come from memory or straight from a file (as the content server sends them).
class SendStallTest : public EngineFixture, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        dir_ = qnd_test::MakeTempDir("qnd-send-stall");
    }
    void TearDown() override {
        EngineFixture::TearDown();
        qnd_test::RemoveTempDir(dir_);
    }
    // Answers every request with `size` bytes of `fill`: in 1 MiB pieces from memory, or in
    // one piece from a file. The wire form of the answer.
    std::string Serve(std::size_t size, char fill) {
        std::string content(size, fill);
        if (!GetParam()) {
            ContentResponder responder;
            responder.content = content;
            responder.piece = 1u << 20;
            responder.Install();
        } else {
            std::string path = dir_ + "/film";
            std::FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr) return std::string();
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
            long long length = static_cast<long long>(size);
            ServerRecorder::Get().on_request = [length](int l, int s, ReqHeaderInfo*) {
                ResHeaderInfo r = Response(200, length);
                SendHTTPResponse(l, s, &r, false);
            };
            ServerRecorder::Get().on_sent = [path, length](int l, int s, unsigned bytes) {
                if (bytes != 0) return;
                int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                SendHTTPFilePayload(l, s, fd, 0, static_cast<unsigned>(length), true);
                ::close(fd);
            };
        }
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + content;
    }
    std::string dir_;
};

// Peers that ask for a file and never read it hold their sessions only for the send stall
// time: 64 of them (16 from each of four hosts) fill the listener, and a renderer on a fifth
// host, asking again after each 503 as players do, has the whole file within that time plus
// a second.
TEST_P(SendStallTest, ReadersThatNeverReadLetGoWithinTheStallTime) {
    QND_REQUIRE_PRIVATE_NETWORK();
    namespace nl = qnd_upnp::network_layer;
    constexpr unsigned kStallMs = 1000;
    settings_.send_stall_timeout_ms = kStallMs;
    ApplySettings();
    const char kBridge[] = "qndstall0";
    ASSERT_TRUE(qnd_test::RunCommand(std::string("ip link add ") + kBridge + " type bridge"));
    struct BridgeGone {
        const char* name;
        ~BridgeGone() { qnd_test::RunCommand(std::string("ip link del ") + name); }
    } bridge_gone{kBridge};
    ASSERT_TRUE(qnd_test::RunCommand(std::string("ip addr add 10.70.0.1/24 dev ") + kBridge));
    ASSERT_TRUE(qnd_test::RunCommand(std::string("ip link set ") + kBridge + " up"));
    std::vector<std::unique_ptr<qnd_test::PeerHost> > hosts;
    for (int i = 0; i < 5; ++i) {
        hosts.emplace_back(new qnd_test::PeerHost(i, kBridge));
        ASSERT_TRUE(hosts.back()->Ok()) << hosts.back()->Error();
    }
    ASSERT_EQ(0, nl::NotifyNICAdded(kBridge, "10.70.0.1", "255.255.255.0"));
    // Far more than the socket buffers of a connection hold, so that every write stalls.
    std::string const expected = Serve(16u << 20, 'f');
    ASSERT_FALSE(expected.empty());
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    ASSERT_EQ(0, StartServers(&callbacks, "10.70.0.1", 3434, &servers, &config_));
    ASSERT_NE(nullptr, servers);
    const int port = servers->port;
    FreeServerInfoList(servers);

    std::string const get = "GET /film HTTP/1.1\r\nHost: 10.70.0.1\r\n\r\n";
    std::vector<int> stuck;
    for (int h = 0; h < 4; ++h) {
        for (int i = 0; i < 16; ++i) {
            int fd = ConnectFromHost(*hosts[h], "10.70.0.1", port);
            ASSERT_GE(fd, 0);
            ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
            stuck.push_back(fd);
        }
    }
    ASSERT_TRUE(
        qnd_test::WaitUntil([] { return ServerRecorder::Get().Requests().size() == 64; }, 5000));

    // The renderer: a 503 is answered again 100 ms later, a 200 is read to its end.
    auto start = std::chrono::steady_clock::now();
    auto give_up = start + qnd_test::Scaled(static_cast<int>(kStallMs) + 10000);
    int refused = 0;
    std::string got;
    while (std::chrono::steady_clock::now() < give_up) {
        int fd = ConnectFromHost(*hosts[4], "10.70.0.1", port);
        ASSERT_GE(fd, 0);
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        bool closed = false;
        std::string answer = ReadAll(fd, qnd_test::ScaledMs(5000), &closed);
        ::close(fd);
        if (answer.compare(0, 12, "HTTP/1.1 200") == 0) {
            got.swap(answer);
            break;
        }
        EXPECT_EQ("HTTP/1.1 503 Service Unavailable\r\n\r\n", answer);
        ++refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto served_after = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(expected == got) << got.size() << " bytes";
    EXPECT_GT(refused, 0);  // the stuck readers did hold every place at first
    EXPECT_LE(served_after, std::chrono::milliseconds(kStallMs) + qnd_test::Scaled(1000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(served_after).count() << " ms";
    // Each stuck reader's session ended and was reported.
    EXPECT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kException) >= 64; },
        qnd_test::ScaledMs(3000)));
    for (int fd : stuck) ::close(fd);
    EXPECT_EQ(0, StopServers(config_));
    nl::NotifyNICRemoved(kBridge);
}

// A reader that takes the response slowly but steadily keeps its session past the stall
// time, although its send buffer lets no new write in for that long: what the peer takes is
// progress.
TEST_P(SendStallTest, SlowSteadyReaderKeepsItsSession) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.send_stall_timeout_ms = 1000;
    ApplySettings();
    std::string const expected = Serve(8u << 20, 's');
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(StartLoopbackServer(3434));
    int fd = ConnectTo(port_);
    ASSERT_GE(fd, 0);
    std::string const get = "GET /song HTTP/1.1\r\n\r\n";
    ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    // 32 KiB each 100 ms for 3 s: three stall times, and too little to free a third of the
    // send buffer, which is when the system lets a blocked write go on. (The peer's window
    // opens a segment at a time, 64 KiB on loopback: a reader of less is seen in jumps.)
    std::string received;
    bool closed = false;
    std::vector<char> buffer(32 << 10);
    for (int i = 0; i < 30 && !closed; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, qnd_test::ScaledMs(1000)) > 0) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) closed = true;
            if (n > 0) received.append(buffer.data(), static_cast<std::size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(closed);
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kException));
    received += ReadAll(fd, qnd_test::ScaledMs(5000), &closed);
    EXPECT_TRUE(expected == received) << received.size() << " bytes";
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Pieces, SendStallTest, ::testing::Values(false, true),
                         [](::testing::TestParamInfo<bool> const& info) {
                             return info.param ? "FromAFile" : "FromMemory";
                         });

}  // namespace
}  // namespace streaming_test
