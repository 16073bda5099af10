#include "jni/DeviceListNatives.h"

#include "jni/NativeNotAvailable.h"
#include "utils/ErrorCodes.h"

namespace {
// The device-list natives' code for "generic control point not started".
constexpr int kDeviceListNotAvailable = -1011;
}  // namespace

extern "C" {

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_rescanDevice(
    JNIEnv*, jobject) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_rescanDeviceByType(
    JNIEnv*, jobject, jint) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_rescanDeviceByAppID(
    JNIEnv*, jobject, jstring) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_registerSearchTarget(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_unregisterSearchTarget(
    JNIEnv*, jobject, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDeviceList(
    JNIEnv*, jobject, jint, jobject) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

JNIEXPORT jint JNICALL
Java_com_qor_android_quendali_framework_core_lontavo_QuendaliFrameworkCoreNativeAPI_getDevice(
    JNIEnv*, jobject, jint, jstring, jobject) {
    return Quendali::NativeNotAvailable(__func__, kDeviceListNotAvailable);
}

}  // extern "C"
