// Downloads of 1 GiB from nginx (keep-alive on, sendfile on) through the streaming engine's
// asynchronous client and its blocking client, against curl, on loopback inside a network
// namespace of the benchmark's own. Every body buffer the engine hands out is released as a
// user would; the byte count is checked. curl reads 100 KiB per call; the clients run once
// with their largest read of the same 100 KiB (the fair pair) and once with their own default
// (512 KiB). The downloads take turns in rounds (the order rotates), the ratios to curl are
// taken per round and given as min / median / max, beside the CPU time per MB of each (curl's
// from its process, the clients' from this one). The last line prints the median ratios
// against the goals.

#include "bench/StreamingBenchSupport.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "streaming/StreamingSettings.h"
#include "tests/support/NginxPeer.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qnd_upnp::streaming;
using qnd_bench::Spread;
using qnd_bench::SpreadOf;

namespace {

constexpr unsigned long long kSize = 1ULL << 30;

std::mutex g_mutex;
std::condition_variable g_done;
unsigned long long g_bytes = 0;  // guarded by g_mutex
bool g_finished = false;         // guarded by g_mutex
bool g_complete = false;         // guarded by g_mutex

void Finish(bool complete) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_finished) return;
    g_finished = true;
    g_complete = complete;
    g_done.notify_all();
}

void OnException(int, int, HTTPException) {
    Finish(false);
}

void OnResponse(int, int, ResHeaderInfo* response, void* body, unsigned length, bool complete) {
    FreeResponseHeader(response);
    Free(body);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_bytes += length;
    }
    if (complete) Finish(true);
}

void OnPayload(int, int, void* data, unsigned length, bool complete) {
    Free(data);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_bytes += length;
    }
    if (complete) Finish(true);
}

void OnSent(int, int, unsigned) {}

struct Request {
    Request() {
        InitializeRequestHeaderInfo(&record);
        record.request_type = 0;
        record.http_version = HTTP_1_1;
        record.uri = uri;
        record.host = host;
        record.user_agent = agent;
    }
    char uri[8] = "/big";
    char host[32] = "127.0.0.1";
    char agent[16] = "DLNA-Host";
    ReqHeaderInfo record;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double AsyncDownload(int port) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_bytes = 0;
        g_finished = false;
        g_complete = false;
    }
    ClientAppCallbacks callbacks{&OnException, &OnResponse, &OnPayload, &OnSent};
    Request request;
    auto start = std::chrono::steady_clock::now();
    int id = 0;
    if (StartClient(&callbacks, "127.0.0.1", port, &id) != 0) return 0;
    if (SendHTTPRequest(id, &request.record) != 0) return 0;
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_done.wait_for(lock, std::chrono::seconds(120), [] { return g_finished; })) {
        lock.unlock();
        StopClientTransfer(id);
        return 0;
    }
    double seconds = Seconds(start);
    bool good = g_complete && g_bytes == kSize;
    lock.unlock();
    StopClientTransfer(id);
    return good ? kSize / seconds / 1e6 : 0;
}

double BlockingDownload(int port) {
    Request request;
    auto start = std::chrono::steady_clock::now();
    int id = 0;
    if (StartSyncClient("127.0.0.1", port, &id) != 0) return 0;
    unsigned long long bytes = 0;
    bool complete = false;
    int rc = SendSyncHTTPRequest(id, &request.record);
    ResHeaderInfo* header = nullptr;
    void* data = nullptr;
    unsigned length = 0;
    if (rc == 0) rc = ReadHTTPHeader(id, &header, &data, length, complete);
    if (rc == 0) {
        FreeResponseHeader(header);
        Free(data);
        bytes += length;
    }
    while (rc == 0 && !complete) {
        data = nullptr;
        rc = ReadHTTPData(id, &data, length, complete);
        Free(data);
        bytes += length;
    }
    double seconds = Seconds(start);
    StopClientTransfer(id);
    return rc == 0 && bytes == kSize ? kSize / seconds / 1e6 : 0;
}

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Way {
    char const* name;
    int kind;           // 0 curl, 1 asynchronous, 2 blocking
    unsigned max_read;  // the clients' largest read (0: curl)
    std::vector<double> mbs;
    std::vector<double> cpu_us_per_mb;
};

