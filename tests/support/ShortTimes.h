#ifndef QND_TESTS_SUPPORT_SHORTTIMES_H
#define QND_TESTS_SUPPORT_SHORTTIMES_H

#include "discovery/DiscoverySettings.h"
#include "network/NetworkSettings.h"

namespace qnd_test {

/// Shortens the network layer's time constants for the life of the object (the 30 s read
/// deadline, the 1 s monitor period, the 500 ms address-change pause, the 30 s blocking
/// time-out) and puts the defaults back afterwards. Tweak `settings` and call Apply() for
/// other values.
class ShortTimes {
public:
    ShortTimes();
    ~ShortTimes();
    ShortTimes(ShortTimes const&) = delete;
    ShortTimes& operator=(ShortTimes const&) = delete;

    /// Makes the current `settings` the ones in force.
    void Apply();

    /// The values in force (shortened ones by default).
    qnd_upnp::network_layer::NetworkSettings settings;
};

/// Discovery's settings with the shortened times of the suites that find real or scripted
/// devices: a description request given up after 1.5 s and retried after 300 ms, the validity
/// check 600 ms after a search, 1 s probes; the rest as by default.
qnd_upnp::cp_discovery::DiscoverySettings ShortDiscoverySettings();

}  // namespace qnd_test

#endif
