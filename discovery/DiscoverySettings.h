#ifndef QND_DISCOVERY_DISCOVERYSETTINGS_H
#define QND_DISCOVERY_DISCOVERYSETTINGS_H

#include <cstddef>

// Discovery's time-outs and limits, read in this one place. The defaults are the design's
// values. They are read once from the environment when the settings are first asked for (so
// that a test program or a demo can shorten them without code), and tests may replace them
// with SetDiscoverySettings; the discovery manager takes its copy when it is created.

namespace qnd_upnp {
namespace cp_discovery {

/// Time-outs and limits of discovery.
struct DiscoverySettings {
    /// Time one description or SCPD attempt may take ("QND_DISCOVERY_REQUEST_TIMEOUT_MS").
    int request_timeout_ms = 30000;
    /// Pause before the second attempt after a failed exchange (the network layer's canned
    /// 500 answer) ("QND_DISCOVERY_RETRY_PAUSE_MS").
    int retry_pause_ms = 2000;
    /// Delay from a search to its validity check ("QND_DISCOVERY_VALIDITY_DELAY_MS").
    int validity_delay_ms = 5000;
    /// Period of the automatic rescan ("QND_DISCOVERY_RESCAN_PERIOD_MS").
    int rescan_period_ms = 60000;
    /// Connect time-out of the validity check's probe, in seconds
    /// ("QND_DISCOVERY_PROBE_SECONDS").
    int probe_seconds = 3;
    /// Most description and SCPD requests in flight at once; more wait their turn.
    int max_requests_in_flight = 64;
    /// Most description and SCPD requests in flight to one host.
    int max_requests_per_host = 4;
    /// Most SCPD requests of one device in flight at once.
    int max_scpd_requests_per_device = 2;
    /// Most requests waiting to be sent; further ones are refused.
    std::size_t max_requests_waiting = 2048;
    /// Most requests waiting to be sent to one host; further ones are refused.
    std::size_t max_requests_waiting_per_host = 256;
    /// Most services one device may list; a description with more is refused.
    std::size_t max_services_per_device = 64;
    /// Largest description or SCPD body accepted.
    std::size_t max_body_bytes = 1024u * 1024u;
    /// Most entries (root and embedded devices) the device list holds.
    std::size_t max_listed_devices = 512;
    /// Most entries announced from one address: one host cannot take every place of the list
    /// ("QND_DISCOVERY_MAX_DEVICES_PER_HOST").
    std::size_t max_listed_devices_per_host = 64;
};

/// The settings in force: the environment's values over the defaults, unless replaced.
DiscoverySettings GetDiscoverySettings();

/// Replaces the settings; a discovery manager created afterwards uses them.
void SetDiscoverySettings(DiscoverySettings const& settings);

/// Puts back the environment's values over the defaults.
void ResetDiscoverySettings();

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
