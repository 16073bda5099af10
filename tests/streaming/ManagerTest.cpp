// The streaming manager: references and teardown, worker threads, ids, interface events, and
// the argument checks of the plain functions.
#include "network/NetworkInterface.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingManager.h"
#include "tests/streaming/StreamingHarness.h"
#include "tests/support/FakePeers.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace streaming_test {
namespace {

namespace nl = qnd_upnp::network_layer;
using qnd_test::PeerHost;

// Names of this process's threads that begin with `prefix`.
std::vector<std::string> ThreadNames(std::string const& prefix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// True once no thread of this process has a name that begins with `prefix`: a thread that was
// just joined can stay listed for some milliseconds (under an emulator); one that runs stays.
bool NoThreadNamed(std::string const& prefix) {
    return qnd_test::WaitUntil([&prefix] { return ThreadNames(prefix).empty(); }, 1000);
}

std::vector<std::string> StreamingThreadNames() {
    return ThreadNames("qnd-stream-");
}

int CountLog(std::string const& needle) {
    int n = 0;
    for (auto const& line : qnd_platform::CapturedLogLines()) {
        n += line.text.find(needle) != std::string::npos;
    }
    return n;
}

// The interface reports (NETWORK_DISABLED, NETWORK_ENABLED) so far, oldest first; the end
// reports of served sessions are left out.
std::vector<ServerRecorder::Event> NetworkReports() {
    std::vector<ServerRecorder::Event> reports;
    for (auto const& e : ServerRecorder::Get().Events()) {
        if (e.kind == ServerRecorder::kException && e.value != SOCKET_CLOSED) reports.push_back(e);
    }
    return reports;
}

std::vector<int> ListenerIds(stServer* list) {
    std::vector<int> ids;
    for (; list != nullptr; list = list->next) ids.push_back(list->serverId);
    return ids;
}

class ManagerTest : public EngineFixture {};

TEST_F(ManagerTest, TwentyNamedWorkersFromTheFirstListenerToTheLastReference) {
    qnd_platform::LogCaptureScope capture;
    QND_REQUIRE_PRIVATE_NETWORK();
    EXPECT_TRUE(StreamingThreadNames().empty());
    int listening = ListenOn("127.0.0.1", 4100);
    int client = 0;
    ASSERT_EQ(0, StartSyncClient("127.0.0.1", 4100, &client));  // no workers for it
    EXPECT_TRUE(StreamingThreadNames().empty());
    EXPECT_EQ(0, StopClientTransfer(client));
    ::close(listening);

    qnd_platform::ClearCapturedLog();
    ASSERT_TRUE(StartLoopbackServer(3434));
    ASSERT_TRUE(StartLoopbackServer(3500));
    std::vector<std::string> names = StreamingThreadNames();
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(20u, names.size());
    EXPECT_EQ(20u, unique.size());
    EXPECT_EQ(1u, unique.count("qnd-stream-01"));
    EXPECT_EQ(1u, unique.count("qnd-stream-20"));
    EXPECT_EQ(1, CountLog("Streaming threads initialized"));

    // A second reference keeps them; the last one stops them, also with a session open.
    ASSERT_EQ(0, InitializeStreamingManager());
    EXPECT_EQ(0, TerminateStreamingManager());
    EXPECT_EQ(20u, StreamingThreadNames().size());
    ProgramResult ok = RunProgram({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                   "--max-time", "1", "http://127.0.0.1:" + std::to_string(port_)},
                                  3000);
    (void)ok;
    EXPECT_EQ(0, TerminateStreamingManager());
    initialised_ = false;
    EXPECT_TRUE(NoThreadNamed("qnd-stream-"));
    EXPECT_EQ(0, StreamingManager::GetReferenceCount());
}

// The renderer's control point releases the engine after the framework has ended the network
// layer: the release finds no interface component and makes none (with its two threads).
TEST_F(ManagerTest, ReleaseAfterTheNetworkLayerEndedMakesNoInterfaceComponent) {
    ASSERT_EQ(0, nl::InitializeNetworkLayer());
    ASSERT_EQ(0, nl::StartNetworkLayer());
    ASSERT_EQ(0, InitializeStreamingManager());  // registers with the interface component
    EXPECT_EQ(0, TerminateStreamingManager());
    EXPECT_TRUE(qnd_test::WaitUntil([] { return ThreadNames("qnd-nic-").size() == 2; }, 3000));
    ASSERT_EQ(0, nl::StopNetworkLayer());
    ASSERT_EQ(0, nl::TerminateNetworkLayer());
    EXPECT_TRUE(NoThreadNamed("qnd-nic-"));
    EXPECT_EQ(0, TerminateStreamingManager());  // the fixture's reference, the last one
    initialised_ = false;
    EXPECT_TRUE(ThreadNames("qnd-nic-").empty());
    EXPECT_FALSE(nl::NetworkInterface::HasInstance());
    int id = 0;
    EXPECT_EQ(1, nl::RegisterNetworkEventListener(nullptr, id));
    EXPECT_EQ(-1, id);
}

TEST_F(ManagerTest, UnbalancedTerminateChangesNothingAndSaysSo) {
    qnd_platform::LogCaptureScope capture;
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string content = "still";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_TRUE(StartLoopbackServer(3434));
    EXPECT_EQ(0, TerminateStreamingManager());  // the fixture's reference
    initialised_ = false;
    // The manager created by use alone holds no reference: a terminate now is unbalanced.
    ASSERT_TRUE(StartLoopbackServer(3434));
    qnd_platform::ClearCapturedLog();
    EXPECT_EQ(STREAMING_MANAGER_TERMINATE_FAILED, TerminateStreamingManager());
    EXPECT_EQ(1, CountLog("Streaming manager termination failed."));
    EXPECT_EQ(0, StreamingManager::GetReferenceCount());
    std::string answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000);
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\nstill")) << answer;
    EXPECT_EQ(20u, StreamingThreadNames().size());
    // A reference taken and released now ends it for good.
    ASSERT_EQ(0, InitializeStreamingManager());
    EXPECT_EQ(0, TerminateStreamingManager());
    EXPECT_TRUE(NoThreadNamed("qnd-stream-"));
}

// A call that comes after the last release (a callback still running, a late user) makes a
// fresh manager without a reference. It works, and it is still there when the process ends,
// which must end cleanly all the same.
// A call after the last release makes a manager that nothing releases: it must serve, and the
// process must still end cleanly with it and its workers running. The scenario runs in a child
// process of its own, so that the manager it leaves behind meets no later test.
TEST_F(ManagerTest, ACallAfterTheLastReleaseMakesAWorkingEngine) {
    QND_REQUIRE_PRIVATE_NETWORK();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failed = 0;
            if (TerminateStreamingManager() != 0) failed |= 1;
            initialised_ = false;
            if (StopClientTransfer(123) != 0) failed |= 2;
            if (StreamingManager::GetReferenceCount() != 0) failed |= 4;
            ContentResponder responder;
            responder.content = "late";
            responder.Install();
            if (!StartLoopbackServer(3434)) failed |= 8;
            std::string answer = RawExchange(port_, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000);
            if (answer.find("\r\n\r\nlate") == std::string::npos) failed |= 16;
            // No terminate: the manager and its workers are still there at exit.
            std::exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ManagerTest, FreshCountersAfterTheLastReference) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int config = 0;
    EXPECT_EQ(STREAMING_NETWORK_INFO_NOT_FOUND,
              StartServers(&callbacks, "10.9.9.9", 3434, &servers, &config));
    EXPECT_EQ(nullptr, servers);
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &config));
    EXPECT_EQ(100, config);  // the failed start took no id
    EXPECT_EQ(std::vector<int>{1000}, ListenerIds(servers));
    FreeServerInfoList(servers);
    servers = nullptr;
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3500, &servers, &config));
    EXPECT_EQ(101, config);
    EXPECT_EQ(std::vector<int>{1001}, ListenerIds(servers));
    FreeServerInfoList(servers);
    servers = nullptr;
    ASSERT_EQ(0, TerminateStreamingManager());
    ASSERT_EQ(0, InitializeStreamingManager());
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &config));
    EXPECT_EQ(100, config);
    EXPECT_EQ(std::vector<int>{1000}, ListenerIds(servers));
    FreeServerInfoList(servers);
}

