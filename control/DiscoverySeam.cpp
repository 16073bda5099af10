/*
 * Keeps one process-wide set of discovery function pointers under a mutex and hands it out by
 * value, so callers run the hooks from their own copy, with no lock of this code held meanwhile.
 */
#include "control/DiscoverySeam.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace qnd_upnp {
namespace framework_core {
namespace {

DiscoveryHooks DefaultHooks() {
    DiscoveryHooks hooks;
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
