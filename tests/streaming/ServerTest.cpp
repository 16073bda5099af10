// The streaming listener and its sessions, against raw sockets and curl, on loopback inside
// the test's own network namespace.
#include "tests/streaming/StreamingHarness.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace streaming_test {
namespace {

using Kind = ServerRecorder::Kind;

// The wire form of a chunked body as the payload pieces frame it, worked out independently.
std::string ExpectedChunked(std::string const& content, std::size_t piece) {
    std::string wire;
    for (std::size_t offset = 0; offset < content.size(); offset += piece) {
        std::string part = content.substr(offset, piece);
        for (std::size_t at = 0; at < part.size(); at += 0x80000) {
            std::string chunk = part.substr(at, 0x80000);
            char size[16];
            std::snprintf(size, sizeof size, "%zX", chunk.size());
            wire += std::string(size) + "\r\n" + chunk + "\r\n";
        }
    }
    return wire + "0\r\n\r\n";
}

std::string Url(int port, std::string const& path = "/file") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

class ServerTest : public EngineFixture {};

TEST_F(ServerTest, PortFallsBackUpToNinetyNineHigher) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Each serving loop listens on the port with a socket of its own (shared with
    // SO_REUSEPORT): a port that anyone listens on, sharing it or not, is still taken.
    struct Row {
        std::vector<int> taken;
        bool shared;  // the sockets that take the ports would share them
        int expected;
    } rows[] = {{{}, false, 3434},     {{3434}, false, 3435}, {{3434, 3435}, false, 3436},
                {{3435}, false, 3434}, {{3434}, true, 3435},  {{3434, 3435}, true, 3436}};
    // Sockets of the listener stopped just before may leave the kernel's port table a moment
    // after they are closed; each case starts once its ports can be bound alone again.
    auto ports_free = [] {
        return qnd_test::WaitUntil(
            [] {
                for (int port = 3434; port <= 3436; ++port) {
                    int fd = ListenOn("127.0.0.1", port);
                    if (fd < 0) return false;
                    ::close(fd);
                }
                return true;
            },
            2000);
    };
    for (Row const& row : rows) {
        ASSERT_TRUE(ports_free());
        SCOPED_TRACE(::testing::Message() << "taken " << row.taken.size() << ", shared "
                                          << row.shared << ", expected " << row.expected);
        std::vector<int> fds;
        for (int port : row.taken) fds.push_back(ListenOn("127.0.0.1", port, row.shared));
        ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
        stServer* servers = nullptr;
        int config = 0;
        ASSERT_EQ(0, StartServers(&callbacks, "127.0.0.1", 3434, &servers, &config));
        ASSERT_NE(nullptr, servers);
        EXPECT_EQ(row.expected, servers->port);
        int port = 0;
        EXPECT_EQ(0, GetStreamingServerPort(config, "127.0.0.1", &port));
        EXPECT_EQ(row.expected, port);
        EXPECT_EQ(STREAMING_SERVER_NOT_FOUND, GetStreamingServerPort(config, "127.0.0.1 ", &port));
        FreeServerInfoList(servers);
        EXPECT_EQ(0, StopServers(config));
        for (int fd : fds) ::close(fd);
    }
    // A second listener of the engine asked for the port of the first binds the next one, and
    // each gets its own connections.
    {
        ASSERT_TRUE(ports_free());
        ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
        stServer* first = nullptr;
        stServer* second = nullptr;
        int config_a = 0, config_b = 0;
        ASSERT_EQ(0, StartServers(&callbacks, "127.0.0.1", 3434, &first, &config_a));
        ASSERT_EQ(0, StartServers(&callbacks, "127.0.0.1", 3434, &second, &config_b));
        ASSERT_TRUE(first != nullptr && second != nullptr);
        EXPECT_EQ(3434, first->port);
        EXPECT_EQ(3435, second->port);
        ServerRecorder::Get().Reset();
        // Fewer than the per-peer session limit (16): sessions of closed connections may still
        // be counted when the next ones arrive on a slow machine.
        for (int i = 0; i < 12; ++i) ::close(ConnectTo(3434));
        EXPECT_TRUE(ServerRecorder::Get().Wait(
            [] { return ServerRecorder::Get().Count(ServerRecorder::kConnect) == 12; }, 3000));
        for (auto const& e : ServerRecorder::Get().Events()) {
            if (e.kind == ServerRecorder::kConnect) {
                EXPECT_EQ(first->serverId, e.listener);
            }
        }
        FreeServerInfoList(first);
        FreeServerInfoList(second);
        EXPECT_EQ(0, StopServers(config_a));
        EXPECT_EQ(0, StopServers(config_b));
    }
    // Every one of the hundred ports taken: the listener cannot start and takes no id.
    std::vector<int> fds;
    for (int port = 5000; port < 5100; ++port) fds.push_back(ListenOn("127.0.0.1", port));
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int config = 0;
    EXPECT_EQ(STREAMING_LISTEN_FAILED,
              StartServers(&callbacks, "127.0.0.1", 5000, &servers, &config));
    EXPECT_EQ(nullptr, servers);
    ::close(fds[99]);
    ASSERT_EQ(0, StartServers(&callbacks, "127.0.0.1", 5000, &servers, &config));
    ASSERT_NE(nullptr, servers);
    EXPECT_EQ(5099, servers->port);
    EXPECT_EQ(1008, servers->serverId);  // eight listeners above, none for the failed start
    FreeServerInfoList(servers);
    for (int fd : fds) ::close(fd);
}

TEST_F(ServerTest, SessionIdsFollowTheListenerId) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string content = "hello";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    EXPECT_EQ(1000, listener_);
    std::string request = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < 2; ++i) {
        std::string answer = RawExchange(port_, {request}, 0, 3000);
        EXPECT_NE(std::string::npos, answer.find("\r\n\r\nhello")) << answer;
    }
    std::vector<ServerRecorder::Event> connects;
    for (auto const& e : ServerRecorder::Get().Events()) {
        if (e.kind == ServerRecorder::kConnect) connects.push_back(e);
    }
    ASSERT_EQ(2u, connects.size());
    EXPECT_EQ(1000, connects[0].listener);
    EXPECT_EQ(1001, connects[0].session);
    EXPECT_EQ(0, connects[0].value);
    EXPECT_EQ(1002, connects[1].session);
}