TEST_F(ManagerTest, ArgumentChecksOfThePlainFunctions) {
    qnd_platform::LogCaptureScope capture;
    QND_REQUIRE_PRIVATE_NETWORK();
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int config = 0;
    struct Row {
        const char* what;
        int expected;
        int logged;
        std::function<int()> call;
    } rows[] = {
        {"servers NULL", 1003, 1,
         [&] { return StartServers(&callbacks, nullptr, 1, nullptr, &config); }},
        {"config NULL", 1003, 1,
         [&] { return StartServers(&callbacks, nullptr, 1, &servers, nullptr); }},
        {"port -1", 1003, 1,
         [&] { return StartServers(&callbacks, nullptr, -1, &servers, &config); }},
        {"slot 4 NULL", 1003, 2,
         [&] {
             ServerAppCallbacks missing = callbacks;
             missing.PayloadSent = nullptr;
             return StartServers(&missing, nullptr, 1, &servers, &config);
         }},
        {"StopServers(0)", 1003, 1, [] { return StopServers(0); }},
        {"StopServers(99)", 1010, 0, [] { return StopServers(99); }},
        {"transfer -1", 1003, 1, [] { return StopServerTransfer(-1, 1); }},
        {"unknown listener", 1010, 0, [] { return StopServerTransfer(1000, 1001); }},
        {"port of config 0", 1003, 1,
         [] {
             int port = 0;
             return GetStreamingServerPort(0, "127.0.0.1", &port);
         }},
        {"response NULL", 1003, 1, [] { return SendHTTPResponse(1000, 1001, nullptr, true); }},
        {"payload ids", 1003, 1, [] { return SendHTTPPayload(-1, 0, nullptr, 0, true); }},
        {"client payload, no client", 1011, 0,
         [] { return SendHTTPPayload(100, 555, nullptr, 0, true); }},
        {"server payload, no listener", 1010, 0,
         [] { return SendHTTPPayload(1000, 1001, nullptr, 0, true); }},
        {"client host NULL", 1003, 1,
         [] {
             ClientAppCallbacks c = ClientRecorder::Callbacks();
             int id = 0;
             return StartClient(&c, nullptr, 80, &id);
         }},
        {"client table incomplete", 1003, 2,
         [] {
             ClientAppCallbacks c = ClientRecorder::Callbacks();
             c.POSTClientPayloadSent = nullptr;
             int id = 0;
             return StartClient(&c, "127.0.0.1", 80, &id);
         }},
        {"request NULL", 1003, 1, [] { return SendHTTPRequest(101, nullptr); }},
        {"request, no client", 1011, 0,
         [] {
             ReqHeaderInfo r;
             InitializeRequestHeaderInfo(&r);
             return SendHTTPRequest(101, &r);
         }},
        {"sync host NULL", 1003, 0,
         [] {
             int id = 0;
             return StartSyncClient(nullptr, 80, &id);
         }},
        {"sync read, no client", 1011, 0,
         [] {
             void* data = nullptr;
             unsigned length = 0;
             bool complete = false;
             return ReadHTTPData(777, &data, length, complete);
         }},
        {"stop unknown client", 0, 0, [] { return StopClientTransfer(345); }},
        {"stop client -1", 1003, 1, [] { return StopClientTransfer(-1); }},
    };
    for (Row const& row : rows) {
        qnd_platform::ClearCapturedLog();
        EXPECT_EQ(row.expected, row.call()) << row.what;
        EXPECT_EQ(row.logged, CountLog("Invalid params.")) << row.what;
    }
    qnd_platform::ClearCapturedLog();
    EXPECT_EQ(nullptr, GetConfiguredServers(-1));
    EXPECT_EQ(0, CountLog("Invalid params."));
}

