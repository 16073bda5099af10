// Discovery at LAN scale against a GUPnP control point (libgupnp's GUPnPControlPoint on
// ssdp:all, bench/discovery/gupnp-control-point.c), in a network namespace of its own: 10, 50,
// 200 and 500 scripted devices (each a description and two SCPDs, answering at once), spread
// over up to 20 peer hosts on one bridge. Each round starts each side afresh; the sides take
// turns, the one that goes first alternating; the peer runs on the cores this process runs on
// (start the benchmark under taskset to choose them). Both clocks start at the same event, the
// side's first M-SEARCH seen on the bridge (a listener on the group in a host of its own). Ours
// stops at the last "added" notice, when a device's description and both SCPDs are in; GUPnP's
// at the last device it announced, when its description is in (it fetches SCPDs only when asked
// for a service's introspection). Each round also gives the time from the last search answer
// sent to the last device ready, the heap bytes per listed device, and the UDP receive buffer
// errors and failed TCP connects of the namespace (/proc/net/snmp).
//   discovery_bench [rounds] [devices ...]     (default 6 rounds of 10, 50, 200 and 500)
#include "bench/GupnpControlPoint.h"
#include "bench/StreamingBenchSupport.h"
#include "discovery/DeviceRecords.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/TwoHosts.h"
#include "utils/Timer.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace qnd_upnp;
using Clock = std::chrono::steady_clock;

const char kBridge[] = "qndbench0";
const char kGroup[] = "239.255.255.250";
const int kMostHosts = 20;
const int kRoundSeconds = 10;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

qnd_test::FakeRoute Ok(std::string body) {
    qnd_test::FakeRoute route;
    route.body = std::move(body);
    return route;
}

// The M-SEARCH datagrams on the bridge, seen from a host of their own.
class SearchWatcher {
  public:
    explicit SearchWatcher(qnd_test::PeerHost const& host) {
        fd_ = host.Socket(AF_INET, SOCK_DGRAM);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(1900);
        ::inet_pton(AF_INET, kGroup, &address.sin_addr);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ip_mreq request;
        std::memset(&request, 0, sizeof request);
        ::inet_pton(AF_INET, kGroup, &request.imr_multiaddr);
        ::inet_pton(AF_INET, host.FarIp().c_str(), &request.imr_interface);
        ok_ =
            ok_ && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
        thread_ = std::thread([this] { __Watch(); });
    }
    ~SearchWatcher() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool Ok() const { return ok_; }
    /// The first M-SEARCH seen at or after `since`; false when none.
    bool FirstSearchAfter(Clock::time_point since, Clock::time_point* at) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Clock::time_point seen : searches_) {
            if (seen >= since) {
                *at = seen;
                return true;
            }
        }
        return false;
    }

  private:
    void __Watch() {
        char buffer[2048];
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            const Clock::time_point now = Clock::now();
            if (got >= 8 && std::memcmp(buffer, "M-SEARCH", 8) == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                searches_.push_back(now);
            }
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> searches_;  // guarded by mutex_
    std::thread thread_;
};

// Counters of the namespace: UDP datagrams lost to a full receive buffer, failed TCP connects.
struct Snmp {
    long long rcvbuf_errors = 0;
    long long attempt_fails = 0;
};

long long Field(std::string const& header, std::string const& values, std::string const& name) {
    std::istringstream names(header), numbers(values);
    std::string key, value;
    while (names >> key && numbers >> value) {
        if (key == name) return std::atoll(value.c_str());
    }
    return 0;
}

Snmp ReadSnmp() {
    std::ifstream in("/proc/net/snmp");
    std::string line, udp_header, tcp_header;
    Snmp snmp;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "Udp:") == 0) {
            if (udp_header.empty()) {
                udp_header = line.substr(4);
            } else {
                snmp.rcvbuf_errors = Field(udp_header, line.substr(4), "RcvbufErrors");
            }
        } else if (line.compare(0, 4, "Tcp:") == 0) {
            if (tcp_header.empty()) {
                tcp_header = line.substr(4);
            } else {
                snmp.attempt_fails = Field(tcp_header, line.substr(4), "AttemptFails");
            }
        }
    }
    return snmp;
}

