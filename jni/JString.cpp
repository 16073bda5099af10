/*
 * Turns UTF-8 text into Java strings and keeps a C++ copy of the text beside the Java object. The
 * constructors taking text run create(), and the convertChar2JString overloads narrow down to the
 * one that takes a buffer. That one tries a native UTF-16 decode first and falls back to Java's
 * String(byte[], String) constructor when the decode or NewString fails. Each attempt clears a
 * pending exception before going on, since most JNI calls may not run while one is pending.
 */
#include "jni/JString.h"

#include "jni/JNIUtil.h"
#include "jni/JavaBindings.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

JString::JString(JNIEnv* env, jstring text) : JObject(env, text) {
    null_ = !JNIUtil::getUtf8(env, text, text_);
}

JString::JString(JNIEnv* env, const char* text) : JObject(env), text_(text != nullptr ? text : "") {
    create();
}

JString::JString(JNIEnv* env, const std::string& text) : JObject(env), text_(text) {
    create();
}

// If the VM cannot make the string, object_ is null while null_ stays false, because isNull()
// speaks only of a wrapped string.
void JString::create() {
    if (env_ == nullptr) return;
    object_ = convertChar2JString(env_, text_.data(), text_.size());
}

jstring JString::convertChar2JString(JNIEnv* env, const char* text) {
    return convertChar2JString(env, text,
                               text != nullptr ? std::char_traits<char>::length(text) : 0);
}

jstring JString::convertChar2JString(JNIEnv* env, const char* text, std::size_t length) {
    return convertChar2JString(env, text, length, Utf16Buffer::ofThisThread());
}

jstring JString::convertChar2JString(JNIEnv* env, const char* text, std::size_t length,
                                     Utf16Buffer& buffer) {
    if (env == nullptr) return nullptr;
    if (text == nullptr || length == 0) {
        jstring empty = env->NewStringUTF("");
        JNIUtil::clearException(env);
        return empty;
    }
    // Well-formed text is decoded here, with the result the Java decoder gives, without a call
    // into Java; other bytes go to the decoder, which replaces what it cannot read.
    if (buffer.decode(text, length)) {
        // The count is in UTF-16 units and is passed explicitly, so a NUL inside the text does not
        // end the string.
        jstring decoded = env->NewString(buffer.data(), static_cast<jsize>(buffer.size()));
        if (!JNIUtil::clearException(env) && decoded != nullptr) return decoded;
        if (decoded != nullptr) env->DeleteLocalRef(decoded);
    }
    jstring result = nullptr;
    jclass stringClass = env->FindClass(jbind::kStringFromBytes.classPath);
    jmethodID fromBytes = JNIUtil::methodID(env, stringClass, jbind::kStringFromBytes);
    jbyteArray bytes =
        fromBytes != nullptr ? env->NewByteArray(static_cast<jsize>(length)) : nullptr;
    jstring charset = bytes != nullptr ? env->NewStringUTF("utf-8") : nullptr;
    // The array is made only with a constructor and the charset only with an array, so a non-null
    // charset proves that all three are there.
    if (charset != nullptr) {
        env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(length),
                                reinterpret_cast<const jbyte*>(text));
        result = static_cast<jstring>(env->NewObject(stringClass, fromBytes, bytes, charset));
    }
    if (JNIUtil::clearException(env) || result == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Making a Java string of %zu bytes failed!", length);
        if (result != nullptr) env->DeleteLocalRef(result);
        result = nullptr;
    }
    if (charset != nullptr) env->DeleteLocalRef(charset);
    if (bytes != nullptr) env->DeleteLocalRef(bytes);
    if (stringClass != nullptr) env->DeleteLocalRef(stringClass);
    return result;
}

bool JString::getValue(std::string& out) const {
    out = text_;
    return true;
}

}  // namespace Quendali
