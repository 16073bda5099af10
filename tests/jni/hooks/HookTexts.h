#ifndef QND_TESTS_JNI_HOOKS_HOOKTEXTS_H
#define QND_TESTS_JNI_HOOKS_HOOKTEXTS_H

// Texts between the hook library's natives and Java, through the library's own conversions.

#include "jni/JNIUtil.h"
#include "jni/JString.h"

#include <jni.h>

#include <string>
#include <vector>

namespace qnd_hooks {

/// A new Java string of the UTF-8 text.
inline jstring NewText(JNIEnv* env, const std::string& text) {
    return Quendali::JString::convertChar2JString(env, text.data(), text.size());
}

/// The UTF-8 text of a Java string ("" for null).
inline std::string Text(JNIEnv* env, jstring text) {
    std::string out;
    Quendali::JNIUtil::getUtf8(env, text, out);
    return out;
}

/// A new String[] of the lines.
inline jobjectArray Texts(JNIEnv* env, const std::vector<std::string>& lines) {
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array =
        env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring line = NewText(env, lines[i]);
        env->SetObjectArrayElement(array, static_cast<jsize>(i), line);
        env->DeleteLocalRef(line);
    }
    return array;
}

}  // namespace qnd_hooks

#endif
