// The content server against nginx and minidlna serving the same 1 GiB file, side by side in
// one run, the three sides alternating in every round. All three listen on the near address of
// a veth link inside a network namespace of the benchmark's own and run on the same cores; the
// load generators (curl, wrk) run on other cores.
//
//   1. one stream of the whole file, MB/s through curl
//   2. 64 concurrent readers of random 16 MiB ranges, aggregate MB/s through wrk
//   3. time to the first byte of a ranged request (1 KiB at a random offset), median ms
//
// nginx runs with sendfile on and as many worker processes as the engine has worker threads
// (20); minidlna as its service runs it. The last line prints the ratios.
//
//   content_server_bench [rounds=3] [wrk seconds=5] [server cores=0-3] [load cores=4-7]
//                        [phases=srt: single, readers, ttfb; for profiling one]

#include "bench/StreamingBenchSupport.h"
#include "content_server/ContentServerSettings.h"
#include "content_server/MRCPServer.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "streaming/StreamingInterface.h"
#include "streaming/StreamingSettings.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "tests/support/TwoHosts.h"

#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

long long const kFileSize = 1LL << 30;
long long const kSpan = 16LL << 20;

// A WAV header before the bytes, so that minidlna lists the file as audio.
bool WriteMediaFile(std::string const& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    auto le32 = [&](unsigned v) {
        for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), file);
    };
    auto le16 = [&](unsigned v) {
        std::fputc(static_cast<int>(v & 0xFF), file);
        std::fputc(static_cast<int>((v >> 8) & 0xFF), file);
    };
    long long data = kFileSize - 44;
    std::fputs("RIFF", file);
    le32(static_cast<unsigned>(kFileSize - 8));
    std::fputs("WAVEfmt ", file);
    le32(16);
    le16(1);
    le16(2);
    le32(44100);
    le32(176400);
    le16(4);
    le16(16);
    std::fputs("data", file);
    le32(static_cast<unsigned>(data));
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31) >> 3);
    for (long long done = 0; done < data;) {
        std::size_t n = static_cast<std::size_t>(std::min<long long>(data - done, block.size()));
        std::fwrite(block.data(), 1, n, file);
        done += n;
    }
    return std::fclose(file) == 0;
}

