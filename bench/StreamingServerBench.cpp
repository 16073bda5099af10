// A small file server on the streaming engine's API against nginx, side by side in one run, on
// loopback inside a network namespace of the benchmark's own. Both close the connection after
// each response (nginx: keep-alive off, sendfile on). The file server answers GET with
// Content-Length and reads the file in 4 MiB pieces in PayloadSent, as the content server does.
//
//   1. one 1 GiB transfer, MB/s through curl
//   2. 64 concurrent clients on a 16 MiB file, aggregate MB/s through wrk
//   3. 4 KiB responses, requests/s and p99 latency through wrk
//   4. resident memory per idle connection, 500 connections held open
//
// The last line prints the ratios engine/nginx against the goals.

#include "bench/StreamingBenchSupport.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "streaming/StreamingSettings.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/Programs.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qnd_upnp::streaming;

namespace {

constexpr std::size_t kPiece = 4u << 20;

// ---- the file server -----------------------------------------------------------------------

struct Transfer {
    int fd = -1;
    unsigned long long size = 0;
    unsigned long long offset = 0;
    char* buffer = nullptr;  // reused for every piece; handed to the engine as the last one
};

std::mutex g_mutex;
std::map<long long, std::shared_ptr<Transfer> > g_transfers;  // guarded by g_mutex
std::string g_root;

long long Key(int listener, int session) {
    return (static_cast<long long>(listener) << 32) | static_cast<unsigned>(session);
}

void Forget(int listener, int session, bool free_buffer) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_transfers.find(Key(listener, session));
        if (it == g_transfers.end()) return;
        t = it->second;
        g_transfers.erase(it);
    }
    if (t->fd >= 0) ::close(t->fd);
    if (free_buffer) std::free(t->buffer);
}

void OnConnect(int, int, errorcodes) {}

void OnException(int listener, int session, HTTPException) {
    Forget(listener, session, true);
}

void OnRequest(int listener, int session, ReqHeaderInfo* request, void* body, unsigned, bool) {
    Free(body);
    std::string uri = request->uri != nullptr ? request->uri : "/";
    FreeRequestHeader(request);
    ResHeaderInfo response;
    InitializeResponseInfo(&response);
    response.http_version = HTTP_1_1;
    char connection[] = "close";
    char type[] = "application/octet-stream";
    response.connection = connection;
    std::string path = g_root + uri;
    int fd = uri.find("..") == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0) ::close(fd);
        response.status_code = 404;
        SendHTTPResponse(listener, session, &response, true);
        return;
    }
    auto t = std::make_shared<Transfer>();
    t->fd = fd;
    t->size = static_cast<unsigned long long>(info.st_size);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_transfers[Key(listener, session)] = t;
    }
    response.status_code = 200;
    response.content_type = type;
    response.content_length = static_cast<long long>(t->size);
    if (SendHTTPResponse(listener, session, &response, t->size == 0) != 0 || t->size == 0) {
        Forget(listener, session, true);
    }
}

void OnPayloadReceived(int, int, void* data, unsigned, bool) {
    Free(data);
}

void OnPayloadSent(int listener, int session, unsigned) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_transfers.find(Key(listener, session));
        if (it == g_transfers.end()) return;
        t = it->second;
    }
    // Only this session's callbacks touch its transfer, one after the other.
    unsigned long long left = t->size - t->offset;
    std::size_t n = static_cast<std::size_t>(left < kPiece ? left : kPiece);
    if (t->buffer == nullptr) {
        t->buffer = static_cast<char*>(std::malloc(t->size < kPiece ? t->size : kPiece));
    }
    ssize_t got = ::pread(t->fd, t->buffer, n, static_cast<off_t>(t->offset));
    if (got != static_cast<ssize_t>(n)) {
        StopServerTransfer(listener, session);
        Forget(listener, session, true);
        return;
    }
    t->offset += n;
    bool last = t->offset == t->size;
    char* buffer = t->buffer;
    if (last) Forget(listener, session, false);  // the last buffer passes to the engine
    if (SendHTTPPayload(listener, session, buffer, static_cast<unsigned>(n), last) != 0 && last) {
        std::free(buffer);
    }
}

// ---- measurements ----------------------------------------------------------------------------

