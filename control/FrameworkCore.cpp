/*
 * Brings the UPnP stack up and down in two layers, each tracked by an atomic. framework_start_type
 * is -1 before initialization, 0 after it and 1 once started; profile_start_type names the running
 * profile, or is -1. InitFrameworkCore must succeed before InitializeUPnP or StartFrameworkCore,
 * which may follow in either order. TerminateFrameworkCore takes both layers down, whatever state
 * they have reached. Other calls test one of the two states and pass on to the network layer,
 * discovery or control.
 */
#include "control/FrameworkCore.h"

#include "control/CPControl.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qnd_upnp {
namespace framework_core {

using namespace qnd_utils::log;
namespace nl = qnd_upnp::network_layer;
namespace discovery = qnd_upnp::cp_discovery;

namespace {

// Shared with the threads that enter through the bridge, hence atomic.
std::atomic<int> framework_start_type(-1);
std::atomic<int> profile_start_type(-1);
// Set when ConfigureApplicationOnAllInterfaces starts the monitor. TerminateFrameworkCore goes by
// it, so it makes no call to end a monitor begun through StartNetworkMonitor alone.
std::atomic<bool> monitor_started_here(false);
#if defined(__ANDROID__)
std::atomic<bool> find_interfaces_by_monitor(false);
#else
std::atomic<bool> find_interfaces_by_monitor(true);
#endif

// With no profile stored nothing is ended, so TerminateUPnP can be called repeatedly.
void EndProfile() {
    switch (profile_start_type.load()) {
        case DISCOVERY_ONLY:
            discovery::Terminate();
            break;
        case DISCOVERY_AND_CONTROL:
            discovery::Terminate();
            QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "cp_discovery Terminated");
            qnd_upnp::cp_control::Terminate();
            QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "cp_control Terminated");
            break;
        default:
            break;
    }
    profile_start_type = -1;
}

}  // namespace

void SetFindInterfacesByMonitor(bool on) {
    find_interfaces_by_monitor = on;
}

int InitFrameworkCore(std::string applicationName) {
    if (framework_start_type != -1) return FRAMEWORK_ALREADY_INITIALIZED;
    int result = nl::InitializeNetworkLayer();
    // After a failure the state stays -1, so a later call can try again and InitializeUPnP refuses
    // to run.
    if (result == QND_SUCCESS) framework_start_type = 0;
    // A log setting that fails is only logged; the caller's result is that of the network layer's
    // initialization.
    if (SetDebugAndModuleLevel(QND_MOD_ALL, QND_LEVEL_INFO) != 0)
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_DEBUG,
                "Set Debug And Module Level failed.");
    if (SetTagLevel(applicationName) != 0)
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_DEBUG, "Set Tag Level failed.");
    qnd_upnp::utils::Timer::InitializeManager();
    nl::StartNetworkLayer();
    return result;
}

int InitializeUPnP(eInitType type) {
    if (framework_start_type == -1) return FRAMEWORK_NOT_INITIALIZED;
    // One profile at a time: going from discovery alone to discovery with control takes a
    // TerminateUPnP in between.
    if (profile_start_type != -1) return FRAMEWORK_ALREADY_INITIALIZED;
    if (type != DISCOVERY_ONLY && type != DISCOVERY_AND_CONTROL) {
        // Refused: a type that starts nothing is not reported as a started profile.
        int value = static_cast<int>(type);
        // The call fails for each refused value; -1, 0 and 1 merely skip the log line.
        if (value != -1 && value != 0 && value != 1)
            QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_ERROR, "Invalid framework type!");
        return QND_FAILURE;
    }
    int result = discovery::Initialize();
    // Control is started only after discovery has come up, and the caller receives discovery's
    // result.
    if (type == DISCOVERY_AND_CONTROL && result == QND_SUCCESS) {
        qnd_upnp::cp_control::Initialize();
    }
    // Stored also after a failed discovery start: a second call gives 100 until TerminateUPnP.
    profile_start_type = type;
    return result;
}

