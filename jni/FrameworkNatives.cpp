/*
 * Passes Java's framework-wide calls on to the flat API and the framework core, converting strings
 * on the way. The start brings the framework up before the device-list bridge, and the stop takes
 * them down in the reverse order. The screen and interface natives call the core directly and
 * return its code.
 */
#include "jni/FrameworkNatives.h"

#include "control/FrameworkCore.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "jni/DeviceListNatives.h"
#include "jni/JString.h"
#include "jni/NativeResults.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <string>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_JNI;
using Quendali::JString;
namespace core = qnd_upnp::framework_core;

jint JavaInitializeQuendaliFrameworkCore(JNIEnv*, jobject) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO,
            "Enter QuendaliFrameworkCoreNativeAPI_initializeQuendaliFrameworkCore.\n");
    const int rc = QuendaliInitialize();
    // The steps after the start run whatever it gave.
    core::ConfigureAutoRescanFeature(false);
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "QuendaliInitialize error code: %d\n", rc);
    IntializeDeviceListMgrJNI();
    return rc;
}

jint JavaTerminateQuendaliFrameworkCore(JNIEnv*, jobject) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO,
            "Enter QuendaliFrameworkCoreNativeAPI_terminateQuendaliFrameworkCore.\n");
    // The job may run after this function has returned, so the lambda captures nothing; a
    // reference to a local would dangle by then.
    Quendali::RunStopJob(__func__, [] {
        TerminateDeviceListMgrJNI();
        QuendaliTerminate();
    });
    // Fixed, because a deferred job has no outcome yet at this point.
    return QND_SUCCESS;
}

void JavaSetDefaultUserAgent(JNIEnv* env, jobject, jstring jUserAgent) {
    // The temporary lives until the end of the full statement, so its text stays valid throughout
    // the call.
    core::SetDefaultUserAgent(JString(env, jUserAgent).c_str());
}

jstring JavaGetDefaultUserAgent(JNIEnv* env, jobject) {
    std::string userAgent;
    core::GetDefaultUserAgent(userAgent);
    JString text(env, userAgent);
    text.detachObject();  // survives the wrapper as the return value
    return static_cast<jstring>(text.getObject());
}

jint JavaSetScreenStatus(JNIEnv*, jobject, jint on) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG,
            "Enter QuendaliFrameworkCoreNativeAPI_setScreenStatus, j_on_off=%d\n",
            static_cast<int>(on));
    // Any non-zero value counts as on. Both branches switch automatic rescan off and return the
    // multicast result; they differ in order, with multicast enabled before the rescan setting but
    // disabled after it.
    if (on != 0) {
        const int rc = core::ConfigureMulticastSupport(true);
        core::ConfigureAutoRescanFeature(false);
        return rc;
    }
    core::ConfigureAutoRescanFeature(false);
    return core::ConfigureMulticastSupport(false);
}

jint JavaNotifyNICAdded(JNIEnv* env, jobject, jstring jName, jstring jIp, jstring jNetmask) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "Enter JavaNotifyNICAdded");
    JString name(env, jName);
    JString ip(env, jIp);
    JString netmask(env, jNetmask);
    return core::NotifyNICAdded(name.c_str(), ip.c_str(), netmask.c_str());
}

jint JavaNotifyNICRemoved(JNIEnv* env, jobject, jstring jName) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_DEBUG, "Enter JavaNotifyNICRemoved");
    return core::NotifyNICRemoved(JString(env, jName).c_str());
}
