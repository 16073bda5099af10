/*
 * Provides the exception checks, id look-ups and text conversion that the wrappers share. Text
 * goes from a Java string to UTF-16 units, through utf16ToUtf8 into a std::string, and on into a
 * plain array for convertJStringToChar. Failed look-ups clear their exception, since most JNI
 * calls are not allowed while one is pending. The two exception helpers answer in opposite senses:
 * getEnvException gives true when nothing was pending, clearException when something was.
 */
#include "jni/JNIUtil.h"

#include "utils/QNDLog.h"

#include <cstring>
#include <new>
#include <vector>

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

bool JNIUtil::getEnvException(JNIEnv* env) {
    // A null environment also gives true, so true does not prove that the environment can be used.
    if (env == nullptr || !env->ExceptionCheck()) return true;
    QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Exception occurred!!!\n");
    env->ExceptionDescribe();
    env->ExceptionClear();  // ExceptionDescribe clears it too; this keeps it so on every VM
    return false;
}

char* JNIUtil::convertJStringToChar(JNIEnv* env, jstring text) {
    std::string utf8;
    if (!getUtf8(env, text, utf8)) return nullptr;
    // The nothrow form turns lack of memory into a null result. The extra char is for the
    // terminator, which the memcpy takes over from c_str.
    char* copy = new (std::nothrow) char[utf8.size() + 1];
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

bool JNIUtil::getUtf8(JNIEnv* env, jstring text, std::string& out) {
    if (env == nullptr || text == nullptr) return false;
    const jsize length = env->GetStringLength(text);
    // An empty string is a success with an empty text, not a failure.
    if (length <= 0) {
        out.clear();
        return true;
    }
    std::vector<jchar> units(static_cast<std::size_t>(length));
    env->GetStringRegion(text, 0, length, units.data());
    // Tested before the assignment, so a failed copy leaves the caller's text as it was.
    if (clearException(env)) return false;
    out = utf16ToUtf8(units.data(), units.size());
    return true;
}

std::string JNIUtil::utf16ToUtf8(const jchar* units, std::size_t length) {
    std::string out;
    // Only a first guess, 15 bytes for 10 units; text of three-byte characters outgrows it and the
    // string reallocates.
    out.reserve(length + length / 2);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = units[i];
        // A high surrogate joins only a low one directly after it; the length test must precede
        // the reads of the next unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment then skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
        }
        // The lead byte shows the length and each later byte carries six bits: U+20AC takes the
        // three-byte branch and becomes E2 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool JNIUtil::clearException(JNIEnv* env) {
    if (env == nullptr || !env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

jfieldID JNIUtil::fieldID(JNIEnv* env, jclass clazz, const JavaMember& member) {
    if (env == nullptr || clazz == nullptr) return nullptr;
    jfieldID id = env->GetFieldID(clazz, member.name, member.signature);
    if (id == nullptr) clearException(env);
    return id;
}

jmethodID JNIUtil::methodID(JNIEnv* env, jclass clazz, const JavaMember& member) {
    if (env == nullptr || clazz == nullptr) return nullptr;
    // JNI looks static methods up separately; every other kind goes to GetMethodID, which also
    // finds constructors under the name <init>.
    jmethodID id = member.kind == JavaMemberKind::kStaticMethod
                       ? env->GetStaticMethodID(clazz, member.name, member.signature)
                       : env->GetMethodID(clazz, member.name, member.signature);
    if (id == nullptr) clearException(env);
    return id;
}

jfieldID JNIUtil::objectFieldID(JNIEnv* env, jobject object, const char* name,
                                const char* signature, const char* caller,
                                const char* classFailure) {
    using qnd_utils::log::QNDPrintLog;
    if (env == nullptr || object == nullptr || name == nullptr) {
        QNDPrintLog(caller, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s paramter is NULL!", caller);
        return nullptr;
    }
    jclass clazz = env->GetObjectClass(object);
    if (clazz == nullptr) {
        clearException(env);
        QNDPrintLog(caller, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR, "%s", classFailure);
        return nullptr;
    }
    // A field id stays valid while its class is loaded, which the object keeps so.
    jfieldID id = env->GetFieldID(clazz, name, signature);
    // Done before the result is tested, so both outcomes release the class. JNI allows
    // DeleteLocalRef even while the exception of a failed look-up is pending.
    env->DeleteLocalRef(clazz);
    if (id == nullptr) {
        clearException(env);
        QNDPrintLog(caller, __LINE__, QND_MOD_JNI, QND_LEVEL_ERROR,
                    "env->GetFieldID(clazz, '%s', '%s') return 0", name, signature);
    }
    return id;
}

}  // namespace Quendali
