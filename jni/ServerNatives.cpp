#include "jni/ServerNatives.h"

#include "jni/NativeNotAvailable.h"
#include "utils/ErrorCodes.h"

extern "C" {

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startMSCP(
    JNIEnv*, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopMSCP(
    JNIEnv*, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getSearchCapabilities(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getSortCapabilities(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getSystemUpdateID(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_browse(
    JNIEnv*, jobject, jstring, jstring, jint, jint, jint, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_search(
    JNIEnv*, jobject, jstring, jstring, jstring, jint, jint, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_creatObject(
    JNIEnv*, jobject, jstring, jstring, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_destroyObject(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_importResource(
    JNIEnv*, jobject, jstring, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_exportResource(
    JNIEnv*, jobject, jstring, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_deleteResource(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopTransResource(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getTransferProgress(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getProtocolInfo(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_subscribeDMS(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unSubscribeDMS(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_postObject(
    JNIEnv*, jobject, jstring, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_postObjectStopTransfer(
    JNIEnv*, jobject, jint) {
    return Quendali::NativeNotAvailable(__func__, MSCP_NOT_STARTED);
}

JNIEXPORT void JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mscpSetUserAgent(
    JNIEnv*, jobject, jstring) {
    Quendali::NativeNotAvailable(__func__, 0);
}

JNIEXPORT jstring JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mscpGetUserAgent(
    JNIEnv* env, jobject) {
    return Quendali::NativeNotAvailableText(env, __func__, nullptr);
}

}  // extern "C"
