#ifndef QND_JNI_SERVERNATIVES_H
#define QND_JNI_SERVERNATIVES_H

#include <jni.h>

// Natives of the media server control point: start and stop, ContentDirectory and
// ConnectionManager actions, subscriptions, uploads and the user agent.
// Each is bound by the native-method table (jni/NativeMethodTable.cpp) and
// exported under its standard JNI name, so a look-up by name finds the same function.
// Each converts its Java arguments, calls one server function of the flat API and returns its
// code unchanged. A null String reaches the flat function as an empty text. A null RequestID
// holder receives nothing and the call is made all the same (startMSCP still requires its
// ProfileID: 1003 without one); an id is written only when the result is 0. The stop called from
// inside a callback is carried out after the callback returns. Results arrive through
// g_mscp_init_callbacks.

extern "C" {

/// startMSCP (Lcom/qor/android/quendali/framework/core/lontavo/data/common/ProfileID;)I (row 15).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startMSCP(
    JNIEnv*, jobject, jobject);
/// stopMSCP (Lcom/qor/android/quendali/framework/core/lontavo/data/common/ProfileID;)I (row 16).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopMSCP(
    JNIEnv*, jobject, jobject);
/// getSearchCapabilities
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 17).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getSearchCapabilities(
    JNIEnv*, jobject, jstring, jobject);
/// getSortCapabilities
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 18).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getSortCapabilities(
    JNIEnv*, jobject, jstring, jobject);
/// getSystemUpdateID
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 19).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getSystemUpdateID(
    JNIEnv*, jobject, jstring, jobject);
/// browse
/// (Ljava/lang/String;Ljava/lang/String;IIILcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 20).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_browse(
    JNIEnv*, jobject, jstring, jstring, jint, jint, jint, jobject);
/// search
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IILcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 21).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_search(
    JNIEnv*, jobject, jstring, jstring, jstring, jint, jint, jobject);
/// creatObject
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/mediasharing/QuendaliObject;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 22).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_creatObject(
    JNIEnv*, jobject, jstring, jstring, jobject, jobject);
/// destroyObject
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 23).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_destroyObject(
    JNIEnv*, jobject, jstring, jstring, jobject);
/// importResource
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 24).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_importResource(
    JNIEnv*, jobject, jstring, jstring, jstring, jobject);
/// exportResource
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 25).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_exportResource(
    JNIEnv*, jobject, jstring, jstring, jstring, jobject);
/// deleteResource
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 26).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_deleteResource(
    JNIEnv*, jobject, jstring, jstring, jobject);
/// stopTransResource
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 27).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopTransResource(
    JNIEnv*, jobject, jstring, jstring, jobject);
/// getTransferProgress
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 28).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getTransferProgress(
    JNIEnv*, jobject, jstring, jstring, jobject);
/// getProtocolInfo
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 29).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getProtocolInfo(
    JNIEnv*, jobject, jstring, jobject);
/// subscribeDMS (Ljava/lang/String;)I (row 30).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_subscribeDMS(
    JNIEnv*, jobject, jstring);
/// unSubscribeDMS (Ljava/lang/String;)I (row 31).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unSubscribeDMS(
    JNIEnv*, jobject, jstring);
/// postObject
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 32).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_postObject(
    JNIEnv*, jobject, jstring, jstring, jstring, jobject);
/// postObjectStopTransfer (I)I (bound by name).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_postObjectStopTransfer(
    JNIEnv*, jobject, jint);
/// mscpSetUserAgent (Ljava/lang/String;)V (bound by name).
JNIEXPORT void JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mscpSetUserAgent(
    JNIEnv*, jobject, jstring);
/// mscpGetUserAgent ()Ljava/lang/String; (bound by name).
JNIEXPORT jstring JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_mscpGetUserAgent(
    JNIEnv*, jobject);

}  // extern "C"

#endif