TEST_F(ManagerTest, ClientIdsAreSharedWrapAndSkipLiveOnes) {
    QND_REQUIRE_PRIVATE_NETWORK();
    int listening = ListenOn("127.0.0.1", 4200);
    ASSERT_GE(listening, 0);
    ClientAppCallbacks c = ClientRecorder::Callbacks();
    int id = 0;
    // Alternating kinds share one counter.
    ASSERT_EQ(0, StartClient(&c, "127.0.0.1", 4200, &id));
    EXPECT_EQ(101, id);
    ASSERT_EQ(0, StartSyncClient("127.0.0.1", 4200, &id));
    EXPECT_EQ(102, id);
    // A blocking client that cannot connect takes no id.
    EXPECT_EQ(STREAMING_CONNECT_FAILED, StartSyncClient("127.0.0.1", 4201, &id));
    EXPECT_EQ(102, id);
    // An asynchronous one whose connect fails at once keeps its id until it is stopped.
    EXPECT_EQ(STREAMING_CONNECT_FAILED, StartClient(&c, "nonexistent.invalid", 80, &id));
    EXPECT_EQ(103, id);
    ReqHeaderInfo r;
    InitializeRequestHeaderInfo(&r);
    r.request_type = 0;
    char uri[] = "/";
    r.uri = uri;
    EXPECT_EQ(STREAMING_ALLOC_FAILED, SendHTTPRequest(103, &r));  // there, but closed
    EXPECT_EQ(0, StopClientTransfer(103));
    EXPECT_EQ(STREAMING_SESSION_NOT_FOUND, SendHTTPRequest(103, &r));
    // Hold every id up to 999 with failed clients (no sockets), then wrap.
    for (int expected = 104; expected <= 999; ++expected) {
        ASSERT_EQ(STREAMING_CONNECT_FAILED, StartClient(&c, "nonexistent.invalid", 80, &id));
        ASSERT_EQ(expected, id);
    }
    ASSERT_EQ(0, StartSyncClient("127.0.0.1", 4200, &id));
    EXPECT_EQ(103, id);  // 101 and 102 are live, 103 was stopped
    EXPECT_EQ(STREAMING_ALLOC_FAILED, StartSyncClient("127.0.0.1", 4200, &id));  // all taken
    EXPECT_EQ(0, StopClientTransfer(500));
    ASSERT_EQ(0, StartSyncClient("127.0.0.1", 4200, &id));
    EXPECT_EQ(500, id);
    for (int i = 101; i <= 999; ++i) StopClientTransfer(i);
    ::close(listening);
}

