#ifndef QND_JNI_SYNCNATIVES_H
#define QND_JNI_SYNCNATIVES_H

#include <jni.h>

// Natives of the PC-sync control point: start and stop, the user agent, the sync-manager actions,
// descriptions and subscriptions.
// Each is bound by the native-method table (jni/NativeMethodTable.cpp) and
// exported under its standard JNI name, so a look-up by name finds the same function; each is
// exported once more as a plain library function with the same arguments (the names below),
// which nothing in the system calls. Each converts its Java texts (a null String is a null
// text, which the flat function answers with 13002), calls one PC-sync function of the flat API
// and returns its code; a null holder gives 1003 with nothing called; an id is written only when
// the result is 0. Results arrive through the table of jni/DorvcpCallbacks.h.

extern "C" {

/// startDorvCP (Lcom/qor/android/quendali/framework/core/lontavo/data/common/ProfileID;)I (row 62).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_startDorvCP(
    JNIEnv*, jobject, jobject);
/// stopDorvCP (Lcom/qor/android/quendali/framework/core/lontavo/data/common/ProfileID;)I (row 63).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_stopDorvCP(
    JNIEnv*, jobject, jobject);
/// setDorvUserAgent (Ljava/lang/String;)I (row 64).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setDorvUserAgent(
    JNIEnv*, jobject, jstring);
/// getDorvUserAgent (Lcom/qor/android/quendali/framework/core/lontavo/data/common/Message;)I (row
/// 65).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDorvUserAgent(
    JNIEnv*, jobject, jobject);
/// setDorvSyncConnectionInfo
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 66).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setDorvSyncConnectionInfo(
    JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jobject);
/// getDorvDeviceDescription
/// (Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/Message;)I (row
/// 67).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDorvDeviceDescription(
    JNIEnv*, jobject, jstring, jobject);
/// getDorvServiceDescription
/// (Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/Message;)I
/// (row 68).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDorvServiceDescription(
    JNIEnv*, jobject, jstring, jstring, jobject);
/// subscribeDorvDevice (Ljava/lang/String;)I (row 69).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_subscribeDorvDevice(
    JNIEnv*, jobject, jstring);
/// unsubscribeDorvDevice (Ljava/lang/String;)I (row 70).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unsubscribeDorvDevice(
    JNIEnv*, jobject, jstring);
/// dorvOptionalCommand
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 71).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_dorvOptionalCommand(
    JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jobject);
/// setDorvAutoSyncConnectionInfo
/// (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/RequestID;)I
/// (row 72).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_setDorvAutoSyncConnectionInfo(
    JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jstring, jobject);

// The second, plain forms.
jint startDorvCPJNI(JNIEnv*, jobject, jobject);
jint stopDorvCPJNI(JNIEnv*, jobject, jobject);
jint setDorvUserAgentJNI(JNIEnv*, jobject, jstring);
jint getDorvUserAgentJNI(JNIEnv*, jobject, jobject);
jint setDorvSyncConnectionInfoJNI(JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring,
                                  jobject);
jint getDorvDeviceDescriptionJNI(JNIEnv*, jobject, jstring, jobject);
jint getDorvServiceDescriptionJNI(JNIEnv*, jobject, jstring, jstring, jobject);
jint subscribeDorvDeviceJNI(JNIEnv*, jobject, jstring);
jint unsubscribeDorvDeviceJNI(JNIEnv*, jobject, jstring);
jint dorvOptionalCommand(JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring, jobject);
jint setDorvAutoSyncConnectionInfo(JNIEnv*, jobject, jstring, jstring, jstring, jstring, jstring,
                                   jstring, jobject);

}  // extern "C"

#endif
