#ifndef QND_CONTENT_SERVER_CONTENTSERVERSETTINGS_H
#define QND_CONTENT_SERVER_CONTENTSERVERSETTINGS_H

#include <string>

// The places, limits and time-outs of the content server and the relay, read in this one
// place. The defaults are the design's values; tests and other platforms change them.

namespace lontavo {
namespace mrcp {

/// Places, limits and time-outs of the content server and the relay.
struct ContentServerSettings {
    /// The relay directory: its cache directory and its proxy settings file live below it.
    std::string relay_dir = "/sdcard/relay";
    /// Bytes the relay's cache files may take together; past it the relay serves without
    /// caching.
    long long relay_cache_budget = 512LL * 1024 * 1024;
    /// Deadline of a relay fetch's connect to the web source (or its proxy).
    unsigned relay_connect_timeout_ms = 10000;
    /// Deadline of each read from (and write to) the web source.
    unsigned relay_read_timeout_ms = 30000;
    /// Relay sessions that may run at once; a request beyond gets 503.
    int max_relay_sessions = 12;
    /// Pause before the probe follows a redirect.
    unsigned relay_redirect_pause_ms = 10;
};

/// The settings in force.
ContentServerSettings GetContentServerSettings();

/// Replaces the settings; sessions and fetches started later use them.
void SetContentServerSettings(ContentServerSettings const& settings);

}  // namespace mrcp
}  // namespace lontavo

#endif
