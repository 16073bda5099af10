// The engine's workers share the connections out over several event loops. Whatever the
// layout, the callbacks of one session keep their promises: they run on the engine's workers,
// one at a time, in their order, with the end report last; and the pieces of a response follow
// its header whole wherever the user hands them in.

#include "streaming/StreamingManager.h"
#include "tests/streaming/StreamingHarness.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace streaming_test;

namespace {

class WorkerLoopsTest : public EngineFixture {
  protected:
    // Starts the engine again with `per_loop` workers to a loop.
    void Restart(unsigned per_loop) {
        if (initialised_) {
            EXPECT_EQ(0, TerminateStreamingManager());
        }
        settings_.worker_threads_per_loop = per_loop;
        ApplySettings();
        initialised_ = InitializeStreamingManager() == 0;
        ASSERT_TRUE(initialised_);
    }
};

std::string Get(int port) {
    return RawExchange(port, {"GET /f HTTP/1.1\r\nHost: x\r\n\r\n"}, 0, 5000);
}

std::string ThreadName() {
    char name[16] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Many clients at once, each answered in three pieces handed in from PayloadSent: every
// session sees exactly connect, request, PayloadSent 0, 1000, 1000 and SOCKET_CLOSED, in that
// order, never two of its callbacks at the same time, all on workers, and the sessions are
// served by more than one worker. Under TSan this also checks the sessions' state for races
// across the loops.
TEST_F(WorkerLoopsTest, EachSessionsCallbacksRunOneAtATimeInOrderOnTheWorkers) {
    QND_REQUIRE_PRIVATE_NETWORK();
    struct {
        unsigned per_loop;
        int loops;
    } rows[] = {{2, 10}, {1, 20}, {20, 1}};
    std::string content(2500, 'x');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    for (auto const& row : rows) {
        Restart(row.per_loop);
        ServerRecorder& r = ServerRecorder::Get();
        r.Reset();
        ContentResponder responder;
        responder.content = content;
        responder.piece = 1000;
        responder.Install();
        std::mutex names_mutex;
        std::set<std::string> names;
        auto respond = r.on_request;
        r.on_request = [&](int listener, int session, ReqHeaderInfo* request) {
            {
                std::lock_guard<std::mutex> lock(names_mutex);
                names.insert(ThreadName());
            }
            respond(listener, session, request);
        };
        ASSERT_TRUE(StartLoopbackServer(3434));
        EXPECT_EQ(row.loops, StreamingManager::GetExistingInstance()->GetLoopCount());

        const int kClients = 8;
        const int kEach = 25;
        std::atomic<int> whole{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    std::string answer = Get(port_);
                    std::size_t end = answer.find("\r\n\r\n");
                    if (end != std::string::npos && answer.substr(end + 4) == content) ++whole;
                }
            });
        }
        for (std::thread& t : clients) t.join();
        EXPECT_EQ(kClients * kEach, whole.load()) << row.per_loop;
        ASSERT_TRUE(
            r.Wait([&] { return r.Count(ServerRecorder::kException) >= kClients * kEach; }, 5000))
            << row.per_loop;

        std::map<int, std::vector<ServerRecorder::Event> > by_session;
        for (auto const& e : r.Events()) by_session[e.session].push_back(e);
        int wrong = 0;
        for (auto const& entry : by_session) {
            std::vector<ServerRecorder::Event> const& ev = entry.second;
            bool good = ev.size() == 6 && ev[0].kind == ServerRecorder::kConnect &&
                        ev[1].kind == ServerRecorder::kRequest &&
                        ev[2].kind == ServerRecorder::kSent && ev[2].value == 0 &&
                        ev[3].kind == ServerRecorder::kSent && ev[3].value == 1000 &&
                        ev[4].kind == ServerRecorder::kSent && ev[4].value == 1000 &&
                        ev[5].kind == ServerRecorder::kException && ev[5].value == SOCKET_CLOSED;
            if (!good) ++wrong;
        }
        EXPECT_EQ(kClients * kEach, static_cast<int>(by_session.size())) << row.per_loop;
        EXPECT_EQ(0, wrong) << row.per_loop;
        EXPECT_EQ(0, r.Overlaps()) << row.per_loop;
        EXPECT_EQ(0, r.ForeignThreads()) << row.per_loop;
        EXPECT_EQ(0, r.OrderFaults()) << row.per_loop;
        if (row.loops > 1) {
            EXPECT_GT(names.size(), 1u) << row.per_loop;
        }
        EXPECT_EQ(0, StopServers(config_));
    }
}

