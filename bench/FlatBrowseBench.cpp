// A browse of minidlna's container of N items (default 10,000) in pages of 2000, delivered two
// ways in the same run: the server control point's own records at its listener
// (MediaServer::Browse to OnBrowseResponseReceived), and the flat interface (MscpBrowse to the
// object-list slot of a StartMscp table, which frees each browselist with FreeBrowseItemsList
// as a caller does, after answering, as the records are freed after their listener). Five
// browses of the whole container per side per round, the sides taking turns and the first
// alternating per round; per round the ratio flat / records of the median end-to-end times. Then,
// in a second process of the benchmark with glibc's per-thread cache off, the conversion alone on
// pages the records side parsed, with the heap in use before and after (every byte it allocates is
// freed). Everything runs in a network namespace of the benchmark's own, minidlna on the far end of
// a veth pair.
//   flat_browse_bench [items, default 10000] [rounds, default 9]

#include "bench/StreamingBenchSupport.h"
#include "control/CPControl.h"
#include "control/ControlSettings.h"
#include "discovery/DeviceList.h"
#include "flat_api/MscpAdapters.h"
#include "flat_api/MscpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "network/NetworkLayer.h"
#include "server_cp/MSCPDiscoveryHooks.h"
#include "server_cp/MSCPProfile.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NullMscpListener.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "tests/support/TwoHosts.h"
#include "utils/Timer.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using lontavo::mscp::MediaServer;
using lontavo::profile_utils::BrowseItems;

namespace {

constexpr int kPage = 2000;
// Browses of the whole container per side per round, the sides taking turns.
constexpr int kSamples = 5;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The answers of both sides: the request id answered last and its object count.
class Answers {
  public:
    void Answered(unsigned id, std::size_t objects) {
        std::lock_guard<std::mutex> lock(mutex_);
        id_ = id;
        objects_ = objects;
        changed_.notify_all();
    }
    // The object count of `id` (0 on time-out or failure).
    std::size_t Wait(unsigned id) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(120), [&] { return id_ == id; });
        return id_ == id ? objects_ : 0;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned id_ = 0;          // guarded by mutex_
    std::size_t objects_ = 0;  // guarded by mutex_
};

Answers answers;
// The pages parsed by the records side, kept when asked for (for the conversion alone).
std::mutex kept_mutex;
std::vector<BrowseItems> kept;  // guarded by kept_mutex
bool keep = false;              // guarded by kept_mutex

// The flat side's slot: counts the objects as a caller walks them, answers, and frees the
// record, as the server control point frees its records after the records side's listener
// returns: neither side's time waits for a free.
void ObjectList(unsigned id, const char*, errorcodes code, browselist* list) {
    std::size_t objects = 0;
    if (code == QND_SUCCESS && list)
        for (const iteminfo* item = list->items; item; item = item->next) ++objects;
    answers.Answered(id, objects);
    FreeBrowseItemsList(list);
}

void Error(unsigned id, unsigned code, const char* description) {
    std::fprintf(stderr, "action %u failed: %u %s\n", id, code, description ? description : "");
    answers.Answered(id, 0);
}

// The records side's listener: the parsed records as the server control point hands them out.
class RecordsListener : public qnd_test::NullMscpListener {
  public:
    void OnBrowseResponseReceived(const int& id, int, const BrowseItems& items) override {
        {
            std::lock_guard<std::mutex> lock(kept_mutex);
            if (keep) kept.push_back(items);
        }
        answers.Answered(static_cast<unsigned>(id), items.items.size());
    }
    void OnErrorResponseReceived(const int& id, int code,
                                 boost::shared_ptr<std::string>& text) override {
        Error(static_cast<unsigned>(id), static_cast<unsigned>(code), text ? text->c_str() : "");
    }
};

// Control and eventing and the network layer, stopped once (early by Run, so that no other
// thread allocates while the conversion's heap is measured).
bool network_up = false;

void StopNetwork() {
    if (!network_up) return;
    network_up = false;
    qnd_upnp::cp_control::Terminate();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
}

int RegisterAccepted(const std::string&, const std::string&,
                     qnd_upnp::cp_discovery::DeviceEventCallback, int* id) {
    *id = 7;
    return 0;
}

int UnregisterAccepted(const int&) {
    return 0;
}

// Every page of the container through the records side; the objects answered.
std::size_t BrowseRecords(MediaServer& server, RecordsListener& listener, int items) {
    server.SetResponseListener(&listener);
    std::size_t got = 0;
    for (int first = 0; first < items; first += kPage) {
        int id = 0;
        if (server.Browse("1$4", first, std::min(kPage, items - first),
                          lontavo::mscp::BROWSE_DIRECT_CHILDREN, id) != 0)
            return got;
        got += answers.Wait(static_cast<unsigned>(id));
    }
    return got;
}