bool PinTo(std::string const& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int first = std::atoi(cores.c_str());
    std::string::size_type dash = cores.find('-');
    int last = dash == std::string::npos ? first : std::atoi(cores.c_str() + dash + 1);
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

struct Side {
    std::string name;
    std::string url;
    std::vector<double> single, readers, ttfb;
};

double CurlRate(std::vector<std::string> const& load, std::string const& url) {
    std::vector<std::string> args = load;
    for (std::string a : {"curl", "-s", "-o", "/dev/null", "--max-time", "60", "-w",
                          "%{speed_download} %{http_code}"}) {
        args.push_back(a);
    }
    args.push_back(url);
    qnd_test::ProgramResult r = qnd_test::RunProgram(args, 70000);
    if (r.exit_code != 0 || r.out.find(" 200") == std::string::npos) return 0;
    return std::atof(r.out.c_str()) / 1e6;
}

double FirstByteMs(std::vector<std::string> const& load, std::string const& url,
                   std::mt19937_64& random) {
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
        long long first = static_cast<long long>(random() % (kFileSize - 2048));
        std::vector<std::string> args = load;
        for (std::string a : {"curl", "-s", "-o", "/dev/null", "--max-time", "10", "-w",
                              "%{time_starttransfer} %{http_code}"}) {
            args.push_back(a);
        }
        args.push_back("-r" + std::to_string(first) + "-" + std::to_string(first + 1023));
        args.push_back(url);
        qnd_test::ProgramResult r = qnd_test::RunProgram(args, 15000);
        if (r.exit_code == 0 && r.out.find(" 206") != std::string::npos)
            times.push_back(std::atof(r.out.c_str()) * 1000);
    }
    return qnd_bench::Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string server_cores = argc > 3 ? argv[3] : "0-3";
    std::string load_cores = argc > 4 ? argv[4] : "4-7";
    std::string phases = argc > 5 ? argv[5] : "srt";
    if (!qnd_bench::EnterOwnNetwork()) return 1;
    qnd_platform::SetLogCaptureEnabled(false);
    if (!PinTo(server_cores))
        std::fprintf(stderr, "could not pin to cores %s\n", server_cores.c_str());
    std::vector<std::string> load = {"taskset", "-c", load_cores};

    qnd_test::PeerHost link(0);
    if (!link.Ok()) {
        std::fprintf(stderr, "link: %s\n", link.Error().c_str());
        return 1;
    }
    std::string ip = link.NearIp();
    std::string dir = qnd_test::MakeTempDir("qnd-content-bench");
    // minidlna serves its own media folder; the others serve the same file from there.
    qnd_test::MinidlnaPeer::Options minidlna_options;
    minidlna_options.interface_name = link.NearName();
    minidlna_options.ip = ip;
    qnd_test::MinidlnaPeer minidlna(minidlna_options);
    std::string media = minidlna.MediaDir();
    std::string path = media + "/concert.wav";
    if (::mkdir(media.c_str(), 0755) != 0 || !WriteMediaFile(path)) return 1;

    // The content server (its relay directory inside the benchmark's own).
    lontavo::mrcp::ContentServerSettings settings;
    settings.relay_dir = dir + "/relay";
    lontavo::mrcp::SetContentServerSettings(settings);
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
    if (std::getenv("QND_BENCH_SESSION_LIMIT") != nullptr) {
        qnd_upnp::streaming::StreamingSettings limits = qnd_upnp::streaming::GetStreamingSettings();
        limits.max_sessions_per_listener =
            static_cast<unsigned>(std::atoi(std::getenv("QND_BENCH_SESSION_LIMIT")));
        qnd_upnp::streaming::SetStreamingSettings(limits);
    }
    if (qnd_upnp::streaming::InitializeStreamingManager() != 0) return 1;
    lontavo::mrcp::MRCPServer server;
    if (server.StartMRCPServer(ip, 3434) != 0) return 1;
    lontavo::profile_utils::LocalContentInfo content;
    content.path = path;
    content.mime_type = "audio/wav";
    std::string ours, art;
    lontavo::mrcp::MRCPServer::CaptionMap captions;
    server.GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT, "", ours, captions, art);

    // nginx with the same file.
    qnd_test::NginxPeer::Options nginx_options;
    nginx_options.ip = ip;
    nginx_options.port = 8080;
    nginx_options.workers = 20;
    nginx_options.sendfile = true;
    qnd_test::NginxPeer nginx(nginx_options);
    std::string linked = nginx.Root() + "/concert.wav";
    if (::symlink(path.c_str(), linked.c_str()) != 0 || !nginx.Start()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    if (!minidlna.Start()) {
        std::fprintf(stderr, "minidlna: %s\n", minidlna.Error().c_str());
        return 1;
    }
    std::string theirs = minidlna.FindItemUrl("concert.wav", kFileSize, 30000);
    if (theirs.empty()) {
        std::fprintf(stderr, "minidlna does not serve the file: %s\n", minidlna.Log().c_str());
        return 1;
    }

    std::string script = dir + "/ranges.lua";
    {
        std::ofstream lua(script.c_str());
        lua << "math.randomseed(os.time())\n"
            << "request = function()\n"
            << "  local first = math.random(0, " << (kFileSize - kSpan - 1) << ")\n"
            << "  return wrk.format('GET', nil, {['Range'] = 'bytes=' .. first .. '-' .. (first + "
            << (kSpan - 1) << ")})\n"
            << "end\n";
    }
    std::vector<Side> sides = {{"content server", ours, {}, {}, {}},
                               {"nginx", "http://" + ip + ":8080/concert.wav", {}, {}, {}},
                               {"minidlna", theirs, {}, {}, {}}};
    std::mt19937_64 random(20261227);
    std::printf("content server %s, nginx %s, minidlna %s\n", ours.c_str(), sides[1].url.c_str(),
                theirs.c_str());
    std::printf("round | side | single MB/s | 64 readers MB/s | ttfb ms\n");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
            double single = 0, ttfb = 0;
            qnd_bench::WrkFigures readers;
            if (phases.find('s') != std::string::npos) single = CurlRate(load, side.url);
            if (phases.find('r') != std::string::npos) {
                readers = qnd_bench::RunWrk(side.url, 4, 64, seconds, load, script);
            }
            if (phases.find('t') != std::string::npos) ttfb = FirstByteMs(load, side.url, random);
            side.single.push_back(single);
            side.readers.push_back(readers.megabytes_per_second);
            side.ttfb.push_back(ttfb);
            std::printf("%d | %s | %.0f | %.0f (errors %lld) | %.2f\n", round + 1,
                        side.name.c_str(), single, readers.megabytes_per_second, readers.errors,
                        ttfb);
            std::fflush(stdout);
        }
    }
    std::printf(
        "medians: single %.0f / %.0f / %.0f MB/s, 64 readers %.0f / %.0f / %.0f MB/s, "
        "ttfb %.2f / %.2f / %.2f ms (content server / nginx / minidlna)\n",
        qnd_bench::Median(sides[0].single), qnd_bench::Median(sides[1].single),
        qnd_bench::Median(sides[2].single), qnd_bench::Median(sides[0].readers),
        qnd_bench::Median(sides[1].readers), qnd_bench::Median(sides[2].readers),
        qnd_bench::Median(sides[0].ttfb), qnd_bench::Median(sides[1].ttfb),
        qnd_bench::Median(sides[2].ttfb));
    server.StopMRCPServer();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_test::RemoveTempDir(dir);
    // Each round's ratio from the figures of that round; the spread of those ratios.
    using qnd_bench::RoundRatios;
    qnd_bench::Spread single_nginx = RoundRatios(sides[0].single, sides[1].single);
    qnd_bench::Spread readers_nginx = RoundRatios(sides[0].readers, sides[1].readers);
    qnd_bench::Spread ttfb_nginx = RoundRatios(sides[0].ttfb, sides[1].ttfb);
    qnd_bench::Spread single_minidlna = RoundRatios(sides[0].single, sides[2].single);
    qnd_bench::Spread readers_minidlna = RoundRatios(sides[0].readers, sides[2].readers);
    std::printf("per-round ratios:\n");
    qnd_bench::PrintSpread("single, content server/nginx", single_nginx);
    qnd_bench::PrintSpread("64 readers, content server/nginx", readers_nginx);
    qnd_bench::PrintSpread("ttfb, content server/nginx", ttfb_nginx);
    qnd_bench::PrintSpread("single, content server/minidlna", single_minidlna);
    qnd_bench::PrintSpread("64 readers, content server/minidlna", readers_minidlna);
    std::printf(
        "ratios content server/nginx (medians of per-round ratios): single %.2f (goal 0.9) | 64 "
        "readers %.2f (goal 0.8) | ttfb %.2f (goal <= 1.5) ; content server/minidlna: single "
        "%.2f (goal 1) | 64 readers %.2f (goal 1)\n",
        single_nginx.median, readers_nginx.median, ttfb_nginx.median, single_minidlna.median,
        readers_minidlna.median);
    return 0;
}
