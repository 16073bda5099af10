/*
 * Holds one process-wide set of settings, copied in and out whole under a mutex, so a reader never
 * sees a half-replaced set or back-off list. A copy already taken does not follow later changes.
 */
#include "control/ControlSettings.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace qnd_upnp {
namespace cp_control {
namespace {

boost::mutex g_settings_mutex;
ControlSettings g_settings;  // guarded by g_settings_mutex

}  // namespace

ControlSettings GetControlSettings() {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    return g_settings;
}

void SetControlSettings(ControlSettings const& settings) {
    boost::lock_guard<boost::mutex> lock(g_settings_mutex);
    g_settings = settings;
}

void ResetControlSettings() {
    // The defaults come from the member initialisers. No lock is taken here, since
    // SetControlSettings locks the same non-recursive mutex.
    SetControlSettings(ControlSettings());
}

}  // namespace cp_control
}  // namespace qnd_upnp
