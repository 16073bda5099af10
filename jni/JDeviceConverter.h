#ifndef QND_JNI_JDEVICECONVERTER_H
#define QND_JNI_JDEVICECONVERTER_H

#include "generic_cp/QuendaliDevice.h"

#include <jni.h>

// Device-list records on their way to Java: a QuendaliDevice as a Device with its DeviceIcon
// objects, for the device-list natives and the device-change listeners.

/// Fills the Java Device held at `*device` from the record, creating it there (with `clazz`,
/// or the class table's Device when null) when `*device` is null: name, UDN, IPAddr, the Java
/// type code of the record's mask (with the AV flag `av`), the TV fields, the texts from
/// boundInterfaceName to searchCapability ("" for a missing one), the icons (iconList and
/// defaultIcon, left as the class made them when the record has none) and the flags. The Device
/// (a local reference the caller owns when it was created here), or null for a null
/// environment or record or when it cannot be created.
jobject transDeviceToJobject(JNIEnv* env, jclass clazz, QuendaliDevice* record, int av,
                             jobject* device);

/// A new local DeviceIcon of the icon (URL, mimeType, depth, width, height), or null (logged
/// under the name "transIconToJobject") when it cannot be made.
jobject transIconToJobject(JNIEnv* env, const QuendaliIcon* icon);

#endif
