#ifndef QND_JNI_JAVSRESPONSE_H
#define QND_JNI_JAVSRESPONSE_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java AVSResponse: a renderer's playback (AVTransport) result.
class JAVSResponse : public JObject {
  public:
    /// Creates a new AVSResponse.
    explicit JAVSResponse(JNIEnv* env) : JObject(env, jbind::kAvsNew) {}
    /// Wraps one of the caller's.
    JAVSResponse(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getUDN(std::string& v) const { return readString(jbind::kAvsUdn, v); }
    bool getPosition(int& v) const { return readInt(jbind::kAvsPosition, v); }
    bool getDuration(std::string& v) const { return readString(jbind::kAvsDuration, v); }
    bool getCurrentUri(std::string& v) const { return readString(jbind::kAvsCurrentUri, v); }
    bool getState(int& v) const { return readInt(jbind::kAvsState, v); }
    bool getPort(std::string& v) const { return readString(jbind::kAvsPort, v); }
    bool getStoppedReason(int& v) const { return readInt(jbind::kAvsStoppedReason, v); }
    bool getAdditionalInfo(std::string& v) const {
        return readString(jbind::kAvsAdditionalInfo, v);
    }
    bool setUDN(const char* v) const { return writeString(jbind::kAvsUdn, v); }
    bool setPosition(int v) const { return writeInt(jbind::kAvsPosition, v); }
    bool setDuration(const char* v) const { return writeString(jbind::kAvsDuration, v); }
    bool setCurrentUri(const char* v) const { return writeString(jbind::kAvsCurrentUri, v); }
    bool setState(int v) const { return writeInt(jbind::kAvsState, v); }
    bool setPort(const char* v) const { return writeString(jbind::kAvsPort, v); }
    bool setStoppedReason(int v) const { return writeInt(jbind::kAvsStoppedReason, v); }
    bool setAdditionalInfo(const char* v) const {
        return writeString(jbind::kAvsAdditionalInfo, v);
    }
};

/// AVSResponse between Java and the flat record (ownership as for JAlbumDetailsConverter).
class JAVSResponseConverter {
  public:
    /// A new record with every member (texts copied also when empty), or null at the first
    /// field that cannot be read.
    static QuendaliAVSResponse* createCAVSResponse(const JAVSResponse& response);
    /// A new Java AVSResponse of the record (null texts as ""); null for a null env or when the
    /// object cannot be made (logged).
    static JAVSResponse* createJAVSResponse(JNIEnv* env, const QuendaliAVSResponse& response);
    static void freeCAVSResponse(QuendaliAVSResponse* response);
    static void freeJAVSResponse(JAVSResponse* response);
};

}  // namespace Quendali

#endif