TEST_F(ServerTest, RequestHeaderSplitOverSegmentsGivesOneCallback) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string content = "ok";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    struct {
        std::vector<std::string> pieces;
    } rows[] = {
        {{"GET /one HTTP/1.1\r\nHost: x\r\n\r\n"}},
        {{"GET /two HTTP/1.1\r\nHo", "st: x\r\n\r\n"}},
        {{"GET /three HTTP/1.1\r\nHost: x\r\n\r", "\n"}},
    };
    int expected = 0;
    for (auto const& row : rows) {
        std::string answer = RawExchange(port_, row.pieces, 60, 3000);
        EXPECT_NE(std::string::npos, answer.find("\r\n\r\nok")) << answer;
        ++expected;
        EXPECT_EQ(expected, ServerRecorder::Get().Count(ServerRecorder::kRequest));
    }
    auto requests = ServerRecorder::Get().Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("/two", requests[1].uri);
    EXPECT_EQ("x", requests[1].host);
    EXPECT_TRUE(requests[1].complete);
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kPayload));
}

TEST_F(ServerTest, PostBodyComesWithTheHeaderAndInPieces) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::atomic<int> answered{0};
    ServerRecorder::Get().on_payload = [&](int listener, int session, bool complete) {
        if (!complete) return;
        ResHeaderInfo r = Response(204);
        EXPECT_EQ(0, SendHTTPResponse(listener, session, &r, true));
        ++answered;
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::string header = "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n";
    std::string answer = RawExchange(port_, {header + "0123", "456789"}, 80, 3000);
    EXPECT_EQ(0u, answer.find("HTTP/1.1 204 No Content\r\n")) << answer;
    auto requests = ServerRecorder::Get().Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("0123", requests[0].body);
    EXPECT_FALSE(requests[0].complete);
    int session = requests[0].session;
    EXPECT_EQ("456789", ServerRecorder::Get().Payload(session));
    EXPECT_EQ(1, answered.load());
}

