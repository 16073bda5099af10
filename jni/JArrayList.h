#ifndef QND_JNI_JARRAYLIST_H
#define QND_JNI_JARRAYLIST_H

#include "jni/JObject.h"

#include <jni.h>

namespace Quendali {

/// Typed access to a java.util.ArrayList: wraps one of the caller's, or creates a new one. The
/// ids of add, get and size are looked up on first use and kept for the wrapper's life; a
/// failed look-up is logged and tried again on the next call.
class JArrayList : public JObject {
  public:
    /// Wraps an existing list (not owned).
    JArrayList(JNIEnv* env, jobject list);
    /// Creates a new, empty ArrayList (owned unless detached).
    explicit JArrayList(JNIEnv* env);

    /// Appends `element` (which stays the caller's); the list's answer, false on failure.
    bool add(const jobject& element);
    /// The list's size; 0 on failure.
    int size();
    /// The element at `index` as a new local reference the caller deletes; null on failure.
    jobject get(int index);

  private:
    jmethodID add_ = nullptr;
    jmethodID get_ = nullptr;
    jmethodID size_ = nullptr;
};

}  // namespace Quendali

#endif