TEST_F(ManagerTest, ListenersOnEveryInterfaceAndIdsPerConfiguration) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost first(0), second(1);
    ASSERT_TRUE(first.Ok()) << first.Error();
    ASSERT_TRUE(second.Ok()) << second.Error();
    nl::NotifyNICRemoved("lo");
    ASSERT_EQ(0, nl::NotifyNICAdded(first.NearName(), first.NearIp(), first.Netmask()));
    ASSERT_EQ(0, nl::NotifyNICAdded(second.NearName(), second.NearIp(), second.Netmask()));
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int config = 0;
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &config));
    EXPECT_EQ(100, config);
    EXPECT_EQ((std::vector<int>{1000, 1001}), ListenerIds(servers));
    FreeServerInfoList(servers);
    servers = nullptr;
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &config));
    EXPECT_EQ(101, config);
    EXPECT_EQ((std::vector<int>{1002, 1003}), ListenerIds(servers));
    EXPECT_EQ(3435, servers->port);  // 3434 is taken by the first configuration
    FreeServerInfoList(servers);
}

TEST_F(ManagerTest, InterfaceRemovalAndReturnMoveTheListener) {
    QND_REQUIRE_PRIVATE_NETWORK();
    PeerHost peer(0);
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    std::string content = "served";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_EQ(0, nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int all = 0;
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &all));
    int on_loopback = 0;
    ASSERT_EQ(0, StartServers(&callbacks, "127.0.0.1", 3600, &servers, &on_loopback));
    int near_listener = 0;
    int near_port = 0;
    for (stServer* s = servers; s != nullptr; s = s->next) {
        if (std::string(s->interfaceName) == peer.NearName()) {
            near_listener = s->serverId;
            near_port = s->port;
        }
    }
    FreeServerInfoList(servers);
    ASSERT_NE(0, near_listener);
    auto fetch = [&](int port) {
        std::vector<std::string> args = peer.ExecPrefix();
        for (std::string a : {"curl", "-sS", "--max-time", "3"}) args.push_back(a);
        args.push_back("http://" + peer.NearIp() + ":" + std::to_string(port) + "/");
        return RunProgram(args, 5000);
    };
    EXPECT_EQ("served", fetch(near_port).out);

    ASSERT_TRUE(qnd_test::RunCommand("ip link set " + peer.NearName() + " down"));
    ASSERT_EQ(0, nl::NotifyNICRemoved(peer.NearName()));
    ASSERT_TRUE(ServerRecorder::Get().Wait([] { return NetworkReports().size() == 1; }, 3000));
    ServerRecorder::Event disabled = NetworkReports().back();
    EXPECT_EQ(near_listener, disabled.listener);
    EXPECT_EQ(0, disabled.session);
    EXPECT_EQ(NETWORK_DISABLED, disabled.value);
    EXPECT_EQ(nullptr, GetConfiguredServers(near_listener));

    ASSERT_TRUE(qnd_test::RunCommand("ip link set " + peer.NearName() + " up"));
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            std::string state;
            qnd_test::RunCommand("ip -o link show dev " + peer.NearName(), &state);
            return state.find("LOWER_UP") != std::string::npos;
        },
        5000));
    ASSERT_EQ(0, nl::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    ASSERT_TRUE(ServerRecorder::Get().Wait([] { return NetworkReports().size() == 2; }, 3000));
    ServerRecorder::Event enabled = NetworkReports().back();
    EXPECT_EQ(NETWORK_ENABLED, enabled.value);
    EXPECT_EQ(0, enabled.session);
    EXPECT_GT(enabled.listener, near_listener);  // a new id; the loopback configuration got none
    stServer* back = GetConfiguredServers(enabled.listener);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(peer.NearIp(), back->ip);
    EXPECT_EQ(peer.NearName(), back->interfaceName);
    int new_port = back->port;
    FreeServerInfoList(back);
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return fetch(new_port).out == "served"; }, 5000));
    EXPECT_EQ(2u, NetworkReports().size());
}

