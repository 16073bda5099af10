// The device list at LAN scale beside discovery alone, in a network namespace of its own: 500
// scripted devices (renderers and media servers in turn, each a description, two SCPDs and the
// answer to its capability question, all at once) spread over 20 peer hosts on one bridge. Each
// round runs both sides afresh, the one that goes first alternating: discovery alone (the UPnP
// profile and a control point for upnp:rootdevice, timed to the last "added" notice), and the
// device list (its start, which starts the generic control point and the profile, timed to the
// last device announced to a listener, which for these devices comes with the answer to its
// question). Both clocks start at the side's start call, whose first act is the search. Per
// round also the heap each side gives back when it stops, less what a start without devices
// gives back, per listed device (one heap arena, mallinfo2): every layer together.
//   device_list_bench [rounds] [devices] [hosts] [lift]
//     (default 6 rounds, 500 devices, 20 hosts; "lift" raises discovery's limits of description
//     requests in flight, overall and per host, to 1024 for both sides, for a discovery that
//     drops the requests beyond them instead of queueing them)
#include "bench/StreamingBenchSupport.h"
#include "control/FrameworkCore.h"
#include "discovery/DeviceRecords.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "generic_cp/DeviceListInterface.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ScriptedDescription.h"
#include "tests/support/TwoHosts.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qnd_upnp;
using Clock = std::chrono::steady_clock;

const char kBridge[] = "qndbench1";
const int kRoundSeconds = 30;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::mutex g_mutex;
std::map<std::string, Clock::time_point> g_seen;  // guarded by g_mutex

void Seen(std::string const& udn) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.insert(std::make_pair(udn, now));
}

void OnDevice(int, cp_discovery::DeviceEventType event, cp_discovery::DeviceInfo* device) {
    if (event == cp_discovery::DEVICE_EVENT_ADDED) Seen(device->udn);
}

void OnListed(QuendaliDevice* device, DeviceChangeType change) {
    if (change == DEVICE_CHANGE_ADDED) Seen(device->UDN);
}

long long HeapInUse() {
    malloc_trim(0);
    struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

void ClearSeen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.clear();
}