// The devices of the round and when each was added. The notice is called with discovery's
// observer lock held: it only records, and the round's wait reads the count.
std::mutex g_mutex;
std::set<std::string> g_keys;                      // guarded by g_mutex
std::map<std::string, Clock::time_point> g_added;  // guarded by g_mutex
Clock::time_point g_last_added;                    // guarded by g_mutex
std::atomic<std::size_t> g_ready{0};
// Heap bytes of a started discovery that lists nothing; taken off the per-device figure.
double g_started_heap = 0;

void Added(std::string const& udn, Clock::time_point at) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_keys.count(udn) == 0 || !g_added.insert(std::make_pair(udn, at)).second) return;
    g_last_added = std::max(g_last_added, at);
    ++g_ready;
}

void OnDevice(int, cp_discovery::DeviceEventType event, cp_discovery::DeviceInfo* device) {
    if (event == cp_discovery::DEVICE_EVENT_ADDED) Added(device->udn, Clock::now());
}

struct OurRound {
    double ready_ms = -1;          // first M-SEARCH to the last device added; -1 when not all
    std::size_t ready = 0;         // devices added within the round
    double after_answer_ms = -1;   // last search answer sent to the last device added
    double heap_per_device = 0;    // heap bytes per listed device, discovery's own taken off
    Snmp lost;                     // the namespace's counters over the round
    std::vector<double> added_ms;  // first M-SEARCH to each device added, in order
};

// Times from `start` to each of `at`, in order.
std::vector<double> Since(Clock::time_point start, std::vector<Clock::time_point> at) {
    std::sort(at.begin(), at.end());
    std::vector<double> ms;
    for (Clock::time_point t : at) ms.push_back(Ms(t - start));
    return ms;
}

OurRound RunOurs(SearchWatcher& watcher,
                 std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > const& devices,
                 std::set<std::string> const& keys) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_keys = keys;
        g_added.clear();
        g_last_added = Clock::time_point();
        g_ready = 0;
    }
    OurRound round;
    const Snmp before = ReadSnmp();
    const Clock::time_point called = Clock::now();
    int id = 0;
    // As the framework starts it: discovery (whose first act is the M-SEARCH for ssdp:all),
    // then the control point; a device ready in between is taken from the device list.
    cp_discovery::Initialize();
    cp_discovery::RegisterCP("upnp:rootdevice", "", &OnDevice, &id);
    {
        std::list<cp_discovery::DeviceInfo> ready;
        cp_discovery::GetDeviceList("upnp:rootdevice", &ready);
        const Clock::time_point now = Clock::now();
        for (cp_discovery::DeviceInfo const& device : ready) Added(device.udn, now);
    }
    const Clock::time_point limit = called + std::chrono::seconds(kRoundSeconds);
    while (Clock::now() < limit && g_ready < keys.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Clock::time_point last;
    std::vector<Clock::time_point> added;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        round.ready = g_ready;
        last = g_last_added;
        for (auto const& entry : g_added) added.push_back(entry.second);
    }
    Clock::time_point searched;
    Clock::time_point answered = called;
    for (auto const& device : devices) answered = std::max(answered, device->LastSearchAnswer());
    if (watcher.FirstSearchAfter(called, &searched)) {
        round.added_ms = Since(searched, added);
        if (round.ready == keys.size()) {
            round.ready_ms = Ms(last - searched);
            round.after_answer_ms = Ms(last - answered);
        }
    }
    // The exchanges have ended by now. What discovery gives back when it stops is its device
    // list and its own parts; the scripted devices' records are not in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double heap_ready = static_cast<double>(mallinfo2().uordblks);
    cp_discovery::UnRegisterCP(id);
    cp_discovery::Terminate();
    const double heap = heap_ready - static_cast<double>(mallinfo2().uordblks) - g_started_heap;
    // Without a device: the whole of it.
    round.heap_per_device = round.ready > 0 ? heap / static_cast<double>(round.ready) : heap;
    const Snmp after = ReadSnmp();
    round.lost.rcvbuf_errors = after.rcvbuf_errors - before.rcvbuf_errors;
    round.lost.attempt_fails = after.attempt_fails - before.attempt_fails;
    return round;
}

