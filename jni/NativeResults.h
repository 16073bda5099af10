#ifndef QND_JNI_NATIVERESULTS_H
#define QND_JNI_NATIVERESULTS_H

#include <jni.h>

#include <functional>

// The result codes that the natives give of their own, next to the codes of the functions they
// call (which they pass through unchanged), and what the natives share around those calls: the
// check of a missing holder object, and stops called from inside a callback.

/// The exported name of a native of the Java native-method class, for the definitions.
#define QND_NATIVE(name) \
    Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_##name

namespace Quendali {

/// Codes of the natives themselves.
enum JniNativeResult {
    JNI_MISSING_HOLDER = 1003,  ///< the Java object that was to receive the result is null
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

/// Runs a control point's stop `stop` (a flat stop function). Called from inside a callback (one
/// of the bridge's, or of a listener adapter of the flat interface), the thread is a thread of
/// the library that the stop waits for: the flat stop then runs marked as inside a callback, so
/// that it drops later callbacks at once and carries out the rest after the callback returns,
/// on its stop thread (logged as `native`).
void RunStop(const char* native, std::function<void()> const& stop);

/// The same for a whole job: from inside a callback `job` is handed to the flat interface's
/// stop thread (where it runs after the callback returns); otherwise it runs here.
void RunStopJob(const char* native, std::function<void()> job);

}  // namespace Quendali

#endif
