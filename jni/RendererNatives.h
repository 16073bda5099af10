#ifndef QND_JNI_RENDERERNATIVES_H
#define QND_JNI_RENDERERNATIVES_H

#include <jni.h>

// Natives of the media renderer control point: start and stop, rendering control, party, playback,
// slideshow and vendor actions, subscriptions, the user agent and service descriptions.
// Each is bound by the native-method table (jni/NativeMethodTable.cpp) and
// exported under its standard JNI name, so a look-up by name finds the same function.
// Each converts its Java arguments (a null String is an empty text), calls one renderer function
// of the flat API and returns its code. Holders are not required: a null one receives nothing
// and the call is made all the same; a request id is written only when the request went out
// (result 0). A start offset outside 0..2^31-1 is refused with 9000. The stop called from inside
// a callback is carried out after the callback returns, and gives 0 at once.
// Results, events and device changes arrive through the table of jni/MrcpCallbacks.h.

extern "C" {

/// startMrcp ()I (row 33).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startMrcp(
    JNIEnv*, jobject);
/// stopMrcp ()I (row 34).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopMrcp(
    JNIEnv*, jobject);
/// getMute
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 35).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getMute(
    JNIEnv*, jobject, jstring, jobject);
/// setMute
/// (Ljava/lang/String;ZLcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 36).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setMute(
    JNIEnv*, jobject, jstring, jboolean, jobject);
/// getVolume
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 37).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getVolume(
    JNIEnv*, jobject, jstring, jobject);
/// setVolume
/// (Ljava/lang/String;ILcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 38).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setVolume(
    JNIEnv*, jobject, jstring, jint, jobject);
/// getDeviceStatusInfo
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 39).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDeviceStatusInfo(
    JNIEnv*, jobject, jstring, jobject);
/// createParty
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 40).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_createParty(
    JNIEnv*, jobject, jstring, jobject);
/// joinParty
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 41).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_joinParty(
    JNIEnv*, jobject, jstring, jstring, jobject);
/// leaveParty
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 42).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_leaveParty(
    JNIEnv*, jobject, jstring, jobject);
/// play
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/QuendaliObject;Ljava/lang/String;JLcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;Ljava/lang/String;)I
/// (row 43).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_play(
    JNIEnv*, jobject, jstring, jobject, jstring, jlong, jobject, jstring);
/// playLocalContent
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/Metadata;Landroid/os/Bundle;)I
/// (row 44).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playLocalContent(
    JNIEnv*, jobject, jstring, jstring, jobject, jobject);
/// playLocalContentEx
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/Metadata;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/QuendaliObject;JLandroid/os/Bundle;)I
/// (row 45).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playLocalContentEx(
    JNIEnv*, jobject, jstring, jstring, jobject, jobject, jlong, jobject);
/// playWebContent
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/Metadata;JLcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/AlbumDetails;)I
/// (row 46).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playWebContent(
    JNIEnv*, jobject, jstring, jstring, jobject, jlong, jobject, jobject);
/// playRelayContent
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/Metadata;JLandroid/os/Bundle;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/AlbumDetails;)I
/// (row 47).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_playRelayContent(
    JNIEnv*, jobject, jstring, jstring, jobject, jlong, jobject, jobject);
/// pause
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 48).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_pause(JNIEnv*,
                                                                                          jobject,
                                                                                          jstring,
                                                                                          jobject);
/// resume
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 49).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_resume(JNIEnv*,
                                                                                           jobject,
                                                                                           jstring,
                                                                                           jobject);
/// stop
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 50).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stop(JNIEnv*,
                                                                                         jobject,
                                                                                         jstring,
                                                                                         jobject);
/// seek
/// (Ljava/lang/String;Ljava/lang/String;JLcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 51).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_seek(
    JNIEnv*, jobject, jstring, jstring, jlong, jobject);
/// nextPlay
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 52).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_nextPlay(
    JNIEnv*, jobject, jstring, jobject);
/// setNextTranportUri
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/QuendaliObject;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 53).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setNextTranportUri(
    JNIEnv*, jobject, jstring, jobject, jobject);
/// setNextLocalTranportUri
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/Metadata;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 54).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setNextLocalTranportUri(
    JNIEnv*, jobject, jstring, jstring, jobject, jstring, jstring, jobject);
/// getPlayPositionInfo
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 55).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getPlayPositionInfo(
    JNIEnv*, jobject, jstring, jobject);
/// getPlayState
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/PlayerState;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 56).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getPlayState(
    JNIEnv*, jobject, jstring, jobject, jobject);
/// getTransportInfo
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 57).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getTransportInfo(
    JNIEnv*, jobject, jstring, jobject);
/// mrcpSkipDynamicBuffer
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 58).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpSkipDynamicBuffer(
    JNIEnv*, jobject, jstring, jobject);
/// mrcpGetStoppedReason
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 59).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpGetStoppedReason(
    JNIEnv*, jobject, jstring, jobject);
/// subscribeDMR (Ljava/lang/String;)I (row 60).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_subscribeDMR(
    JNIEnv*, jobject, jstring);
/// unSubscribeDMR (Ljava/lang/String;)I (row 61).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unSubscribeDMR(
    JNIEnv*, jobject, jstring);
/// startSlideshow
/// (Ljava/lang/String;ILcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startSlideshow(
    JNIEnv*, jobject, jstring, jint, jobject);
/// stopSlideshow
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopSlideshow(
    JNIEnv*, jobject, jstring, jobject);
/// setListSlideshow
/// (Ljava/lang/String;Ljava/lang/String;Ljava/util/ArrayList;Ljava/lang/String;Ljava/lang/String;ZLcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setListSlideshow(
    JNIEnv*, jobject, jstring, jstring, jobject, jstring, jstring, jboolean, jobject);
/// setBGMListSlideshow
/// (Ljava/lang/String;Ljava/util/ArrayList;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setBGMListSlideshow(
    JNIEnv*, jobject, jstring, jobject, jobject);
/// setBGMVolumeSlideshow
/// (Ljava/lang/String;ILcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setBGMVolumeSlideshow(
    JNIEnv*, jobject, jstring, jint, jobject);
/// getZoomPort
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getZoomPort(
    JNIEnv*, jobject, jstring, jobject);
/// getMediaInfo
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getMediaInfo(
    JNIEnv*, jobject, jstring, jobject);
/// mrcpSetUserAgent (Ljava/lang/String;)V (bound by name).
JNIEXPORT void JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpSetUserAgent(
    JNIEnv*, jobject, jstring);
/// mrcpGetUserAgent ()Ljava/lang/String; (bound by name).
JNIEXPORT jstring JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpGetUserAgent(
    JNIEnv*, jobject);
/// mrcpGetServiceDescription (Ljava/lang/String;Ljava/lang/String;Landroid/os/Bundle;)I (bound by
/// name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mrcpGetServiceDescription(
    JNIEnv*, jobject, jstring, jstring, jobject);

}  // extern "C"

#endif
