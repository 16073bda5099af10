// A small file server on the streaming engine's API against nginx, on loopback inside a
// network namespace of the benchmark's own. The file server runs in a process of its own (this
// program started again with --serve), as nginx does, so that both are measured the same way:
// throughput from the load generator, CPU time from /proc of the serving processes. nginx runs
// as its users run it, one worker per core (worker_processes auto), twice: sendfile on, and
// sendfile off with 4 MiB output buffers; the faster of the two is the reference. Both close
// the connection after each response. The file server answers GET with Content-Length and
// reads the file in 4 MiB pieces in PayloadSent, as the content server does.
//
//   1. one 1 GiB transfer, MB/s through curl
//   2. 64 concurrent clients on a 16 MiB file, aggregate MB/s through wrk
//   3. 4 KiB responses, requests/s, p99 latency and CPU time per request through wrk
//   4. resident memory per idle connection, 500 connections held open, in a fresh process
//
// Every phase runs in rounds in which each server takes its turn (the order rotates), so a
// busy moment of the machine falls on all of them; the ratios are taken per round and given as
// min / median / max. The last line prints the median ratios against the goals.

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

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qnd_upnp::streaming;
using qnd_bench::Spread;
using qnd_bench::SpreadOf;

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

// ---- the serving process ---------------------------------------------------------------------

// Runs the file server on 127.0.0.1:port until standard input closes.
int Serve(std::string const& root, int port, unsigned per_loop) {
    qnd_platform::SetLogCaptureEnabled(false);
    g_root = root;
    // The session limits are raised above the 500 idle connections of the memory figure, all
    // from one address (the limits are settings; 64 and 16 per peer are their defaults).
    StreamingSettings settings;
    settings.max_sessions_per_listener = 1000;
    settings.max_sessions_per_peer = 1000;
    if (per_loop != 0) settings.worker_threads_per_loop = per_loop;
    SetStreamingSettings(settings);
    if (qnd_upnp::network_layer::InitializeNetworkLayer() != 0) return 2;
    qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0");
    if (InitializeStreamingManager() != 0) return 2;
    ServerAppCallbacks callbacks{&OnConnect, &OnException, &OnRequest, &OnPayloadReceived,
                                 &OnPayloadSent};
    stServer* servers = nullptr;
    int config = 0;
    if (StartServers(&callbacks, "127.0.0.1", port, &servers, &config) != 0 || servers == nullptr ||
        servers->port != port) {
        std::fprintf(stderr, "StartServers failed\n");
        return 2;
    }
    FreeServerInfoList(servers);
    char byte = 0;
    while (::read(0, &byte, 1) > 0) {
    }
    StopServers(config);
    TerminateStreamingManager();
    return 0;
}

int ConnectTo(int port) {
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

// The engine's serving process: this program again, with --serve.
class EngineProcess {
  public:
    EngineProcess(std::string const& root, unsigned per_loop) {
        port_ = qnd_test::FreeTcpPort();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[0], 0);
            std::string port = std::to_string(port_);
            std::string loops = std::to_string(per_loop);
            char const* args[] = {"streaming_server_bench",
                                  "--serve",
                                  root.c_str(),
                                  port.c_str(),
                                  loops.c_str(),
                                  nullptr};
            ::execv("/proc/self/exe", const_cast<char**>(args));
            ::_exit(127);
        }
        ::close(fds[0]);
        input_ = fds[1];
        for (int i = 0; i < 200; ++i) {  // 10 s at most
            int fd = ConnectTo(port_);
            if (fd >= 0) {
                ::close(fd);
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~EngineProcess() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            qnd_test::StopProcess(pid_, SIGKILL);
        }
    }
    EngineProcess(EngineProcess const&) = delete;
    EngineProcess& operator=(EngineProcess const&) = delete;

    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    int Pid() const { return pid_; }

  private:
    int port_ = 0;
    int pid_ = 0;
    int input_ = -1;
    bool ready_ = false;
};

// ---- measurements ----------------------------------------------------------------------------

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

// User and system CPU time of one process (all its threads), in seconds.
double CpuSecondsOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15 of stat(5)
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The serving process and its children (nginx's workers).
double TreeCpuSeconds(int pid) {
    double total = CpuSecondsOf(pid);
    for (int child : Children(pid)) total += CpuSecondsOf(child);
    return total;
}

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
        int fd = ConnectTo(port);
        if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    long long after = TreeResident(pid);
    for (int fd : fds) ::close(fd);
    if (fds.empty()) return 0;
    return static_cast<double>(after - before) / static_cast<double>(fds.size()) / 1024.0;
}

struct Server {
    char const* name;
    int port;
    int pid;
};

