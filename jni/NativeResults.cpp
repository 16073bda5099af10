#include "jni/NativeResults.h"

#include "jni/QuendaliJVM.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;

bool MissingHolder(const char* native, jobject holder) {
    if (holder != nullptr) return false;
    QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                "The holder of the result is NULL: nothing called");
    return true;
}

bool StopInsideCallback(const char* native) {
    if (!QuendaliJVM::insideCallback()) return false;
    QNDPrintLog(native, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                "Called from inside a callback, whose end it would wait for: refused");
    return true;
}

}  // namespace Quendali
