#ifndef QND_JNI_JOBJECT_H
#define QND_JNI_JOBJECT_H

#include "jni/JavaBindings.h"

#include <cstring>

#include <jni.h>

#include <string>

namespace Quendali {

class JArrayList;

/// The owner of one Java object reference on one thread's environment, base of every Java
/// object wrapper. Three ways to make one:
///  - JObject(env): nothing yet; a derived class fills the object, which it owns;
///  - JObject(env, object): wraps an object of the caller's (never deleted here); its class is
///    a local reference of the wrapper's, deleted with it;
///  - JObject(env, classPath): creates a new object of a class-table class through its
///    no-argument constructor; the new local reference is deleted with the wrapper unless
///    detachObject handed it on.
/// Uncopyable; used on the thread of its environment only.
class JObject {
  public:
    /// A wrapper whose object a derived class creates (owns it).
    explicit JObject(JNIEnv* env);
    /// Wraps `object` without owning it; a null env or object leaves the wrapper empty.
    JObject(JNIEnv* env, jobject object);
    /// Creates a new object of the class-table class `classPath`; on failure (logged) the
    /// wrapper holds no object.
    JObject(JNIEnv* env, const char* classPath);
    /// The same through the class's no-argument constructor row of JavaBindings, whose id is
    /// kept (see JavaMemberIds.h).
    JObject(JNIEnv* env, const JavaMember& constructor);
    /// Deletes what the wrapper owns: the object when it owns it, and a class reference of its own.
    virtual ~JObject();

    JObject(const JObject&) = delete;
    JObject& operator=(const JObject&) = delete;

    /// The object reference (null when none).
    virtual jobject getObject() const { return object_; }
    /// Hands a created object on (to Java, or into another Java object): the wrapper stops
    /// owning it and deletes nothing.
    void detachObject();

    /// Makes the wrapper the owner of the object it wraps: for a local reference made for the
    /// wrapper (a field's value, a list element), deleted with the wrapper unless detached.
    void adoptObject() { owns_ = object_ != nullptr; }

    /// The environment the wrapper works on.
    JNIEnv* getEnv() const { return env_; }
    /// The object's class (null when the wrapper holds none).
    jclass getClass() const { return class_; }
    /// True while the wrapper owns its object reference.
    bool ownsObject() const { return owns_; }

  protected:
    /// Field accessors of the data wrappers: one JGetter or JSetter call on the wrapped
    /// object with the member's name (see JGetter and JSetter for results and logs).
    bool readString(const JavaMember& field, std::string& out) const;
    bool readInt(const JavaMember& field, int& out) const;
    bool readLong(const JavaMember& field, long long& out) const;
    bool readBool(const JavaMember& field, bool& out) const;
    bool writeString(const JavaMember& field, const char* value) const;
    bool writeInt(const JavaMember& field, int value) const;
    bool writeLong(const JavaMember& field, long long value) const;
    bool writeBool(const JavaMember& field, bool value) const;
    bool writeObject(const JavaMember& field, jobject value) const;
    /// The value of an object field as a new local reference (null for a null field); false
    /// when the wrapper holds no object or class, or the class has no such field (logged).
    bool readObject(const JavaMember& field, jobject& value) const;
    /// A new wrapper (owning the field's local reference; the caller deletes it) of a list
    /// field; false as readObject, and also for a null field.
    bool readList(const JavaMember& field, JArrayList*& list) const;

    JNIEnv* env_ = nullptr;
    jobject object_ = nullptr;
    jclass class_ = nullptr;
    bool owns_ = false;            // the object reference is deleted with the wrapper
    bool class_is_local_ = false;  // the class reference is the wrapper's own local one

  private:
    void create(const char* classPath, jmethodID creator);
    // The kept id of a field row when the object is an instance of the row's class-table class
    // (checked once per class path); null otherwise, and the accessor then looks the field up
    // by name on the object's own class.
    jfieldID keptField(const JavaMember& field) const;

    mutable const char* instance_of_ = nullptr;  // class path the object is known to be of
};

}  // namespace Quendali

#endif