// One figure of one server in one round.
struct Figure {
    double value = 0;   // MB/s or requests/s
    double p99 = 0;     // ms (4 KiB only)
    double cpu_us = 0;  // CPU time of the serving processes per request (4 KiB) or per MB
    long long errors = 0;
};

enum Phase { kSingle, kMany, kSmall };

Figure MeasureOnce(Phase phase, Server const& server, int seconds) {
    std::string base = "http://127.0.0.1:" + std::to_string(server.port);
    Figure f;
    double cpu_before = TreeCpuSeconds(server.pid);
    if (phase == kSingle) {
        f.value = qnd_bench::CurlMegabytesPerSecond(base + "/big", 120);
        double cpu = TreeCpuSeconds(server.pid) - cpu_before;
        f.cpu_us = cpu * 1e6 / (1073741824.0 / 1e6);
        return f;
    }
    qnd_bench::WrkFigures w =
        qnd_bench::RunWrk(base + (phase == kMany ? "/medium" : "/small"), 4, 64, seconds);
    double cpu = TreeCpuSeconds(server.pid) - cpu_before;
    f.errors = w.errors;
    f.p99 = w.p99_ms;
    if (phase == kMany) {
        f.value = w.megabytes_per_second;
        f.cpu_us = w.megabytes_per_second > 0 ? cpu * 1e6 / (w.megabytes_per_second * seconds) : 0;
    } else {
        f.value = w.requests_per_second;
        f.cpu_us = w.requests > 0 ? cpu * 1e6 / static_cast<double>(w.requests) : 0;
    }
    return f;
}

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

struct PhaseResult {
    // per server (0 engine, 1 nginx sendfile on, 2 nginx sendfile off), per round
    std::vector<std::vector<Figure> > figures;
    int reference = 1;  // the faster nginx
};

PhaseResult RunPhase(Phase phase, std::vector<Server> const& servers, int rounds, int seconds) {
    PhaseResult result;
    result.figures.assign(servers.size(), std::vector<Figure>());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < servers.size(); ++turn) {
            std::size_t which = (turn + static_cast<std::size_t>(round)) % servers.size();
            result.figures[which].push_back(MeasureOnce(phase, servers[which], seconds));
        }
    }
    std::vector<double> on, off;
    for (Figure const& f : result.figures[1]) on.push_back(f.value);
    for (Figure const& f : result.figures[2]) off.push_back(f.value);
    result.reference = qnd_bench::Median(off) > qnd_bench::Median(on) ? 2 : 1;
    return result;
}

void PrintPhase(char const* title, char const* unit, PhaseResult const& r,
                std::vector<Server> const& servers, bool small) {
    std::printf("%s\n", title);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        std::vector<double> values, cpu, p99;
        long long errors = 0;
        for (Figure const& f : r.figures[i]) {
            values.push_back(f.value);
            cpu.push_back(f.cpu_us);
            p99.push_back(f.p99);
            errors += f.errors;
        }
        Spread v = SpreadOf(values), c = SpreadOf(cpu), p = SpreadOf(p99);
        std::printf("  %-18s %9.0f %s (%.0f-%.0f) | CPU %7.1f us/%s (%.1f-%.1f)", servers[i].name,
                    v.median, unit, v.min, v.max, c.median, small ? "req" : "MB", c.min, c.max);
        if (small) std::printf(" | p99 %6.2f ms (%.2f-%.2f)", p.median, p.min, p.max);
        std::printf(" | errors %lld%s\n", errors,
                    static_cast<int>(i) == r.reference ? "  <- reference" : "");
    }
}

// Per-round ratios of the engine to the reference nginx.
Spread RoundRatios(PhaseResult const& r, double Figure::*field, bool inverse = false) {
    std::vector<double> ratios;
    std::vector<Figure> const& ours = r.figures[0];
    std::vector<Figure> const& theirs = r.figures[static_cast<std::size_t>(r.reference)];
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        ratios.push_back(inverse ? Ratio(theirs[i].*field, ours[i].*field)
                                 : Ratio(ours[i].*field, theirs[i].*field));
    }
    return SpreadOf(ratios);
}

