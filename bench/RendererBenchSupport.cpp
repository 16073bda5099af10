/*
 * Sets up and tears down what a renderer benchmark runs on. ReadyToRun comes first, since it moves
 * the process into its own network namespace; a FrameworkLayers object must then be alive before
 * ListRenderer reports an interface and asks the profile for the renderer object. LoadAverage
 * stands apart and can be called at any time.
 */
#include "bench/RendererBenchSupport.h"

#include "control/CPControl.h"
#include "discovery/DeviceList.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/NetNamespace.h"
#include "utils/Timer.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace qnd_bench {

bool ReadyToRun(std::string const& dir) {
    struct stat info;
    // Tests only that the path exists, before the process changes its network.
    if (::stat((dir + "/node_modules/upnp-mediarenderer-client").c_str(), &info) != 0) {
        std::fprintf(stderr, "the Node client is missing: run %s/install-node-client.sh\n",
                     dir.c_str());
        return false;
    }
    std::string why;
    if (!qnd_test::EnterPrivateNetwork(&why)) {
        std::fprintf(stderr, "no private network namespace: %s\n", why.c_str());
        return false;
    }
    return true;
}

FrameworkLayers::FrameworkLayers() {
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::streaming::InitializeStreamingManager();
    qnd_upnp::cp_control::Initialize();
}

FrameworkLayers::~FrameworkLayers() {
    lontavo::mrcp::MRCPProfile::DestroyInstance();
    qnd_upnp::cp_control::Terminate();
    qnd_upnp::cp_discovery::DeviceList::Terminate();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
}

std::string ListRenderer(qnd_test::PeerHost& host, qnd_test::GmediarenderPeer& renderer,
                         boost::shared_ptr<lontavo::mrcp::MediaRenderer>& target) {
    // The interface is reported before the renderer is listed, because the listing names it as the
    // one the renderer was found on.
    qnd_upnp::network_layer::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask());
    const std::string description =
        qnd_test::HttpGet(renderer.Ip(), renderer.Port(), "/description.xml");
    const std::string key =
        qnd_test::ListDescription(description, renderer.DescriptionUrl(), renderer.Ip(),
                                  renderer.Port(), host.NearIp(), host.NearName());
    // An empty key ends the test early, so the profile is not asked for it.
    if (key.empty() ||
        lontavo::mrcp::MRCPProfile::GetInstance()->GetMediaRenderer(key, target) != 0) {
        std::fprintf(stderr, "the renderer could not be listed\n");
        return std::string();
    }
    return key;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    // Without a readable /proc/loadavg the result is just the two blanks.
    return one + " " + five + " " + fifteen;
}

}  // namespace qnd_bench
