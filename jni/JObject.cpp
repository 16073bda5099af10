/*
 * Wraps a Java object together with its class and gives typed access to its fields. The
 * constructors either create the object or wrap a given one, and owns_ and class_is_local_ record
 * which references the destructor must delete. Field access first asks keptField for an id from
 * the shared table and, when that gives null, looks the field up by name on the object's own
 * class. A failed creation is logged and leaves object_ null, so callers must test for that before
 * relying on a new object.
 */
#include "jni/JObject.h"

#include "jni/JArrayList.h"
#include "jni/JGetter.h"
#include "jni/JNIUtil.h"
#include "jni/JSetter.h"
#include "jni/JString.h"
#include "jni/JavaMemberIds.h"
#include "jni/JniClassTable.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

// Ownership is set although there is no object yet; the destructor tests object_ too, so an unused
// wrapper deletes nothing.
JObject::JObject(JNIEnv* env) : env_(env), owns_(true) {}

// With a null argument nothing is stored, not even the environment, so the destructor returns at
// once and the accessors fail. Otherwise the object remains the caller's until it is adopted.
JObject::JObject(JNIEnv* env, jobject object) {
    if (env == nullptr || object == nullptr) return;
    env_ = env;
    object_ = object;
    class_ = env->GetObjectClass(object);
    // GetObjectClass gives a local reference, which this wrapper must delete, unlike a class from
    // the class table.
    class_is_local_ = class_ != nullptr;
}

JObject::JObject(JNIEnv* env, const char* classPath) : env_(env), owns_(true) {
    if (env == nullptr || classPath == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid input with NULL pointer!");
        return;
    }
    jclass clazz = GetJClass(classPath);
    // This constructor is looked up on the spot, from the path alone. A missing class passes a
    // null creator, and create tests the class first, so the log names the real cause.
    create(classPath, clazz != nullptr ? JNIUtil::methodID(env, clazz,
                                                           JavaMember{classPath, "<init>", "()V",
                                                                      JavaMemberKind::kMethod})
                                       : nullptr);
}

JObject::JObject(JNIEnv* env, const JavaMember& constructor) : env_(env), owns_(true) {
    if (env == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Invalid input with NULL pointer!");
        return;
    }
    create(constructor.classPath, TableMethodID(env, constructor));
}

// Sets the members only once the object exists, so each early return leaves the wrapper empty. The
// creator must belong to the class at classPath and take no arguments, as none are passed.
void JObject::create(const char* classPath, jmethodID creator) {
    jclass clazz = GetJClass(classPath);
    if (clazz == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jclass of [ %s ] failed!", classPath);
        return;
    }
    if (creator == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get jmethodID of [ %s ] creator failed!", classPath);
        return;
    }
    jobject created = env_->NewObject(clazz, creator);
    // The exception test comes first because it also clears: a constructor that threw would
    // otherwise leave its exception pending for later JNI calls.
    if (!JNIUtil::getEnvException(env_) || created == nullptr) {
        if (created != nullptr) env_->DeleteLocalRef(created);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Creating an object of [ %s ] failed!", classPath);
        return;
    }
    object_ = created;
    class_ = clazz;  // the class table's global reference: never deleted here
    // A new object is known to be of this class, so keptField can skip IsInstanceOf for its
    // fields.
    instance_of_ = classPath;
}

// Must run on the thread the environment belongs to, since local references are valid only there.
JObject::~JObject() {
    if (env_ == nullptr) return;
    if (owns_ && object_ != nullptr) env_->DeleteLocalRef(object_);
    if (class_is_local_ && class_ != nullptr) env_->DeleteLocalRef(class_);
}

// Gives up ownership without deleting anything: object_ stays set, and releasing the reference
// becomes the job of whoever holds it. A wrapper that owns nothing is left unchanged.
void JObject::detachObject() {
    if (!owns_) return;
    if (!class_is_local_) class_ = nullptr;
    owns_ = false;
}

