#ifndef QND_JNI_NATIVENOTAVAILABLE_H
#define QND_JNI_NATIVENOTAVAILABLE_H

#include <jni.h>

namespace Quendali {

/// For a native whose control-point side is not joined yet: logs "<native> is not available
/// yet" and gives `code`.
int NativeNotAvailable(const char* native, int code);

/// The same for a native that answers a text: a new Java string of `text`, or null for a null
/// text.
jstring NativeNotAvailableText(JNIEnv* env, const char* native, const char* text);

}  // namespace Quendali

#endif