void PrintRatio(char const* name, Spread const& s) {
    std::printf("  %-28s median %.2f (min %.2f, max %.2f)\n", name, s.median, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0) {
        return Serve(argv[2], std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])));
    }
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    unsigned per_loop = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    // [phases]: the phases to run (1 single, 2 many, 3 small, 4 idle), for profiling one.
    std::string phases = argc > 4 ? argv[4] : "1234";
    auto runs = [&phases](char phase) { return phases.find(phase) != std::string::npos; };
    if (!qnd_bench::EnterOwnNetwork()) return 2;
    qnd_platform::SetLogCaptureEnabled(false);

    qnd_test::NginxPeer::Options on;
    on.keep_alive = false;
    on.sendfile = true;
    on.workers_auto = true;
    qnd_test::NginxPeer nginx_on(on);
    if (!nginx_on.AddFile("big", 1ULL << 30) || !nginx_on.AddFile("medium", 16u << 20) ||
        !nginx_on.AddFile("small", 4096)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 2;
    }
    qnd_test::NginxPeer::Options off = on;
    off.sendfile = false;
    off.output_buffers = "1 4m";
    off.root = nginx_on.Root();
    qnd_test::NginxPeer nginx_off(off);
    if (!nginx_on.Start() || !nginx_off.Start()) {
        std::fprintf(stderr, "nginx: %s%s\n", nginx_on.Error().c_str(), nginx_off.Error().c_str());
        return 2;
    }
    EngineProcess engine(nginx_on.Root(), per_loop);
    if (!engine.Ready()) {
        std::fprintf(stderr, "the engine's file server did not start\n");
        return 2;
    }
    std::vector<Server> servers = {{"engine", engine.Port(), engine.Pid()},
                                   {"nginx sendfile on", nginx_on.Port(), nginx_on.Pid()},
                                   {"nginx sendfile off", nginx_off.Port(), nginx_off.Pid()}};

    std::printf("streaming server benchmark: %d rounds, wrk %d s, %u cores, %s workers per loop\n",
                rounds, seconds, std::thread::hardware_concurrency(),
                per_loop ? std::to_string(per_loop).c_str() : "default");
    PhaseResult single = RunPhase(kSingle, servers, runs('1') ? rounds : 0, seconds);
    PrintPhase("1 GiB single stream (curl)", "MB/s", single, servers, false);
    PhaseResult many = RunPhase(kMany, servers, runs('2') ? rounds : 0, seconds);
    PrintPhase("64 x 16 MiB (wrk -t4 -c64)", "MB/s", many, servers, false);
    PhaseResult small = RunPhase(kSmall, servers, runs('3') ? rounds : 0, seconds);
    PrintPhase("4 KiB (wrk -t4 -c64)", "req/s", small, servers, true);

    // Idle connections, each round in fresh processes: a heap grown by the phases before would
    // hide what a connection costs.
    std::vector<double> idle_ours, idle_theirs;
    int idle_rounds = !runs('4') ? 0 : rounds < 3 ? rounds : 3;
    for (int round = 0; round < idle_rounds; ++round) {
        {
            EngineProcess fresh(nginx_on.Root(), per_loop);
            if (fresh.Ready()) idle_ours.push_back(IdleCost(fresh.Port(), 500, fresh.Pid()));
        }
        qnd_test::NginxPeer::Options again = on;
        again.root = nginx_on.Root();
        qnd_test::NginxPeer fresh_nginx(again);
        if (fresh_nginx.Start()) {
            idle_theirs.push_back(IdleCost(fresh_nginx.Port(), 500, fresh_nginx.Pid()));
        }
    }
    Spread idle = SpreadOf(idle_ours), idle_nginx = SpreadOf(idle_theirs);
    std::printf(
        "idle, 500 connections, fresh processes: engine %.1f KiB/conn (%.1f-%.1f), "
        "nginx %.1f KiB/conn (%.1f-%.1f)\n",
        idle.median, idle.min, idle.max, idle_nginx.median, idle_nginx.min, idle_nginx.max);

    std::printf("per-round ratios engine / faster nginx:\n");
    Spread r_single = RoundRatios(single, &Figure::value);
    Spread r_many = RoundRatios(many, &Figure::value);
    Spread r_small = RoundRatios(small, &Figure::value);
    Spread r_cpu = RoundRatios(small, &Figure::cpu_us);
    Spread r_p99 = RoundRatios(small, &Figure::p99);
    PrintRatio("single stream MB/s", r_single);
    PrintRatio("64 x 16 MiB MB/s", r_many);
    PrintRatio("4 KiB req/s", r_small);
    PrintRatio("4 KiB CPU per request", r_cpu);
    PrintRatio("4 KiB p99", r_p99);
    std::printf(
        "ratios engine/nginx (medians of rounds): single %.2f (goal 0.9) | 64 clients %.2f "
        "(goal 0.9) | 4 KiB req/s %.2f (goal 0.8), CPU/req %.2f (goal <= 1.5), p99 %.2f (goal "
        "<= 2) | idle %.1f KiB/conn (goal < 8)\n",
        r_single.median, r_many.median, r_small.median, r_cpu.median, r_p99.median, idle.median);
    return 0;
}