struct Side {
    double single_mbs = 0;
    double many_mbs = 0;
    double small_rps = 0;
    double small_p99 = 0;
    long long errors = 0;
    double idle_kib = 0;
};

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<int> Children(int parent) {
    std::vector<int> pids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return pids;
    while (dirent* e = ::readdir(dir)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid);
        if (ppid == parent) pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

// Resident memory of a process and its children.
long long TreeResident(int pid) {
    long long total = qnd_test::ResidentBytesOf(pid);
    for (int child : Children(pid)) total += qnd_test::ResidentBytesOf(child);
    return total;
}

// Bytes per connection with `count` idle connections held open to `port`.
double IdleCost(int port, int count, int pid) {
    long long before = TreeResident(pid);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = Connect(port);
        if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    long long after = TreeResident(pid);
    for (int fd : fds) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (fds.empty()) return 0;
    return static_cast<double>(after - before) / static_cast<double>(fds.size()) / 1024.0;
}

Side Measure(int port, int pid, int repeats, int seconds) {
    Side side;
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::vector<double> single, many, small_rps, small_p99;
    for (int i = 0; i < repeats; ++i)
        single.push_back(qnd_bench::CurlMegabytesPerSecond(base + "/big", 120));
    for (int i = 0; i < repeats; ++i) {
        qnd_bench::WrkFigures w = qnd_bench::RunWrk(base + "/medium", 4, 64, seconds);
        many.push_back(w.megabytes_per_second);
        side.errors += w.errors;
    }
    for (int i = 0; i < repeats; ++i) {
        qnd_bench::WrkFigures w = qnd_bench::RunWrk(base + "/small", 4, 64, seconds);
        small_rps.push_back(w.requests_per_second);
        small_p99.push_back(w.p99_ms);
        side.errors += w.errors;
    }
    side.single_mbs = qnd_bench::Median(single);
    side.many_mbs = qnd_bench::Median(many);
    side.small_rps = qnd_bench::Median(small_rps);
    side.small_p99 = qnd_bench::Median(small_p99);
    side.idle_kib = IdleCost(port, 500, pid);
    return side;
}

void Print(char const* name, Side const& s) {
    std::printf(
        "%-8s 1 GiB single %8.1f MB/s | 64 x 16 MiB %8.1f MB/s | 4 KiB %9.0f req/s p99 "
        "%6.2f ms | idle %6.1f KiB/conn | errors %lld\n",
        name, s.single_mbs, s.many_mbs, s.small_rps, s.small_p99, s.idle_kib, s.errors);
}

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (!qnd_bench::EnterOwnNetwork()) return 2;
    qnd_platform::SetLogCaptureEnabled(false);

    qnd_test::NginxPeer::Options options;
    options.keep_alive = false;
    options.sendfile = true;
    options.workers = 4;
    qnd_test::NginxPeer nginx(options);
    if (!nginx.AddFile("big", 1ULL << 30) || !nginx.AddFile("medium", 16u << 20) ||
        !nginx.AddFile("small", 4096)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 2;
    }
    if (!nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 2;
    }
    g_root = nginx.Root();

    // The engine: loopback as its interface, the session limits raised above the 500 idle
    // connections of the memory figure, all from one address (the limits are settings; 64
    // and 16 per peer are their defaults).
    StreamingSettings settings;
    settings.max_sessions_per_listener = 1000;
    settings.max_sessions_per_peer = 1000;
    SetStreamingSettings(settings);
    if (qnd_upnp::network_layer::InitializeNetworkLayer() != 0) return 2;
    qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0");
    if (InitializeStreamingManager() != 0) return 2;
    ServerAppCallbacks callbacks{&OnConnect, &OnException, &OnRequest, &OnPayloadReceived,
                                 &OnPayloadSent};
    stServer* servers = nullptr;
    int config = 0;
    if (StartServers(&callbacks, "127.0.0.1", 3434, &servers, &config) != 0) {
        std::fprintf(stderr, "StartServers failed\n");
        return 2;
    }
    int port = servers->port;
    FreeServerInfoList(servers);

    std::printf("streaming server benchmark: %d repeats, wrk %d s, medians\n", repeats, seconds);
    Side ours = Measure(port, ::getpid(), repeats, seconds);
    Print("engine", ours);
    Side theirs = Measure(nginx.Port(), nginx.Pid(), repeats, seconds);
    Print("nginx", theirs);

    StopServers(config);
    TerminateStreamingManager();
    nginx.Stop();
    std::printf(
        "ratios engine/nginx: single %.2f (goal 0.75) | 64 clients %.2f (goal 0.5) | "
        "4 KiB req/s %.2f (goal 0.25), p99 %.2f | idle %.1f KiB/conn (goal < 64)\n",
        Ratio(ours.single_mbs, theirs.single_mbs), Ratio(ours.many_mbs, theirs.many_mbs),
        Ratio(ours.small_rps, theirs.small_rps), Ratio(ours.small_p99, theirs.small_p99),
        ours.idle_kib);
    return 0;
}
