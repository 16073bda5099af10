#ifndef QND_JNI_JQUENDALIRESOURCE_H
#define QND_JNI_JQUENDALIRESOURCE_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java QuendaliResource: one resource of a media object.
class JQuendaliResource : public JObject {
  public:
    /// Creates a new QuendaliResource.
    explicit JQuendaliResource(JNIEnv* env) : JObject(env, jbind::kResourceNew) {}
    /// Wraps one of the caller's.
    JQuendaliResource(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getURI(std::string& v) const { return readString(jbind::kResourceUri, v); }
    bool getTransport(std::string& v) const { return readString(jbind::kResourceTransport, v); }
    bool getMimeType(std::string& v) const { return readString(jbind::kResourceMimeType, v); }
    bool getBitrate(std::string& v) const { return readString(jbind::kResourceBitrate, v); }
    bool getResolution(std::string& v) const { return readString(jbind::kResourceResolution, v); }
    bool getProtocolInfo(std::string& v) const {
        return readString(jbind::kResourceProtocolInfo, v);
    }
    bool getDuration(std::string& v) const { return readString(jbind::kResourceDuration, v); }
    bool getFileExtension(std::string& v) const { return readString(jbind::kResourceExtension, v); }
    bool getSize(long long& v) const { return readLong(jbind::kResourceSize, v); }
    bool setURI(const char* v) const { return writeString(jbind::kResourceUri, v); }
    bool setTransport(const char* v) const { return writeString(jbind::kResourceTransport, v); }
    bool setMimeType(const char* v) const { return writeString(jbind::kResourceMimeType, v); }
    bool setBitrate(const char* v) const { return writeString(jbind::kResourceBitrate, v); }
    bool setResolution(const char* v) const { return writeString(jbind::kResourceResolution, v); }
    bool setProtocolInfo(const char* v) const {
        return writeString(jbind::kResourceProtocolInfo, v);
    }
    bool setDuration(const char* v) const { return writeString(jbind::kResourceDuration, v); }
    bool setFileExtension(const char* v) const { return writeString(jbind::kResourceExtension, v); }
    bool setSize(long long v) const { return writeLong(jbind::kResourceSize, v); }
};

/// Resources between Java and the flat `resourceinfo` record (ownership as for the attributes
/// converter).
class JQuendaliResourceConverter {
  public:
    /// A new Java QuendaliResource (null texts as ""); null for a null env or when the object
    /// cannot be made (logged).
    static JQuendaliResource* createJQuendaliResource(JNIEnv* env, const resourceinfo& resource);
    /// A new record, or null when the protocolInfo, resolution, MIME type or extension cannot
    /// be read. A transport that cannot be read is "http-get"; duration, bitrate and URI are
    /// then empty and the size 0. No text of the record is null.
    static resourceinfo* createCQuendaliResource(const JQuendaliResource& resource);
    static void freeJQuendaliResource(JQuendaliResource* resource);
    /// Frees one record (not its next).
    static void freeCQuendaliResource(resourceinfo* resource);
    /// Frees a whole chain.
    static void freeCQuendaliResourceList(resourceinfo* list);
};

}  // namespace Quendali

#endif
