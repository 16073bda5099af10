#ifndef QND_JNI_NATIVERESULTS_H
#define QND_JNI_NATIVERESULTS_H

#include <jni.h>

// The result codes that the natives give of their own, next to the codes of the functions they
// call (which they pass through unchanged), and the checks every native shares before it calls
// one: a missing holder object, and a stop called from inside a callback.

/// The exported name of a native of the Java native-method class, for the definitions.
#define QND_NATIVE(name) \
    Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_##name

namespace Quendali {

/// Codes of the natives themselves.
enum JniNativeResult {
    JNI_MISSING_HOLDER = 1003,  ///< the Java object that was to receive the result is null
    JNI_STOP_IN_CALLBACK = 1,   ///< a stop or terminate called from inside a callback
};

/// Codes of the search-target and device-list natives (the device list manager's own negative
/// codes are passed through as they come).
enum DeviceListJniResult {
    DLM_JNI_SUCCESS = 0,
    DLM_JNI_INVALID_PARAMS = -1,
    DLM_JNI_NO_MEMORY = -1000,        ///< also a Java string that cannot be converted
    DLM_JNI_NO_DEVICE_TYPES = -1004,  ///< a missing or empty list, or an element not an Integer
    DLM_JNI_CP_NOT_STARTED = -1011,
    DLM_JNI_ALREADY_INITIALIZED = -1012,
    DLM_JNI_FAILURE = -5000,
};

/// True (logged as `native`) when `holder` is null: the native then returns
/// JNI_MISSING_HOLDER without calling anything.
bool MissingHolder(const char* native, jobject holder);

/// True (logged as `native`) when the calling thread is inside one of the bridge's callbacks:
/// the stop would wait for the callbacks in progress, its own among them, so the native returns
/// JNI_STOP_IN_CALLBACK instead and the caller stops from another thread.
bool StopInsideCallback(const char* native);

}  // namespace Quendali

#endif
