#include "jni/JObject.h"

#include "jni/JArrayList.h"
#include "jni/JGetter.h"
#include "jni/JNIUtil.h"
#include "jni/JSetter.h"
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
    class_is_local_ = class_ != nullptr;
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
    if (owns_ && object_ != nullptr) env_->DeleteLocalRef(object_);
    if (class_is_local_ && class_ != nullptr) env_->DeleteLocalRef(class_);
}

void JObject::detachObject() {
    if (!owns_) return;
    if (!class_is_local_) class_ = nullptr;
    owns_ = false;
}

bool JObject::readString(const JavaMember& field, std::string& out) const {
    return JGetter::getJStringField(env_, object_, field.name, out);
}

bool JObject::readInt(const JavaMember& field, int& out) const {
    return JGetter::getJIntField(env_, object_, field.name, out);
}

bool JObject::readLong(const JavaMember& field, long long& out) const {
    return JGetter::getJLongField(env_, object_, field.name, out);
}

bool JObject::readBool(const JavaMember& field, bool& out) const {
    return JGetter::getJBoolField(env_, object_, field.name, out);
}

bool JObject::writeString(const JavaMember& field, const char* value) const {
    return JSetter::setJStringField(env_, object_, field.name, value);
}

bool JObject::writeInt(const JavaMember& field, int value) const {
    return JSetter::setJIntField(env_, object_, field.name, value);
}

bool JObject::writeLong(const JavaMember& field, long long value) const {
    return JSetter::setJLongField(env_, object_, field.name, value);
}

bool JObject::writeBool(const JavaMember& field, bool value) const {
    return JSetter::setJBoolField(env_, object_, field.name, value);
}

bool JObject::readObject(const JavaMember& field, jobject& value) const {
    if (env_ == nullptr || object_ == nullptr || class_ == nullptr) return false;
    jfieldID id = JNIUtil::fieldID(env_, class_, field);
    if (id == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "env->GetFieldID(clazz, '%s', '%s') return 0",
                field.name, field.signature);
        return false;
    }
    value = env_->GetObjectField(object_, id);
    return true;
}

bool JObject::readList(const JavaMember& field, JArrayList*& list) const {
    jobject value = nullptr;
    if (!readObject(field, value) || value == nullptr) return false;
    list = new JArrayList(env_, value);
    list->adoptObject();
    return true;
}

bool JObject::writeObject(const JavaMember& field, jobject value) const {
    return JSetter::setJObjectField(env_, object_, field.name, field.signature, value);
}

}  // namespace Quendali
