#ifndef QND_DISCOVERY_DEVICERECORDS_H
#define QND_DISCOVERY_DEVICERECORDS_H

#include <list>
#include <string>

// The records through which discovery hands a device to the rest of the system: plain values
// copied from discovery's own records, so that a holder never shares state with the device
// list. DeviceInfo is the brief form (device callbacks, device lists), DetailedDeviceInfo the
// full form (device details).

namespace qnd_upnp {
namespace cp_discovery {

class Device;

/// One icon of a device.
struct DeviceIconInfo {
    std::string mimetype;  ///< the icon's mimetype
    std::string url;       ///< as in the description (DeviceInfo) or absolute (DetailedDeviceInfo)
    std::string width;     ///< width, as text
    std::string height;    ///< height, as text
    std::string depth;     ///< depth, as text
};

/// One service of a device, the description's texts as they stand (URLs may be relative).
struct DeviceServiceInfo {
    std::string reserved1;    ///< always empty
    std::string reserved2;    ///< always empty
    std::string serviceType;  ///< serviceType
    std::string serviceId;    ///< serviceId
    std::string SCPDURL;      ///< SCPDURL
    std::string controlURL;   ///< controlURL
    std::string eventSubURL;  ///< eventSubURL
};

/// A discovered device in brief.
struct DeviceInfo {
    std::string friendlyName;            ///< friendlyName
    std::string udn;                     ///< the device key: UDN, "+", interface name
    std::string displayName;             ///< composed name; empty in device callbacks
    std::string deviceType;              ///< deviceType
    std::string interfaceName;           ///< local interface; "localhost" on loopback
    std::list<DeviceIconInfo> iconList;  ///< icons, URLs as in the description
};

/// Where a device sits as seen from this host.
enum DeviceDomainType {
    DEVICE_DOMAIN_UNKNOWN = 0,      ///< the device has no address
    DEVICE_DOMAIN_THIS_HOST = 1,    ///< its address is the address of an active interface
    DEVICE_DOMAIN_SAME_SUBNET = 2,  ///< its address lies in the subnet of an active interface
    DEVICE_DOMAIN_ELSEWHERE = 3,    ///< none of these, also when no interface is active
};

/// A discovered device in full.
struct DetailedDeviceInfo {
    std::string friendlyName;                         ///< friendlyName
    std::string udn;                                  ///< the device key
    std::string deviceIp;                             ///< the device's IPv4 address
    std::string localIp;                              ///< local address through which it was found
    std::string interfaceName;                        ///< local interface
    std::string urlBase;                              ///< URLBase, empty when absent
    int port = 0;                                     ///< the device's TCP port
    std::string location;                             ///< LOCATION URL of the description
    std::string serialNumber;                         ///< serialNumber
    std::string manufacturer;                         ///< manufacturer
    std::string modelName;                            ///< modelName
    std::string modelNumber;                          ///< modelNumber
    std::string deviceType;                           ///< deviceType
    std::string locationBase;                         ///< LOCATION up to its last "/"
    std::string description;                          ///< the raw device description
    std::string displayName;                          ///< composed display name
    std::list<DeviceIconInfo> iconList;               ///< icons with absolute URLs
    std::list<DeviceServiceInfo> serviceList;         ///< services in description order
    DeviceDomainType domain = DEVICE_DOMAIN_UNKNOWN;  ///< where the device sits
    std::string modelDescription;                     ///< modelDescription
};

/// Second argument of a DeviceEventCallback.
enum DeviceEventType {
    DEVICE_EVENT_ADDED = 1,    ///< described completely, every service description fetched
    DEVICE_EVENT_REMOVED = 2,  ///< left the list (byebye, failed probe, interface lost)
};

/// Discovery's internal twin of DeviceEventType, with the same values.
enum DeviceStatus_ {
    DEVICE_STATUS_ADDED = 1,    ///< added
    DEVICE_STATUS_REMOVED = 2,  ///< removed
};

/// The function a control point registers: (control-point id, event, device). The record
/// belongs to discovery and lives only for the call.
typedef void (*DeviceEventCallback)(int controlPointId, DeviceEventType event, DeviceInfo* device);

/// Fills `info` with the brief form of `device` (texts replaced, icons appended); the display
/// name is copied only when `withDisplayName` (the records of device callbacks go without).
void FillDeviceInfo(const Device& device, bool withDisplayName, DeviceInfo& info);

/// The description texts, addresses and lists of the full form (everything except domain
/// and a missing local address, which need the network layer): icons with absolute URLs
/// (those whose URL cannot be formed are left out), services in order. Lists are appended
/// to. The caller holds the device list's mutex while the record is listed.
void FillDetailedDeviceInfo(const Device& device, DetailedDeviceInfo& info);

/// The domain of a device address, by the active selected interfaces in the network layer's
/// order: the first interface whose address equals it (1) or whose subnet holds it (2)
/// decides; 0 for an empty address; 3 otherwise.
DeviceDomainType DomainOfDeviceAddress(const std::string& deviceIp);

/// The address of the first active selected interface whose subnet holds `deviceIp`; false,
/// with `localIp` untouched, when there is none.
bool LocalAddressForDevice(const std::string& deviceIp, std::string& localIp);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
