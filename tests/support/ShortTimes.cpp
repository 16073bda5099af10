#include "tests/support/ShortTimes.h"

#include "tests/support/TestTime.h"

namespace qnd_test {

ShortTimes::ShortTimes() {
    settings.request_read_deadline_ms = 400;
    settings.monitor_period_ms = 50;
    settings.address_change_pause_ms = 50;
    settings.sync_request_timeout_ms = 500;
    settings.accept_backoff_ms = 20;
    Apply();
}

ShortTimes::~ShortTimes() { qnd_upnp::network_layer::ResetNetworkSettings(); }

void ShortTimes::Apply() { qnd_upnp::network_layer::SetNetworkSettings(settings); }

qnd_upnp::cp_discovery::DiscoverySettings ShortDiscoverySettings() {
    qnd_upnp::cp_discovery::DiscoverySettings settings;
    // A description or SCPD request is a wait on a peer: its limit stretches like the tests'
    // waits (a loaded ASan run saw a device's requests time out twice and the device forgotten).
    settings.request_timeout_ms = ScaledMs(1500);
    settings.retry_pause_ms = 300;
    settings.validity_delay_ms = 600;
    settings.probe_seconds = 1;
    return settings;
}

}  // namespace qnd_test
