// discover_devices: finds the UPnP devices of the local network and prints each as it comes
// and goes (friendly name, type, device key, address), then, after the given time, the device
// list and, for each media server, the root's containers and the first items of the first
// container (examples/browse_servers.h), and stops cleanly.
//
//   discover_devices [seconds]     (default 10)
//
// It starts the stack on all of the machine's IPv4 interfaces: the network layer with the
// framework's servers (TCP 8187, SSDP 1900, UDP 3942) and its interface monitor, which finds
// the interfaces and follows their changes; the streaming engine; and discovery, with one
// control point registered for every device. Until the framework core takes this over, the
// program starts those layers directly through their public functions.
#include "discovery/DeviceRecords.h"
#include "examples/browse_servers.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "utils/Timer.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace qnd_upnp;

std::mutex g_print_mutex;
std::atomic<bool> g_stop(false);

void OnSignal(int) {
    g_stop = true;
}

// The address of a device, from its full record (it is ready when it is announced).
std::string AddressOf(const std::string& key) {
    cp_discovery::DetailedDeviceInfo details;
    if (cp_discovery::GetDeviceDetailInfo(key, &details) != 0) return "?";
    return details.deviceIp + ":" + std::to_string(details.port);
}

void OnDevice(int, cp_discovery::DeviceEventType event, cp_discovery::DeviceInfo* device) {
    const bool added = event == cp_discovery::DEVICE_EVENT_ADDED;
    const std::string address = added ? AddressOf(device->udn) : std::string();
    std::lock_guard<std::mutex> lock(g_print_mutex);
    if (added) {
        std::printf("added   %s | %s | %s | %s\n", device->friendlyName.c_str(),
                    device->deviceType.c_str(), device->udn.c_str(), address.c_str());
    } else {
        std::printf("removed %s | %s | %s\n", device->friendlyName.c_str(),
                    device->deviceType.c_str(), device->udn.c_str());
    }
    std::fflush(stdout);
}

bool Start() {
    utils::Timer::InitializeManager();
    if (network_layer::InitializeNetworkLayer() != 0) return false;
    network_layer::ConfigureOnAllNetworkInterfaces(true);
    if (network_layer::ConfigureTCPServer(8187, true) != 0 ||
        network_layer::ConfigureUPnPMulticastServer(1900, true) != 0 ||
        network_layer::ConfigureUDPServer(3942, true) != 0)
        return false;
    if (network_layer::StartNetworkLayer() != 0) return false;
    // The monitor's first scan finds the machine's interfaces; later scans follow changes.
    if (network_layer::InitializeNetworkMonitor() != 0) return false;
    if (streaming::InitializeStreamingManager() != 0) return false;
    return cp_discovery::Initialize() == 0;
}

void Stop() {
    cp_discovery::Terminate();
    streaming::TerminateStreamingManager();
    network_layer::TerminateNetworkMonitor();
    network_layer::StopNetworkLayer();
    network_layer::TerminateNetworkLayer();
    utils::Timer::TerminateManager();
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 1) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    ::signal(SIGINT, OnSignal);
    ::signal(SIGTERM, OnSignal);
    if (!Start()) {
        std::fprintf(stderr, "discover_devices: the stack did not start\n");
        Stop();
        return 1;
    }
    std::vector<network_layer::NetInfo> interfaces;
    network_layer::GetActiveSelectedNetworkInterfaces(&interfaces);
    {
        std::lock_guard<std::mutex> lock(g_print_mutex);
        for (const network_layer::NetInfo& info : interfaces)
            std::printf("interface %s %s\n", info.name.c_str(), info.ip.c_str());
        std::printf("searching for %d s ...\n", seconds);
        std::fflush(stdout);
    }
    int id = 0;
    cp_discovery::RegisterCP("upnp:rootdevice", "", &OnDevice, &id);
    // A search for everything once the interfaces are in (the first one may have gone out
    // before the monitor had found them).
    cp_discovery::Rescan("ssdp:all");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::list<cp_discovery::DeviceInfo> devices;
    cp_discovery::GetDeviceList("upnp:rootdevice", &devices);
    {
        std::lock_guard<std::mutex> lock(g_print_mutex);
        std::printf("%zu device(s):\n", devices.size());
        for (const cp_discovery::DeviceInfo& d : devices)
            std::printf("  %s | %s | %s | %s\n", d.displayName.c_str(), d.deviceType.c_str(),
                        d.udn.c_str(), d.interfaceName.c_str());
        std::fflush(stdout);
    }
    // Then what the media servers among them hold.
    if (!g_stop) BrowseMediaServers(5);
    cp_discovery::UnRegisterCP(id);
    Stop();
    return 0;
}
