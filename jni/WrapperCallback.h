#ifndef QND_JNI_WRAPPERCALLBACK_H
#define QND_JNI_WRAPPERCALLBACK_H

#include "jni/JNIUtil.h"
#include "jni/JavaBindings.h"

#include <jni.h>

namespace Quendali {

/// An unsigned id or count of a flat record as the Java int it arrives as.
inline jint JavaInt(unsigned int value) {
    return static_cast<jint>(value);
}

/// How one callback names its look-up failures in the log: "<prefix>GetJClass( <path>) failed!",
/// "<instancePrefix>GetJWrapperInstance( <path>) failed!" and a GetMethodID line with the
/// method's name and signature.
struct CallbackTexts {
    const char* prefix;                    ///< before the class and method lines
    const char* instancePrefix = nullptr;  ///< before the instance line (null: prefix)
    bool quotedMethod = false;  ///< "GetMethodID(clazz, 'name', sig)" instead of the env-> form
};

/// One call of a void instance method of a wrapper singleton, made by a callback on the
/// thread's environment: the wrapper's class and singleton from the load-time tables and the
/// method id, all looked up anew for each call (a failure logged as `function` with the
/// callback's texts), then the call, after which a Java exception the method threw is logged
/// and cleared. Lives for one callback on one thread.
class WrapperCallback {
  public:
    /// In which order the instance and the method are looked up.
    enum Order { kInstanceFirst, kMethodFirst };

    /// Looks up the class of `method`, the singleton and the method (logged on failure).
    WrapperCallback(JNIEnv* env, const char* function, const CallbackTexts& texts,
                    const JavaMember& method, Order order = kInstanceFirst);
    WrapperCallback(const WrapperCallback&) = delete;
    WrapperCallback& operator=(const WrapperCallback&) = delete;

    /// True when the class, the singleton and the method were found.
    bool ready() const { return method_ != nullptr && instance_ != nullptr; }

    /// Calls the method with the Java arguments (nothing when not ready), then clears a
    /// pending Java exception (logged).
    template <class... Args>
    void call(Args... args) const {
        if (!ready()) return;
        env_->CallVoidMethod(instance_, method_, args...);
        JNIUtil::getEnvException(env_);
    }

  private:
    bool findInstance(const char* function, const CallbackTexts& texts);
    bool findMethod(const char* function, const CallbackTexts& texts);

    JNIEnv* env_;
    const JavaMember& member_;
    jclass class_ = nullptr;
    jobject instance_ = nullptr;
    jmethodID method_ = nullptr;
};

}  // namespace Quendali

#endif
