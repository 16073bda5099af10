/*
 * Gathers what a native callback needs to call a Java singleton: its class, its instance and the
 * method id. The constructor does every look-up and stops at the first that fails, logging it
 * under the callback's function name, so the later call runs only on a complete set.
 */
#include "jni/WrapperCallback.h"

#include "jni/JniClassTable.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using qnd_utils::log::QNDPrintLog;

// Only a reference to `method` is kept, so it must outlive this object. A null environment leaves
// the object not ready, with nothing logged.
WrapperCallback::WrapperCallback(JNIEnv* env, const char* function, const CallbackTexts& texts,
                                 const JavaMember& method, Order order)
    : env_(env), member_(method) {
    if (env_ == nullptr) return;
    class_ = GetJClass(member_.classPath);
    if (class_ == nullptr) {
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%sGetJClass( %s) failed!",
                    texts.prefix, member_.classPath);
        return;
    }
    // The && ends the search at the first failure, so the order decides which failure is logged.
    const bool found = order == kMethodFirst
                           ? findMethod(function, texts) && findInstance(function, texts)
                           : findInstance(function, texts) && findMethod(function, texts);
    if (!found) {
        instance_ = nullptr;
        method_ = nullptr;
    }
}

bool WrapperCallback::findInstance(const char* function, const CallbackTexts& texts) {
    instance_ = GetJWrapperInstance(member_.classPath);
    if (instance_ != nullptr) return true;
    QNDPrintLog(
        function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%sGetJWrapperInstance( %s) failed!",
        texts.instancePrefix != nullptr ? texts.instancePrefix : texts.prefix, member_.classPath);
    return false;
}

bool WrapperCallback::findMethod(const char* function, const CallbackTexts& texts) {
    // Needs class_, hence the constructor's class look-up comes first.
    method_ = JNIUtil::methodID(env_, class_, member_);
    if (method_ != nullptr) return true;
    if (texts.quotedMethod)
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                    "%sGetMethodID(clazz, '%s', %s) failed!", texts.prefix, member_.name,
                    member_.signature);
    else
        QNDPrintLog(function, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                    "%senv->GetMethodID(clazz, \"%s\", %s) failed!", texts.prefix, member_.name,
                    member_.signature);
    return false;
}

}  // namespace Quendali
