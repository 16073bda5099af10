#ifndef QND_RENDERER_CP_MRCPSETTINGS_H
#define QND_RENDERER_CP_MRCPSETTINGS_H

#include <cstddef>
#include <string>

// The time-outs and vendor texts of the renderer control point, read in this one place. The
// defaults are the system's values; tests shorten the time-outs.

namespace lontavo {
namespace mrcp {

/// Time-outs and vendor texts of the renderer control point.
struct MRCPSettings {
    /// Step of the manager's wait for results in delivery when it is destroyed.
    int terminate_poll_ms = 50;
    /// Service-type prefix of the maker's party service; matched without regard to case
    /// against the service types a renderer declares.
    std::string party_service_prefix = "urn:schemas-lontavo-com:service:X_RiderUvorAzova:";
    /// A renderer without events gets its start offset once its position info shows the track
    /// loaded: asked again after this pause...
    int start_offset_probe_ms = 100;
    /// ...at most this many times, after which the offset goes out all the same.
    int start_offset_probes = 30;
    /// A start offset sent after Play is looked for in the renderer's position once its Seek
    /// is answered (a renderer still starting its playback may answer a Seek and not perform
    /// it); when the position is short of it, the Seek is sent again after this pause, doubled
    /// for each later one...
    int start_offset_retry_ms = 100;
    /// ...at most this many times.
    int start_offset_retries = 3;
    /// Namespace of the maker's DLNA extension elements ("qor:" prefix) in DIDL-Lite metadata.
    std::string dlna_extension_namespace = "http://www.corvane.example/dlna/";
    /// Vendor prefix of the DIDL-S playlist flags in a Sink list ("<prefix>_DIDL_S_AUDIO=1").
    std::string didl_s_vendor_prefix = "QOR";
    /// A renderer that left while subscribed is subscribed again when it is back within this
    /// time (an announcement's usual max-age)...
    long long resubscribe_keep_ms = 1800000;
    /// ...and while it is among the latest this many renderers that left so.
    std::size_t resubscribe_limit = 512;
};

/// A copy of the settings in force.
MRCPSettings GetMRCPSettings();

/// Replaces the settings; later waits and actions use them.
void SetMRCPSettings(MRCPSettings const& settings);

/// Puts the defaults back.
void ResetMRCPSettings();

}  // namespace mrcp
}  // namespace lontavo

#endif
