#ifndef QND_JNI_JHOLDERS_H
#define QND_JNI_JHOLDERS_H

#include "jni/JObject.h"

// The three one-field holders the Java side hands to natives for results: RequestID,
// ProfileID and PlayerState. They only wrap objects of the caller's; a wrapper made around
// null holds nothing, and its accessors fail (logged).

namespace Quendali {

/// A Java RequestID: its "requestID" receives the request id of a call.
class JRequestID : public JObject {
  public:
    JRequestID(JNIEnv* env, jobject object) : JObject(env, object) {}
    bool getRequestID(int& v) const { return readInt(jbind::kRequestIdValue, v); }
    bool setRequestID(int v) const { return writeInt(jbind::kRequestIdValue, v); }
};

/// A Java ProfileID: its "profileID" carries a control point's profile id.
class JProfileID : public JObject {
  public:
    JProfileID(JNIEnv* env, jobject object) : JObject(env, object) {}
    bool getProfileID(int& v) const { return readInt(jbind::kProfileIdValue, v); }
    bool setProfileID(int v) const { return writeInt(jbind::kProfileIdValue, v); }
};

/// A Java PlayerState: its "state" receives a renderer's player state.
class JPlayerState : public JObject {
  public:
    JPlayerState(JNIEnv* env, jobject object) : JObject(env, object) {}
    bool getValue(int& v) const { return readInt(jbind::kPlayerStateState, v); }
    bool setValue(int v) const { return writeInt(jbind::kPlayerStateState, v); }
};

}  // namespace Quendali

#endif
