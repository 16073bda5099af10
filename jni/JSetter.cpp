/*
 * Writes one named field of a Java object per call. Each setter asks JNIUtil for the field id by
 * name and type signature, stores the value when there is one and returns false otherwise. Nothing
 * is kept here between calls.
 */
#include "jni/JSetter.h"

#include "jni/JNIUtil.h"
#include "jni/JString.h"
#include "jni/JavaClassPaths.h"

namespace Quendali {

namespace {
const char kClassFailure[] = "env->GetObjectClass(object) failed";
}  // namespace

bool JSetter::setJStringField(JNIEnv* env, jobject object, const char* name, const char* value) {
    jfieldID id =
        JNIUtil::objectFieldID(env, object, name, QND_JSIG_STRING, __func__, kClassFailure);
    if (id == nullptr) return false;
    jstring text = JString::convertChar2JString(env, value);
    env->SetObjectField(object, id, text);
    // The field now refers to the string by itself, so the local reference can go without waiting
    // for the native call to return.
    if (text != nullptr) env->DeleteLocalRef(text);
    return true;
}

bool JSetter::setJIntField(JNIEnv* env, jobject object, const char* name, int value) {
    // "I" is the JNI signature of a primitive int; a field of type long or Integer does not match
    // it.
    jfieldID id = JNIUtil::objectFieldID(env, object, name, "I", __func__, kClassFailure);
    if (id == nullptr) return false;
    env->SetIntField(object, id, value);
    return true;
}

bool JSetter::setJLongField(JNIEnv* env, jobject object, const char* name, long long value) {
    // "J" stands for a Java long, since "L" begins a class signature.
    jfieldID id = JNIUtil::objectFieldID(env, object, name, "J", __func__, kClassFailure);
    if (id == nullptr) return false;
    env->SetLongField(object, id, static_cast<jlong>(value));
    return true;
}

bool JSetter::setJBoolField(JNIEnv* env, jobject object, const char* name, bool value) {
    jfieldID id = JNIUtil::objectFieldID(env, object, name, "Z", __func__, kClassFailure);
    if (id == nullptr) return false;
    env->SetBooleanField(object, id, value ? JNI_TRUE : JNI_FALSE);
    return true;
}

bool JSetter::setJObjectField(JNIEnv* env, jobject object, const char* name, const char* signature,
                              jobject value) {
    // A null signature reaches the lookup as an empty text, not as a null pointer.
    jfieldID id = JNIUtil::objectFieldID(env, object, name, signature != nullptr ? signature : "",
                                         __func__, kClassFailure);
    if (id == nullptr) return false;
    // The caller keeps its reference to the value, and a null value clears the field.
    env->SetObjectField(object, id, value);
    return true;
}

}  // namespace Quendali
