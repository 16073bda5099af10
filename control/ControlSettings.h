#ifndef QND_CONTROL_CONTROLSETTINGS_H
#define QND_CONTROL_CONTROLSETTINGS_H

#include <cstddef>
#include <vector>

namespace qnd_upnp {
namespace cp_control {

/// The time-outs and limits of control and eventing. The defaults are the system's values;
/// tests shorten them through SetControlSettings. Components read them when they need a value.
struct ControlSettings {
    /// Time an action waits for its answer before the listener gets the 801 fault.
    int action_timeout_ms = 30000;
    /// Time a SUBSCRIBE or renewal waits for its answer before it counts as failed.
    int subscribe_answer_timeout_ms = 30000;
    /// Longest hold of a NOTIFY that reached its callback path before its SUBSCRIBE answer.
    int early_event_hold_ms = 2000;
    /// Most NOTIFYs held for one subscription at a time; further ones are refused.
    std::size_t max_held_events = 8;
    /// Pauses before the fresh SUBSCRIBEs that follow a failed renewal; the last repeats.
    std::vector<int> resubscribe_backoff_ms = {5000, 30000, 120000};
    /// Renewal delay per granted second.
    int renewal_ms_per_second = 750;
    /// Shortest renewal delay.
    int renewal_floor_ms = 1000;
    /// Granted durations are clamped to 1..this many seconds.
    long long max_granted_seconds = 86400;
    /// Duration asked for in every SUBSCRIBE and renewal, and taken for "Second-infinite".
    int requested_seconds = 1800;
    /// Most subscriptions listed at once.
    std::size_t max_subscriptions = 256;
    /// Step of the termination wait for callbacks in progress.
    int terminate_poll_ms = 50;
};

/// A copy of the settings in force.
ControlSettings GetControlSettings();

/// Replaces the settings.
void SetControlSettings(ControlSettings const& settings);

/// Puts the defaults back.
void ResetControlSettings();

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