// The NETWORK_ENABLED report runs on the network layer's notifier thread. A user that holds
// its own lock while it calls into the engine, and takes that lock inside the report (the
// content server does both), must not deadlock against the engine's server-list lock.
TEST_F(ManagerTest, InterfaceReportRunsWithoutEngineLocks) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::mutex user_lock;
    std::promise<void> entered;
    std::atomic<bool> entered_once{false};
    std::atomic<int> seen_port{0};
    ServerRecorder::Get().on_exception = [&](int listener, int, HTTPException event) {
        if (event != NETWORK_ENABLED) return;
        if (!entered_once.exchange(true)) entered.set_value();
        std::lock_guard<std::mutex> hold(user_lock);
        stServer* node = GetConfiguredServers(listener);  // calling back in is allowed
        if (node) seen_port = node->port;
        FreeServerInfoList(node);
    };
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int config = 0;
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &config));
    FreeServerInfoList(servers);
    servers = nullptr;
    std::future<int> call;  // declared first: on a failure the lock goes before it is awaited
    std::unique_lock<std::mutex> hold(user_lock);
    ASSERT_EQ(0, nl::NotifyNICAdded("qndfake0", "127.0.0.2", "255.0.0.0"));
    ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(qnd_test::Scaled(3000)));
    // With the report under way and the user's lock held, the user calls the engine.
    call = std::async(std::launch::async, [&] {
        int other = 0;
        stServer* list = nullptr;
        int rc = StartServers(&callbacks, "127.0.0.1", 3700, &list, &other);
        FreeServerInfoList(list);
        return rc;
    });
    ASSERT_EQ(std::future_status::ready, call.wait_for(qnd_test::Scaled(3000)))
        << "StartServers blocked behind the interface report";
    EXPECT_EQ(0, call.get());
    hold.unlock();
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return seen_port.load() != 0; }, 3000));
    EXPECT_EQ(3434, seen_port.load());
}

TEST_F(ManagerTest, NoInterfaceYetThenListenersAppear) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(0, nl::NotifyNICRemoved("lo"));
    ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
    stServer* servers = nullptr;
    int config = 0;
    ASSERT_EQ(0, StartServers(&callbacks, nullptr, 3434, &servers, &config));
    EXPECT_EQ(100, config);
    EXPECT_EQ(nullptr, servers);
    ASSERT_EQ(0, nl::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0"));
    ASSERT_TRUE(ServerRecorder::Get().Wait(
        [] { return ServerRecorder::Get().Count(ServerRecorder::kException) == 1; }, 3000));
    ServerRecorder::Event enabled = ServerRecorder::Get().Events().back();
    EXPECT_EQ(NETWORK_ENABLED, enabled.value);
    EXPECT_EQ(1000, enabled.listener);
    // An interface that already has a listener gets no second one.
    ASSERT_EQ(0, nl::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, ServerRecorder::Get().Count(ServerRecorder::kException));
    EXPECT_EQ(0, StopServers(config));
    EXPECT_EQ(STREAMING_SERVER_NOT_FOUND, StopServers(config));
}

