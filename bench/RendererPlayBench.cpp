// Time to play a local WAV on gmediarender: from the play call to the renderer's first request
// for the file and to PLAYING. Ours: the renderer object's PlayLocalContent, the file served by
// the system's own content server. Node: upnp-mediarenderer-client's load with autoplay of the
// same file served by nginx (bench/renderer_cp/node-play.js, one Node process per play whose
// reading of the descriptions is not measured; it prints the monotonic clock at its load call).
// The same observers for both: the first request is taken off the wire (a packet socket on the
// link to the renderer notes the first request segment towards the server's port), and PLAYING
// is the first GetTransportInfo answer that says so, asked by the renderer's own test client
// one request after the other from the play call on. The two take turns, the order
// alternating per round, the renderer stopped before each play. Prints both times per side
// (median, min, max), min/median/max of the per-round ratios and the load average before and
// after. Everything runs in a network namespace of the benchmark's own.
//   renderer_play_bench [rounds, default 20]
// Needs the Node client: bench/renderer_cp/install-node-client.sh.

#include "bench/RendererBenchSupport.h"
#include "bench/StreamingBenchSupport.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "tests/renderer_cp/MrcpRecorder.h"
#include "tests/renderer_cp/TcpTap.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/PeerProcess.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using lontavo::mrcp::MediaRenderer;

