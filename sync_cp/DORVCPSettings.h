#ifndef QND_SYNC_CP_DORVCPSETTINGS_H
#define QND_SYNC_CP_DORVCPSETTINGS_H

// The time-outs of the PC-sync control point, read in this one place. The defaults are the
// system's values; tests shorten them.

namespace lontavo {
namespace dorvcp {

/// Time-outs of the PC-sync control point.
struct DORVCPSettings {
    /// Step of the manager's wait for answers in delivery when it is destroyed.
    int terminate_poll_ms = 50;
};

/// A copy of the settings in force.
DORVCPSettings GetDORVCPSettings();

/// Replaces the settings; later waits use them.
void SetDORVCPSettings(DORVCPSettings const& settings);

/// Puts the defaults back.
void ResetDORVCPSettings();

}  // namespace dorvcp
}  // namespace lontavo

#endif
