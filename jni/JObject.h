#ifndef QND_JNI_JOBJECT_H
#define QND_JNI_JOBJECT_H

#include <jni.h>

namespace Quendali {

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
    /// Deletes what the wrapper owns: the object when it owns it, else its class reference.
    virtual ~JObject();

    JObject(const JObject&) = delete;
    JObject& operator=(const JObject&) = delete;

    /// The object reference (null when none).
    virtual jobject getObject() const { return object_; }
    /// Hands a created object on (to Java, or into another Java object): the wrapper stops
    /// owning it and deletes nothing.
    void detachObject();

    /// The environment the wrapper works on.
    JNIEnv* getEnv() const { return env_; }
    /// The object's class (null when the wrapper holds none).
    jclass getClass() const { return class_; }
    /// True while the wrapper owns its object reference.
    bool ownsObject() const { return owns_; }

  protected:
    JNIEnv* env_ = nullptr;
    jobject object_ = nullptr;
    jclass class_ = nullptr;
    bool owns_ = false;
};

}  // namespace Quendali

#endif
