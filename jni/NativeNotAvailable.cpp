/*
 * Answers a native that cannot do its work yet with an error log and a fixed result; the text form
 * logs through the code form and ignores its 0.
 */
#include "jni/NativeNotAvailable.h"

#include "jni/JString.h"
#include "utils/QNDLog.h"

namespace Quendali {

int NativeNotAvailable(const char* native, int code) {
    // native also serves as the function name of the log entry, so the entry points to the caller.
    qnd_utils::log::QNDPrintLog(native, __LINE__, qnd_utils::log::QND_MOD_JNI,
                                qnd_utils::log::QND_LEVEL_ERROR, "%s is not available yet", native);
    return code;
}

jstring NativeNotAvailableText(JNIEnv* env, const char* native, const char* text) {
    NativeNotAvailable(native, 0);
    return text != nullptr ? JString::convertChar2JString(env, text) : nullptr;
}

}  // namespace Quendali