namespace {

const int kContentPort = 3434;
const int kWavSeconds = 30;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One play: milliseconds to the first request for the file and to PLAYING.
struct PlayTimes {
    double request_ms = -1;
    double playing_ms = -1;
};

// Stops the renderer through its own client until it says STOPPED (bounded); false when it
// does not answer any more.
bool StopRenderer(qnd_test::GmediarenderPeer& renderer) {
    for (int i = 0; i < 50; ++i) {
        const std::string state = renderer.TransportState();
        if (state.empty()) return false;
        if (state == "STOPPED" || state == "NO_MEDIA_PRESENT") return true;
        if (i % 10 == 0)
            renderer.Action("AVTransport", "Stop", "<InstanceID>0</InstanceID>", nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Asks the renderer, through its own client and one request after the other, for its
// transport state until it says PLAYING (bounded): the same observer for both sides.
class PlayingWatch {
  public:
    explicit PlayingWatch(qnd_test::GmediarenderPeer& renderer)
        : renderer_(renderer), thread_([this] { __Run(); }) {}
    ~PlayingWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    PlayingWatch(PlayingWatch const&) = delete;
    PlayingWatch& operator=(PlayingWatch const&) = delete;
    /// Waits until the renderer said PLAYING; false when it did not within the bound.
    bool Wait(Clock::time_point& at) {
        thread_.join();
        at = at_;
        return seen_;
    }

  private:
    void __Run() {
        const Clock::time_point bound = Clock::now() + std::chrono::seconds(20);
        while (!stop_ && Clock::now() < bound) {
            if (renderer_.TransportState() != "PLAYING") continue;
            at_ = Clock::now();
            seen_ = true;
            return;
        }
    }

    qnd_test::GmediarenderPeer& renderer_;
    std::atomic<bool> stop_{false};
    bool seen_ = false;     // written by the thread, read after it ended
    Clock::time_point at_;  // written by the thread, read after it ended
    std::thread thread_;
};

bool Failed(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return false;
}

// Waits (bounded) for the first request for the file.
bool FirstRequest(qnd_test::TcpTap& tap, Clock::time_point& at) {
    const Clock::time_point bound = Clock::now() + std::chrono::seconds(10);
    while (!tap.FirstRequest(at) && Clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return tap.FirstRequest(at) || Failed("no request for the file seen");
}

bool PlayOurs(MediaRenderer& renderer, qnd_test::GmediarenderPeer& peer,
              qnd_test::MrcpRecorder& recorder, qnd_test::TcpTap& tap, std::string const& path,
              PlayTimes& times) {
    recorder.Clear();
    tap.Reset();
    lontavo::profile_utils::LocalContentInfo content;
    content.path = path;
    content.title = "Tone";
    int id = 0;
    std::string uri;
    PlayingWatch watch(peer);
    const Clock::time_point start = Clock::now();
    if (renderer.PlayLocalContent(&content, 0, id, uri) != 0) return Failed("no play sent");
    Clock::time_point playing, request;
    if (!watch.Wait(playing)) return Failed("no PLAYING");
    if (!FirstRequest(tap, request)) return false;
    if (!recorder.WaitForId(id, 10000)) return Failed("no play answer");
    std::vector<qnd_test::MrcpCall> answer = recorder.CallsOf(id);
    if (answer.empty() || answer[0].slot != "Play" || answer[0].result != 0)
        return Failed("the play failed");
    times.request_ms = Ms(start, request);
    times.playing_ms = Ms(start, playing);
    return true;
}

bool PlayNode(std::string const& command, qnd_test::GmediarenderPeer& peer,
              qnd_test::TcpTap& tap, PlayTimes& times) {
    tap.Reset();
    PlayingWatch watch(peer);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return Failed("node could not be run");
    char line[128] = {0};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read) return Failed("the node play failed");
    long long start = 0;
    if (std::sscanf(line, "%lld", &start) != 1) return Failed(line);
    // Node's hrtime and the steady clock both read CLOCK_MONOTONIC.
    const Clock::time_point begin{std::chrono::nanoseconds(start)};
    Clock::time_point playing, request;
    if (!watch.Wait(playing)) return Failed("no PLAYING");
    if (!FirstRequest(tap, request)) return false;
    times.request_ms = Ms(begin, request);
    times.playing_ms = Ms(begin, playing);
    return true;
}

struct Side {
    std::vector<double> request_ms, playing_ms;
};

void PrintSide(const char* name, Side const& side) {
    const qnd_bench::Spread request = qnd_bench::SpreadOf(side.request_ms);
    const qnd_bench::Spread playing = qnd_bench::SpreadOf(side.playing_ms);
    std::printf(
        "%-5s first request median %7.1f ms (min %7.1f max %7.1f) | PLAYING median %7.1f ms "
        "(min %7.1f max %7.1f) (n=%zu)\n",
        name, request.median, request.min, request.max, playing.median, playing.min,
        playing.max, side.playing_ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string dir = QND_RENDERER_BENCH_DIR;
    if (!qnd_bench::ReadyToRun(dir)) return 1;
    const std::string loadBefore = qnd_bench::LoadAverage();
    const std::string files = qnd_test::MakeTempDir("qnd-play-bench");
    const int result = [&]() -> int {
        qnd_bench::FrameworkLayers layers;
        qnd_test::PeerHost host(0);
        qnd_test::GmediarenderPeer::Options options;
        options.host = &host;
        options.disable_ipv6 = true;
        // Samples taken at the pace of the clock, as a real output takes them.
        options.sink = "fakeaudiosink";
        qnd_test::GmediarenderPeer renderer(options);
        if (!host.Ok() || !renderer.Start()) {
            std::fprintf(stderr, "gmediarender did not start: %s %s\n", host.Error().c_str(),
                         renderer.Error().c_str());
            return 1;
        }
        const std::string wav = qnd_test::MakeWav(kWavSeconds, 8000, 2000);
        const std::string path = files + "/tone.wav";
        qnd_test::NginxPeer::Options nginxOptions;
        nginxOptions.ip = host.NearIp();
        nginxOptions.workers_auto = true;
        qnd_test::NginxPeer nginx(nginxOptions);
        if (!qnd_test::WriteFile(path, wav) || !nginx.Start() ||
            !qnd_test::WriteFile(nginx.Root() + "/tone.wav", wav)) {
            std::fprintf(stderr, "the file or nginx could not be set up: %s\n",
                         nginx.Error().c_str());
            return 1;
        }
        qnd_test::MrcpRecorder recorder;
        lontavo::mrcp::MRCPProfile* profile = lontavo::mrcp::MRCPProfile::GetInstance();
        profile->SetPlaybackReponseListener(&recorder);
        boost::shared_ptr<MediaRenderer> target;
        if (qnd_bench::ListRenderer(host, renderer, target).empty()) return 1;
        std::list<lontavo::mrcp::ProtocolInformation> sink;
        for (int i = 0; i < 100 && target->GetProtocolInfoList(sink) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qnd_test::TcpTap oursTap(host.NearName(), kContentPort);
        qnd_test::TcpTap nginxTap(host.NearName(), nginx.Port());
        if (!oursTap.Ok() || !nginxTap.Ok()) {
            std::fprintf(stderr, "no packet tap: %s\n", oursTap.Error().c_str());
            return 1;
        }
        const std::string node = "node " + dir + "/node-play.js '" + renderer.DescriptionUrl() +
                                 "' 'http://" + host.NearIp() + ":" +
                                 std::to_string(nginx.Port()) + "/tone.wav' audio/wav";
        Side ours, peer;
        int failed = 0;
        for (int round = 0; round < rounds && failed == 0; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursTurn = (round + turn) % 2 == 0;
                PlayTimes times;
                bool done = false;
                // gmediarender's pipeline may fail to start on a loaded machine: a play is made
                // again after a stop, a bounded number of times.
                for (int attempt = 0; attempt < 3 && !done; ++attempt) {
                    if (!StopRenderer(renderer)) break;
                    done = oursTurn ? PlayOurs(*target, renderer, recorder, oursTap, path, times)
                                    : PlayNode(node, renderer, nginxTap, times);
                }
                if (!done) {
                    std::fprintf(stderr, "round %d: the %s play did not reach PLAYING\n", round,
                                 oursTurn ? "ours" : "node");
                    failed = 1;
                    break;
                }
                Side& side = oursTurn ? ours : peer;
                side.request_ms.push_back(times.request_ms);
                side.playing_ms.push_back(times.playing_ms);
            }
        }
        StopRenderer(renderer);
        if (failed == 0) {
            PrintSide("ours", ours);
            PrintSide("node", peer);
            const qnd_bench::Spread request =
                qnd_bench::RoundRatios(ours.request_ms, peer.request_ms);
            const qnd_bench::Spread playing =
                qnd_bench::RoundRatios(ours.playing_ms, peer.playing_ms);
            std::printf(
                "per-round ratio ours/node: first request min %.2f median %.2f max %.2f | "
                "PLAYING min %.2f median %.2f max %.2f\n",
                request.min, request.median, request.max, playing.min, playing.median,
                playing.max);
            std::printf("load average before %s, after %s\n", loadBefore.c_str(),
                        qnd_bench::LoadAverage().c_str());
            std::printf(
                "ratios: first request %.2fx node, PLAYING %.2fx node (goal: PLAYING median <= "
                "1.00x node)\n",
                request.median, playing.median);
        }
        profile->SetPlaybackReponseListener(nullptr);
        target.reset();
        return failed;
    }();
    qnd_test::RemoveTempDir(files);
    return result;
}
