#include "jni/JObject.h"

#include "jni/JNIUtil.h"
#include "jni/JniClassTable.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

JObject::JObject(JNIEnv* env) : env_(env), owns_(true) {}

JObject::JObject(JNIEnv* env, jobject object) {
    if (env == nullptr || object == nullptr) return;
    env_ = env;
    object_ = object;
    class_ = env->GetObjectClass(object);
}

JObject::JObject(JNIEnv* env, const char* classPath) : env_(env), owns_(true) {
    if (env == nullptr || classPath == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid input with NULL pointer!");
        return;
    }
    jclass clazz = GetJClass(classPath);
    if (clazz == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jclass of [ %s ] failed!", classPath);
        return;
    }
    jmethodID creator = JNIUtil::methodID(
        env, clazz, JavaMember{classPath, "<init>", "()V", JavaMemberKind::kMethod});
    if (creator == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jmethodID of [ %s ] creator failed!", classPath);
        return;
    }
    jobject created = env->NewObject(clazz, creator);
    if (!JNIUtil::getEnvException(env) || created == nullptr) {
        if (created != nullptr) env->DeleteLocalRef(created);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Creating an object of [ %s ] failed!", classPath);
        return;
    }
    object_ = created;
    class_ = clazz;  // the class table's global reference: never deleted here
}

JObject::~JObject() {
    if (env_ == nullptr) return;
    if (owns_) {
        if (object_ != nullptr) env_->DeleteLocalRef(object_);
    } else if (class_ != nullptr) {
        env_->DeleteLocalRef(class_);
    }
}

void JObject::detachObject() {
    if (!owns_) return;
    class_ = nullptr;
    owns_ = false;
}

}  // namespace Quendali
