/*
 * Splits device types at their last ":" into kind and version and compares the two parts
 * separately.
 */
#include "discovery/DeviceType.h"

#include <climits>

namespace qnd_upnp {
namespace cp_discovery {
namespace {

// The text before the last ":" (the whole text when there is none).
std::string KindOf(const std::string& type) {
    std::string::size_type colon = type.rfind(':');
    return colon == std::string::npos ? type : type.substr(0, colon);
}

}  // namespace

int DeviceTypeVersion(const std::string& type) {
    std::string::size_type colon = type.rfind(':');
    std::string text = colon == std::string::npos ? type : type.substr(colon + 1);
    if (text.empty()) return 0;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        // Checked after each digit, so `value` is at most INT_MAX before the next multiplication
        // and a long long cannot overflow.
        if (value > INT_MAX) return 0;
    }
    return static_cast<int>(value);
}

bool DeviceTypeMatches(const std::string& wanted, const std::string& deviceType) {
    const std::string kind = KindOf(wanted);
    if (deviceType != kind && KindOf(deviceType) != kind) return false;
    // For wanted "a:b:2", device "a:b:1" fails, while "a:b:3" and "a:b" match. The explicit 0
    // matters when the kind itself ends in digits: for wanted "a:1:3", device "a:1" must not be
    // read as version 1.
    const int deviceVersion = deviceType == kind ? 0 : DeviceTypeVersion(deviceType);
    return deviceVersion == 0 || deviceVersion >= DeviceTypeVersion(wanted);
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
