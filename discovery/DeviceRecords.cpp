/*
 * Copies device records into the plain DeviceInfo and DetailedDeviceInfo values given to callers,
 * and places a device address among this host's network interfaces. The two fill functions read
 * the record field by field, so it must not change while they run. The two address functions need
 * just the address text and ask the network layer for the active interfaces afresh on each call,
 * so a caller can copy a record first and place its address later.
 */
#include "discovery/DeviceRecords.h"

#include "discovery/Device.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <vector>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;
using qnd_upnp::network_layer::NetInfo;

namespace {

// An empty result is not an error: the loops over it run zero times and give
// DEVICE_DOMAIN_ELSEWHERE or false.
std::vector<NetInfo> ActiveInterfaces() {
    std::vector<NetInfo> interfaces;
    network_layer::GetActiveSelectedNetworkInterfaces(&interfaces);
    return interfaces;
}

bool InSubnetOf(const std::string& deviceIp, const NetInfo& interface) {
    // IsSameSubnet may overwrite the netmask text; the interface record stays as it is.
    std::string netmask = interface.netmask;
    return network_layer::IsSameSubnet(deviceIp, interface.ip, netmask);
}

}  // namespace

void FillDeviceInfo(const Device& device, bool withDisplayName, DeviceInfo& info) {
    info.friendlyName = device.friendlyName;
    info.udn = device.udn;
    info.deviceType = device.deviceType;
    info.interfaceName = device.interfaceName;
    // Without the flag the field keeps what it held, so it ends up empty only if `info` came in
    // that way.
    if (withDisplayName) info.displayName = device.displayName;
    for (const DeviceIcon& icon : device.icons)
        info.iconList.push_back(
            DeviceIconInfo{icon.mimetype, icon.url, icon.width, icon.height, icon.depth});
}

void FillDetailedDeviceInfo(const Device& device, DetailedDeviceInfo& info) {
    info.friendlyName = device.friendlyName;
    info.udn = device.udn;
    info.deviceIp = device.deviceIp;
    info.localIp = device.localIp;
    info.urlBase = device.urlBase;
    info.port = device.port;
    info.location = device.location;
    info.serialNumber = device.serialNumber;
    info.manufacturer = device.manufacturer;
    info.modelName = device.modelName;
    info.modelNumber = device.modelNumber;
    info.deviceType = device.deviceType;
    info.locationBase = device.locationBaseUrl;
    info.description = device.rawDescription;
    info.displayName = device.displayName;
    info.modelDescription = device.modelDescription;
    info.interfaceName = device.interfaceName;
    for (const DeviceIcon& icon : device.icons) {
        // Declared inside the loop so that one icon's result cannot carry over to the next.
        std::string url;
        if (utils::StringUtils::GetAbsoluteUri(icon.url, device.urlBase, device.deviceIp,
                                               device.port, device.locationBaseUrl,
                                               url) != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Icon URL cannot be formed [%s]",
                    icon.url.c_str());
            // A failing icon costs only itself: of three icons with the second failing, two are
            // added.
            continue;
        }
        info.iconList.push_back(
            DeviceIconInfo{icon.mimetype, url, icon.width, icon.height, icon.depth});
    }
    // The braces fill DeviceServiceInfo by position, so this order must follow its field order;
    // its fields are all strings, and a swap would still compile.
    for (const ServiceInfo& service : device.services)
        info.serviceList.push_back(DeviceServiceInfo{
            service.reserved1, service.reserved2, service.serviceType, service.serviceId,
            service.SCPDURL, service.controlURL, service.eventSubURL});
}

DeviceDomainType DomainOfDeviceAddress(const std::string& deviceIp) {
    if (deviceIp.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "device ip is null/empty.");
        return DEVICE_DOMAIN_UNKNOWN;
    }
    for (const NetInfo& interface : ActiveInterfaces()) {
        if (interface.ip == deviceIp) return DEVICE_DOMAIN_THIS_HOST;
        if (InSubnetOf(deviceIp, interface)) return DEVICE_DOMAIN_SAME_SUBNET;
    }
    return DEVICE_DOMAIN_ELSEWHERE;
}

bool LocalAddressForDevice(const std::string& deviceIp, std::string& localIp) {
    for (const NetInfo& interface : ActiveInterfaces()) {
        if (InSubnetOf(deviceIp, interface)) {
            localIp = interface.ip;
            return true;
        }
    }
    return false;
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
