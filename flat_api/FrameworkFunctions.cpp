// The framework start and stop of the flat interface (declared in
// QuendaliFlatAPI.h): the framework core with the network layer and its
// servers, and the device list with the generic control point, which starts and
// stops discovery, control and eventing. The control points have their own
// start and stop functions.

#include "control/FrameworkCore.h"
#include "flat_api/DeferredStops.h"
#include "flat_api/FlatCallbackScope.h"
#include "flat_api/FlatGuard.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "generic_cp/DeviceListInterface.h"
#include "utils/QNDLog.h"

#include <initializer_list>

namespace core = qnd_upnp::framework_core;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_DMC;

namespace {

// What the framework's servers listen on.
constexpr int kTcpPort = 8187;
constexpr int kSsdpPort = 1900;
constexpr int kUdpPort = 3942;

#define DMC_LOG(function, level, ...) FLAT_LOG_AS(QND_MOD_DMC, function, level, __VA_ARGS__)

// The device list, then the core: the device list's end stops discovery,
// control and eventing (once: the core's end then finds no profile running).
// The core's result.
int TerminateFramework(const char* function) {
    const int list = TerminateDeviceListMgr();
    if (list != 0) DMC_LOG(function, QND_LEVEL_ERROR, "TerminateDeviceListMgr: %d", list);
    core::StopFrameworkCore();
    const int rc = core::TerminateFrameworkCore();
    DMC_LOG(function, QND_LEVEL_INFO, "Exit");
    return rc;
}

}  // namespace

extern "C" {

int QuendaliInitialize(void) {
    const char* const function = __func__;
    DMC_LOG(function, QND_LEVEL_INFO, "Enter");
    if (!lontavo::flatapi::DeferredStops::BeforeStart()) {
        DMC_LOG(function, QND_LEVEL_ERROR, "The framework's stop is still running");
        return FRAMEWORK_ALREADY_INITIALIZED;
    }
    const int init = core::InitFrameworkCore("Quendali(QND_DMC)");
    if (init == FRAMEWORK_ALREADY_INITIALIZED) {
        // A framework that runs is left as it is.
        DMC_LOG(function, QND_LEVEL_ERROR, "Framework core already initialized");
        return init;
    }
    // Every step runs, as far as it can after a failure before it; the first
    // failure is the result, and QuendaliTerminate ends what was started.
    int first = init;
    for (int rc :
         {core::ConfigureApplicationOnAllInterfaces(),
          core::ConfigureServers(kTcpPort, kSsdpPort, kUdpPort, false), core::StartFrameworkCore(),
          IntializeDeviceListMgr(), core::ConfigureAutoRescanFeature(false)}) {
        if (first == QND_SUCCESS) first = rc;
    }
    if (first != QND_SUCCESS)
        DMC_LOG(function, QND_LEVEL_ERROR, "Framework start failed, error code = [%d]", first);
    DMC_LOG(function, QND_LEVEL_INFO, "Exit");
    return first;
}

int QuendaliTerminate(void) {
    const char* const function = __func__;
    DMC_LOG(function, QND_LEVEL_INFO, "Enter");
    if (lontavo::flatapi::FlatCallbackScope::Inside()) {
        // The network threads cannot be joined from one of them: the stop thread
        // ends them.
        lontavo::flatapi::DeferredStops::Post(function,
                                              [function] { TerminateFramework(function); });
        return QND_SUCCESS;
    }
    lontavo::flatapi::DeferredStops::Drain();
    return TerminateFramework(function);
}

}  // extern "C"
