/*
 * Holds one process-wide table of discovery function pointers, which is read and replaced as a
 * whole under a single mutex, so that no caller gets a mix of two sets.
 */
#include "server_cp/MSCPDiscoveryHooks.h"

#include "discovery/DiscoveryInterface.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace mscp {

namespace {

MSCPDiscoveryHooks DefaultHooks() {
    MSCPDiscoveryHooks hooks;
    hooks.RegisterCP = &qnd_upnp::cp_discovery::RegisterCP;
    hooks.UnRegisterCP = &qnd_upnp::cp_discovery::UnRegisterCP;
    hooks.Rescan = &qnd_upnp::cp_discovery::Rescan;
    hooks.ReportListedDevices = &qnd_upnp::cp_discovery::ReportListedDevices;
    return hooks;
}

boost::mutex& HooksMutex() {
    static boost::mutex* mutex = new boost::mutex();  // never destroyed: read until exit
    return *mutex;
}

MSCPDiscoveryHooks& Current() {
    static MSCPDiscoveryHooks* hooks = new MSCPDiscoveryHooks(DefaultHooks());  // HooksMutex()
    return *hooks;
}

}  // namespace

// Returns a copy, so the caller invokes the hooks with the mutex released, and a later replacement
// does not change the set it already holds.
MSCPDiscoveryHooks GetMSCPDiscoveryHooks() {
    boost::lock_guard<boost::mutex> lock(HooksMutex());
    return Current();
}

void SetMSCPDiscoveryHooks(MSCPDiscoveryHooks const& hooks) {
    boost::lock_guard<boost::mutex> lock(HooksMutex());
    Current() = hooks;
}

void ResetMSCPDiscoveryHooks() {
    SetMSCPDiscoveryHooks(DefaultHooks());
}

}  // namespace mscp
}  // namespace lontavo
