#ifndef QND_DISCOVERY_DISCOVERYINTERFACE_H
#define QND_DISCOVERY_DISCOVERYINTERFACE_H

#include "discovery/DeviceRecords.h"

#include <functional>
#include <list>
#include <string>

// Discovery's plain functions for the rest of the system: start and stop, registration of
// control points, searches, the default user agent and the periodic rescan, the device list,
// a device's full record and its description texts, and where a device address sits. A device is
// named by its device key (the `udn` of a DeviceInfo: the description's UDN, "+", the interface
// name); only ready devices (every service description fetched) are found. Every function may be
// called from any thread, also from inside a DeviceEventCallback; none throws. Records are
// copied under the device list's mutex, so a device removed afterwards is reported as it was
// when found. Results: 0 success, 1 failure.

namespace qnd_upnp {
namespace cp_discovery {

/// Starts discovery (receivers registered with the network layer, a streaming reference, a
/// first search for "ssdp:all"); 0, or 1 when that failed.
int Initialize();

/// Stops discovery and ends the device list.
void Terminate();

/// True from a successful Initialize (receivers registered, the streaming reference taken)
/// until Terminate: what stands on discovery may run.
bool IsRunning();

/// Registers a control point for `deviceType` whose description requests carry `userAgent`,
/// writes its id (1, 2, ...) and searches for the type at once (refused while an overlapping
/// search runs; the registration stands). 0; 1 for an empty type (id untouched). `id` and
/// `callback` must be valid.
int RegisterCP(const std::string& deviceType, const std::string& userAgent,
               DeviceEventCallback callback, int* id);

/// Removes the control point with that id; once it returns the callback is not called again.
/// Always 0, also for an unknown id.
int UnRegisterCP(const int& id);

/// Calls the callback of the control point with that id, as for an added device, for each
/// ready device of its type already listed, with the lock of discovery's own notices held:
/// what a control point that starts after discovery found its devices has missed. A device
/// that becomes ready meanwhile may be told by its own notice too. An unknown id does nothing.
void ReportListedDevices(const int& id);

/// Searches for `searchTarget` ("Rescan failed." logged when refused or failed).
void Rescan(const std::string& searchTarget);

/// The probe time of later validity checks, in seconds.
void SetRescanConnectTimeout(int seconds);

/// Searches again for every registered device type.
void RescanForRegisteredCP();

/// Replaces the default user agent of description requests.
void SetDefaultUserAgent(const std::string& userAgent);

/// The default user agent; empty until set.
void GetDefaultUserAgent(std::string& userAgent);

/// Starts the periodic rescan of the registered device types.
void EnableAutoRescanFeature();

/// Stops the periodic rescan.
void DisableAutoRescanFeature();

/// Appends the brief form, with display name, of every ready device of that type
/// ("upnp:rootdevice": every ready device, embedded ones included); 0. 1 for an empty type
/// or a null list, and 1 with the list unchanged when no ready device matches.
int GetDeviceList(const std::string& deviceType, std::list<DeviceInfo>* devices);

/// Fills the full form of the ready device with that key (lists appended to); 0. 1 for an
/// empty key or a null record, or when no ready device has the key (the record unchanged).
int GetDeviceDetailInfo(const std::string& udn, DetailedDeviceInfo* info);

/// What an action needs of the ready device with that key, copied under the list's lock
/// alone: the host line "HOST:<ip>:<port>", and of the first service whose type contains
/// `serviceType` (ASCII letters in any case; empty: the first service) its full type (into
/// `serviceType`) and absolute control URL. 0; 1 for an empty key, an unknown device, a device
/// without address, or a control URL that cannot be formed (outputs then unspecified).
int GetServiceControlInfo(const std::string& udn, std::string& serviceType, std::string& hostLine,
                          std::string& controlUrl);

/// The raw device description of the ready device with that key; 0. 1 for an empty key, an
/// unknown device or an empty description (then `description` is emptied).
int GetDeviceDescription(const std::string& udn, std::string& description);

/// The service description (SCPD) of the first service whose type contains `serviceType`;
/// 0. 1 for an empty key or type, an unknown device, or no such service.
int GetServiceDescription(const std::string& udn, const std::string& serviceType,
                          std::string& description);

/// The value of the element "qor:ProductCap" of the device's description; 0. 1 for an empty
/// key, an unknown device or no such element.
int GetProductCap(const std::string& udn, std::string& value);

/// Queues a request of an upper layer to `host` in discovery's limits in flight (overall and
/// per host, shared with description requests): `send` runs on discovery's request worker,
/// with the ticket, when its turn comes, and its owner ends it with EndCountedRequest. The
/// ticket, or 0 when discovery does not run (nothing queued).
int QueueCountedRequest(const std::string& host, std::function<void(int)> send);

/// Ends a request queued with QueueCountedRequest, waiting or sent; nothing for an unknown
/// ticket.
void EndCountedRequest(int ticket);

/// Where the address sits: 0 empty, 1 this host, 2 the subnet of an active interface, 3
/// elsewhere (the first active interface that decides wins).
void getDeviceDomain(const std::string& deviceIp, DeviceDomainType& domain);

/// Writes the address of the first active interface whose subnet holds `deviceIp` (a local
/// address, not an interface name); with none the output is left as it was.
void getDeviceInterface(const std::string& deviceIp, std::string& localIp);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
