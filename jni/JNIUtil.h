#ifndef QND_JNI_JNIUTIL_H
#define QND_JNI_JNIUTIL_H

#include "jni/JavaBindings.h"

#include <jni.h>

#include <cstddef>
#include <string>

namespace Quendali {

/// Exception checks, member look-ups and text conversion shared by every wrapper. Texts from
/// Java are read as their UTF-16 characters and written out as standard UTF-8 (characters
/// outside the BMP as four bytes, an unpaired surrogate as U+FFFD), never in the VM's modified
/// UTF-8. Nothing here keeps state or locks.
class JNIUtil {
  public:
    /// True when no Java exception is pending; otherwise logs "Exception occurred!!!\n",
    /// describes the exception (which clears it) and gives false.
    static bool getEnvException(JNIEnv* env);

    /// A new[] UTF-8 copy of the string (the caller frees it with delete[]); null for a null
    /// string. A U+0000 inside the string ends the copy's text there.
    static char* convertJStringToChar(JNIEnv* env, jstring text);

    /// Replaces `out` with the UTF-8 form of the string; false (out unchanged) for a null env
    /// or string.
    static bool getUtf8(JNIEnv* env, jstring text, std::string& out);

    /// UTF-8 form of `length` UTF-16 code units.
    static std::string utf16ToUtf8(const jchar* units, std::size_t length);

    /// Clears the exception a failed look-up or a throwing call left; true when there was one.
    static bool clearException(JNIEnv* env);

    /// The member's field or method id on `clazz` (by its kind); null, with the look-up's
    /// exception cleared, when the class has no such member.
    static jfieldID fieldID(JNIEnv* env, jclass clazz, const JavaMember& member);
    static jmethodID methodID(JNIEnv* env, jclass clazz, const JavaMember& member);

    /// The id of the field `name` of `object`'s class, for the field accessors: logs, as from
    /// `caller`, "<caller> paramter is NULL!" for a null env, object or name, `classFailure`
    /// when the class cannot be had, and the GetFieldID line with name and signature when the
    /// class has no such field; null then.
    static jfieldID objectFieldID(JNIEnv* env, jobject object, const char* name,
                                  const char* signature, const char* caller,
                                  const char* classFailure);
};

}  // namespace Quendali

#endif