// Waits until every key was seen (or the round's time is up); the time from `start` to the
// last of them, or -1 with the count seen in `found`.
double WaitAll(std::set<std::string> const& keys, Clock::time_point start, std::size_t* found) {
    const Clock::time_point limit = start + std::chrono::seconds(kRoundSeconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            Clock::time_point last = start;
            std::size_t count = 0;
            for (std::string const& key : keys) {
                auto it = g_seen.find(key);
                if (it == g_seen.end()) continue;
                ++count;
                last = std::max(last, it->second);
            }
            *found = count;
            if (count == keys.size()) return Ms(last - start);
        }
        if (Clock::now() >= limit) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct Side {
    double ms = -1;         // start to the last device
    long long given = 0;    // heap given back by the stop
    std::size_t found = 0;  // devices seen
};

Side RunDiscovery(std::set<std::string> const& keys) {
    ClearSeen();
    Side side;
    int id = 0;
    const Clock::time_point start = Clock::now();
    framework_core::InitializeUPnP(framework_core::DISCOVERY_AND_CONTROL);
    cp_discovery::RegisterCP("upnp:rootdevice", "", &OnDevice, &id);
    {
        // A device that became ready before the registration is taken from the list.
        std::list<cp_discovery::DeviceInfo> ready;
        cp_discovery::GetDeviceList("upnp:rootdevice", &ready);
        for (cp_discovery::DeviceInfo const& device : ready) Seen(device.udn);
    }
    side.ms = WaitAll(keys, start, &side.found);
    const long long before = HeapInUse();
    cp_discovery::UnRegisterCP(id);
    framework_core::TerminateUPnP();
    side.given = before - HeapInUse();
    return side;
}

Side RunDeviceList(std::set<std::string> const& keys) {
    ClearSeen();
    Side side;
    RegisterListener(0, &OnListed);
    const Clock::time_point start = Clock::now();
    IntializeDeviceListMgr();
    side.ms = WaitAll(keys, start, &side.found);
    const long long before = HeapInUse();
    TerminateDeviceListMgr();
    side.given = before - HeapInUse();
    return side;
}

qnd_test::DescribedDevice Scripted(int index) {
    qnd_test::DescribedDevice spec;
    spec.friendly_name = "Bench Unit " + std::to_string(index);
    if (index % 2 == 0) {
        spec.device_type = "urn:schemas-upnp-org:device:MediaRenderer:1";
        spec.services = {{"urn:schemas-upnp-org:service:ConnectionManager:1",
                          {"GetProtocolInfo", "GetCurrentConnectionIDs"}, "", ""},
                         {"urn:schemas-upnp-org:service:AVTransport:1", {"Play", "Stop"}, "", ""}};
    } else {
        spec.device_type = "urn:schemas-upnp-org:device:MediaServer:1";
        spec.services = {{"urn:schemas-upnp-org:service:ContentDirectory:1",
                          {"Browse", "Search", "CreateObject", "GetSearchCapabilities"}, "", ""},
                         {"urn:schemas-upnp-org:service:ConnectionManager:1", {"GetProtocolInfo"},
                          "", ""}};
    }
    return spec;
}

void PrintSpread(const char* what, std::vector<double> const& values, const char* unit) {
    const qnd_bench::Spread s = qnd_bench::SpreadOf(values);
    std::printf("  %s: min %.1f, median %.1f, max %.1f %s over %zu rounds\n", what, s.min,
                s.median, s.max, unit, values.size());
}

void PrintLoad(const char* when) {
    std::string output;
    qnd_test::RunCommand("uptime", &output);
    std::printf("load %s: %s", when, output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    const int hostCount = argc > 3 ? std::max(1, std::min(200, std::atoi(argv[3]))) : 20;
    const bool lift = argc > 4 && std::string(argv[4]) == "lift";
    if (lift) {
        cp_discovery::DiscoverySettings settings = cp_discovery::GetDiscoverySettings();
        settings.max_requests_in_flight = 1024;
        settings.max_requests_per_host = 1024;
        cp_discovery::SetDiscoverySettings(settings);
    }
    if (!qnd_bench::EnterOwnNetwork()) return 1;
    if (!qnd_test::RunCommand(std::string("ip link add ") + kBridge +
                              " type bridge mcast_snooping 0") ||
        !qnd_test::RunCommand(std::string("ip addr add 10.70.0.1/24 dev ") + kBridge) ||
        !qnd_test::RunCommand(std::string("ip link set ") + kBridge + " up")) {
        std::fprintf(stderr, "cannot make the bridge\n");
        return 1;
    }
    PrintLoad("at the start");
    std::vector<std::unique_ptr<qnd_test::PeerHost> > hosts;
    for (int i = 0; i < hostCount; ++i) {
        hosts.emplace_back(new qnd_test::PeerHost(i, kBridge));
        if (!hosts.back()->Ok()) {
            std::fprintf(stderr, "host %d: %s\n", i, hosts.back()->Error().c_str());
            return 1;
        }
    }
    framework_core::SetFindInterfacesByMonitor(false);
    framework_core::InitFrameworkCore("Quendali(QND_DMC)");
    framework_core::NotifyNICAdded(kBridge, "10.70.0.1", "255.255.255.0");
    framework_core::ConfigureApplicationOnAllInterfaces();
    framework_core::ConfigureServers(8187, 1900, 3942, false);
    framework_core::StartFrameworkCore();

    // What each side gives back when it stops after a start without devices.
    const std::set<std::string> none;
    const long long discoveryBase = RunDiscovery(none).given;
    const long long listBase = RunDeviceList(none).given;
    std::printf("started without devices, heap given back: discovery %lld, device list %lld "
                "bytes\n",
                discoveryBase, listBase);

    std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > devices;
    std::set<std::string> keys;
    for (int i = 0; i < count; ++i) {
        qnd_test::FakeUpnpDevice::Options options;
        options.host = hosts[static_cast<std::size_t>(i % hostCount)].get();
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-%012d", i);
        options.uuid = uuid;
        qnd_test::DescribedDevice spec = Scripted(i);
        options.device_type = spec.device_type;
        devices.emplace_back(new qnd_test::FakeUpnpDevice(options));
        qnd_test::FakeUpnpDevice& device = *devices.back();
        spec.udn = device.Udn();
        qnd_test::ServeScriptedDevice(device, spec);
        qnd_test::FakeRoute answer;
        answer.body = i % 2 == 0
                          ? qnd_test::SoapAnswer(
                                "GetProtocolInfo", spec.services[0].type,
                                "<Source></Source><Sink>http-get:*:image/jpeg:*,"
                                "http-get:*:audio/mpeg:*</Sink>")
                          : qnd_test::SoapAnswer("GetSearchCapabilities", spec.services[0].type,
                                                 "<SearchCaps>dc:title,upnp:class</SearchCaps>");
        device.SetRoute("/ctl/1", answer);
        if (!device.Start()) {
            std::fprintf(stderr, "device %d: %s\n", i, device.Error().c_str());
            return 1;
        }
        keys.insert(device.Udn() + "+" + kBridge);
    }

    std::vector<double> discoveryMs, listMs, ratios, discoveryHeap, listHeap;
    for (int r = 0; r < rounds; ++r) {
        Side discovery, list;
        if (r % 2 == 0) {
            discovery = RunDiscovery(keys);
            list = RunDeviceList(keys);
        } else {
            list = RunDeviceList(keys);
            discovery = RunDiscovery(keys);
        }
        std::printf("round %d (%s first): discovery alone %.1f ms (%zu of %zu), device list "
                    "%.1f ms (%zu of %zu); heap given back: discovery %lld, device list %lld "
                    "bytes\n",
                    r + 1, r % 2 == 0 ? "discovery" : "device list", discovery.ms,
                    discovery.found, keys.size(), list.ms, list.found, keys.size(),
                    discovery.given, list.given);
        std::fflush(stdout);
        if (discovery.ms > 0 && list.ms > 0) {
            discoveryMs.push_back(discovery.ms);
            listMs.push_back(list.ms);
            ratios.push_back(list.ms / discovery.ms);
            discoveryHeap.push_back(static_cast<double>(discovery.given - discoveryBase) /
                                    static_cast<double>(keys.size()));
            listHeap.push_back(static_cast<double>(list.given - listBase) /
                               static_cast<double>(keys.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    framework_core::TerminateFrameworkCore();
    for (auto& device : devices) device->Stop();
    PrintLoad("at the end");
    std::printf("%zu scripted devices (renderers and media servers in turn) on %d hosts%s\n",
                keys.size(), hostCount,
                lift ? ", discovery's description requests in flight lifted to 1024" : "");
    PrintSpread("discovery alone, start to the last device ready", discoveryMs, "ms");
    PrintSpread("device list, start to the last device announced", listMs, "ms");
    PrintSpread("heap per device given back by discovery's stop", discoveryHeap, "bytes");
    PrintSpread("heap per device given back by the device list's stop (goal <= 16384)", listHeap,
                "bytes");
    const qnd_bench::Spread ratio = qnd_bench::SpreadOf(ratios);
    std::printf("ratio device list / discovery alone (goal <= 1.10): min %.3f median %.3f max "
                "%.3f over %zu rounds\n",
                ratio.min, ratio.median, ratio.max, ratios.size());
    return 0;
}
