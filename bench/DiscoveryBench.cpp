// Discovery against gssdp-discover, in a network namespace of its own: 50 scripted devices that
// answer at once (each in a namespace on one bridge) plus minidlna and gmediarender in one more.
// Each round starts discovery afresh and times the first M-SEARCH to the last "added" notice,
// for the 50 scripted devices and for the two real peers; gssdp-discover, run in the same round
// (the side that goes first alternates), gives the time at which it had seen both real peers.
//   discovery_bench [rounds]     (default 6)
#include "bench/StreamingBenchSupport.h"
#include "discovery/DeviceRecords.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/GssdpDiscoverPeer.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/TwoHosts.h"
#include "utils/Timer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace qnd_upnp;

qnd_test::FakeRoute Ok(std::string body) {
    qnd_test::FakeRoute route;
    route.body = std::move(body);
    return route;
}
using Clock = std::chrono::steady_clock;

const int kFakes = 50;
const char kBridge[] = "qndbench0";

std::mutex g_mutex;
std::map<std::string, Clock::time_point> g_added;  // guarded by g_mutex

void OnDevice(int, cp_discovery::DeviceEventType event, cp_discovery::DeviceInfo* device) {
    if (event != cp_discovery::DEVICE_EVENT_ADDED) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_added.insert(std::make_pair(device->udn, Clock::now()));
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

struct OurRound {
    double fakes_ms = -1;                   // first M-SEARCH to the last scripted device added
    double peers_ms = -1;                   // first M-SEARCH to both real peers added
    std::map<std::string, double> peer_ms;  // each real peer, by UDN
};

OurRound RunOurs(std::set<std::string> const& fakes, std::set<std::string> const& peers) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_added.clear();
    }
    int id = 0;
    const Clock::time_point start = Clock::now();
    // As the framework starts it: discovery first (its first act is the M-SEARCH for
    // ssdp:all), then the control point. A device that became ready in between is taken from
    // the device list.
    cp_discovery::Initialize();
    cp_discovery::RegisterCP("upnp:rootdevice", "", &OnDevice, &id);
    {
        std::list<cp_discovery::DeviceInfo> ready;
        cp_discovery::GetDeviceList("upnp:rootdevice", &ready);
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(g_mutex);
        for (cp_discovery::DeviceInfo const& device : ready)
            g_added.insert(std::make_pair(device.udn, now));
    }
    OurRound round;
    const Clock::time_point limit = start + std::chrono::seconds(10);
    while (Clock::now() < limit && (round.fakes_ms < 0 || round.peers_ms < 0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lock(g_mutex);
        auto latest = [&](std::set<std::string> const& keys) {
            Clock::time_point last = start;
            for (std::string const& key : keys) {
                auto it = g_added.find(key);
                if (it == g_added.end()) return -1.0;
                last = std::max(last, it->second);
            }
            return Ms(last - start);
        };
        if (round.fakes_ms < 0) round.fakes_ms = latest(fakes);
        if (round.peers_ms < 0) round.peers_ms = latest(peers);
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        int found = 0;
        for (std::string const& key : fakes) found += g_added.count(key) != 0 ? 1 : 0;
        if (round.fakes_ms < 0)
            std::printf("  (%d of %zu scripted devices ready)\n", found, fakes.size());
        for (std::string const& key : peers) {
            auto it = g_added.find(key);
            round.peer_ms[key.substr(0, key.find('+'))] =
                it == g_added.end() ? -1.0 : Ms(it->second - start);
        }
    }
    cp_discovery::UnRegisterCP(id);
    cp_discovery::Terminate();
    return round;
}

