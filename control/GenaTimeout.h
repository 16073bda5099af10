#ifndef QND_CONTROL_GENATIMEOUT_H
#define QND_CONTROL_GENATIMEOUT_H

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Reads the value of a TIMEOUT header of a SUBSCRIBE answer: everything up to and including
/// the first "-" is dropped, the rest must be digits only (read in 64 bits, saturating) or
/// "infinite" (any case; taken as the requested duration). The seconds are clamped to
/// 1..max_granted_seconds. False for anything else (an empty value, a sign, blanks, letters).
bool ParseGrantedSeconds(std::string const& value, long long& seconds);

/// The renewal delay of a granted duration: renewal_ms_per_second per second, at least
/// renewal_floor_ms.
long long RenewalDelayMs(long long seconds);

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
