#ifndef QND_CONTROL_FRAMEWORKCORE_H
#define QND_CONTROL_FRAMEWORKCORE_H

// The framework core: start, configuration and stop of the whole UPnP stack (network layer,
// timer service, log levels, discovery and control and eventing). The calls run on the
// caller's thread; start, configuration and stop are issued one at a time by the framework's
// own callers. Results are errorcodes values: 0, 1, 100 already initialised, 101 wrong state,
// or the network layer's and discovery's own codes.

#include <string>

namespace qnd_upnp {
namespace framework_core {

/// The UPnP profile started by InitializeUPnP.
enum eInitType {
    DISCOVERY_ONLY = 3,         ///< discovery alone
    DISCOVERY_AND_CONTROL = 5,  ///< discovery with control and eventing
};

/// One node of the interface list handed out by GetAvailableNetworkInterfaces.
struct NetworkInfo {
    char* name;         ///< malloc'd interface name; null when that copy failed
    char* ip;           ///< malloc'd dotted IPv4 address; null likewise
    NetworkInfo* next;  ///< next node, null at the end
};

/// Creates the network layer, sets the log levels and tag, starts the timer service and the
/// network layer's pools. 0, 100, or the network layer's code.
int InitFrameworkCore(std::string applicationName);
/// Starts the profile (3 or 5). 0; 1 for a type that is not 3 or 5 (nothing stored) or when
/// discovery fails; 100 when a profile runs; 101 before InitFrameworkCore.
int InitializeUPnP(eInitType type);
/// Ends the stored profile. 0.
int TerminateUPnP();
/// Configures the TCP, SSDP multicast and unicast UDP servers (a port of 0 skips one) and, with
/// the flag, the group 239.255.255.177. 0, 101, or the first failing network-layer code.
int ConfigureServers(int tcpPort, int multicastPort, int udpPort, bool secondGroup);
/// Selects one interface. 0.
int ConfigureApplicationOnInterface(const char* name);
/// Selects every interface, present and future. On a host build, where no host side reports
/// interfaces, the interfaces are found by the network monitor, which then keeps running. 0.
int ConfigureApplicationOnAllInterfaces();
/// State to started. 0 or 101.
int StartFrameworkCore();
/// State from started back to initialised. 0 or 101.
int StopFrameworkCore();
/// Full shutdown: network threads, profile, timer service, network layer. 101 or 0.
int TerminateFrameworkCore();
/// Starts the periodic interface scan. 101, or the network layer's result.
int StartNetworkMonitor();
/// Stops it (in every state). The network layer's result.
int StopNetworkMonitor();
/// Sets the default user agent of the running profile.
void SetDefaultUserAgent(std::string const& userAgent);
/// Reads discovery's default user agent (unchanged without a profile).
void GetDefaultUserAgent(std::string& userAgent);
/// Screen switch: multicast and UDP listening on or off; on also searches again for every
/// registered control point. 0, 101, or the network layer's code.
int ConfigureMulticastSupport(bool on);
/// Discovery's automatic rescan on or off. 0, or 101 without a profile.
int ConfigureAutoRescanFeature(bool on);
/// An interface reported by the host. The network layer's result.
int NotifyNICAdded(std::string const& name, std::string const& ip, std::string const& netmask);
/// An interface removal reported by the host. The network layer's result.
int NotifyNICRemoved(std::string const& name);
/// The list of the active selected interfaces into `*list` (which must be null). 0 or 1.
int GetAvailableNetworkInterfaces(NetworkInfo** list);
/// Frees a list of GetAvailableNetworkInterfaces; null does nothing.
void FreeInterfaceList(NetworkInfo* list);

/// Whether ConfigureApplicationOnAllInterfaces finds interfaces with the network monitor
/// when none were reported (default: on for host builds, off on Android).
void SetFindInterfacesByMonitor(bool on);

}  // namespace framework_core
}  // namespace qnd_upnp

#endif
