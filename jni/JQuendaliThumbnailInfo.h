#ifndef QND_JNI_JQUENDALITHUMBNAILINFO_H
#define QND_JNI_JQUENDALITHUMBNAILINFO_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java QuendaliThumbnailInfo: a media object's thumbnail (its size as text).
class JQuendaliThumbnailInfo : public JObject {
  public:
    /// Creates a new QuendaliThumbnailInfo.
    explicit JQuendaliThumbnailInfo(JNIEnv* env) : JObject(env, jbind::kThumbnailNew) {}
    /// Wraps one of the caller's (null: a wrapper that holds nothing).
    JQuendaliThumbnailInfo(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getResolution(std::string& v) const { return readString(jbind::kThumbnailResolution, v); }
    bool getProtocolinfo(std::string& v) const {
        return readString(jbind::kThumbnailProtocolinfo, v);
    }
    bool getUri(std::string& v) const { return readString(jbind::kThumbnailUri, v); }
    bool getSize(std::string& v) const { return readString(jbind::kThumbnailSize, v); }
    bool setResolution(const char* v) const { return writeString(jbind::kThumbnailResolution, v); }
    bool setProtocolinfo(const char* v) const {
        return writeString(jbind::kThumbnailProtocolinfo, v);
    }
    bool setUri(const char* v) const { return writeString(jbind::kThumbnailUri, v); }
    bool setSize(const char* v) const { return writeString(jbind::kThumbnailSize, v); }
};

/// Thumbnails between Java and the flat `ThumbnailInfo` record (ownership as for the
/// attributes converter).
class JQuendaliThumbnailInfoConverter {
  public:
    /// A new Java QuendaliThumbnailInfo (null texts as ""); null for a null env or when the object
    /// cannot be made (logged).
    static JQuendaliThumbnailInfo* createJQuendaliThumbnailInfo(JNIEnv* env,
                                                                const ThumbnailInfo& thumbnail);
    /// A new record, or null when the URI cannot be read or is empty; the other texts are
    /// copied when not empty.
    static ThumbnailInfo* createCQuendaliThumbnailInfo(const JQuendaliThumbnailInfo& thumbnail);
    static void freeJQuendaliThumbnailInfo(JQuendaliThumbnailInfo* thumbnail);
    static void freeCQuendaliThumbnailInfo(ThumbnailInfo* thumbnail);
};

}  // namespace Quendali

#endif
