/*
 * Gives the device list manager a plain function interface that reports errors as int codes. Each
 * function wraps one manager call in a lambda and passes it to Guarded, which fetches the
 * instance, runs the call and turns exceptions into a code. The manager's own result codes pass
 * through unchanged.
 */
#include "generic_cp/DeviceListInterface.h"

#include "generic_cp/QuendaliDeviceListMgr.h"
#include "utils/QNDLog.h"

#include <exception>

using lontavo::devicelistmanager::QuendaliDeviceListMgr;

namespace {

// Runs `work` on the instance; an exception becomes a log line and -5000.
template <class Work>
int Guarded(const char* function, Work work) {
    // getInstance is inside the try as well, so a failure to create the manager is also reported
    // as a code.
    try {
        return work(*QuendaliDeviceListMgr::getInstance());
    } catch (const std::exception& e) {
        // The caller's __func__ is passed in because here it would name Guarded; __LINE__ does
        // refer to this helper, so the function name tells which call failed.
        qnd_utils::log::QNDPrintLog(function, __LINE__, qnd_utils::log::QND_MOD_JNI,
                                    qnd_utils::log::QND_LEVEL_ERROR, "Exception: %s", e.what());
    } catch (...) {
        qnd_utils::log::QNDPrintLog(function, __LINE__, qnd_utils::log::QND_MOD_JNI,
                                    qnd_utils::log::QND_LEVEL_ERROR, "Exception: %s", "unknown");
    }
    return DLM_FAILURE;
}

}  // namespace

int IntializeDeviceListMgr() {
    return Guarded(__func__, [](QuendaliDeviceListMgr& m) { return m.Initialize(); });
}

int TerminateDeviceListMgr() {
    // The stop reaches discovery, whose threads may be inside the device list asking for the
    // instance: no static lock is held across it.
    const int rc = Guarded(__func__, [](QuendaliDeviceListMgr& m) { return m.Terminate(); });
    // Comes after the stop, which needs the instance, and runs even when the stop failed; rc keeps
    // the stop's code.
    QuendaliDeviceListMgr::destroyInstance();
    return rc;
}

int RescanDevice() {
    return Guarded(__func__, [](QuendaliDeviceListMgr& m) { return m.rescanDevice(); });
}

int RescanDeviceByType(unsigned long mask) {
    return Guarded(__func__,
                   [mask](QuendaliDeviceListMgr& m) { return m.rescanDeviceByType(mask); });
}

int GetDeviceList(unsigned long mask, QuendaliList** list) {
    // The lambda copies the pointer, not what it points to, so the manager writes straight to the
    // caller's variable.
    return Guarded(__func__,
                   [mask, list](QuendaliDeviceListMgr& m) { return m.getDeviceList(mask, list); });
}

int GetDevice(unsigned long mask, char* udn, QuendaliDevice** device) {
    return Guarded(__func__, [mask, udn, device](QuendaliDeviceListMgr& m) {
        return m.getDevice(mask, udn, device);
    });
}

int RegisterListener(unsigned long mask, DeviceListListener listener) {
    return Guarded(__func__, [mask, listener](QuendaliDeviceListMgr& m) {
        return m.addListener(mask, listener);
    });
}

int RemoveListener(unsigned long mask, DeviceListListener listener) {
    return Guarded(__func__, [mask, listener](QuendaliDeviceListMgr& m) {
        return m.removeListener(mask, listener);
    });
}
