/*
 * Turns the timeout granted by a SUBSCRIBE answer into clamped seconds, and those seconds into a
 * renewal delay, with limits from a copy of the control settings taken at each call.
 */
#include "control/GenaTimeout.h"

#include "control/ControlSettings.h"

#include <boost/algorithm/string/predicate.hpp>

namespace qnd_upnp {
namespace cp_control {

bool ParseGrantedSeconds(std::string const& value, long long& seconds) {
    ControlSettings settings = GetControlSettings();
    std::string::size_type dash = value.find('-');
    // "Second-1800" gives "1800"; a value without a dash is read whole.
    std::string number = dash == std::string::npos ? value : value.substr(dash + 1);
    long long read = 0;
    if (boost::algorithm::iequals(number, "infinite")) {
        read = settings.requested_seconds;
    } else {
        if (number.empty()) return false;
        const long long cap = settings.max_granted_seconds;
        // Characters after saturation are still checked: with a cap of 100, "9999" stops growing
        // at 999 and is clamped to 100, while "9999x" is refused.
        for (char c : number) {
            if (c < '0' || c > '9') return false;
            // Saturate well above the clamp instead of overflowing.
            if (read <= cap) read = read * 10 + (c - '0');
        }
    }
    if (read < 1) read = 1;
    if (read > settings.max_granted_seconds) read = settings.max_granted_seconds;
    seconds = read;
    return true;
}

long long RenewalDelayMs(long long seconds) {
    ControlSettings settings = GetControlSettings();
    long long delay = seconds * settings.renewal_ms_per_second;
    return delay < settings.renewal_floor_ms ? settings.renewal_floor_ms : delay;
}

}  // namespace cp_control
}  // namespace qnd_upnp