// Every page through the flat interface.
std::size_t BrowseFlat(MediaServer& server, std::string const& key, int items) {
    server.SetResponseListener(&lontavo::flatapi::MscpAdapters::Instance().response);
    std::size_t got = 0;
    for (int first = 0; first < items; first += kPage) {
        int id = 0;
        if (MscpBrowse(key.c_str(), "1$4", first, std::min(kPage, items - first), 1, &id) != 0)
            return got;
        got += answers.Wait(static_cast<unsigned>(id));
    }
    return got;
}

// What a run measured.
struct Figures {
    std::vector<double> records_ms, flat_ms, ratios;  // end to end, per round
    std::vector<double> convert_ms;                   // the conversion alone, per round
    long long heap_delta = 0;  // heap in use after the conversion rounds minus before
};

// The end-to-end rounds (unless `heap`), then the conversion alone on pages the records side
// parsed, with nothing else running.
int Run(int items, int rounds, bool heap, Figures& out) {
    qnd_test::PeerHost host(0);
    if (!host.Ok()) {
        std::fprintf(stderr, "peer host: %s\n", host.Error().c_str());
        return 1;
    }
    qnd_test::MinidlnaPeer::Options options;
    options.host = &host;
    qnd_test::MinidlnaPeer minidlna(options);
    const std::string dir = minidlna.MediaDir() + "/Tracks";
    qnd_test::RunCommand("mkdir -p " + dir);
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        qnd_test::WriteFile(dir + "/" + n + ".mp3",
                            qnd_test::MakeMp3("Track " + n + " & Friends \xc3\x9cn\xc3\xaf",
                                              "Zo\xc3\xab Quartet " + std::to_string(i % 50),
                                              "Garden <Live> " + std::to_string(i % 200),
                                              i % 20 + 1, std::string(), 8));
    }
    if (!minidlna.Start()) {
        std::fprintf(stderr, "minidlna: %s\n", minidlna.Error().c_str());
        return 1;
    }
    qnd_upnp::network_layer::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask());
    const std::string key = qnd_test::ListDescription(
        qnd_test::HttpGet(minidlna.Ip(), minidlna.Port(), "/rootDesc.xml"),
        minidlna.DescriptionUrl(), minidlna.Ip(), minidlna.Port(), host.NearIp(), host.NearName());
    if (key.empty()) return 1;

    lontavo::mscp::MSCPDiscoveryHooks hooks;
    hooks.RegisterCP = RegisterAccepted;
    hooks.UnRegisterCP = UnregisterAccepted;
    lontavo::mscp::SetMSCPDiscoveryHooks(hooks);
    MscpInitCallbacks table{};
    table.object_list = ObjectList;
    table.error = Error;
    int profile = 0;
    if (StartMscp(&table, &profile) != 0) return 1;
    boost::shared_ptr<MediaServer> server;
    if (lontavo::mscp::MSCPProfile::GetInstance()->GetMediaServer(key, server) != 0) return 1;
    RecordsListener records;

    // minidlna scans in the background: wait (bounded) until the last item is listed.
    std::size_t listed = 0;
    server->SetResponseListener(&records);
    for (int poll = 0; poll < 1200 && listed == 0; ++poll) {
        int id = 0;
        if (server->Browse("1$4", items - 1, 1, lontavo::mscp::BROWSE_DIRECT_CHILDREN, id) != 0)
            break;
        listed = answers.Wait(static_cast<unsigned>(id));
        if (listed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (listed != 1) {
        std::fprintf(stderr, "minidlna did not list %d items\n", items);
        return 1;
    }
    // One round of each before anything is counted (connections, the server's query cache).
    BrowseRecords(*server, records, items);
    BrowseFlat(*server, key, items);

    if (!heap) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> r, f;
            const bool flatFirst = round % 2 == 1;
            for (int sample = 0; sample < 2 * kSamples; ++sample) {
                auto start = Clock::now();
                std::size_t got = 0;
                const bool flat = (sample % 2 == 0) == flatFirst;
                if (flat) {
                    got = BrowseFlat(*server, key, items);
                    f.push_back(Ms(start));
                } else {
                    got = BrowseRecords(*server, records, items);
                    r.push_back(Ms(start));
                }
                if (got != static_cast<std::size_t>(items)) {
                    std::fprintf(stderr, "round %d: %s %zu of %d objects\n", round,
                                 flat ? "flat" : "records", got, items);
                    return 1;
                }
            }
            const double rm = qnd_bench::Median(r);
            const double fm = qnd_bench::Median(f);
            out.records_ms.push_back(rm);
            out.flat_ms.push_back(fm);
            out.ratios.push_back(fm / rm);
            std::printf(
                "round %d (%s first): records %.1f ms, flat %.1f ms (medians of %d), "
                "flat/records %.3f\n",
                round, flatFirst ? "flat" : "records", rm, fm, kSamples, fm / rm);
            std::fflush(stdout);
        }
    }

    // The pages as the records side parsed them, then the end-to-end side stopped and the same
    // table put in force again for the adapter alone.
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        keep = true;
    }
    BrowseRecords(*server, records, items);
    {
        std::lock_guard<std::mutex> lock(kept_mutex);
        keep = false;
    }
    server.reset();
    StopMscp(&profile);
    lontavo::mscp::ResetMSCPDiscoveryHooks();
    qnd_upnp::cp_discovery::DeviceList::Terminate();
    StopNetwork();
    if (lontavo::flatapi::MscpCallbackTable::Install(table) != 0) return 1;
    MSCPAPIActionResponse& adapter = lontavo::flatapi::MscpAdapters::Instance().response;
    auto convertAll = [&] {
        unsigned id = 1000000;
        for (BrowseItems const& page : kept) adapter.OnBrowseResponseReceived(++id, 0, page);
    };
    convertAll();  // a round first that is not counted
    std::vector<long long> deltas;
    out.convert_ms.reserve(rounds);
    deltas.reserve(rounds);
    const std::size_t first = mallinfo2().uordblks;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t before = mallinfo2().uordblks;
        auto start = Clock::now();
        convertAll();
        out.convert_ms.push_back(Ms(start));
        deltas.push_back(static_cast<long long>(mallinfo2().uordblks) -
                         static_cast<long long>(before));
    }
    out.heap_delta = static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(first);
    for (int round = 0; round < rounds; ++round) {
        if (heap)
            std::printf("conversion round %d: heap in use %+lld B\n", round, deltas[round]);
        else
            std::printf("conversion round %d: %.1f ms for %zu pages\n", round,
                        out.convert_ms[round], kept.size());
    }
    lontavo::flatapi::MscpCallbackTable::Clear();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const bool heap = argc > 3 && std::string(argv[3]) == "--heap";
    if (!qnd_bench::EnterOwnNetwork()) return 1;
    qnd_upnp::cp_control::ControlSettings settings;
    settings.action_timeout_ms = 120000;
    qnd_upnp::cp_control::SetControlSettings(settings);
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::cp_control::Initialize();
    network_up = true;
    Figures figures;
    int result = Run(items, rounds, heap, figures);
    StopNetwork();
    qnd_upnp::utils::Timer::TerminateManager();
    if (result != 0) return result;
    if (heap) {
        std::printf("heap %lld\n", figures.heap_delta);
        return 0;
    }

    // The heap check runs in a process of its own with glibc's per-thread cache off: the cache
    // keeps freed blocks counted as in use, so only without it does the heap in use before and
    // after compare every byte. The timed rounds above ran with the cache, as an application
    // runs.
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    qnd_test::ProgramResult check = qnd_test::RunProgram(
        {"/proc/self/exe", std::to_string(items), std::to_string(rounds), "--heap"}, 1200000);
    unsetenv("GLIBC_TUNABLES");
    long long heapDelta = -1;
    std::istringstream lines(check.out);
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "heap %lld", &heapDelta) == 1) continue;
        std::printf("heap check: %s\n", line.c_str());
    }
    if (check.exit_code != 0 || heapDelta < 0) {
        std::fprintf(stderr, "heap check failed (%d): %s\n", check.exit_code, check.err.c_str());
        return 1;
    }
    qnd_bench::Spread ratio = qnd_bench::SpreadOf(figures.ratios);
    const double recordsMedian = qnd_bench::Median(figures.records_ms);
    const double convert = qnd_bench::Median(figures.convert_ms);
    std::printf(
        "%d items in pages of %d: records %.1f ms, flat %.1f ms (medians); conversion alone "
        "%.1f ms (%.2f us/item, %.1f %% of the records' time)\n",
        items, kPage, recordsMedian, qnd_bench::Median(figures.flat_ms), convert,
        convert * 1000 / items, 100.0 * convert / recordsMedian);
    std::printf(
        "ratios: flat/records end to end min %.3f median %.3f max %.3f (goal median <= 1.15); "
        "heap in use after %d conversion rounds minus before: %lld B (goal 0)\n",
        ratio.min, ratio.median, ratio.max, rounds, heapDelta);
    return ratio.median <= 1.15 && heapDelta == 0 ? 0 : 2;
}
