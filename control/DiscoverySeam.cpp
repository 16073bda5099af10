#include "control/DiscoverySeam.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#if __has_include("discovery/DiscoveryInterface.h")
#include "discovery/DiscoveryInterface.h"
#define QND_HAVE_DISCOVERY 1
#endif

namespace qnd_upnp {
namespace framework_core {
namespace {

DiscoveryHooks DefaultHooks() {
    DiscoveryHooks hooks;
#ifdef QND_HAVE_DISCOVERY
    hooks.Initialize = [] { return qnd_upnp::cp_discovery::Initialize(); };
    hooks.Terminate = [] { qnd_upnp::cp_discovery::Terminate(); };
    hooks.SetDefaultUserAgent = [](std::string const& agent) {
        qnd_upnp::cp_discovery::SetDefaultUserAgent(agent);
    };
    hooks.GetDefaultUserAgent = [](std::string& agent) {
        qnd_upnp::cp_discovery::GetDefaultUserAgent(agent);
    };
    hooks.RescanForRegisteredCP = [] { qnd_upnp::cp_discovery::RescanForRegisteredCP(); };
    hooks.EnableAutoRescanFeature = [] { qnd_upnp::cp_discovery::EnableAutoRescanFeature(); };
    hooks.DisableAutoRescanFeature = [] { qnd_upnp::cp_discovery::DisableAutoRescanFeature(); };
#endif
    return hooks;
}

boost::mutex g_hooks_mutex;
DiscoveryHooks g_hooks = DefaultHooks();  // guarded by g_hooks_mutex

}  // namespace

DiscoveryHooks GetDiscoveryHooks() {
    boost::lock_guard<boost::mutex> lock(g_hooks_mutex);
    return g_hooks;
}

void SetDiscoveryHooks(DiscoveryHooks const& hooks) {
    boost::lock_guard<boost::mutex> lock(g_hooks_mutex);
    g_hooks = hooks;
}

void ResetDiscoveryHooks() {
    SetDiscoveryHooks(DefaultHooks());
}

}  // namespace framework_core
}  // namespace qnd_upnp
