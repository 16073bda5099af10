#include "jni/SyncNatives.h"

#include "jni/NativeNotAvailable.h"
#include "utils/ErrorCodes.h"

extern "C" {

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startDorvCP(
    JNIEnv*, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopDorvCP(
    JNIEnv*, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setDorvUserAgent(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDorvUserAgent(
    JNIEnv*, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setDorvSyncConnectionInfo(
    JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDorvDeviceDescription(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDorvServiceDescription(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_subscribeDorvDevice(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unsubscribeDorvDevice(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_dorvOptionalCommand(
    JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setDorvAutoSyncConnectionInfo(
    JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, DORVCP_NOT_STARTED);
}

}  // extern "C"
