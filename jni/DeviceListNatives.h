#ifndef QND_JNI_DEVICELISTNATIVES_H
#define QND_JNI_DEVICELISTNATIVES_H

#include "generic_cp/DeviceListListener.h"

#include <jni.h>

// Natives of the device list: rescans, search targets by application id, the device list and
// single devices; and the two device-list listeners through which every device change reaches
// the static DeviceListManagerWrapper.onDeviceChandedEvent.
// Each native is bound by the native-method table (jni/NativeMethodTable.cpp) and
// exported under its standard JNI name, so a look-up by name finds the same function; each
// calls its C form below. Results: the device list's own codes as they come; for search
// targets the generic control point's codes translated (0, -1, -1012, -1011, -1000, -5000),
// -5000 also for an application id registered already or not registered; -1000 for a Java
// string that cannot be converted; -1004 for a missing or empty list of types or an element
// that is not an Integer; 1003 when the Java object to fill is null.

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

// The C forms the natives call, with the same arguments.
jint rescanDeviceJNI(JNIEnv* env, jobject object);
jint rescanDeviceByTypeJNI(JNIEnv* env, jobject object, jint type);
jint rescanDeviceByAppIDJNI(JNIEnv* env, jobject object, jstring applicationId);
jint registerSearchTargetJNI(JNIEnv* env, jobject object, jstring applicationId, jobject types);
jint unregisterSearchTargetJNI(JNIEnv* env, jobject object, jstring applicationId, jobject types);
jint getDeviceListJNI(JNIEnv* env, jobject object, jint type, jobject devices);
jint getDeviceJNI(JNIEnv* env, jobject object, jint type, jstring udn, jobject device);

/// Appends a Java Device of each record of the device list `records` (av: 1 for the AV types)
/// to the ArrayList `devices`, in list order, until one cannot be made or added; how many were
/// added. Holds one local reference at a time.
int addDevicesToJavaList(JNIEnv* env, jobject devices, QuendaliList* records, int av);

/// A search for the types registered under the application id (every device for an id that
/// is not registered); -5000 for a null id.
int rescanDeviceByAppID(char* applicationId);
/// Registers a generic control point for the device type URNs of the masks under the
/// application id: the translated code; -5000 for null arguments, a count below 1, masks
/// without URNs or an id registered already.
int registerSearchTarget(unsigned long* masks, int count, char* applicationId);
/// Unregisters the application id's control point and forgets the id whatever the result: 0
/// or the translated code; -5000 for a null environment or id, or an id not registered.
int unregisterSearchTarget(JNIEnv* env, jobject object, char* applicationId);

}  // extern "C"

/// Registers the two listeners for the bridge's eleven masks (framework start); the last
/// registration's result.
int IntializeDeviceListMgrJNI();
/// Removes them and unregisters every search target (framework stop).
void TerminateDeviceListMgrJNI();
/// The listeners: a device change to Java, its type code worked out with the AV flag (1, for
/// the masks 0x20002 and 0x10001) or without it.
void JNIDeviceChangeListenerAV(QuendaliDevice* device, DeviceChangeType change);
void JNIDeviceChangeListener(QuendaliDevice* device, DeviceChangeType change);
/// UnRegisterCP for the registry's clean-up (a failure is logged).
void unregisterAppToGenericCP(int handle);

#endif
