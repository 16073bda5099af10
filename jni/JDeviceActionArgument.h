#ifndef QND_JNI_JDEVICEACTIONARGUMENT_H
#define QND_JNI_JDEVICEACTIONARGUMENT_H

#include "jni/JObject.h"

#include <string>

namespace Quendali {

/// A Java DeviceActionArgument: one name and value, as evented variables reach Java. Users
/// make one per EventVar, set both texts ("" for null), add it to a list and delete the
/// wrapper.
class JDeviceActionArgument : public JObject {
  public:
    /// Creates a new DeviceActionArgument.
    explicit JDeviceActionArgument(JNIEnv* env)
        : JObject(env, jbind::kActionArgumentNew) {}
    /// Wraps one of the caller's.
    JDeviceActionArgument(JNIEnv* env, jobject object) : JObject(env, object) {}

    bool getActionName(std::string& v) const { return readString(jbind::kActionArgumentName, v); }
    bool getActionValue(std::string& v) const { return readString(jbind::kActionArgumentValue, v); }
    bool setActionName(const char* v) const { return writeString(jbind::kActionArgumentName, v); }
    bool setActionValue(const char* v) const { return writeString(jbind::kActionArgumentValue, v); }
};

}  // namespace Quendali

#endif
