#ifndef QND_JNI_JRCSRESPONSE_H
#define QND_JNI_JRCSRESPONSE_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java RCSResponse: a renderer's rendering-control result (mute flag or volume).
class JRCSResponse : public JObject {
  public:
    /// Creates a new RCSResponse.
    explicit JRCSResponse(JNIEnv* env) : JObject(env, jbind::kRcsNew) {}
    /// Wraps one of the caller's.
    JRCSResponse(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getUDN(std::string& v) const { return readString(jbind::kRcsUdn, v); }
    bool getIsMute(bool& v) const { return readBool(jbind::kRcsIsMute, v); }
    bool getVolume(int& v) const { return readInt(jbind::kRcsVolume, v); }
    bool setUDN(const char* v) const { return writeString(jbind::kRcsUdn, v); }
    bool setIsMute(bool v) const { return writeBool(jbind::kRcsIsMute, v); }
    bool setVolume(int v) const { return writeInt(jbind::kRcsVolume, v); }
};

/// RCSResponse between Java and the flat record (ownership as for JAlbumDetailsConverter).
class JRCSResponseConverter {
  public:
    /// A new record, or null when a field cannot be read. Its word holds the volume, or, when
    /// the volume is 0, the mute flag (1 or 0), so that createJRCSResponse gives both back.
    static QuendaliRCSResponse* createCRCSResponse(const JRCSResponse& response);
    /// A new Java RCSResponse: isMute from the word's low byte, volume from the whole word.
    static JRCSResponse* createJRCSResponse(JNIEnv* env, const QuendaliRCSResponse& response);
    static void freeCRCSResponse(QuendaliRCSResponse* response);
    static void freeJRCSResponse(JRCSResponse* response);
};

}  // namespace Quendali

#endif