// Teardown with everything busy: a payload write toward a peer that does not read, a worker
// blocked in a blocking client's read against a silent peer, and an asynchronous client
// waiting for a response. The release of the last reference must come back promptly.
TEST_F(ManagerTest, LastReferenceNeverHangs) {
    QND_REQUIRE_PRIVATE_NETWORK();
    settings_.sync_io_timeout_ms = 30000;
    ApplySettings();
    qnd_test::HttpPeer silent("127.0.0.1", 0, {qnd_test::HttpPeer::Silence(20000)}, nullptr, 4);
    ASSERT_TRUE(silent.Ok());
    std::atomic<int> blocked_result{-1};
    std::atomic<bool> blocking{false};
    ServerRecorder::Get().on_request = [&](int listener, int session, ReqHeaderInfo* request) {
        if (std::string(request->uri) == "/relay") {
            int client = 0;
            if (StartSyncClient("127.0.0.1", silent.Port(), &client) != 0) return;
            ReqHeaderInfo get;
            InitializeRequestHeaderInfo(&get);
            get.request_type = 0;
            char uri[] = "/";
            get.uri = uri;
            get.http_version = HTTP_1_1;
            SendSyncHTTPRequest(client, &get);
            ResHeaderInfo* header = nullptr;
            void* body = nullptr;
            unsigned length = 0;
            bool complete = false;
            blocking = true;
            blocked_result = ReadHTTPHeader(client, &header, &body, length, complete);
            return;
        }
        ResHeaderInfo r = Response(200, 256 << 20);
        SendHTTPResponse(listener, session, &r, false);
    };
    std::string& big = Keep(std::string(8 << 20, 'x'));
    ServerRecorder::Get().on_sent = [&](int listener, int session, unsigned) {
        SendHTTPPayload(listener, session, &big[0], static_cast<unsigned>(big.size()), false);
    };
    ASSERT_TRUE(StartLoopbackServer(3434));
    int reader = ConnectTo(port_);
    ASSERT_GE(reader, 0);
    ::send(reader, "GET /big HTTP/1.1\r\n\r\n", 21, 0);
    std::thread relay([&] { RawExchange(port_, {"GET /relay HTTP/1.1\r\n\r\n"}, 0, 10000); });
    ClientAppCallbacks c = ClientRecorder::Callbacks();
    int async_client = 0;
    ASSERT_EQ(0, StartClient(&c, "127.0.0.1", silent.Port(), &async_client));
    ReqHeaderInfo get;
    InitializeRequestHeaderInfo(&get);
    get.request_type = 0;
    char uri[] = "/";
    get.uri = uri;
    get.http_version = HTTP_1_1;
    ASSERT_EQ(0, SendHTTPRequest(async_client, &get));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return blocking.load(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, TerminateStreamingManager());
    initialised_ = false;
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    EXPECT_LT(took, 3000);
    EXPECT_NE(0, blocked_result.load());
    EXPECT_NE(-1, blocked_result.load());
    EXPECT_TRUE(NoThreadNamed("qnd-stream-"));
    ::close(reader);
    silent.Stop();
    relay.join();
}

TEST_F(ManagerTest, InitialiseRacingTerminateAlwaysLeavesAServingEngine) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::string content = "alive";
    ContentResponder responder;
    responder.content = content;
    responder.Install();
    ASSERT_EQ(0, TerminateStreamingManager());  // only the two threads below hold references
    initialised_ = false;
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            if (InitializeStreamingManager() == 0) TerminateStreamingManager();
        }
    });
    for (int round = 0; round < 15; ++round) {
        ASSERT_EQ(0, InitializeStreamingManager());
        ServerAppCallbacks callbacks = ServerRecorder::Callbacks();
        stServer* servers = nullptr;
        int config = 0;
        ASSERT_EQ(0, StartServers(&callbacks, "127.0.0.1", 3434, &servers, &config));
        ASSERT_NE(nullptr, servers);
        int port = servers->port;
        FreeServerInfoList(servers);
        std::string answer = RawExchange(port, {"GET / HTTP/1.1\r\n\r\n"}, 0, 3000);
        EXPECT_NE(std::string::npos, answer.find("\r\n\r\nalive")) << "round " << round;
        ASSERT_EQ(0, TerminateStreamingManager());
    }
    stop = true;
    churn.join();
}

}  // namespace
}  // namespace streaming_test