TEST_F(ServerTest, ExpectContinueReadsTheBodyOnlyAfterTheInterimAnswer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string body(300000, 'b');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    ServerRecorder::Get().on_request = [](int listener, int session, ReqHeaderInfo* request) {
        if (request->expect == nullptr) return;
        ResHeaderInfo r = Response(100);
        EXPECT_EQ(0, SendHTTPResponse(listener, session, &r, false));
    };
    std::string& final_text = Keep("stored");
    ServerRecorder::Get().on_payload = [&](int listener, int session, bool complete) {
        if (!complete) return;
        // Answered from the body callback without the close flag: it still goes out.
        ResHeaderInfo r = Response(200, static_cast<long long>(final_text.size()));
        EXPECT_EQ(0, SendHTTPResponse(listener, session, &r, false));
    };
    ServerRecorder::Get().on_sent = [&](int listener, int session, unsigned bytes) {
        if (bytes == 0) {
            SendHTTPPayload(listener, session, MallocCopy(final_text),
                            static_cast<unsigned>(final_text.size()), true);
        }
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    char path[] = "/tmp/qnd-body-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(body.size()), ::write(fd, body.data(), body.size()));
    ::close(fd);
    ProgramResult curl = RunProgram(
        {"curl", "-sS", "-v", "--max-time", "10", "-H", "Expect: 100-continue",
         "--expect100-timeout", "5", "--data-binary", std::string("@") + path, Url(port_, "/up")},
        15000);
    ::unlink(path);
    EXPECT_EQ(0, curl.exit_code) << curl.err;
    EXPECT_EQ("stored", curl.out);
    EXPECT_NE(std::string::npos, curl.err.find("HTTP/1.1 100 Continue")) << curl.err;
    auto requests = ServerRecorder::Get().Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("100-continue", requests[0].expect);
    EXPECT_EQ("", requests[0].body);  // nothing was read before the interim answer
    EXPECT_EQ(body, ServerRecorder::Get().Payload(requests[0].session));
    // PayloadSent came only for the final header, not after 100 Continue.
    EXPECT_EQ(1, ServerRecorder::Get().Count(ServerRecorder::kSent));
}

TEST_F(ServerTest, ExpectWithoutAnswerReadsNoBody) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::string header =
        "POST /p HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
        "Content-Length: 4\r\n\r\n";
    bool closed = false;
    RawExchange(port_, {header, "abcd"}, 50, 300, &closed);
    EXPECT_FALSE(closed);
    EXPECT_EQ(1, ServerRecorder::Get().Count(ServerRecorder::kRequest));
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kPayload));
}

struct FramingRow {
    std::size_t piece;
    const char* name;
};

class ChunkedFramingTest : public EngineFixture,
                           public ::testing::WithParamInterface<FramingRow> {};

