#ifndef QND_JNI_JBUNDLE_H
#define QND_JNI_JBUNDLE_H

#include "jni/JObject.h"
#include "jni/JavaBindings.h"

#include <jni.h>

#include <string>

namespace Quendali {

/// Typed access to an android.os.Bundle of the caller's (wrapped, not owned). Each accessor
/// looks its Bundle method up on every call and passes the key as a new Java string; it gives
/// true once the call was made, false without a log when the wrapper holds no bundle, and
/// false (logged) when the method is missing or threw. Longs keep all 64 bits.
class JBundle : public JObject {
  public:
    /// Wraps `bundle`.
    JBundle(JNIEnv* env, jobject bundle);

    bool getInt(const std::string& key, int& value);
    bool getLong(const std::string& key, long long& value);
    bool getFloat(const std::string& key, float& value);
    bool getDouble(const std::string& key, double& value);
    bool getBoolean(const std::string& key, bool& value);
    /// Replaces `value` with the text (empty for a missing key).
    bool getString(const std::string& key, std::string& value);

    bool putInt(const std::string& key, int value);
    bool putLong(const std::string& key, long long value);
    bool putFloat(const std::string& key, float value);
    bool putDouble(const std::string& key, double value);
    bool putBoolean(const std::string& key, bool value);
    bool putString(const std::string& key, const std::string& value);

  private:
    template <class Call>
    bool invoke(const JavaMember& member, const char* missing, const std::string& key, Call call);
};

}  // namespace Quendali

#endif
