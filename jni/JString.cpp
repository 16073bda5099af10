#include "jni/JString.h"

#include "jni/JNIUtil.h"
#include "jni/JavaBindings.h"
#include "utils/QNDLog.h"

#include <vector>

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

void JString::create() {
    if (env_ == nullptr) return;
    object_ = convertChar2JString(env_, text_.data(), text_.size());
}

jstring JString::convertChar2JString(JNIEnv* env, const char* text) {
    return convertChar2JString(env, text,
                               text != nullptr ? std::char_traits<char>::length(text) : 0);
}

namespace {

// The UTF-16 form of well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// false for anything else, which only the Java decoder replaces as Java does.
bool DecodeUtf8(const unsigned char* text, std::size_t length, std::vector<jchar>& out) {
    out.clear();
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t extra;
        char32_t c;
        char32_t least;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= length) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = text[i + k];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<jchar>(0xD800 + (c >> 10)));
            out.push_back(static_cast<jchar>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<jchar>(c));
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

jstring JString::convertChar2JString(JNIEnv* env, const char* text, std::size_t length) {
    if (env == nullptr) return nullptr;
    if (text == nullptr || length == 0) {
        jstring empty = env->NewStringUTF("");
        JNIUtil::clearException(env);
        return empty;
    }
    // Well-formed text is decoded here, with the result the Java decoder gives, without a call
    // into Java; other bytes go to the decoder, which replaces what it cannot read.
    thread_local std::vector<jchar> units;
    if (DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, units)) {
        jstring decoded = env->NewString(units.data(), static_cast<jsize>(units.size()));
        if (!JNIUtil::clearException(env) && decoded != nullptr) return decoded;
        if (decoded != nullptr) env->DeleteLocalRef(decoded);
    }
    jstring result = nullptr;
    jclass stringClass = env->FindClass(jbind::kStringFromBytes.classPath);
    jmethodID fromBytes = JNIUtil::methodID(env, stringClass, jbind::kStringFromBytes);
    jbyteArray bytes =
        fromBytes != nullptr ? env->NewByteArray(static_cast<jsize>(length)) : nullptr;
    jstring charset = bytes != nullptr ? env->NewStringUTF("utf-8") : nullptr;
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
