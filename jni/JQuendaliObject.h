#ifndef QND_JNI_JQUENDALIOBJECT_H
#define QND_JNI_JQUENDALIOBJECT_H

#include "flat_api/FlatRecords.h"
#include "jni/JArrayList.h"
#include "jni/JObject.h"
#include "jni/JQuendaliThumbnailInfo.h"

#include <string>

namespace Quendali {

/// A Java QuendaliObject: a container or item of a media server with its attributes (the
/// record's property list), resources and thumbnail.
class JQuendaliObject : public JObject {
  public:
    /// Creates a new QuendaliObject.
    explicit JQuendaliObject(JNIEnv* env) : JObject(env, jbind::kObjectNew) {}
    /// Wraps one of the caller's.
    JQuendaliObject(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getObjectID(std::string& v) const { return readString(jbind::kObjectId, v); }
    bool getParentID(std::string& v) const { return readString(jbind::kObjectParentId, v); }
    bool getObjectName(std::string& v) const { return readString(jbind::kObjectName, v); }
    bool getDate(std::string& v) const { return readString(jbind::kObjectDate, v); }
    bool getUpnpClass(std::string& v) const { return readString(jbind::kObjectUpnpClass, v); }
    bool getChildCount(int& v) const { return readInt(jbind::kObjectChildCount, v); }
    bool getType(int& v) const { return readInt(jbind::kObjectType, v); }
    /// A new wrapper of the attributes list (the caller deletes it); false when the field is
    /// missing or null.
    bool getAttributes(JArrayList*& list) const { return readList(jbind::kObjectAttributes, list); }
    /// The same for the resources list.
    bool getResources(JArrayList*& list) const { return readList(jbind::kObjectResources, list); }
    /// A new wrapper of the thumbnail (holding nothing for a null field; the caller deletes it);
    /// false when the field is missing.
    bool getThumbnail(JQuendaliThumbnailInfo*& thumbnail) const;

    bool setObjectID(const char* v) const { return writeString(jbind::kObjectId, v); }
    bool setParentID(const char* v) const { return writeString(jbind::kObjectParentId, v); }
    bool setObjectName(const char* v) const { return writeString(jbind::kObjectName, v); }
    bool setDate(const char* v) const { return writeString(jbind::kObjectDate, v); }
    bool setUpnpClass(const char* v) const { return writeString(jbind::kObjectUpnpClass, v); }
    bool setChildCount(int v) const { return writeInt(jbind::kObjectChildCount, v); }
    bool setType(int v) const { return writeInt(jbind::kObjectType, v); }
    bool setAttributes(const JArrayList& list) const {
        return writeObject(jbind::kObjectAttributes, list.getObject());
    }
    bool setResources(const JArrayList& list) const {
        return writeObject(jbind::kObjectResources, list.getObject());
    }
    bool setThumbnail(const JQuendaliThumbnailInfo& thumbnail) const {
        return writeObject(jbind::kObjectThumbnail, thumbnail.getObject());
    }
};

/// Media objects between Java and the flat `iteminfo` record. To-Java results are the caller's
/// until freeJQuendaliObject; records until freeCQuendaliObject (never the flat API's free
/// functions).
class JQuendaliObjectConverter {
  public:
    /// A new Java QuendaliObject of the record: texts ("" for null), counts, a thumbnail (four
    /// empty texts when the record has none), the property chain as `attributes` and the
    /// resources; an element that cannot be converted is logged and left out. Null for a null
    /// env or when the object cannot be created.
    static JQuendaliObject* createJQuendaliObject(JNIEnv* env, const iteminfo& item);
    /// A new record of the Java object: fields that cannot be read give 0 or no text, empty
    /// texts stay null; attributes and resources that give no record are left out. Null only
    /// when the allocation fails.
    static iteminfo* createCQuendaliObject(JNIEnv* env, const JQuendaliObject& object);
    static void freeJQuendaliObject(JQuendaliObject* object);
    /// Frees one record with its texts, thumbnail, both attribute chains and resources (not
    /// its next).
    static void freeCQuendaliObject(iteminfo* item);
};

}  // namespace Quendali

#endif
