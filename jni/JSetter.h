#ifndef QND_JNI_JSETTER_H
#define QND_JNI_JSETTER_H

#include <jni.h>

namespace Quendali {

/// Writes one field of a Java object by name. Each gives true when it wrote the field, false
/// (logged) for a null env, object or name, a class that cannot be had or a missing field. A
/// text is written as a new Java String built from its UTF-8 bytes (null or empty: ""); the
/// String and every other local reference made are deleted before returning.
class JSetter {
  public:
    /// A String field.
    static bool setJStringField(JNIEnv* env, jobject object, const char* name, const char* value);
    /// An int field.
    static bool setJIntField(JNIEnv* env, jobject object, const char* name, int value);
    /// A long field.
    static bool setJLongField(JNIEnv* env, jobject object, const char* name, long long value);
    /// A boolean field.
    static bool setJBoolField(JNIEnv* env, jobject object, const char* name, bool value);
    /// An object field of the given signature; the value stays the caller's.
    static bool setJObjectField(JNIEnv* env, jobject object, const char* name,
                                const char* signature, jobject value);
};

}  // namespace Quendali

#endif
