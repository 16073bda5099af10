// Renderer actions on gmediarender through the renderer control point (from the renderer
// object's call to the listener's answer: GetTransportInfo, SetVolume, GetPositionInfo),
// against the raw-socket SOAP client (the same request bytes on a fresh connection) and the
// Node client upnp-mediarenderer-client doing the same actions on the same renderer; beside
// them control and eventing's SendAction with the same bytes, the layer the control point
// stands on, so that its own share shows. The four take turns in rounds, the order rotating. Prints p50 and p99 of each side, min/median/max of
// the per-round p50 ratios, and the load average before and after. Everything runs in a network
// namespace of the benchmark's own.
//   renderer_cp_bench [actions per side and action, default 600] [rounds, default 10]
// Needs the Node client: bench/renderer_cp/install-node-client.sh.

#include "bench/RendererBenchSupport.h"
#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DeviceList.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/Mrcp.h"
#include "streaming/StreamingInterface.h"
#include "tests/renderer_cp/MrcpRecorder.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "utils/Timer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using lontavo::mrcp::MediaRenderer;

namespace {

// Takes the nearest rank without averaging, from a copy because it sorts. For 600 values p50 is
// index 300 (0.5 * 599 + 0.5) and p99 is index 593 (593.51 cut down). For an even number of values
// p50 is thus the upper of the middle two. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1) + 0.5)];
}

// Runs a command whose output is one latency (us) per line.
std::vector<double> RunLines(std::string const& command) {
    std::vector<double> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[128];
    while (pipe && std::fgets(line, sizeof line, pipe)) values.push_back(std::atof(line));
    // A command that exits with a failure loses all its values, even those already read, so the
    // caller's count check rejects the turn. A failed popen gives the same empty result.
    if (pipe && ::pclose(pipe) != 0) values.clear();
    return values;
}

// One measured action in two forms: arguments feeds the request body for the raw client and for
// control and eventing, send makes the call on the renderer object. Both must describe the same
// request, or the sides would be compared on different work.
struct Action {
    const char* name;       // as the Node client and the SOAPACTION name it
    const char* service;    // "AVTransport" or "RenderingControl"
    std::vector<std::pair<std::string, std::string> > arguments;
    // Returns 0 when the request was sent and sets the id under which the recorder will find the
    // answer.
    std::function<int(MediaRenderer&, int&)> send;
};

// The request bytes the raw client sends: the control point's own body and header lines.
std::string RawRequest(qnd_test::GmediarenderPeer const& renderer, Action const& action,
                       std::string& body) {
    // The body is also handed back through the parameter, since the control and eventing side
    // sends it without these headers. Content-Length is taken from that finished body, so the body
    // has to be generated first. HostLine supplies a whole header line, name included.
    qnd_test::PeerService service = qnd_test::GmediarenderPeer::Service(action.service);
    qnd_upnp::cp_utils::CPUtilsArgumentList list;
    for (auto const& arg : action.arguments)
        qnd_upnp::cp_utils::SetListArgument(arg.first, arg.second, list);
    qnd_upnp::cp_utils::GenerateSoapRequestBody(action.name, service.type, list, body);
    return "POST " + service.control_path + " HTTP/1.1\r\n" + renderer.HostLine() +
           "\r\nAccept: */*\r\nCONTENT-LENGTH: " + std::to_string(body.size()) +
           "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nUSER-AGENT: raw\r\nSOAPACTION: \"" +
           service.type + "#" + action.name + "\"\r\nConnection: close\r\n\r\n" + body;
}