double RunReference(std::set<std::string> const& peerUdns, std::map<std::string, double>* each) {
    qnd_test::GssdpDiscoverPeer reference;
    if (!reference.Start(kBridge, 6)) return -1;
    const Clock::time_point limit = reference.Started() + std::chrono::seconds(6);
    double seen_ms = -1;
    while (Clock::now() < limit && seen_ms < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Clock::time_point last = reference.Started();
        bool all = true;
        for (std::string const& udn : peerUdns) {
            Clock::time_point at;
            if (!reference.FirstSeen(udn, &at)) all = false;
            last = std::max(last, at);
        }
        if (all) seen_ms = Ms(last - reference.Started());
    }
    for (std::string const& udn : peerUdns) {
        Clock::time_point at;
        (*each)[udn] = reference.FirstSeen(udn, &at) ? Ms(at - reference.Started()) : -1.0;
    }
    reference.Wait();
    return seen_ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    if (!qnd_bench::EnterOwnNetwork()) return 1;
    if (!qnd_test::RunCommand(std::string("ip link add ") + kBridge +
                              " type bridge mcast_snooping 0") ||
        !qnd_test::RunCommand(std::string("ip addr add 10.70.0.1/24 dev ") + kBridge) ||
        !qnd_test::RunCommand(std::string("ip link set ") + kBridge + " up")) {
        std::fprintf(stderr, "cannot make the bridge\n");
        return 1;
    }
    std::vector<std::unique_ptr<qnd_test::PeerHost> > hosts;
    std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > devices;
    std::set<std::string> fakeKeys, peerKeys, peerUdns;
    for (int i = 0; i < kFakes; ++i) {
        hosts.emplace_back(new qnd_test::PeerHost(i, kBridge));
        if (!hosts.back()->Ok()) {
            std::fprintf(stderr, "host %d: %s\n", i, hosts.back()->Error().c_str());
            return 1;
        }
        qnd_test::FakeUpnpDevice::Options options;
        options.host = hosts.back().get();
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
        fakeKeys.insert(d.Udn() + "+" + kBridge);
    }
    hosts.emplace_back(new qnd_test::PeerHost(kFakes, kBridge));
    qnd_test::MinidlnaPeer::Options server_options;
    server_options.host = hosts.back().get();
    qnd_test::MinidlnaPeer server(server_options);
    qnd_test::GmediarenderPeer::Options renderer_options;
    renderer_options.host = hosts.back().get();
    qnd_test::GmediarenderPeer renderer(renderer_options);
    if (!server.Start() || !renderer.Start()) {
        std::fprintf(stderr, "peers: %s %s\n", server.Error().c_str(), renderer.Error().c_str());
        return 1;
    }
    for (std::string const& udn : {server.Udn(), renderer.Udn()}) {
        peerUdns.insert(udn);
        peerKeys.insert(udn + "+" + kBridge);
    }

    utils::Timer::InitializeManager();
    network_layer::InitializeNetworkLayer();
    network_layer::ConfigureTCPServer(8187, true);
    network_layer::ConfigureUPnPMulticastServer(1900, true);
    network_layer::ConfigureUDPServer(3942, true);
    network_layer::StartNetworkLayer();
    network_layer::NotifyNICAdded(kBridge, "10.70.0.1", "255.255.255.0");
    streaming::InitializeStreamingManager();

    std::vector<double> fakes, peers, reference, gap;
    for (int r = 0; r < rounds; ++r) {
        OurRound ours;
        double ref = -1;
        std::map<std::string, double> refEach;
        if (r % 2 == 0) {
            ours = RunOurs(fakeKeys, peerKeys);
            ref = RunReference(peerUdns, &refEach);
        } else {
            ref = RunReference(peerUdns, &refEach);
            ours = RunOurs(fakeKeys, peerKeys);
        }
        std::printf(
            "round %d (%s first): 50 scripted ready %.1f ms, real peers ready %.1f ms "
            "(minidlna %.1f, gmediarender %.1f), gssdp-discover saw the real peers %.1f ms "
            "(minidlna %.1f, gmediarender %.1f)\n",
            r + 1, r % 2 == 0 ? "discovery" : "gssdp-discover", ours.fakes_ms, ours.peers_ms,
            ours.peer_ms[server.Udn()], ours.peer_ms[renderer.Udn()], ref, refEach[server.Udn()],
            refEach[renderer.Udn()]);
        std::fflush(stdout);
        if (ours.fakes_ms >= 0) fakes.push_back(ours.fakes_ms);
        if (ours.peers_ms >= 0) peers.push_back(ours.peers_ms);
        if (ref >= 0) reference.push_back(ref);
        if (ours.peers_ms >= 0 && ref >= 0) gap.push_back(ours.peers_ms - ref);
        // The peers' own validity windows and caches settle between rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    streaming::TerminateStreamingManager();
    network_layer::StopNetworkLayer();
    network_layer::TerminateNetworkLayer();
    utils::Timer::TerminateManager();
    std::printf(
        "50 scripted devices ready: median %.1f ms, p95 %.1f ms (goal 250 / 500) over %zu "
        "rounds\n",
        Percentile(fakes, 0.5), Percentile(fakes, 0.95), fakes.size());
    std::printf(
        "real peers ready: median %.1f ms; gssdp-discover saw them: median %.1f ms; "
        "discovery later by median %.1f ms, worst %.1f ms (goal <= 300)\n",
        Percentile(peers, 0.5), Percentile(reference, 0.5), Percentile(gap, 0.5),
        Percentile(gap, 1.0));
    return 0;
}
