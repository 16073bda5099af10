/*
 * Keeps one process-wide settings value behind a mutex; readers get a copy, so a later replacement
 * leaves theirs unchanged, and the reset takes the lock through the setter.
 */
#include "flat_api/FlatSettings.h"

#include <mutex>

namespace lontavo {
namespace flatapi {
namespace {

std::mutex g_settings_mutex;
FlatSettings g_settings;  // guarded by g_settings_mutex

}  // namespace

FlatSettings GetFlatSettings() {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    return g_settings;
}

void SetFlatSettings(FlatSettings const& settings) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings = settings;
}

void ResetFlatSettings() {
    SetFlatSettings(FlatSettings());
}

}  // namespace flatapi
}  // namespace lontavo