double Download(Way const& way, std::string const& url, int port) {
    if (way.kind == 0) return qnd_bench::CurlMegabytesPerSecond(url, 120);
    StreamingSettings settings;
    settings.max_read_buffer = way.max_read;
    SetStreamingSettings(settings);
    if (way.kind == 1) return AsyncDownload(port);
    // In this system the blocking client runs on a thread of the engine's pool, never on the
    // main thread (whose heap hands freed pieces back to the system at once).
    double mbs = 0;
    std::thread reader([&mbs, port] {
        pthread_setname_np(pthread_self(), "bench-blocking");
        mbs = BlockingDownload(port);
    });
    reader.join();
    return mbs;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    // [ways]: the ways to run, by number (0 curl ... 4 blocking 512 KiB), for profiling one.
    std::string only = argc > 2 ? argv[2] : std::string();
    if (!qnd_bench::EnterOwnNetwork()) return 2;
    qnd_platform::SetLogCaptureEnabled(false);
    qnd_test::NginxPeer::Options options;
    options.keep_alive = true;
    options.sendfile = true;
    options.workers_auto = true;
    qnd_test::NginxPeer nginx(options);
    if (!nginx.AddFile("big", kSize) || !nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 2;
    }
    if (InitializeStreamingManager() != 0) return 2;
    std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/big";
    unsigned const kDefaultRead = StreamingSettings().max_read_buffer;
    std::vector<Way> ways = {
        {"curl (100 KiB reads)", 0, 0, {}, {}},
        {"asynchronous, 100 KiB", 1, 100 * 1024, {}, {}},
        {"blocking, 100 KiB", 2, 100 * 1024, {}, {}},
        {"asynchronous, 512 KiB", 1, kDefaultRead, {}, {}},
        {"blocking, 512 KiB", 2, kDefaultRead, {}, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < ways.size(); ++turn) {
            std::size_t index = (turn + static_cast<std::size_t>(round)) % ways.size();
            Way& way = ways[index];
            if (!only.empty() && only.find(static_cast<char>('0' + index)) == std::string::npos) {
                way.mbs.push_back(0);
                way.cpu_us_per_mb.push_back(0);
                continue;
            }
            int who = way.kind == 0 ? RUSAGE_CHILDREN : RUSAGE_SELF;
            double cpu = CpuSeconds(who);
            double mbs = Download(way, url, nginx.Port());
            cpu = CpuSeconds(who) - cpu;
            way.mbs.push_back(mbs);
            way.cpu_us_per_mb.push_back(cpu * 1e6 / (kSize / 1e6));
        }
    }
    SetStreamingSettings(StreamingSettings());
    TerminateStreamingManager();
    nginx.Stop();
    std::printf("streaming client benchmark: 1 GiB from nginx, %d rounds\n", rounds);
    std::vector<Spread> ratios;
    for (Way const& way : ways) {
        Spread v = SpreadOf(way.mbs), c = SpreadOf(way.cpu_us_per_mb);
        std::vector<double> per_round;
        for (std::size_t i = 0; i < way.mbs.size(); ++i) {
            per_round.push_back(Ratio(way.mbs[i], ways[0].mbs[i]));
        }
        Spread r = SpreadOf(per_round);
        ratios.push_back(r);
        std::printf(
            "  %-22s %7.0f MB/s (%.0f-%.0f) | CPU %6.1f us/MB | ratio to curl %.2f "
            "(%.2f-%.2f)\n",
            way.name, v.median, v.min, v.max, c.median, r.median, r.min, r.max);
    }
    std::printf(
        "ratios client/curl (medians of rounds, 100 KiB reads): asynchronous %.2f | blocking %.2f "
        "(goal 0.8 each); own 512 KiB reads: asynchronous %.2f | blocking %.2f\n",
        ratios[1].median, ratios[2].median, ratios[3].median, ratios[4].median);
    return 0;
}