// Gives the table's id for the field, or null when the object is not an instance of the field's
// class. The check matters because JNI does not verify that an id fits the object it is used on.
jfieldID JObject::keptField(const JavaMember& field) const {
    if (env_ == nullptr || object_ == nullptr) return nullptr;
    // The tests run from cheap to costly: same pointer, same text, then IsInstanceOf. The last
    // class that passed is remembered, so a run of fields of one class pays once; a field of a
    // base class moves instance_of_ to that class.
    if (instance_of_ != field.classPath &&
        (instance_of_ == nullptr || std::strcmp(instance_of_, field.classPath) != 0)) {
        jclass clazz = GetJClass(field.classPath);
        if (clazz == nullptr || !env_->IsInstanceOf(object_, clazz)) return nullptr;
        instance_of_ = field.classPath;
    }
    return TableFieldID(env_, field);
}

bool JObject::readString(const JavaMember& field, std::string& out) const {
    jfieldID id = keptField(field);
    // The fallback repeats the null checks, so a wrapper that holds nothing ends there with a log
    // line and not in a JNI call. The other scalar accessors rely on the same.
    if (id == nullptr) return JGetter::getJStringField(env_, object_, field.name, out);
    jstring value = static_cast<jstring>(env_->GetObjectField(object_, id));
    if (value == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "env->GetObjectField( object, fieldID ) return NULL");
        return false;
    }
    if (!JNIUtil::getUtf8(env_, value, out))
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "JGetter::getJStringField = NULL");
    env_->DeleteLocalRef(value);
    return true;
}

bool JObject::readInt(const JavaMember& field, int& out) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JGetter::getJIntField(env_, object_, field.name, out);
    out = env_->GetIntField(object_, id);
    return true;
}

bool JObject::readLong(const JavaMember& field, long long& out) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JGetter::getJLongField(env_, object_, field.name, out);
    out = env_->GetLongField(object_, id);
    return true;
}

bool JObject::readBool(const JavaMember& field, bool& out) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JGetter::getJBoolField(env_, object_, field.name, out);
    out = env_->GetBooleanField(object_, id) == JNI_TRUE;
    return true;
}

bool JObject::writeString(const JavaMember& field, const char* value) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JSetter::setJStringField(env_, object_, field.name, value);
    jstring text = JString::convertChar2JString(env_, value);
    env_->SetObjectField(object_, id, text);
    // The field now refers to the string itself, so the local reference is no longer needed.
    if (text != nullptr) env_->DeleteLocalRef(text);
    return true;
}

bool JObject::writeInt(const JavaMember& field, int value) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JSetter::setJIntField(env_, object_, field.name, value);
    env_->SetIntField(object_, id, value);
    return true;
}

bool JObject::writeLong(const JavaMember& field, long long value) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JSetter::setJLongField(env_, object_, field.name, value);
    env_->SetLongField(object_, id, static_cast<jlong>(value));
    return true;
}

bool JObject::writeBool(const JavaMember& field, bool value) const {
    jfieldID id = keptField(field);
    if (id == nullptr) return JSetter::setJBoolField(env_, object_, field.name, value);
    env_->SetBooleanField(object_, id, value ? JNI_TRUE : JNI_FALSE);
    return true;
}

// True means the field was read, yet the value may still be null; otherwise it is a local
// reference that the caller must delete or adopt. The fallback uses the member's own signature,
// since an object field can be of any class.
bool JObject::readObject(const JavaMember& field, jobject& value) const {
    if (env_ == nullptr || object_ == nullptr || class_ == nullptr) return false;
    jfieldID id = keptField(field);
    if (id == nullptr) id = JNIUtil::fieldID(env_, class_, field);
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
    // A null field counts as a failure here, and the list pointer is written only when there is a
    // wrapper for the caller to delete.
    if (!readObject(field, value) || value == nullptr) return false;
    list = new JArrayList(env_, value);
    // Takes over the local reference from readObject, so deleting the list wrapper releases it.
    list->adoptObject();
    return true;
}

bool JObject::writeObject(const JavaMember& field, jobject value) const {
    jfieldID id = keptField(field);
    if (id == nullptr)
        return JSetter::setJObjectField(env_, object_, field.name, field.signature, value);
    // A null value clears the field. The caller's reference is not deleted, unlike the temporary
    // string in writeString.
    env_->SetObjectField(object_, id, value);
    return true;
}

}  // namespace Quendali