// The first piece of a GET's answer, handed in inside PayloadSent(0) (it leaves with the
// header), from another thread just after (it may find the header on its way and wait for
// it), or only once the peer has the header: the peer reads the header and then the piece
// whole, framed or not, and an empty last piece leaves the header alone.
TEST_F(WorkerLoopsTest, FirstPieceFollowsTheHeaderWhereverItIsHandedIn) {
    QND_REQUIRE_PRIVATE_NETWORK();
    enum When { kInside, kOtherThread, kAfterHeader };
    struct Row {
        When when;
        bool chunked;
        std::string body;
        char const* expected;
    } rows[] = {
        {kInside, false, "four", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour"},
        {kInside, true, "four",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfour\r\n0\r\n\r\n"},
        {kInside, false, "", "HTTP/1.1 200 OK\r\n\r\n"},
        {kOtherThread, false, "four", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour"},
        {kOtherThread, true, "four",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfour\r\n0\r\n\r\n"},
        {kAfterHeader, false, "four", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour"},
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    for (Row const& row : rows) {
        int repeats = row.when == kOtherThread ? 20 : 1;
        for (int i = 0; i < repeats; ++i) {
            ServerRecorder& r = ServerRecorder::Get();
            r.Reset();
            std::atomic<int> ready_listener{0}, ready_session{0};
            std::vector<std::thread> helpers;
            std::mutex helpers_mutex;
            r.on_request = [&row](int listener, int session, ReqHeaderInfo*) {
                ResHeaderInfo response = Response(200, static_cast<long long>(row.body.size()));
                char chunked[] = "chunked";
                if (row.chunked) {
                    response.transfer_encoding = chunked;
                    response.content_length = 0;
                }
                SendHTTPResponse(listener, session, &response, false);
            };
            r.on_sent = [&](int listener, int session, unsigned bytes) {
                if (bytes != 0) return;
                if (row.when == kInside) {
                    SendHTTPPayload(listener, session, MallocCopy(row.body),
                                    static_cast<unsigned>(row.body.size()), true);
                } else if (row.when == kOtherThread) {
                    std::lock_guard<std::mutex> lock(helpers_mutex);
                    helpers.emplace_back([listener, session, &row] {
                        SendHTTPPayload(listener, session, MallocCopy(row.body),
                                        static_cast<unsigned>(row.body.size()), true);
                    });
                } else {
                    ready_listener = listener;
                    ready_session = session;
                }
            };
            int fd = ConnectTo(port_);
            ASSERT_GE(fd, 0);
            std::string request = "GET / HTTP/1.1\r\n\r\n";
            ASSERT_EQ(static_cast<ssize_t>(request.size()),
                      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
            std::string answer;
            char buffer[512];
            bool sent_late = false;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < deadline) {
                if (row.when == kAfterHeader && !sent_late &&
                    answer.find("\r\n\r\n") != std::string::npos && ready_session.load() != 0) {
                    EXPECT_EQ(answer, std::string(row.expected).substr(0, answer.size()));
                    EXPECT_EQ(0,
                              SendHTTPPayload(ready_listener, ready_session, MallocCopy(row.body),
                                              static_cast<unsigned>(row.body.size()), true));
                    sent_late = true;
                }
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                answer.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
            {
                std::lock_guard<std::mutex> lock(helpers_mutex);
                for (std::thread& t : helpers) t.join();
            }
            EXPECT_EQ(row.expected, answer) << row.when << " " << row.chunked << " #" << i;
            ASSERT_TRUE(r.Wait([&] { return r.Count(ServerRecorder::kException) == 1; }, 3000));
        }
    }
}

}  // namespace

// One worker runs a loop; while it waits in the blocking client (a relay reading its source
// on a worker), a worker that stands by keeps the loop's other connections going. Every
// connection here is on one loop.
TEST_F(WorkerLoopsTest, AWorkerInTheBlockingClientLeavesItsLoopServed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.sync_io_timeout_ms = 1500;
    Restart(20);
    ASSERT_EQ(1, StreamingManager::GetExistingInstance()->GetLoopCount());
    // A source that takes the connection (the system completes it) and never answers.
    int source_port = 4460;
    int source = ListenOn("127.0.0.1", source_port);
    ASSERT_GE(source, 0);
    std::atomic<bool> waiting{false};
    ServerRecorder& r = ServerRecorder::Get();
    r.on_request = [&](int listener, int session, ReqHeaderInfo* request) {
        if (std::string(request->uri) == "/slow") {
            int id = 0;
            std::string uri = "/", host = "127.0.0.1";
            ReqHeaderInfo asked;
            InitializeRequestHeaderInfo(&asked);
            asked.request_type = 0;  // GET
            asked.http_version = HTTP_1_1;
            asked.uri = &uri[0];
            asked.host = &host[0];
            if (StartSyncClient("127.0.0.1", source_port, &id) == 0 &&
                SendSyncHTTPRequest(id, &asked) == 0) {
                ResHeaderInfo* header = nullptr;
                void* body = nullptr;
                unsigned length = 0;
                bool complete = false;
                waiting = true;
                ReadHTTPHeader(id, &header, &body, length, complete);  // times out
                FreeResponseHeader(header);
                Free(body);
            }
            StopClientTransfer(id);
        }
        ResHeaderInfo response = Response(200, 0);
        SendHTTPResponse(listener, session, &response, true);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    std::string slow;
    std::thread slow_client(
        [&] { slow = RawExchange(port_, {"GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"}, 0, 5000); });
    for (int i = 0; i < 300 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting.load());
    auto start = std::chrono::steady_clock::now();
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
        std::string fast = RawExchange(port_, {"GET /fast HTTP/1.1\r\nHost: x\r\n\r\n"}, 0, 3000);
        answered += fast.find("HTTP/1.1 200 OK") == 0;
    }
    auto took = std::chrono::steady_clock::now() - start;
    slow_client.join();
    ::close(source);
    EXPECT_EQ(5, answered);
    EXPECT_LT(took, std::chrono::milliseconds(700));  // not after the slow one's 1.5 s wait
    EXPECT_EQ(0u, slow.find("HTTP/1.1 200 OK"));
    EXPECT_EQ(0, StopServers(config_));
}