// Leaves framework_start_type as it is, so InitializeUPnP can start another profile straight
// afterwards.
int TerminateUPnP() {
    int type = profile_start_type;
    if (type != -1 && type != DISCOVERY_ONLY && type != DISCOVERY_AND_CONTROL)
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_ERROR, "Invalid framework type!");
    EndProfile();
    return QND_SUCCESS;
}

// Port 0 leaves a server out, and without a multicast port secondGroup has no effect. The first
// failure ends the call and keeps what was configured before it: if multicast fails, the TCP
// setting stays and UDP is not tried.
int ConfigureServers(int tcpPort, int multicastPort, int udpPort, bool secondGroup) {
    if (framework_start_type == -1) return FRAMEWORK_NOT_INITIALIZED;
    int rc;
    if (tcpPort != 0 && (rc = nl::ConfigureTCPServer(tcpPort, true)) != 0) return rc;
    if (multicastPort != 0) {
        if ((rc = nl::ConfigureUPnPMulticastServer(multicastPort, true)) != 0) return rc;
        if (secondGroup &&
            (rc = nl::ConfigureMulticastServer("239.255.255.177", multicastPort, true)) != 0)
            return rc;
    }
    if (udpPort != 0) return nl::ConfigureUDPServer(udpPort, true);
    return QND_SUCCESS;
}

int ConfigureApplicationOnInterface(const char* name) {
    // A null name counts as nothing to select, not as an error.
    if (name == nullptr) return QND_SUCCESS;
    std::string text(name);
    nl::ConfigureNetworkInterface(text, true);
    return QND_SUCCESS;
}

int ConfigureApplicationOnAllInterfaces() {
    std::vector<nl::NetInfo> interfaces;
    nl::GetNetworkInterfaces(&interfaces);
    // The flag keeps a host that still has no interfaces from starting the monitor again on each
    // call. A failed start leaves it false, so the next call retries.
    if (interfaces.empty() && find_interfaces_by_monitor && framework_start_type != -1 &&
        !monitor_started_here) {
        // No host side reports interfaces here: the monitor's first scan finds them, and its
        // later scans follow their changes.
        if (nl::InitializeNetworkMonitor() == QND_SUCCESS) monitor_started_here = true;
        // The first reading was empty, so the loop below needs the list as it stands after the
        // scan.
        nl::GetNetworkInterfaces(&interfaces);
    }
    for (nl::NetInfo& info : interfaces) nl::ConfigureNetworkInterface(info.name, true);
    nl::ConfigureOnAllNetworkInterfaces(true);
    return QND_SUCCESS;
}

// Only the state changes here, as InitFrameworkCore has already started the network layer. State 1
// is what ConfigureMulticastSupport asks for; a repeated start succeeds.
int StartFrameworkCore() {
    if (framework_start_type == -1) return FRAMEWORK_NOT_INITIALIZED;
    framework_start_type = 1;
    return QND_SUCCESS;
}

int StopFrameworkCore() {
    // A second stop is refused too, although the core is then still initialized in state 0.
    if (framework_start_type != 1) return FRAMEWORK_NOT_INITIALIZED;
    framework_start_type = 0;
    return QND_SUCCESS;
}

// The network layer is stopped before the profile goes down but terminated last, so the profile
// ends while the layer is still initialized. The timer manager also outlasts the profile, since
// control code starts and cancels timers.
int TerminateFrameworkCore() {
    QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "Enter");
    if (framework_start_type == -1) {
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_ERROR, "Framework core not initialized!");
        return FRAMEWORK_NOT_INITIALIZED;
    }
    nl::StopNetworkLayer();
    QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "StopNetworkLayer finished");
    if (framework_start_type == 1) framework_start_type = 0;
    QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "StopFrameworkCore finished");
    TerminateUPnP();
    QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "TerminateUPnP finished");
    qnd_upnp::utils::Timer::TerminateManager();
    QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "Timer Terminate finished");
    framework_start_type = -1;
    // The exchange reads and clears the flag in one step, so two callers cannot both end the
    // monitor on its account.
    if (monitor_started_here.exchange(false)) nl::TerminateNetworkMonitor();
    int result = nl::TerminateNetworkLayer();
    QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "Exit");
    return result;
}