TEST_P(ChunkedFramingTest, CurlRawSeesExactlyThePiecesFramed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::size_t piece = GetParam().piece;
    std::string content(piece * 2 + piece / 2 + 1, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 3);
    ContentResponder responder;
    responder.content = content;
    responder.piece = piece;
    responder.chunked = true;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    ProgramResult raw = RunProgram({"curl", "-sS", "--raw", "--max-time", "20", Url(port_)}, 25000);
    EXPECT_EQ(0, raw.exit_code) << raw.err;
    EXPECT_TRUE(raw.out == ExpectedChunked(content, piece))
        << "framed body differs: " << raw.out.size() << " bytes, expected "
        << ExpectedChunked(content, piece).size();
    ProgramResult decoded =
        RunProgram({"curl", "-sS", "-D", "-", "--max-time", "20", Url(port_)}, 25000);
    EXPECT_EQ(0, decoded.exit_code) << decoded.err;
    EXPECT_NE(std::string::npos, decoded.out.find("Transfer-Encoding: chunked\r\n"));
    std::size_t body_at = decoded.out.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body_at);
    EXPECT_TRUE(decoded.out.substr(body_at + 4) == content);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ChunkedFramingTest,
                         ::testing::Values(FramingRow{10, "ten"}, FramingRow{0x80000, "full"},
                                           FramingRow{0x80001, "full_plus_one"},
                                           FramingRow{4 << 20, "four_mib"}),
                         [](const ::testing::TestParamInfo<FramingRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ServerTest, ChunkedAnswerToAPostIsFramed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string& answer_body = Keep(std::string(70000, 'p'));
    ServerRecorder::Get().on_request = [](int listener, int session, ReqHeaderInfo* request) {
        EXPECT_EQ(2, request->request_type);
        ResHeaderInfo r = Response(200);
        char te[] = "chunked";
        r.transfer_encoding = te;
        SendHTTPResponse(listener, session, &r, false);
    };
    ServerRecorder::Get().on_sent = [&](int listener, int session, unsigned bytes) {
        if (bytes == 0) {
            SendHTTPPayload(listener, session, MallocCopy(answer_body),
                            static_cast<unsigned>(answer_body.size()), true);
        }
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    ProgramResult raw = RunProgram({"curl", "-sS", "--raw", "--max-time", "10", "--data-binary",
                                    "posted", Url(port_, "/form")},
                                   15000);
    EXPECT_EQ(0, raw.exit_code) << raw.err;
    EXPECT_TRUE(raw.out == ExpectedChunked(answer_body, answer_body.size())) << raw.out.size();
}

TEST_F(ServerTest, Http10ClientGetsNoChunkFraming) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string content(100000, 'z');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
    ContentResponder responder;
    responder.content = content;
    responder.piece = 30000;
    responder.chunked = true;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    ProgramResult raw = RunProgram(
        {"curl", "-sS", "--http1.0", "--raw", "-D", "-", "--max-time", "10", Url(port_)}, 15000);
    EXPECT_EQ(0, raw.exit_code) << raw.err;
    std::size_t body_at = raw.out.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, body_at);
    std::string head = raw.out.substr(0, body_at);
    EXPECT_EQ(std::string::npos, head.find("Transfer-Encoding")) << head;
    EXPECT_EQ(std::string::npos, head.find("Content-Length")) << head;
    EXPECT_TRUE(raw.out.substr(body_at + 4) == content);
    auto requests = ServerRecorder::Get().Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(HTTP_1_0, requests[0].version);
}

TEST_F(ServerTest, GarbageGets400AndClose) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::string rows[] = {
        "\x01\x02garbage\r\n\r\n", "GET\r\n\r\n", "GET / HTTP/1.1\r\nno colon here\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
        // Body lengths that contradict each other, or that no record can carry.
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 10\r\n\r\nabcdefghij",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n"};
    for (std::string const& row : rows) {
        bool closed = false;
        std::string answer = RawExchange(port_, {row}, 0, 3000, &closed);
        EXPECT_EQ("HTTP/1.1 400 Bad Request\r\n\r\n", answer) << row;
        EXPECT_TRUE(closed) << row;
    }
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kRequest));
}