// The GUPnP control point's time from its first M-SEARCH to the last device it announced (-1
// when it did not announce them all); `seen_ms` gets the time of each device it announced, in
// order.
double RunReference(SearchWatcher& watcher, std::set<std::string> const& udns, std::size_t* seen,
                    std::vector<double>* seen_ms) {
    qnd_bench::GupnpControlPoint reference;
    const Clock::time_point called = Clock::now();
    if (!reference.Start(kBridge, kRoundSeconds - 2, static_cast<int>(udns.size()))) return -1;
    reference.Wait();
    if (!reference.Other().empty()) std::fprintf(stderr, "GUPnP: %s", reference.Other().c_str());
    Clock::time_point last = called;
    std::vector<Clock::time_point> at_each;
    *seen = 0;
    for (std::string const& udn : udns) {
        Clock::time_point at;
        if (!reference.ReadyAt(udn, &at)) continue;
        ++*seen;
        last = std::max(last, at);
        at_each.push_back(at);
    }
    Clock::time_point searched;
    if (!watcher.FirstSearchAfter(called, &searched)) return -1;
    *seen_ms = Since(searched, at_each);
    if (*seen != udns.size()) return -1;
    return Ms(last - searched);
}

void PrintSpread(const char* what, std::vector<double> const& values, const char* unit) {
    qnd_bench::Spread s = qnd_bench::SpreadOf(values);
    std::printf("  %s: min %.1f, median %.1f, max %.1f%s over %zu rounds\n", what, s.min, s.median,
                s.max, unit, values.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    std::vector<int> scales;
    for (int i = 2; i < argc; ++i) scales.push_back(std::max(1, std::atoi(argv[i])));
    if (scales.empty()) scales = {10, 50, 200, 500};
    if (!qnd_bench::EnterOwnNetwork()) return 1;
    if (!qnd_test::RunCommand(std::string("ip link add ") + kBridge +
                              " type bridge mcast_snooping 0") ||
        !qnd_test::RunCommand(std::string("ip addr add 10.70.0.1/24 dev ") + kBridge) ||
        !qnd_test::RunCommand(std::string("ip link set ") + kBridge + " up")) {
        std::fprintf(stderr, "cannot make the bridge\n");
        return 1;
    }
    std::vector<std::unique_ptr<qnd_test::PeerHost> > hosts;
    for (int i = 0; i <= kMostHosts; ++i) {
        hosts.emplace_back(new qnd_test::PeerHost(i, kBridge));
        if (!hosts.back()->Ok()) {
            std::fprintf(stderr, "host %d: %s\n", i, hosts.back()->Error().c_str());
            return 1;
        }
    }
    // The last host only watches the searches.
    SearchWatcher watcher(*hosts.back());
    if (!watcher.Ok()) {
        std::fprintf(stderr, "cannot watch the group\n");
        return 1;
    }

    // One heap arena, so that mallinfo2 counts what every thread allocates.
    mallopt(M_ARENA_MAX, 1);
    utils::Timer::InitializeManager();
    network_layer::InitializeNetworkLayer();
    network_layer::ConfigureTCPServer(8187, true);
    network_layer::ConfigureUPnPMulticastServer(1900, true);
    network_layer::ConfigureUDPServer(3942, true);
    network_layer::StartNetworkLayer();
    network_layer::NotifyNICAdded(kBridge, "10.70.0.1", "255.255.255.0");
    streaming::InitializeStreamingManager();

    {
        // Discovery started on a network without devices: its own heap, before any device.
        const std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > none;
        std::vector<double> heaps;
        for (int r = 0; r < 3; ++r) heaps.push_back(RunOurs(watcher, none, {}).heap_per_device);
        g_started_heap = qnd_bench::Median(heaps);
        std::printf("discovery started without devices: %.0f heap bytes\n", g_started_heap);
    }
    std::vector<std::string> summary;
    for (int scale : scales) {
        const int host_count = std::min(scale, kMostHosts);
        std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > devices;
        std::set<std::string> keys, udns;
        for (int i = 0; i < scale; ++i) {
            qnd_test::FakeUpnpDevice::Options options;
            options.host = hosts[static_cast<std::size_t>(i % host_count)].get();
            char uuid[64];
            std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-%012d", i);
            options.uuid = uuid;
            devices.emplace_back(new qnd_test::FakeUpnpDevice(options));
            qnd_test::FakeUpnpDevice& d = *devices.back();
            d.SetRoute("/desc.xml", Ok(qnd_test::MakeDescription(d.Udn(), options.device_type,
                                                                 "Bench Unit " + std::to_string(i),
                                                                 {"/s1.xml", "/s2.xml"})));
            d.SetRoute("/s1.xml", Ok(qnd_test::MakeScpd("Play")));
            d.SetRoute("/s2.xml", Ok(qnd_test::MakeScpd("Stop")));
            if (!d.Start()) {
                std::fprintf(stderr, "device %d: %s\n", i, d.Error().c_str());
                return 1;
            }
            udns.insert(d.Udn());
            keys.insert(d.Udn() + "+" + kBridge);
        }
        std::printf("%d scripted devices on %d hosts\n", scale, host_count);
        std::vector<double> ours, reference, ratios, after_answer, heap;
        int all_ready = 0, seen_all = 0;
        Snmp lost;
        for (int r = 0; r < rounds; ++r) {
            OurRound our;
            double ref = -1;
            std::size_t seen = 0;
            std::vector<double> seen_ms;
            if (r % 2 == 0) {
                our = RunOurs(watcher, devices, keys);
                ref = RunReference(watcher, udns, &seen, &seen_ms);
            } else {
                ref = RunReference(watcher, udns, &seen, &seen_ms);
                our = RunOurs(watcher, devices, keys);
            }
            // Compared at the last device that both sides had.
            const std::size_t both = std::min(our.added_ms.size(), seen_ms.size());
            double ratio = -1;
            if (both > 0 && seen_ms[both - 1] > 0)
                ratio = our.added_ms[both - 1] / seen_ms[both - 1];
            std::printf(
                "  round %d (%s first): ours %zu/%d ready %.1f ms (last %.1f ms after the last "
                "answer, %.0f heap bytes per device, %lld receive buffer errors, %lld failed "
                "connects); GUPnP %zu/%d ready %.1f ms; device %zu of both: ours %.1f ms, "
                "GUPnP %.1f ms, ratio %.2f\n",
                r + 1, r % 2 == 0 ? "discovery" : "GUPnP", our.ready, scale, our.ready_ms,
                our.after_answer_ms, our.heap_per_device, our.lost.rcvbuf_errors,
                our.lost.attempt_fails, seen, scale, ref, both,
                both > 0 ? our.added_ms[both - 1] : -1.0, both > 0 ? seen_ms[both - 1] : -1.0,
                ratio);
            std::fflush(stdout);
            lost.rcvbuf_errors += our.lost.rcvbuf_errors;
            lost.attempt_fails += our.lost.attempt_fails;
            if (our.ready_ms >= 0) {
                ++all_ready;
                ours.push_back(our.ready_ms);
                after_answer.push_back(our.after_answer_ms);
                heap.push_back(our.heap_per_device);
            }
            if (ref >= 0) reference.push_back(ref);
            if (ratio >= 0) ratios.push_back(ratio);
            seen_all += seen == static_cast<std::size_t>(scale) ? 1 : 0;
            // The peers' sockets and the last round's connections settle.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::printf(
            "  every device ready in %d of %d rounds (goal: all), %lld receive buffer "
            "errors and %lld failed connects in all; GUPnP had every device ready in "
            "%d of %d rounds\n",
            all_ready, rounds, lost.rcvbuf_errors, lost.attempt_fails, seen_all, rounds);
        PrintSpread("ours, first M-SEARCH to the last device ready", ours, " ms");
        PrintSpread("GUPnP, first M-SEARCH to the last device ready", reference, " ms");
        PrintSpread("last device ready after the last answer (goal <= 1000)", after_answer, " ms");
        PrintSpread("heap per listed device (goal <= 8192)", heap, " bytes");
        qnd_bench::Spread s = qnd_bench::SpreadOf(ratios);
        const std::size_t later = static_cast<std::size_t>(
            std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 1; }));
        char line[320];
        std::snprintf(line, sizeof line,
                      "%d devices: ratio ours (description and SCPDs) / GUPnP (description), at "
                      "the last device both had: min %.2f median %.2f max %.2f over %zu rounds, "
                      "ours later in %zu (goal: none)",
                      scale, s.min, s.median, s.max, ratios.size(), later);
        summary.push_back(line);
        for (auto& device : devices) device->Stop();
    }
    streaming::TerminateStreamingManager();
    network_layer::StopNetworkLayer();
    network_layer::TerminateNetworkLayer();
    utils::Timer::TerminateManager();
    for (std::string const& line : summary) std::printf("%s\n", line.c_str());
    return 0;
}
