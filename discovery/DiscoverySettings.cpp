/*
 * Keeps one process-wide copy of the discovery settings behind a mutex. The first read loads it
 * from the environment unless a set or reset has filled it already. Callers get a copy, so later
 * changes do not reach settings they already hold.
 */
#include "discovery/DiscoverySettings.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qnd_upnp {
namespace cp_discovery {
namespace {

// A positive decimal value of the variable, else `fallback`.
int FromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    // strtol does not clear errno on success, so an older error would otherwise look like an
    // overflow.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to INT_MAX: "30s" stops at the "s", and "0" or "-5"
    // is too small, so each gives the fallback.
    if (errno != 0 || *end != '\0' || value < 1 || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}

DiscoverySettings FromEnvironment() {
    DiscoverySettings s;
    // The member's own default is passed as the fallback, so an unset or unusable variable changes
    // nothing.
    s.request_timeout_ms =
        FromEnvironment("QND_DISCOVERY_REQUEST_TIMEOUT_MS", s.request_timeout_ms);
    s.retry_pause_ms = FromEnvironment("QND_DISCOVERY_RETRY_PAUSE_MS", s.retry_pause_ms);
    s.validity_delay_ms = FromEnvironment("QND_DISCOVERY_VALIDITY_DELAY_MS", s.validity_delay_ms);
    s.rescan_period_ms = FromEnvironment("QND_DISCOVERY_RESCAN_PERIOD_MS", s.rescan_period_ms);
    s.probe_seconds = FromEnvironment("QND_DISCOVERY_PROBE_SECONDS", s.probe_seconds);
    s.max_listed_devices_per_host = static_cast<std::size_t>(
        FromEnvironment("QND_DISCOVERY_MAX_DEVICES_PER_HOST",
                        static_cast<int>(s.max_listed_devices_per_host)));
    return s;
}

boost::mutex g_settings_mutex;
bool g_loaded = false;         // guarded by g_settings_mutex
DiscoverySettings g_settings;  // guarded by g_settings_mutex

}  // namespace

DiscoverySettings GetDiscoverySettings() {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    if (!g_loaded) {
        g_settings = FromEnvironment();
        g_loaded = true;
    }
    return g_settings;
}

void SetDiscoverySettings(DiscoverySettings const& settings) {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    g_settings = settings;
    // Without this the next read would overwrite the replacement with the environment's values.
    g_loaded = true;
}

void ResetDiscoverySettings() {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    // Reads the environment anew, so variables changed since the first load take effect.
    g_settings = FromEnvironment();
    g_loaded = true;
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
