// Downloads of 1 GiB from nginx (keep-alive on, sendfile on) through the streaming engine's
// asynchronous client and its blocking client, against curl, side by side in one run on
// loopback inside a network namespace of the benchmark's own. Every body buffer the engine
// hands out is released as a user would; the byte count is checked. The last line prints the
// ratios against the goals.

#include "bench/StreamingBenchSupport.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/NginxPeer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace qnd_upnp::streaming;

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

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    if (!qnd_bench::EnterOwnNetwork()) return 2;
    qnd_platform::SetLogCaptureEnabled(false);
    qnd_test::NginxPeer::Options options;
    options.keep_alive = true;
    options.sendfile = true;
    qnd_test::NginxPeer nginx(options);
    if (!nginx.AddFile("big", kSize) || !nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 2;
    }
    if (InitializeStreamingManager() != 0) return 2;
    std::string url = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/big";
    std::vector<double> curl, async, blocking;
    // Interleaved, so that a change of the machine's load falls on all three alike.
    for (int i = 0; i < repeats; ++i) {
        curl.push_back(qnd_bench::CurlMegabytesPerSecond(url, 120));
        async.push_back(AsyncDownload(nginx.Port()));
        blocking.push_back(BlockingDownload(nginx.Port()));
    }
    TerminateStreamingManager();
    nginx.Stop();
    double c = qnd_bench::Median(curl), a = qnd_bench::Median(async),
           b = qnd_bench::Median(blocking);
    std::printf("streaming client benchmark: 1 GiB from nginx, %d runs each, medians\n", repeats);
    std::printf("curl %8.1f MB/s | asynchronous client %8.1f MB/s | blocking client %8.1f MB/s\n",
                c, a, b);
    std::printf("ratios client/curl: asynchronous %.2f (goal 0.8) | blocking %.2f (goal 0.5)\n",
                Ratio(a, c), Ratio(b, c));
    return 0;
}
