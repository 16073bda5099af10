// The web relay against a direct fetch of the same file from nginx, in one run: one stream of
// a 256 MiB file fetched with curl (1) straight from nginx, (2) through the content server's
// relay with an empty cache (the relay fetches from nginx, passes every chunk on and caches
// it) and (3) through the relay with the cache full (the first play caches what the cache
// writer keeps up with, shown in each round; plays that are not measured fill the rest before
// the full-cache play). The three alternate in every round; the servers run on the same cores,
// curl on other cores, all on the near address of a veth link inside a network namespace of the
// benchmark's own. The last line prints the ratios.
//
//   relay_bench [rounds=5] [server cores=0-3] [load cores=4-7]

#include "bench/StreamingBenchSupport.h"
#include "content_server/ContentServerSettings.h"
#include "content_server/MRCPServer.h"
#include "content_server/RelayCache.h"
#include "content_server/RelayCacheWriter.h"
#include "content_server/RelayHandler.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "streaming/StreamingSettings.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "tests/support/TwoHosts.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

unsigned long long const kFileSize = 256ULL << 20;

bool PinTo(std::string const& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int first = std::atoi(cores.c_str());
    std::string::size_type dash = cores.find('-');
    int last = dash == std::string::npos ? first : std::atoi(cores.c_str() + dash + 1);
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

double CurlRate(std::vector<std::string> const& load, std::string const& url) {
    std::vector<std::string> args = load;
    for (std::string a : {"curl", "-s", "-o", "/dev/null", "--max-time", "60", "-w",
                          "%{speed_download} %{size_download} %{http_code}"}) {
        args.push_back(a);
    }
    args.push_back(url);
    qnd_test::ProgramResult r = qnd_test::RunProgram(args, 70000);
    if (r.exit_code != 0 ||
        r.out.find(" " + std::to_string(kFileSize) + " 200") == std::string::npos) {
        return 0;
    }
    return std::atof(r.out.c_str()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string server_cores = argc > 2 ? argv[2] : "0-3";
    std::string load_cores = argc > 3 ? argv[3] : "4-7";
    if (!qnd_bench::EnterOwnNetwork()) return 1;
    qnd_platform::SetLogCaptureEnabled(false);
    if (!PinTo(server_cores)) std::fprintf(stderr, "could not pin to %s\n", server_cores.c_str());
    std::vector<std::string> load = {"taskset", "-c", load_cores};
    qnd_test::PeerHost link(0);
    if (!link.Ok()) {
        std::fprintf(stderr, "link: %s\n", link.Error().c_str());
        return 1;
    }
    std::string ip = link.NearIp();
    std::string dir = qnd_test::MakeTempDir("qnd-relay-bench");
    lontavo::mrcp::ContentServerSettings settings;
    settings.relay_dir = dir + "/relay";
    // QND_BENCH_RELAY_BUDGET=<bytes> runs with another cache budget (for profiling).
    if (char const* budget = std::getenv("QND_BENCH_RELAY_BUDGET")) {
        settings.relay_cache_budget = std::atoll(budget);
    }
    lontavo::mrcp::SetContentServerSettings(settings);

    qnd_test::NginxPeer::Options options;
    options.ip = ip;
    options.port = 8080;
    options.workers = 4;
    qnd_test::NginxPeer nginx(options);
    if (!nginx.AddFile("stream.mp3", kFileSize) || !nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    std::string direct = "http://" + ip + ":8080/stream.mp3";

    // The interface component must exist before an interface can be reported to it.
    if (qnd_upnp::network_layer::InitializeNetworkLayer() != 0) return 2;
    qnd_upnp::network_layer::NotifyNICAdded(link.NearName(), ip, link.Netmask());
    {
        // Every load connection comes from the one load-generating host: lift the per-peer
        // share, which exists to keep one LAN host from taking every session.
        qnd_upnp::streaming::StreamingSettings limits = qnd_upnp::streaming::GetStreamingSettings();
        limits.max_sessions_per_peer = 1024;
        qnd_upnp::streaming::SetStreamingSettings(limits);
    }
    if (qnd_upnp::streaming::InitializeStreamingManager() != 0) return 1;
    lontavo::mrcp::MRCPServer server;
    if (server.StartMRCPServer(ip, 3434) != 0) return 1;
    lontavo::mrcp::RelayHandler* relay = lontavo::mrcp::RelayHandler::GetInstance();
    std::string id;
    relay->GenerateRelayId(direct, {}, "audio/mpeg", id);
    lontavo::profile_utils::LocalContentInfo content;
    content.path = id;
    std::string relayed, art;
    lontavo::mrcp::MRCPServer::CaptionMap captions;
    server.GenerateURI(&content, lontavo::mrcp::MRCP_RELAY_CONTENT, "", relayed, captions, art);
    // The first request probes the source; it is not measured.
    CurlRate(load, relayed);

    std::vector<double> direct_rates, empty_rates, full_rates;
    std::printf("direct %s, relayed %s\n", direct.c_str(), relayed.c_str());
    std::printf(
        "round | direct MB/s | empty cache MB/s | full cache MB/s | cached by the first play\n");
    for (int round = 0; round < rounds; ++round) {
        double d = 0, e = 0, f = 0;
        if (round % 2 == 0) d = CurlRate(load, direct);
        relay->ClearRelayCache();
        e = CurlRate(load, relayed);
        // The full-cache play starts once the cache writer has written what the first play
        // queued (a play that starts earlier takes the rest from the source, as it should).
        lontavo::mrcp::RelayCacheWriter::Instance().Flush();
        double cached = 100.0 * static_cast<double>(lontavo::mrcp::RelayCache::CachedBytes()) /
                        static_cast<double>(kFileSize);
        // A first play whose cache writer fell behind cached only part: plays that are not
        // measured fill the rest (each caches on from the file's end), so that the full-cache
        // play is one.
        for (int fill = 0; fill < 10 && lontavo::mrcp::RelayCache::CachedBytes() <
                                            static_cast<long long>(kFileSize);
             ++fill) {
            CurlRate(load, relayed);
            lontavo::mrcp::RelayCacheWriter::Instance().Flush();
        }
        f = CurlRate(load, relayed);
        if (round % 2 == 1) d = CurlRate(load, direct);
        direct_rates.push_back(d);
        empty_rates.push_back(e);
        full_rates.push_back(f);
        std::printf("%d | %.0f | %.0f | %.0f | %.0f %%\n", round + 1, d, e, f, cached);
        std::fflush(stdout);
    }
    std::printf("medians: direct %.0f, empty cache %.0f, full cache %.0f MB/s\n",
                qnd_bench::Median(direct_rates), qnd_bench::Median(empty_rates),
                qnd_bench::Median(full_rates));
    server.StopMRCPServer();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_test::RemoveTempDir(dir);
    // Each round's ratio from the figures of that round; the spread of those ratios.
    qnd_bench::Spread empty = qnd_bench::RoundRatios(empty_rates, direct_rates);
    qnd_bench::Spread full = qnd_bench::RoundRatios(full_rates, direct_rates);
    std::printf("per-round ratios relay/direct:\n");
    qnd_bench::PrintSpread("empty cache (first play)", empty);
    qnd_bench::PrintSpread("full cache", full);
    std::printf(
        "ratios relay/direct (medians of per-round ratios): empty cache %.2f (goal 0.5) | full "
        "cache %.2f (goal 0.75)\n",
        empty.median, full.median);
    return 0;
}
