#ifndef QND_DISCOVERY_DEVICETYPE_H
#define QND_DISCOVERY_DEVICETYPE_H

#include <string>

// The rule by which a wanted device type (a control point's registration, a device-list
// query) selects devices: the texts up to their last ":" must be equal, and the device's
// version must be at least the wanted one, unless the device's version is not a number.

namespace qnd_upnp {
namespace cp_discovery {

/// The version of a device type: the text after its last ":" (the whole text when it has
/// none) read as a decimal number; 0 when that text is not wholly digits or does not fit.
int DeviceTypeVersion(const std::string& type);

/// True when `deviceType` is of the kind `wanted` names: both texts are equal up to their
/// last ":" (a device type that equals the wanted text up to its last ":" counts as one
/// without a version), and the device's version is 0 or at least the wanted version.
/// Case counts. The caller handles "upnp:rootdevice" and the like itself.
bool DeviceTypeMatches(const std::string& wanted, const std::string& deviceType);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
