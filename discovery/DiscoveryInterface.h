#ifndef QND_DISCOVERY_DISCOVERYINTERFACE_H
#define QND_DISCOVERY_DISCOVERYINTERFACE_H

#include "discovery/DeviceRecords.h"

#include <list>
#include <string>

// Discovery's plain functions for the rest of the system: the device list, a device's full
// record and its description texts, and where a device address sits. A device is named by
// its device key (the `udn` of a DeviceInfo: the description's UDN, "+", the interface name);
// only ready devices (every service description fetched) are found. Every function may be
// called from any thread, also from inside a DeviceEventCallback; none throws. Records are
// copied under the device list's mutex, so a device removed afterwards is reported as it was
// when found. Results: 0 success, 1 failure.

namespace qnd_upnp {
namespace cp_discovery {

/// Appends the brief form, with display name, of every ready device of that type
/// ("upnp:rootdevice": every ready device, embedded ones included); 0. 1 for an empty type
/// or a null list, and 1 with the list unchanged when no ready device matches.
int GetDeviceList(const std::string& deviceType, std::list<DeviceInfo>* devices);

/// Fills the full form of the ready device with that key (lists appended to); 0. 1 for an
/// empty key or a null record, or when no ready device has the key (the record unchanged).
int GetDeviceDetailInfo(const std::string& udn, DetailedDeviceInfo* info);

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

/// Where the address sits: 0 empty, 1 this host, 2 the subnet of an active interface, 3
/// elsewhere (the first active interface that decides wins).
void getDeviceDomain(const std::string& deviceIp, DeviceDomainType& domain);

/// Writes the address of the first active interface whose subnet holds `deviceIp` (a local
/// address, not an interface name); with none the output is left as it was.
void getDeviceInterface(const std::string& deviceIp, std::string& localIp);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
