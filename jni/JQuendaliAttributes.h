#ifndef QND_JNI_JQUENDALIATTRIBUTES_H
#define QND_JNI_JQUENDALIATTRIBUTES_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java QuendaliAttributes: one name and value of a media object's properties.
class JQuendaliAttributes : public JObject {
  public:
    /// Creates a new QuendaliAttributes.
    explicit JQuendaliAttributes(JNIEnv* env) : JObject(env, jbind::kAttributesNew) {}
    /// Wraps one of the caller's.
    JQuendaliAttributes(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getName(std::string& v) const { return readString(jbind::kAttributesName, v); }
    bool getValue(std::string& v) const { return readString(jbind::kAttributesValue, v); }
    bool setName(const char* v) const { return writeString(jbind::kAttributesName, v); }
    bool setValue(const char* v) const { return writeString(jbind::kAttributesValue, v); }
};

/// Attributes between Java and the flat `attributes` record. To-Java results are the caller's
/// until freeJQuendaliAttributes; records until the freeC functions.
class JQuendaliAttributesConverter {
  public:
    /// A new Java QuendaliAttributes (null texts as ""); null for a null env or when the object
    /// cannot be made (logged).
    static JQuendaliAttributes* createJQuendaliAttributes(JNIEnv* env, const attributes& pair);
    /// A new record with both texts, or null when the name or the value cannot be read.
    static attributes* createCQuendaliAttributes(const JQuendaliAttributes& pair);
    static void freeJQuendaliAttributes(JQuendaliAttributes* pair);
    /// Frees one record (not its next).
    static void freeCQuendaliAttribute(attributes* pair);
    /// Frees a whole chain.
    static void freeCQuendaliAttributeList(attributes* list);
};

}  // namespace Quendali

#endif