// Runs one request at a time and returns a latency for each. A failed send or an answer missing
// after 10 seconds stops the loop, and an error answer empties the list; either way fewer than
// count values come back, which is how main notices.
std::vector<double> RunOurs(MediaRenderer& renderer, qnd_test::MrcpRecorder& recorder,
                            Action const& action, int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        // Drops the calls of earlier requests, so the recorder does not grow over the run and the
        // lookup by id sees this one.
        recorder.Clear();
        auto start = Clock::now();
        int id = 0;
        if (action.send(renderer, id) != 0 || !recorder.WaitForId(id, 10000)) break;
        values.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // The answer is inspected after the latency has been taken, so this check adds nothing to
        // the figure.
        std::vector<qnd_test::MrcpCall> calls = recorder.CallsOf(id);
        if (calls.empty() || calls[0].slot == "Error" || calls[0].slot == "RcsError") {
            std::fprintf(stderr, "%s failed at the renderer\n", action.name);
            values.clear();
            break;
        }
    }
    return values;
}

// Control and eventing alone: the same action sent with a ready body, one at a time.
class Waiter : public qnd_upnp::cp_control::ControlResponseListener {
  public:
    void OnResponseReceived(int const&, int const& status, std::string const&, void*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed answer counts as a result too, so Exchange wakes at once and sees the failure
        // instead of waiting out its 10 seconds.
        ++results_;
        if (status != 200) ++failures_;
        changed_.notify_all();
    }
    void DeleteContext(void*) override {}
    // It only records: answers come on the thread that read them.
    bool RecordsOnly() const override { return true; }
    // Sends and waits for the answer; false on a failure or a time-out.
    bool Exchange(std::string const& udn, std::string const& hostLine,
                  std::string const& soapAction, std::string const& url,
                  std::string const& body) {
        // Both counters are noted before sending, so an answer that arrives before the wait begins
        // is not missed: with 4 results so far, want is 5 and the wait ends as soon as results_
        // reaches it. The counters do not tell requests apart, so only one exchange may run at a
        // time.
        std::unique_lock<std::mutex> lock(mutex_);
        const long want = results_ + 1;
        const long failures = failures_;
        // OnResponseReceived takes the same mutex on another thread, so it must be free while the
        // action is sent.
        lock.unlock();
        int id = 0;
        if (qnd_upnp::cp_control::SendAction(udn, hostLine, soapAction, url, body, "", this,
                                             nullptr, id) != 0)
            return false;
        lock.lock();
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return results_ >= want; }) &&
               failures_ == failures;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long results_ = 0;   // guarded by mutex_
    long failures_ = 0;  // guarded by mutex_
};

// The latencies of one side for one action. The list all pools every round for the printed p50 and
// p99; round_p50 gets one entry per round, so equal indexes in two sides mean the same round,
// which Spread relies on.
struct Side {
    std::vector<double> all;
    std::vector<double> round_p50;
};

