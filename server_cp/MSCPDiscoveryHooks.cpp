#include "server_cp/MSCPDiscoveryHooks.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace lontavo {
namespace mscp {

namespace {

// Discovery's registration functions are not part of the discovery build yet: until they
// are, the profile's start fails with 1 unless a test installs its own hooks.
MSCPDiscoveryHooks DefaultHooks() {
    return MSCPDiscoveryHooks();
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
