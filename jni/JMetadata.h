#ifndef QND_JNI_JMETADATA_H
#define QND_JNI_JMETADATA_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java Metadata (title, MIME type, subtitle and album-art paths of content to play).
class JMetadata : public JObject {
  public:
    /// Creates a new Metadata.
    explicit JMetadata(JNIEnv* env) : JObject(env, jbind::kMetadataNew) {}
    /// Wraps one of the caller's.
    JMetadata(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getSubtitlePath(std::string& v) const {
        return readString(jbind::kMetadataSubtitlePath, v);
    }
    bool getMimeType(std::string& v) const { return readString(jbind::kMetadataMimeType, v); }
    bool getTitle(std::string& v) const { return readString(jbind::kMetadataTitle, v); }
    bool getAlbumArtPath(std::string& v) const {
        return readString(jbind::kMetadataAlbumArtPath, v);
    }
    bool setSubtitlePath(const char* v) const {
        return writeString(jbind::kMetadataSubtitlePath, v);
    }
    bool setMimeType(const char* v) const { return writeString(jbind::kMetadataMimeType, v); }
    bool setTitle(const char* v) const { return writeString(jbind::kMetadataTitle, v); }
    bool setAlbumArtPath(const char* v) const {
        return writeString(jbind::kMetadataAlbumArtPath, v);
    }
};

/// Metadata between Java and the flat record (ownership as for JAlbumDetailsConverter).
class JMetadataConverter {
  public:
    /// A new record, or null when the MIME type or the title cannot be read. Both are copied
    /// even when empty; the two paths only when not empty.
    static Metadata* createCMetadata(const JMetadata& metadata);
    /// A new Java Metadata of the record (null texts as ""); null for a null env or when the object
    /// cannot be made (logged).
    static JMetadata* createJMetadata(JNIEnv* env, const Metadata& metadata);
    static void freeCMetadata(Metadata* metadata);
    static void freeJMetadata(JMetadata* metadata);
};

}  // namespace Quendali

#endif
