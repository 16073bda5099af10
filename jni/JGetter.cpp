/*
 * Reads single fields of a Java object by name, looking the id up afresh on each call. Every
 * reader goes through JNIUtil::objectFieldID, which checks the arguments and logs failures under
 * the reader's own name, and touches its output only after that look-up succeeds. JObject falls
 * back on these readers when it has no kept id for a field.
 */
#include "jni/JGetter.h"

#include "jni/JNIUtil.h"
#include "jni/JavaClassPaths.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {
const char kClassFailure[] = "env->GetObjectClass(object) failed";
}  // namespace

bool JGetter::getJStringField(JNIEnv* env, jobject object, const char* name, std::string& out) {
    jfieldID id = JNIUtil::objectFieldID(env, object, name, QND_JSIG_STRING, __func__,
                                         "env->GetObjectClass( object ) return NULL");
    if (id == nullptr) return false;
    jstring value = static_cast<jstring>(env->GetObjectField(object, id));
    // A null String gives the same false as a missing field; only the log tells them apart.
    if (value == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "env->GetObjectField( object, fieldID ) return NULL");
        return false;
    }
    if (!JNIUtil::getUtf8(env, value, out))
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "JGetter::getJStringField = NULL");
    // Releases the local reference at once, so reading many objects in one native call does not
    // fill the VM's local reference table.
    env->DeleteLocalRef(value);
    return true;
}

bool JGetter::getJBoolField(JNIEnv* env, jobject object, const char* name, bool& out) {
    jfieldID id = JNIUtil::objectFieldID(env, object, name, "Z", __func__, kClassFailure);
    if (id == nullptr) return false;
    // A jboolean is an 8-bit number, so the comparison is what makes it a bool.
    out = env->GetBooleanField(object, id) == JNI_TRUE;
    return true;
}

bool JGetter::getJIntField(JNIEnv* env, jobject object, const char* name, int& out) {
    jfieldID id = JNIUtil::objectFieldID(env, object, name, "I", __func__, kClassFailure);
    if (id == nullptr) return false;
    out = env->GetIntField(object, id);
    return true;
}

bool JGetter::getJLongField(JNIEnv* env, jobject object, const char* name, long long& out) {
    jfieldID id = JNIUtil::objectFieldID(env, object, name, "J", __func__, kClassFailure);
    if (id == nullptr) return false;
    out = env->GetLongField(object, id);
    return true;
}

}  // namespace Quendali
