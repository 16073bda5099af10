#include "jni/JArrayList.h"

#include "jni/JNIUtil.h"
#include "jni/JavaBindings.h"
#include "jni/JavaMemberIds.h"
#include "jni/JniClassTable.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

namespace {

// The method id, looked up into `cached` on first use; null (logged) when the list's class has
// no such method.
jmethodID ListMethod(JNIEnv* env, jclass clazz, jmethodID& cached, const JavaMember& member) {
    // A created list that was detached has given its class reference up: it is an ArrayList.
    if (clazz == nullptr) clazz = GetJClass(QND_JCLASS_ARRAY_LIST);
    if (cached == nullptr && env != nullptr && clazz != nullptr) {
        // An ArrayList itself (not a subclass) has the class table's ids.
        cached = env->IsSameObject(clazz, GetJClass(QND_JCLASS_ARRAY_LIST)) == JNI_TRUE
                     ? TableMethodID(env, member)
                     : JNIUtil::methodID(env, clazz, member);
        if (cached == nullptr)
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                    "JArrayList get the method id of [%s, %s] failed!", member.name,
                    member.signature);
    }
    return cached;
}

}  // namespace

JArrayList::JArrayList(JNIEnv* env, jobject list) : JObject(env, list) {}

JArrayList::JArrayList(JNIEnv* env) : JObject(env, jbind::kArrayListNew) {}

bool JArrayList::add(const jobject& element) {
    if (object_ == nullptr) return false;
    jmethodID add = ListMethod(env_, class_, add_, jbind::kArrayListAdd);
    if (add == nullptr) return false;
    jboolean added = env_->CallBooleanMethod(object_, add, element);
    if (!JNIUtil::getEnvException(env_)) return false;
    return added == JNI_TRUE;
}

int JArrayList::size() {
    if (object_ == nullptr) return 0;
    jmethodID size = ListMethod(env_, class_, size_, jbind::kArrayListSize);
    if (size == nullptr) return 0;
    jint count = env_->CallIntMethod(object_, size);
    if (!JNIUtil::getEnvException(env_)) return 0;
    return count;
}

jobject JArrayList::get(int index) {
    if (object_ == nullptr) return nullptr;
    jmethodID get = ListMethod(env_, class_, get_, jbind::kArrayListGet);
    if (get == nullptr) return nullptr;
    jobject element = env_->CallObjectMethod(object_, get, static_cast<jint>(index));
    if (!JNIUtil::getEnvException(env_)) {
        if (element != nullptr) env_->DeleteLocalRef(element);
        return nullptr;
    }
    return element;
}

}  // namespace Quendali