// Divides round by round, so a change in machine load between rounds affects both halves of a
// ratio. Ours 110, 90, 105 against a peer at 100 gives 0.90, 1.05 and 1.10 as lo, mid and hi.
// Rounds with a peer value of 0 are skipped; with no ratio left all three are 0.
void Spread(std::vector<double> const& ours, std::vector<double> const& peer, double& lo,
            double& mid, double& hi) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i)
        if (peer[i] > 0) ratios.push_back(ours[i] / peer[i]);
    std::sort(ratios.begin(), ratios.end());
    lo = ratios.empty() ? 0 : ratios.front();
    hi = ratios.empty() ? 0 : ratios.back();
    mid = Percentile(ratios, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 600;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string dir = QND_RENDERER_BENCH_DIR;
    if (!qnd_bench::ReadyToRun(dir)) return 1;
    const std::string loadBefore = qnd_bench::LoadAverage();
    int result = 0;
    {
        // Declared first in this block and so destroyed last: the renderer, the host and the
        // recorder go while the framework still runs.
        qnd_bench::FrameworkLayers layers;
        qnd_test::PeerHost host(0);
        qnd_test::GmediarenderPeer::Options options;
        options.host = &host;
        options.disable_ipv6 = true;
        options.sink = "fakesink";
        qnd_test::GmediarenderPeer renderer(options);
        if (!host.Ok() || !renderer.Start()) {
            std::fprintf(stderr, "gmediarender did not start: %s %s\n", host.Error().c_str(),
                         renderer.Error().c_str());
            return 1;
        }
        qnd_test::MrcpRecorder recorder;
        recorder.records_only = true;  // it only records: results come on the reading thread
        lontavo::mrcp::MRCPProfile* profile = lontavo::mrcp::MRCPProfile::GetInstance();
        // The listeners are in place before the renderer is listed and stay until the measurements
        // are over.
        profile->SetPlaybackReponseListener(&recorder);
        profile->SetRCSReponseListener(&recorder);
        boost::shared_ptr<MediaRenderer> target;
        const std::string key = qnd_bench::ListRenderer(host, renderer, target);
        if (key.empty()) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its GetProtocolInfo
        // The values appear twice on purpose, as text for the request body and inside the lambda:
        // SetVolume has "25" in one and 25 in the other, and a change needs both.
        const Action actions[] = {
            {"GetTransportInfo", "AVTransport", {{"InstanceID", "0"}},
             [](MediaRenderer& r, int& id) { return r.GetTransportInfo(id); }},
            {"SetVolume", "RenderingControl",
             {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "25"}},
             [](MediaRenderer& r, int& id) { return r.SetVolume(25, id); }},
            {"GetPositionInfo", "AVTransport", {{"InstanceID", "0"}},
             [](MediaRenderer& r, int& id) { return r.GetPlayPosition(id); }},
        };
        // The default 600 actions in 10 rounds make 60 per turn. A remainder is dropped (605 also
        // gives 60), and fewer actions than rounds still give 1.
        const int perRound = std::max(1, count / rounds);
        Waiter control;
        std::string summary = "ratios:";
        for (Action const& action : actions) {
            std::string body;
            const std::string request = RawRequest(renderer, action, body);
            qnd_test::PeerService service = qnd_test::GmediarenderPeer::Service(action.service);
            const std::string soapAction =
                "SOAPACTION: \"" + service.type + "#" + action.name + "\"";
            const std::string url = renderer.Url(service.control_path);
            const std::string requestFile = "/tmp/qnd-renderer-bench.req";
            {
                // The inner block closes the file, and so flushes it, before a shell command reads
                // it. Each raw turn reads it again from the start, and the next action overwrites
                // it.
                std::ofstream out(requestFile, std::ios::binary);
                out << request;
            }
            const std::string raw = "python3 " + dir + "/raw-soap-client.py " + renderer.Ip() +
                                    " " + std::to_string(renderer.Port()) + " " +
                                    std::to_string(perRound) + " < " + requestFile;
            // The Node client gets the description URL, the action name and the count, but not the
            // arguments.
            const std::string node = "node " + dir + "/node-client.js '" +
                                     renderer.DescriptionUrl() + "' " + action.name + " " +
                                     std::to_string(perRound);
            Side ours, rawSide, nodeSide, controlSide;
            bool failed = false;
            for (int round = 0; round < rounds && !failed; ++round) {
                for (int turn = 0; turn < 4; ++turn) {
                    std::vector<double> got;
                    Side* side = nullptr;
                    // Moves the starting side on by one each round: round 0 runs ours, raw,
                    // control, node; round 1 runs raw, control, node, ours. Over four rounds each
                    // side has had each place once, so none gains from always following the same
                    // neighbour.
                    switch ((round + turn) % 4) {
                        case 0:
                            got = RunOurs(*target, recorder, action, perRound);
                            side = &ours;
                            break;
                        case 1:
                            got = RunLines(raw);
                            side = &rawSide;
                            break;
                        case 2:
                            // Timed the same way as RunOurs, from before the send until the answer
                            // is known, with the body that RawRequest made.
                            for (int i = 0; i < perRound; ++i) {
                                auto start = Clock::now();
                                if (!control.Exchange(key, renderer.HostLine(), soapAction, url,
                                                      body))
                                    break;
                                got.push_back(std::chrono::duration<double, std::micro>(
                                                  Clock::now() - start)
                                                  .count());
                            }
                            side = &controlSide;
                            break;
                        default:
                            got = RunLines(node);
                            side = &nodeSide;
                            break;
                    }
                    // A short turn ends the action before its values are stored, so the sides that
                    // reach the ratios have the same number of rounds and of latencies.
                    if (static_cast<int>(got.size()) != perRound) {
                        std::fprintf(stderr, "%s: a side did only %zu of %d\n", action.name,
                                     got.size(), perRound);
                        failed = true;
                        break;
                    }
                    side->all.insert(side->all.end(), got.begin(), got.end());
                    side->round_p50.push_back(Percentile(got, 0.5));
                }
            }
            // The remaining actions are still measured, but the program's exit code becomes 1 and
            // this action is left out of the summary.
            if (failed) {
                result = 1;
                continue;
            }
            double rlo, rmid, rhi, nlo, nmid, nhi, clo, cmid, chi, alo, amid, ahi;
            // The first argument is the numerator, so a ratio below 1 means that side was faster
            // than its peer. The last call compares control and eventing with the raw client,
            // which shows how much of our distance to raw is already there one layer down.
            Spread(ours.round_p50, rawSide.round_p50, rlo, rmid, rhi);
            Spread(ours.round_p50, nodeSide.round_p50, nlo, nmid, nhi);
            Spread(ours.round_p50, controlSide.round_p50, clo, cmid, chi);
            Spread(controlSide.round_p50, rawSide.round_p50, alo, amid, ahi);
            // These percentiles come from all rounds pooled, while the ratios below are built from
            // each round's p50, so dividing the printed p50 values need not give the printed
            // median ratio.
            std::printf(
                "%-17s ours p50 %7.1f us p99 %7.1f us | raw p50 %7.1f us p99 %7.1f us | node "
                "p50 %7.1f us p99 %7.1f us (n=%zu each)\n",
                action.name, Percentile(ours.all, 0.5), Percentile(ours.all, 0.99),
                Percentile(rawSide.all, 0.5), Percentile(rawSide.all, 0.99),
                Percentile(nodeSide.all, 0.5), Percentile(nodeSide.all, 0.99), ours.all.size());
            std::printf(
                "%-17s control and eventing alone p50 %7.1f us p99 %7.1f us | per-round p50 ratio "
                "to raw min %.2f median %.2f max %.2f\n",
                "", Percentile(controlSide.all, 0.5), Percentile(controlSide.all, 0.99), alo, amid,
                ahi);
            std::printf(
                "%-17s per-round p50 ratio to raw min %.2f median %.2f max %.2f | to node min "
                "%.2f median %.2f max %.2f | to control alone min %.2f median %.2f max %.2f\n",
                "", rlo, rmid, rhi, nlo, nmid, nhi, clo, cmid, chi);
            char part[200];
            // Adds the median ratios of this action to the closing line, for example " SetVolume
            // 1.05x raw 0.40x node 1.02x control (control 1.03x raw);".
            std::snprintf(part, sizeof part,
                          " %s %.2fx raw %.2fx node %.2fx control (control %.2fx raw);",
                          action.name, rmid, nmid, cmid, amid);
            summary += part;
        }
        // The recorder is a local that is destroyed before the framework layers, so the profile
        // must let go of it first.
        profile->SetPlaybackReponseListener(nullptr);
        profile->SetRCSReponseListener(nullptr);
        // Gives up our share of the renderer object before the profile it came from is destroyed.
        target.reset();
        lontavo::mrcp::MRCPProfile::DestroyInstance();
        std::printf("load average before %s, after %s\n", loadBefore.c_str(),
                    qnd_bench::LoadAverage().c_str());
        // The goals are only printed beside the figures; missing one does not change the exit
        // code.
        std::printf(
            "%s (goal: median <= 1.10x raw and <= 1.00x node; control alone <= 1.05x raw)\n",
            summary.c_str());
    }
    return result;
}
