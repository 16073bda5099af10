#ifndef QND_JNI_JGETTER_H
#define QND_JNI_JGETTER_H

#include <jni.h>

#include <string>

namespace Quendali {

/// Reads one field of a Java object by name. Each gives true when it read the field (a String
/// field also must not be null; its text arrives as UTF-8), false with the output unchanged
/// otherwise; every failure is logged, and no local reference or exception is left behind.
class JGetter {
  public:
    /// A String field ("Ljava/lang/String;").
    static bool getJStringField(JNIEnv* env, jobject object, const char* name, std::string& out);
    /// A boolean field ("Z").
    static bool getJBoolField(JNIEnv* env, jobject object, const char* name, bool& out);
    /// An int field ("I").
    static bool getJIntField(JNIEnv* env, jobject object, const char* name, int& out);
    /// A long field ("J").
    static bool getJLongField(JNIEnv* env, jobject object, const char* name, long long& out);
};

}  // namespace Quendali

#endif
