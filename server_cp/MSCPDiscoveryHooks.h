#ifndef QND_SERVER_CP_MSCPDISCOVERYHOOKS_H
#define QND_SERVER_CP_MSCPDISCOVERYHOOKS_H

#include "discovery/DeviceRecords.h"

#include <string>

namespace lontavo {
namespace mscp {

/// The registration calls of discovery that the server profile makes, in one place: wired to
/// discovery's own functions by default; tests install their own (a refused registration, a
/// recorded rescan). A null entry is a call that cannot be served (registration 1).
struct MSCPDiscoveryHooks {
    /// Registers a control point: 0 and its id, or non-zero.
    int (*RegisterCP)(const std::string& deviceType, const std::string& userAgent,
                      qnd_upnp::cp_discovery::DeviceEventCallback callback, int* id) = nullptr;
    /// Removes a registration; 0.
    int (*UnRegisterCP)(const int& id) = nullptr;
    /// Searches again for a device type.
    void (*Rescan)(const std::string& searchTarget) = nullptr;
    /// Reports the devices already listed to the callback of a registration.
    void (*ReportListedDevices)(const int& id) = nullptr;
};

/// The hooks in force.
MSCPDiscoveryHooks GetMSCPDiscoveryHooks();
/// Replaces the hooks.
void SetMSCPDiscoveryHooks(MSCPDiscoveryHooks const& hooks);
/// Puts the default wiring back.
void ResetMSCPDiscoveryHooks();

}  // namespace mscp
}  // namespace lontavo

#endif
