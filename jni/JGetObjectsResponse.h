#ifndef QND_JNI_JGETOBJECTSRESPONSE_H
#define QND_JNI_JGETOBJECTSRESPONSE_H

#include "flat_api/FlatRecords.h"
#include "jni/JArrayList.h"
#include "jni/JObject.h"

namespace Quendali {

/// A Java GetObjectsResponse: a browse or search result with its counters, objects and the
/// answering server's icons.
class JGetObjectsResponse : public JObject {
  public:
    /// Creates a new GetObjectsResponse.
    explicit JGetObjectsResponse(JNIEnv* env)
        : JObject(env, jbind::kObjectsResponseNew) {}

    bool getReturnedCount(int& v) const { return readInt(jbind::kObjectsReturnedCount, v); }
    bool getMatchedCount(int& v) const { return readInt(jbind::kObjectsMatchedCount, v); }
    bool getUpddateID(int& v) const { return readInt(jbind::kObjectsUpdateId, v); }
    /// A new wrapper of the objects list (the caller deletes it); false when missing or null.
    bool getObjectList(JArrayList*& list) const { return readList(jbind::kObjectsObjects, list); }
    /// The same for the icons list.
    bool getIconList(JArrayList*& list) const { return readList(jbind::kObjectsIcons, list); }
    bool setReturnedCount(int v) const { return writeInt(jbind::kObjectsReturnedCount, v); }
    bool setMatchedCount(int v) const { return writeInt(jbind::kObjectsMatchedCount, v); }
    bool setUpddateID(int v) const { return writeInt(jbind::kObjectsUpdateId, v); }
    bool setObjectList(const JArrayList& list) const {
        return writeObject(jbind::kObjectsObjects, list.getObject());
    }
    bool setIconList(const JArrayList& list) const {
        return writeObject(jbind::kObjectsIcons, list.getObject());
    }

  protected:
    /// Wraps one of the caller's (for the Java-to-record direction).
    JGetObjectsResponse(JNIEnv* env, jobject object) : JObject(env, object) {}
    friend class JGetObjectsResponseConverter;
};

/// Browse results between Java and the flat `browselist` record (ownership as for the object
/// converter). The server's name is carried in neither direction.
class JGetObjectsResponseConverter {
  public:
    /// A new Java GetObjectsResponse: counters, one QuendaliObject per item and one
    /// ServerDeviceIcon per icon, in chain order (elements that cannot be made are logged and
    /// left out). Null for a null env or when the response cannot be created.
    static JGetObjectsResponse* createJGetObjectsResponse(JNIEnv* env, const browselist& list);
    /// A new local ServerDeviceIcon of the icon, owned by the caller; null for a null env or
    /// icon, or when it cannot be made (logged).
    static jobject transServerDeviceIconToJobject(JNIEnv* env, const server_device_icon* icon);
    /// A new record of a Java response, or null when a counter or the objects list cannot be
    /// read; objects that give no record are left out, icons are not read.
    static browselist* createCGetObjectsResponse(JNIEnv* env, const JGetObjectsResponse& response);
    /// A wrapper around a Java response of the caller's, for createCGetObjectsResponse.
    static JGetObjectsResponse* wrapJGetObjectsResponse(JNIEnv* env, jobject response);
    static void freeJGetObjectsResponse(JGetObjectsResponse* response);
    /// Frees the record with every object (freeCQuendaliObject each).
    static void freeCGetObjectsResponse(browselist* list);
};

}  // namespace Quendali

#endif
