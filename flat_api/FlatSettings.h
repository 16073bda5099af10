#ifndef QND_FLAT_API_FLATSETTINGS_H
#define QND_FLAT_API_FLATSETTINGS_H

#include <cstddef>

namespace lontavo {
namespace flatapi {

/// The limits of the flat interface's adapters. The defaults are the system's values; tests
/// change them through SetFlatSettings. The adapters read them when they need a value.
struct FlatSettings {
    /// Most evented variables taken from one event into its EventVar chain; the rest are
    /// dropped with a log line (a real device sends a few dozen).
    std::size_t max_event_variables = 1024;
};

/// A copy of the settings in force.
FlatSettings GetFlatSettings();

/// Replaces the settings.
void SetFlatSettings(FlatSettings const& settings);

/// Puts the defaults back.
void ResetFlatSettings();

}  // namespace flatapi
}  // namespace lontavo

#endif
