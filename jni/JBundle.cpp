/*
 * Reads and writes typed values in an Android Bundle by key. Each accessor gives invoke its method
 * binding, the message to log if the look-up fails and a lambda that makes the one JNI call of the
 * right type. invoke does the rest: it checks the wrapper, finds the method, builds the Java key,
 * runs the lambda and turns a Java exception into false. The numeric and boolean getters store
 * their output before that exception check, so a value counts only when the accessor returns true.
 */
#include "jni/JBundle.h"

#include "jni/JNIUtil.h"
#include "jni/JString.h"
#include "utils/QNDLog.h"

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;

JBundle::JBundle(JNIEnv* env, jobject bundle) : JObject(env, bundle) {}

// Looks the method up, makes the key and runs `call(method, key)`; true when the call was made
// and raised nothing (an exception it raised is described and cleared).
template <class Call>
bool JBundle::invoke(const JavaMember& member, const char* missing, const std::string& key,
                     Call call) {
    // Checking all three here lets the lambdas use env_ and object_ without tests of their own.
    if (env_ == nullptr || object_ == nullptr || class_ == nullptr) return false;
    jmethodID method = JNIUtil::methodID(env_, class_, member);
    if (method == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s", missing);
        return false;
    }
    // Must outlive the call below, since the lambda receives only the bare reference.
    JString javaKey(env_, key);
    call(method, static_cast<jstring>(javaKey.getObject()));
    // This has to follow the call directly: JNI allows very few functions while an exception is
    // pending.
    return JNIUtil::getEnvException(env_);
}

bool JBundle::getInt(const std::string& key, int& value) {
    // Bundle.getInt gives 0 for a key it does not hold, and the call still succeeds, so true with
    // 0 can mean either a stored 0 or no entry.
    return invoke(jbind::kBundleGetInt, "GetMethodID: bundle.getInt() failed!", key,
                  [&](jmethodID m, jstring k) { value = env_->CallIntMethod(object_, m, k); });
}

bool JBundle::getLong(const std::string& key, long long& value) {
    return invoke(jbind::kBundleGetLong, "GetMethodID: bundle.getLong() failed!", key,
                  [&](jmethodID m, jstring k) { value = env_->CallLongMethod(object_, m, k); });
}

bool JBundle::getFloat(const std::string& key, float& value) {
    return invoke(jbind::kBundleGetFloat, "GetMethodID: bundle.getFloat() failed!", key,
                  [&](jmethodID m, jstring k) { value = env_->CallFloatMethod(object_, m, k); });
}

bool JBundle::getDouble(const std::string& key, double& value) {
    return invoke(jbind::kBundleGetDouble, "GetMethodID: bundle.getDouble() failed!", key,
                  [&](jmethodID m, jstring k) { value = env_->CallDoubleMethod(object_, m, k); });
}

bool JBundle::getBoolean(const std::string& key, bool& value) {
    return invoke(jbind::kBundleGetBoolean, "GetMethodID: bundle.getBoolean() failed!", key,
                  [&](jmethodID m, jstring k) {
                      value = env_->CallBooleanMethod(object_, m, k) == JNI_TRUE;
                  });
}

bool JBundle::getString(const std::string& key, std::string& value) {
    return invoke(jbind::kBundleGetString, "GetMethodID: bundle.getString() failed!", key,
                  [&](jmethodID m, jstring k) {
                      jstring text = static_cast<jstring>(env_->CallObjectMethod(object_, m, k));
                      // With an exception pending the text must not be read, so `value` keeps its
                      // old contents and invoke then returns false.
                      if (!env_->ExceptionCheck()) {
                          // Emptied first so that earlier contents do not survive when the Bundle
                          // returns a null string.
                          value.clear();
                          JNIUtil::getUtf8(env_, text, value);
                      }
                      // Released at once so that many reads within one native call do not pile up
                      // local references. JNI permits this even while an exception is pending.
                      if (text != nullptr) env_->DeleteLocalRef(text);
                  });
}

bool JBundle::putInt(const std::string& key, int value) {
    return invoke(jbind::kBundlePutInt, "GetMethodID: bundle.putInt() failed!", key,
                  [&](jmethodID m, jstring k) { env_->CallVoidMethod(object_, m, k, value); });
}

bool JBundle::putLong(const std::string& key, long long value) {
    return invoke(jbind::kBundlePutLong, "GetMethodID: bundle.putLong() failed!", key,
                  [&](jmethodID m, jstring k) {
                      // Variadic arguments are not converted to the Java parameter type, so the
                      // cast fixes the 64-bit width the method reads.
                      env_->CallVoidMethod(object_, m, k, static_cast<jlong>(value));
                  });
}

bool JBundle::putFloat(const std::string& key, float value) {
    return invoke(jbind::kBundlePutFloat, "GetMethodID: bundle.putFloat() failed!", key,
                  [&](jmethodID m, jstring k) {
                      // C++ promotes a float to double in a variadic call, and CallVoidMethod
                      // expects exactly that for a Java float.
                      env_->CallVoidMethod(object_, m, k, static_cast<jfloat>(value));
                  });
}

bool JBundle::putDouble(const std::string& key, double value) {
    return invoke(jbind::kBundlePutDouble, "GetMethodID: bundle.putDouble() failed!", key,
                  [&](jmethodID m, jstring k) {
                      env_->CallVoidMethod(object_, m, k, static_cast<jdouble>(value));
                  });
}

bool JBundle::putBoolean(const std::string& key, bool value) {
    return invoke(jbind::kBundlePutBoolean, "GetMethodID: bundle.putBoolean() failed!", key,
                  [&](jmethodID m, jstring k) {
                      env_->CallVoidMethod(object_, m, k, value ? JNI_TRUE : JNI_FALSE);
                  });
}

bool JBundle::putString(const std::string& key, const std::string& value) {
    return invoke(jbind::kBundlePutString, "GetMethodID: bundle.putString() failed!", key,
                  [&](jmethodID m, jstring k) {
                      // Lives until the lambda ends, which covers the call; the Bundle holds its
                      // own reference to the string from then on.
                      JString text(env_, value);
                      env_->CallVoidMethod(object_, m, k, text.getObject());
                  });
}

}  // namespace Quendali
