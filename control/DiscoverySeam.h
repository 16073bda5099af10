#ifndef QND_CONTROL_DISCOVERYSEAM_H
#define QND_CONTROL_DISCOVERYSEAM_H

#include <string>

namespace qnd_upnp {
namespace framework_core {

/// The start, stop, user-agent and rescan functions of discovery that the framework core
/// calls, in one place, while discovery's manager is not built yet: a null entry is a
/// function that is not there (the profile start then fails with 1 and the other calls do
/// nothing). Tests install their own.
struct DiscoveryHooks {
    int (*Initialize)() = nullptr;                              ///< 0 or 1
    void (*Terminate)() = nullptr;                              ///< ends discovery
    void (*SetDefaultUserAgent)(std::string const&) = nullptr;  ///< description requests
    void (*GetDefaultUserAgent)(std::string&) = nullptr;        ///< empty until set
    void (*RescanForRegisteredCP)() = nullptr;                  ///< search every registered type
    void (*EnableAutoRescanFeature)() = nullptr;                ///< periodic rescan on
    void (*DisableAutoRescanFeature)() = nullptr;               ///< periodic rescan off
};

/// The hooks in force.
DiscoveryHooks GetDiscoveryHooks();
/// Replaces the hooks.
void SetDiscoveryHooks(DiscoveryHooks const& hooks);
/// Empties the hooks again.
void ResetDiscoveryHooks();

}  // namespace framework_core
}  // namespace qnd_upnp

#endif
