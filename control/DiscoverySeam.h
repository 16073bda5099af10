#ifndef QND_CONTROL_DISCOVERYSEAM_H
#define QND_CONTROL_DISCOVERYSEAM_H

#include <string>

namespace qnd_upnp {
namespace framework_core {

/// The discovery functions the framework core calls, in one place. They are wired to
/// qnd_upnp::cp_discovery when discovery is built; a null entry is a discovery that is not
/// there (its start then fails with 1 and the other calls do nothing). Tests install their own.
struct DiscoveryHooks {
    int (*Initialize)() = nullptr;                              ///< 0 or 1
    void (*Terminate)() = nullptr;                              ///< ends discovery
    void (*SetDefaultUserAgent)(std::string const&) = nullptr;  ///< description requests
    void (*GetDefaultUserAgent)(std::string&) = nullptr;        ///< empty until set
    void (*RescanForRegisteredCP)() = nullptr;                  ///< search every registered type
    void (*EnableAutoRescanFeature)() = nullptr;                ///< periodic rescan on
    void (*DisableAutoRescanFeature)() = nullptr;               ///< periodic rescan off
    bool (*IsDeviceListed)(std::string const& udn) = nullptr;   ///< device key still listed
};

/// The hooks in force.
DiscoveryHooks GetDiscoveryHooks();
/// Replaces the hooks (tests; the default wiring is made at load).
void SetDiscoveryHooks(DiscoveryHooks const& hooks);
/// Puts the default wiring back.
void ResetDiscoveryHooks();

}  // namespace framework_core
}  // namespace qnd_upnp

#endif