int StartNetworkMonitor() {
    if (framework_start_type == -1) return FRAMEWORK_NOT_INITIALIZED;
    return nl::InitializeNetworkMonitor();
}

int StopNetworkMonitor() {
    return nl::TerminateNetworkMonitor();
}

// Nothing is remembered without a running profile: a value set before InitializeUPnP is lost and
// has to be set again.
void SetDefaultUserAgent(std::string const& userAgent) {
    int type = profile_start_type;
    if (type == DISCOVERY_ONLY || type == DISCOVERY_AND_CONTROL) {
        discovery::SetDefaultUserAgent(userAgent);
        if (type == DISCOVERY_AND_CONTROL) qnd_upnp::cp_control::SetDefaultUserAgent(userAgent);
    } else {
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "Framework core not started!");
    }
}

// Without a profile the caller's string is left unchanged. Discovery is asked in both profiles, as
// SetDefaultUserAgent gives it the value either way.
void GetDefaultUserAgent(std::string& userAgent) {
    int type = profile_start_type;
    if (type == DISCOVERY_ONLY || type == DISCOVERY_AND_CONTROL) {
        discovery::GetDefaultUserAgent(userAgent);
    } else {
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_INFO, "Framework core not started!");
    }
}

int ConfigureMulticastSupport(bool on) {
    if (framework_start_type != 1) return FRAMEWORK_NOT_INITIALIZED;
    int rc = nl::ConfigureMulticastSupport(on);
    if (rc != QND_SUCCESS) return rc;
    // SSDP searches travel by multicast, so a new search is made once it is on; switching it off
    // calls for none.
    if (on) discovery::RescanForRegisteredCP();
    return QND_SUCCESS;
}

int ConfigureAutoRescanFeature(bool on) {
    int type = profile_start_type;
    if (type != DISCOVERY_ONLY && type != DISCOVERY_AND_CONTROL) {
        QND_LOG(QND_MOD_FRAMEWORK_CONTROLLER, QND_LEVEL_ERROR, "CP discovery not initialized");
        return FRAMEWORK_NOT_INITIALIZED;
    }
    if (on) {
        discovery::EnableAutoRescanFeature();
    } else {
        discovery::DisableAutoRescanFeature();
    }
    return QND_SUCCESS;
}

int NotifyNICAdded(std::string const& name, std::string const& ip, std::string const& netmask) {
    return nl::NotifyNICAdded(name, ip, netmask);
}

int NotifyNICRemoved(std::string const& name) {
    return nl::NotifyNICRemoved(name);
}

int GetAvailableNetworkInterfaces(NetworkInfo** list) {
    // The caller must pass a null list pointer, which keeps an earlier list from being overwritten
    // and lost.
    if (list == nullptr || *list != nullptr) return QND_FAILURE;
    std::vector<nl::NetInfo> interfaces;
    nl::GetActiveSelectedNetworkInterfaces(&interfaces);
    // No interface is reported as a failure, so success means at least one node.
    if (interfaces.empty()) return QND_FAILURE;
    NetworkInfo* last = nullptr;
    for (nl::NetInfo const& info : interfaces) {
        // Nodes come from malloc and their strings from strdup, to match the free calls in
        // FreeInterfaceList; new must not be mixed in.
        NetworkInfo* node = static_cast<NetworkInfo*>(std::malloc(sizeof(NetworkInfo)));
        if (node == nullptr) {
            FreeInterfaceList(*list);
            *list = nullptr;
            return QND_FAILURE;
        }
        node->name = strdup(info.name.c_str());
        node->ip = strdup(info.ip.c_str());
        // Ends the list before the node is linked, so a partial list can be walked and freed if
        // the next allocation fails.
        node->next = nullptr;
        if (last == nullptr) {
            *list = node;
        } else {
            last->next = node;
        }
        last = node;
    }
    return QND_SUCCESS;
}

void FreeInterfaceList(NetworkInfo* list) {
    while (list != nullptr) {
        // Read before the node is freed, as its memory may not be touched afterwards.
        NetworkInfo* next = list->next;
        std::free(list->ip);
        std::free(list->name);
        std::free(list);
        list = next;
    }
}

}  // namespace framework_core
}  // namespace qnd_upnp
