#include "jni/FrameworkNatives.h"

#include "jni/NativeNotAvailable.h"
#include "utils/ErrorCodes.h"

jint JavaInitializeQuendaliFrameworkCore(JNIEnv*, jobject) {
    return Quendali::NativeNotAvailable(__func__, FRAMEWORK_NOT_INITIALIZED);
}

jint JavaTerminateQuendaliFrameworkCore(JNIEnv*, jobject) {
    return Quendali::NativeNotAvailable(__func__, QND_SUCCESS);
}

void JavaSetDefaultUserAgent(JNIEnv*, jobject, jstring) {
    Quendali::NativeNotAvailable(__func__, 0);
}

jstring JavaGetDefaultUserAgent(JNIEnv* env, jobject) {
    return Quendali::NativeNotAvailableText(env, __func__, "");
}

jint JavaSetScreenStatus(JNIEnv*, jobject, jint) {
    return Quendali::NativeNotAvailable(__func__, FRAMEWORK_NOT_INITIALIZED);
}

jint JavaNotifyNICAdded(JNIEnv*, jobject, jstring, jstring, jstring) {
    return Quendali::NativeNotAvailable(__func__, QND_FAILURE);
}

jint JavaNotifyNICRemoved(JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, QND_FAILURE);
}
