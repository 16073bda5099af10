#include "jni/RendererNatives.h"

#include "jni/NativeNotAvailable.h"
#include "utils/ErrorCodes.h"

extern "C" {

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startMrcp(
    JNIEnv*, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopMrcp(
    JNIEnv*, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getMute(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setMute(
    JNIEnv*, jobject, jstring, jboolean, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getVolume(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setVolume(
    JNIEnv*, jobject, jstring, jint, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDeviceStatusInfo(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_createParty(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_joinParty(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_leaveParty(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_play(
    JNIEnv*, jobject, jstring, jobject, jstring, jlong, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playLocalContent(
    JNIEnv*, jobject, jstring, jstring, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playLocalContentEx(
    JNIEnv*, jobject, jstring, jstring, jobject, jobject, jlong, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playWebContent(
    JNIEnv*, jobject, jstring, jstring, jobject, jlong, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playRelayContent(
    JNIEnv*, jobject, jstring, jstring, jobject, jlong, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_pause(JNIEnv*,
                                                                                          jobject,
                                                                                          jstring,
                                                                                          jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_resume(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stop(JNIEnv*,
                                                                                         jobject,
                                                                                         jstring,
                                                                                         jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_seek(
    JNIEnv*, jobject, jstring, jstring, jlong, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_nextPlay(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setNextTranportUri(
    JNIEnv*, jobject, jstring, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setNextLocalTranportUri(
    JNIEnv*, jobject, jstring, jstring, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getPlayPositionInfo(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getPlayState(
    JNIEnv*, jobject, jstring, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getTransportInfo(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpSkipDynamicBuffer(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpGetStoppedReason(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_subscribeDMR(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unSubscribeDMR(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startSlideshow(
    JNIEnv*, jobject, jstring, jint, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopSlideshow(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setListSlideshow(
    JNIEnv*, jobject, jstring, jstring, jobject, jstring, jstring, jboolean, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setBGMListSlideshow(
    JNIEnv*, jobject, jstring, jobject, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setBGMVolumeSlideshow(
    JNIEnv*, jobject, jstring, jint, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getZoomPort(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getMediaInfo(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

JNIEXPORT void JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpSetUserAgent(
    JNIEnv*, jobject, jstring) {
    Quendali::NativeNotAvailable(__func__, 0);
}

JNIEXPORT jstring JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpGetUserAgent(
    JNIEnv* env, jobject) {
    return Quendali::NativeNotAvailableText(env, __func__, nullptr);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpGetServiceDescription(
    JNIEnv*, jobject, jstring, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, MRCP_NOT_STARTED);
}

}  // extern "C"
