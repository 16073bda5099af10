#ifndef QND_JNI_DEVICELISTNATIVES_H
#define QND_JNI_DEVICELISTNATIVES_H

#include <jni.h>

// Natives of the device list: rescans, search targets by application id, the device list and
// single devices.
// Each is bound by the native-method table (jni/NativeMethodTable.cpp) and
// exported under its standard JNI name, so a look-up by name finds the same function.
// Until the control-point side is joined, each answers as the component does when it is not
// started, and logs that it is not available yet.

extern "C" {

/// rescanDevice ()I (row 8).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_rescanDevice(
    JNIEnv*, jobject);
/// rescanDeviceByType (I)I (row 9).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_rescanDeviceByType(
    JNIEnv*, jobject, jint);
/// rescanDeviceByAppID (Ljava/lang/String;)I (row 10).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_rescanDeviceByAppID(
    JNIEnv*, jobject, jstring);
/// registerSearchTarget (Ljava/lang/String;Ljava/util/ArrayList;)I (row 11).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_registerSearchTarget(
    JNIEnv*, jobject, jstring, jobject);
/// unregisterSearchTarget (Ljava/lang/String;Ljava/util/ArrayList;)I (row 12).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unregisterSearchTarget(
    JNIEnv*, jobject, jstring, jobject);
/// getDeviceList (ILjava/util/ArrayList;)I (row 13).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDeviceList(
    JNIEnv*, jobject, jint, jobject);
/// getDevice
/// (ILjava/lang/String;Lcom/qor/android/quendali/framework/core/lontavo/data/common/Device;)I (row
/// 14).
JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDevice(
    JNIEnv*, jobject, jint, jstring, jobject);

}  // extern "C"

#endif
