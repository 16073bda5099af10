#ifndef QND_JNI_JWHARESPONSE_H
#define QND_JNI_JWHARESPONSE_H

#include "flat_api/FlatRecords.h"
#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java WHAResponse: a renderer's party-service result.
class JWHAResponse : public JObject {
  public:
    /// Creates a new WHAResponse.
    explicit JWHAResponse(JNIEnv* env) : JObject(env, jbind::kWhaNew) {}
    /// Wraps one of the caller's.
    JWHAResponse(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getUDN(std::string& v) const { return readString(jbind::kWhaUdn, v); }
    bool getActionStatus(int& v) const { return readInt(jbind::kWhaActionStatus, v); }
    bool getFriendlyName(std::string& v) const { return readString(jbind::kWhaFriendlyName, v); }
    bool getDeviceStatus(int& v) const { return readInt(jbind::kWhaDeviceStatus, v); }
    bool getPartyID(std::string& v) const { return readString(jbind::kWhaPartyId, v); }
    bool getPartyStatus(int& v) const { return readInt(jbind::kWhaPartyStatus, v); }
    bool getVolume(int& v) const { return readInt(jbind::kWhaVolume, v); }
    bool setUDN(const char* v) const { return writeString(jbind::kWhaUdn, v); }
    bool setActionStatus(int v) const { return writeInt(jbind::kWhaActionStatus, v); }
    bool setFriendlyName(const char* v) const { return writeString(jbind::kWhaFriendlyName, v); }
    bool setDeviceStatus(int v) const { return writeInt(jbind::kWhaDeviceStatus, v); }
    bool setPartyID(const char* v) const { return writeString(jbind::kWhaPartyId, v); }
    bool setPartyStatus(int v) const { return writeInt(jbind::kWhaPartyStatus, v); }
    bool setVolume(int v) const { return writeInt(jbind::kWhaVolume, v); }
};

/// WHAResponse between Java and the flat record (ownership as for JAlbumDetailsConverter).
class JWHAResponseConverter {
  public:
    /// A new record with the three texts and four ints, or null at the first field that cannot
    /// be read.
    static QuendaliWHAResponse* createCWHAResponse(const JWHAResponse& response);
    /// A new Java WHAResponse of the record (null texts as ""); null for a null env or when the
    /// object cannot be made (logged).
    static JWHAResponse* createJWHAResponse(JNIEnv* env, const QuendaliWHAResponse& response);
    static void freeCWHAResponse(QuendaliWHAResponse* response);
    static void freeJWHAResponse(JWHAResponse* response);
};

}  // namespace Quendali

#endif