TEST_F(ServerTest, HeadAnsweredWithCloseWritesHeaderOnly) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ServerRecorder::Get().on_request = [](int listener, int session, ReqHeaderInfo*) {
        ResHeaderInfo r = Response(200, 12345);
        EXPECT_EQ(0, SendHTTPResponse(listener, session, &r, true));
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    bool closed = false;
    std::string answer =
        RawExchange(port_, {"HEAD /f HTTP/1.1\r\nHost: x\r\n\r\n"}, 0, 3000, &closed);
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 12345\r\n\r\n", answer);
    EXPECT_TRUE(closed);
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kSent));
    // The end of a header-only answer is reported like any other end: once.
    int session = listener_ + 1;
    ASSERT_TRUE(
        ServerRecorder::Get().Wait([&] { return ServerRecorder::Get().Ends(session); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, ServerRecorder::Get().Ends(session));
    EXPECT_EQ(1, ServerRecorder::Get().Count(ServerRecorder::kException));
}

// Every way a served connection ends: the user hears of it once (SOCKET_CLOSED), after the
// session's last callback has returned, and never after it stopped the session itself.
struct EndRow {
    char const* name;
    std::string request;
    enum Answer { kServe, kHeadClose, kStopInRequest } answer;
    bool peer_aborts;  // the peer resets the connection while the payload flows
    int ends;          // SOCKET_CLOSED reports expected
};

// A row is shown by its name (in a failure's "GetParam() =" too), not as raw bytes.
void PrintTo(EndRow const& row, std::ostream* out) {
    *out << row.name;
}

class SessionEndTest : public EngineFixture, public ::testing::WithParamInterface<EndRow> {};

TEST_P(SessionEndTest, EndIsReportedOnceAfterTheLastCallback) {
    QND_REQUIRE_PRIVATE_NETWORK();
    EndRow const& row = GetParam();
    std::size_t const size = row.peer_aborts ? (32u << 20) : 5000u;
    std::string& content = Keep(std::string(size, 'c'));
    ServerRecorder::Get().on_request = [&row, size](int l, int s, ReqHeaderInfo*) {
        if (row.answer == EndRow::kStopInRequest) {
            EXPECT_EQ(0, StopServerTransfer(l, s));
            return;
        }
        ResHeaderInfo r = Response(200, static_cast<long long>(size));
        EXPECT_EQ(0, SendHTTPResponse(l, s, &r, row.answer == EndRow::kHeadClose));
    };
    ServerRecorder::Get().on_sent = [&](int l, int s, unsigned bytes) {
        if (row.peer_aborts) {
            // Pieces not last until the peer is gone; each is written from the kept content.
            SendHTTPPayload(l, s, &content[0], 1u << 20, false);
            return;
        }
        if (bytes != 0) return;
        // The last piece goes from a thread of the user's; it is written, and the session
        // closes, while this callback still runs.
        std::thread sender([&content, l, s, size] {
            EXPECT_EQ(
                0, SendHTTPPayload(l, s, MallocCopy(content), static_cast<unsigned>(size), true));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        sender.join();
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    int session = listener_ + 1;
    if (row.peer_aborts) {
        int fd = ConnectTo(port_);
        ASSERT_GE(fd, 0);
        ::send(fd, row.request.data(), row.request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
    } else {
        bool closed = false;
        RawExchange(port_, {row.request}, 0, 3000, &closed);
        EXPECT_TRUE(closed);
    }
    if (row.ends > 0) {
        ASSERT_TRUE(ServerRecorder::Get().Wait(
            [&] { return ServerRecorder::Get().Ends(session) >= row.ends; }, 3000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(row.ends, ServerRecorder::Get().Ends(session));
    EXPECT_EQ(0, ServerRecorder::Get().OrderFaults());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionEndTest,
    ::testing::Values(
        EndRow{"LastPieceWritten", "GET / HTTP/1.1\r\n\r\n", EndRow::kServe, false, 1},
        EndRow{"HeaderOnlyWithClose", "HEAD / HTTP/1.1\r\n\r\n", EndRow::kHeadClose, false, 1},
        EndRow{"Garbage400", "GARBAGE\r\n\r\n", EndRow::kServe, false, 1},
        EndRow{"PeerResets", "GET / HTTP/1.1\r\n\r\n", EndRow::kServe, true, 1},
        EndRow{"StoppedByTheUser", "GET / HTTP/1.1\r\n\r\n", EndRow::kStopInRequest, false, 0}),
    [](::testing::TestParamInfo<EndRow> const& info) { return std::string(info.param.name); });

// After its response a session lingers (reads and drops what comes, until the peer closes)
// only where the peer may still send: its request was not read to its end, bytes came after
// the request, or bytes wait unread. Otherwise it closes at once, without a reset and without
// waiting for the peer. Either way the peer gets the response whole and then its end.
struct LingerRow {
    char const* name;
    std::string request;
    bool close_at_once;  // the answer (header only) goes with the close flag, from the request
    bool late_bytes;     // the peer sends a line end after the first piece, before the last
    bool lingers;
};

void PrintTo(LingerRow const& row, std::ostream* out) {
    *out << row.name;
}

class LingerTest : public EngineFixture, public ::testing::WithParamInterface<LingerRow> {};

TEST_P(LingerTest, LingersOnlyWhileThePeerMaySend) {
    QND_REQUIRE_PRIVATE_NETWORK();
    LingerRow const& row = GetParam();
    std::string& first = Keep(std::string(100, 'a'));
    std::string& second = Keep(std::string(100, 'b'));
    std::atomic<bool> late_sent{false};
    ServerRecorder::Get().on_request = [&row](int listener, int session, ReqHeaderInfo*) {
        ResHeaderInfo r = Response(200, row.close_at_once ? 0 : 200);
        SendHTTPResponse(listener, session, &r, row.close_at_once);
    };
    ServerRecorder::Get().on_sent = [&](int listener, int session, unsigned bytes) {
        if (bytes == 0) {
            EXPECT_EQ(0, SendHTTPPayload(listener, session, &first[0], 100, false));
            return;
        }
        // The last piece waits (at most 3 s) until the peer's late bytes have been sent.
        for (int i = 0; row.late_bytes && !late_sent && i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (row.late_bytes) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(0, SendHTTPPayload(listener, session, MallocCopy(second), 100, true));
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    int session = listener_ + 1;
    int fd = ConnectTo(port_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(row.request.size()),
              ::send(fd, row.request.data(), row.request.size(), MSG_NOSIGNAL));
    std::string answer;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    ssize_t n = 0;
    while (std::chrono::steady_clock::now() < deadline &&
           (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
        if (row.late_bytes && !late_sent && answer.size() > 100) {
            ASSERT_EQ(2, ::send(fd, "\r\n", 2, MSG_NOSIGNAL));
            late_sent = true;
        }
    }
    EXPECT_EQ(0, n) << std::strerror(errno);  // the end of the response, no reset
    if (row.close_at_once) {
        EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n", answer);
    } else {
        EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + first + second, answer);
    }
    if (!row.lingers) {
        // Closed without waiting for the peer, which has neither sent more nor closed.
        EXPECT_TRUE(ServerRecorder::Get().Wait(
            [&] { return ServerRecorder::Get().Ends(session) == 1; }, 1000));
        ::close(fd);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, ServerRecorder::Get().Ends(session));  // the session lingers
    ASSERT_EQ(1, ::send(fd, "x", 1, MSG_NOSIGNAL));
    pollfd p{fd, 0, 0};                // no events asked: only an error or a hang-up wakes the wait
    EXPECT_EQ(0, ::poll(&p, 1, 300));  // no reset: the byte was taken
    // The peer closes: the session closes at once, long before its longest linger (2 s).
    auto closed_at = std::chrono::steady_clock::now();
    ::shutdown(fd, SHUT_WR);
    ASSERT_TRUE(
        ServerRecorder::Get().Wait([&] { return ServerRecorder::Get().Ends(session) == 1; }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::milliseconds(1000));
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, LingerTest,
    ::testing::Values(
        LingerRow{"WholeRequestNothingAfter", "GET / HTTP/1.1\r\n\r\n", false, false, false},
        LingerRow{"HeaderOnlyWithClose", "GET / HTTP/1.1\r\n\r\n", true, false, false},
        LingerRow{"WholeBodyRead", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody", false, false,
                  false},
        LingerRow{"PipelinedRequest", "GET / HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", false, false,
                  true},
        LingerRow{"BytesAfterTheBody", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody\r\n",
                  false, false, true},
        LingerRow{"BodyNotReadToItsEnd", "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789",
                  true, false, true},
        LingerRow{"BytesWaitingUnread", "GET / HTTP/1.1\r\n\r\n", false, true, true}),
    [](::testing::TestParamInfo<LingerRow> const& info) { return std::string(info.param.name); });

// A slow reader of a large response that sent a stray line end after its request: the close
// after the response must not turn into a reset that drops what it has not read yet.
TEST_F(ServerTest, SlowReaderAfterAStrayLineEndGetsEveryByte) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::size_t const size = 64u << 20;
    std::string& content = Keep(std::string(size, 'r'));
    ContentResponder responder;
    responder.content = content;
    responder.piece = 1u << 20;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    int fd = ConnectTo(port_);
    ASSERT_GE(fd, 0);
    int small = 64 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()),
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
    std::size_t received = 0;
    int error = 0;
    std::vector<char> buffer(64 * 1024);
    // Once the response flows, a stray CR LF that the server will never read as a request.
    ssize_t first = ::recv(fd, buffer.data(), buffer.size(), 0);
    ASSERT_GT(first, 0);
    received += static_cast<std::size_t>(first);
    ASSERT_EQ(2, ::send(fd, "\r\n", 2, MSG_NOSIGNAL));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) error = errno;
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
        // Slow, so that the server's last write is done while megabytes are still unread.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    EXPECT_EQ(0, error) << std::strerror(error);
    std::size_t header = std::string("HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n").size();
    EXPECT_EQ(header + size, received);
}

// The header is held back for the first piece only briefly: a payload that is late does not
// keep the header from the peer.
TEST_F(ServerTest, HeaderGoesOutWhileThePayloadIsLate) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ServerRecorder::Get().on_request = [](int listener, int session, ReqHeaderInfo*) {
        ResHeaderInfo r = Response(200, 4);
        SendHTTPResponse(listener, session, &r, false);
    };
    std::atomic<int> listener{0}, session{0};
    ServerRecorder::Get().on_sent = [&](int l, int s, unsigned bytes) {
        if (bytes != 0) return;
        listener = l;  // the payload comes only once the test has seen the header
        session = s;
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    int fd = ConnectTo(port_);
    ASSERT_GE(fd, 0);
    auto start = std::chrono::steady_clock::now();
    ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    while (answer.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", answer);
    EXPECT_LT(took, 500);
    ASSERT_TRUE(ServerRecorder::Get().Wait([&] { return session.load() != 0; }, 2000));
    EXPECT_EQ(0, SendHTTPPayload(listener, session, MallocCopy("late"), 4, true));
    std::string body;
    for (int reads = 0; reads < 10 && body.size() < 4; ++reads) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ("late", body);
    ::close(fd);
}

TEST_F(ServerTest, EmptyLastPieceAndEmptyPieceNotLast) {
    QND_REQUIRE_PRIVATE_NETWORK();
    for (bool chunked : {true, false}) {
        ServerRecorder::Get().Reset();
        std::atomic<int> zero_sent_inline{0};
        ServerRecorder::Get().on_request = [chunked](int listener, int session, ReqHeaderInfo*) {
            ResHeaderInfo r = Response(200);
            char te[] = "chunked";
            if (chunked) r.transfer_encoding = te;
            SendHTTPResponse(listener, session, &r, false);
        };
        ServerRecorder::Get().on_sent = [&](int listener, int session, unsigned) {
            if (zero_sent_inline.exchange(1) == 0) {
                int before = ServerRecorder::Get().Count(ServerRecorder::kSent);
                // Not last and empty: PayloadSent(0) before the call returns, on this thread.
                EXPECT_EQ(0, SendHTTPPayload(listener, session, nullptr, 0, false));
                EXPECT_EQ(before + 1, ServerRecorder::Get().Count(ServerRecorder::kSent));
                return;
            }
            EXPECT_EQ(0, SendHTTPPayload(listener, session, std::malloc(1), 0, true));
        };
        ASSERT_TRUE(StartLoopbackServer(3434));
        bool closed = false;
        std::string answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000, &closed);
        EXPECT_TRUE(closed);
        std::size_t body_at = answer.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, body_at);
        EXPECT_EQ(chunked ? "0\r\n\r\n" : "", answer.substr(body_at + 4));
        EXPECT_EQ(0, StopServers(config_));
    }
}

TEST_F(ServerTest, ResponseOnlyWhileOneIsAwaited) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::atomic<int> second_result{-1};
    std::atomic<int> listener{0}, session{0};
    ServerRecorder::Get().on_request = [&](int l, int s, ReqHeaderInfo*) {
        listener = l;
        session = s;  // answered later, from another thread
    };
    ServerRecorder::Get().on_sent = [&](int l, int s, unsigned) {
        ResHeaderInfo again = Response(200, 1);
        second_result = SendHTTPResponse(l, s, &again, false);
        SendHTTPPayload(l, s, MallocCopy("x"), 1, true);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::thread client([&] {
        std::string answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000);
        EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", answer);
    });
    ASSERT_TRUE(ServerRecorder::Get().Wait([&] { return session.load() != 0; }, 3000));
    ResHeaderInfo r = Response(200, 1);
    EXPECT_EQ(0, SendHTTPResponse(listener, session, &r, false));
    client.join();
    EXPECT_EQ(STREAMING_ALLOC_FAILED, second_result.load());  // no longer awaited
    EXPECT_EQ(STREAMING_SESSION_NOT_FOUND, SendHTTPResponse(listener, 9999, &r, false));
    EXPECT_EQ(STREAMING_SERVER_NOT_FOUND, SendHTTPResponse(4242, session, &r, false));
}

TEST_F(ServerTest, InjectedResponseHeaderIsRefusedAnd500Sent) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::atomic<int> result{-1};
    ServerRecorder::Get().on_request = [&](int listener, int session, ReqHeaderInfo*) {
        ResHeaderInfo r = Response(200);
        char value[] = "text/html\r\nSet-Cookie: stolen=1";
        r.content_type = value;
        result = SendHTTPResponse(listener, session, &r, false);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    bool closed = false;
    std::string answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000, &closed);
    EXPECT_EQ(STREAMING_INVALID_PARAMS, result.load());
    EXPECT_EQ("HTTP/1.1 500 Internal Server Error\r\n\r\n", answer);
    EXPECT_TRUE(closed);
}

TEST_F(ServerTest, StopDuringPayloadWriteFreesTheLastBuffer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // A large last piece toward a peer that does not read: the write stays in flight while
    // the session is stopped. The sanitizer build reports the buffer if it leaks.
    std::atomic<int> listener{0}, session{0};
    std::atomic<bool> handed{false};
    ServerRecorder::Get().on_request = [](int l, int s, ReqHeaderInfo*) {
        ResHeaderInfo r = Response(200, 64 << 20);
        SendHTTPResponse(l, s, &r, false);
    };
    ServerRecorder::Get().on_sent = [&](int l, int s, unsigned) {
        void* big = std::calloc(64 << 20, 1);
        EXPECT_EQ(0, SendHTTPPayload(l, s, big, 64 << 20, true));
        listener = l;
        session = s;
        handed = true;
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    int fd = ConnectTo(port_);
    ASSERT_GE(fd, 0);
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(fd, request.data(), request.size(), 0));
    ASSERT_TRUE(ServerRecorder::Get().Wait([&] { return handed.load(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, StopServerTransfer(listener, session));
    EXPECT_EQ(0, StopServerTransfer(listener, session));  // already gone: still 0
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, ServerRecorder::Get().Count(ServerRecorder::kException));
}

// A listener stopped while connections keep arriving: every loop may be completing an accept
// into its waiting session at that moment. Under the thread sanitizer a stop that touched such
// a session's socket from the stopping thread is reported; in every build each start serves.
TEST_F(ServerTest, StopWhileConnectionsArriveIsClean) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.max_sessions_per_listener = 1000;  // every connection is a session, none a 503
    settings_.max_sessions_per_peer = 1000;
    ApplySettings();
    ContentResponder responder;
    responder.content = "fine";
    responder.Install();
    std::atomic<int> port{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&done, &port] {
            for (int i = 0; i < 200000 && !done.load(); ++i) {
                int fd = port.load() == 0 ? -1 : ConnectTo(port.load());
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                ::send(fd, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    for (int round = 0; round < 300; ++round) {
        // The port of the listener before may still be held for a moment: the callers follow
        // the listener wherever it binds.
        ASSERT_TRUE(StartLoopbackServer(3434)) << "round " << round;
        port = port_;
        int seen = ServerRecorder::Get().Count(Kind::kConnect);
        // Stops come while accepts are being completed, not only between them.
        EXPECT_TRUE(ServerRecorder::Get().Wait(
            [seen] { return ServerRecorder::Get().Count(Kind::kConnect) > seen + 5; },
            qnd_test::ScaledMs(3000)))
            << "round " << round;
        ASSERT_EQ(0, StopServers(config_)) << "round " << round;
    }
    done = true;
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(StartLoopbackServer(3434));
    bool closed = false;
    EXPECT_NE(
        std::string::npos,
        RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000, &closed).find("\r\n\r\nfine"));
}

}  // namespace
}  // namespace streaming_test
