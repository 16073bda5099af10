#ifndef QND_JNI_JAVACLASSPATHS_H
#define QND_JNI_JAVACLASSPATHS_H

// The names of the Java side as the bridge writes them to the JNI: class paths (slash form)
// and the type signatures built from them. Macros so that paths and signatures can be joined
// into one literal at compile time ("(L" QND_JCLASS_DEVICE ";I)V").

/// Package of every framework class.
#define QND_JAVA_PACKAGE "com/qor/android/quendali/framework/core/lontavo"

/// The native-method class.
#define QND_JCLASS_NATIVE_API QND_JAVA_PACKAGE "/QuendaliFrameworkCoreNativeAPI"

// Wrapper classes (callback receivers).
#define QND_JCLASS_DEVICE_LIST_MANAGER_WRAPPER \
    QND_JAVA_PACKAGE "/api/common/DeviceListManagerWrapper"
#define QND_JCLASS_FRAMEWORK_CORE_WRAPPER \
    QND_JAVA_PACKAGE "/api/common/QuendaliFrameworkCoreWrapper"
#define QND_JCLASS_MRCP_WRAPPER QND_JAVA_PACKAGE "/api/mediasharing/MRCPWrapper"
#define QND_JCLASS_MSCP_WRAPPER QND_JAVA_PACKAGE "/api/mediasharing/MSCPWrapper"
#define QND_JCLASS_DORV_WRAPPER QND_JAVA_PACKAGE "/api/dorvsharing/DorvDeviceCPWrapper"

// Data classes of the common package.
#define QND_JCLASS_DEVICE QND_JAVA_PACKAGE "/data/common/Device"
#define QND_JCLASS_DEVICE_ICON QND_JAVA_PACKAGE "/data/common/DeviceIcon"
#define QND_JCLASS_SERVER_DEVICE_ICON QND_JAVA_PACKAGE "/data/common/ServerDeviceIcon"
#define QND_JCLASS_DEVICE_LITE QND_JAVA_PACKAGE "/data/common/DeviceLite"
#define QND_JCLASS_DEVICE_ACTION_ARGUMENT QND_JAVA_PACKAGE "/data/common/DeviceActionArgument"
#define QND_JCLASS_PROFILE_ID QND_JAVA_PACKAGE "/data/common/ProfileID"
#define QND_JCLASS_REQUEST_ID QND_JAVA_PACKAGE "/data/common/RequestID"
#define QND_JCLASS_MESSAGE QND_JAVA_PACKAGE "/data/common/Message"

// Data classes of the media package.
#define QND_JCLASS_PLAY_POSITION QND_JAVA_PACKAGE "/data/mediasharing/PlayPosition"
#define QND_JCLASS_PLAYER_STATE QND_JAVA_PACKAGE "/data/mediasharing/PlayerState"
#define QND_JCLASS_AVS_RESPONSE QND_JAVA_PACKAGE "/data/mediasharing/AVSResponse"
#define QND_JCLASS_RCS_RESPONSE QND_JAVA_PACKAGE "/data/mediasharing/RCSResponse"
#define QND_JCLASS_WHA_RESPONSE QND_JAVA_PACKAGE "/data/mediasharing/WHAResponse"
#define QND_JCLASS_QUENDALI_OBJECT QND_JAVA_PACKAGE "/data/mediasharing/QuendaliObject"
#define QND_JCLASS_QUENDALI_RESOURCE QND_JAVA_PACKAGE "/data/mediasharing/QuendaliResource"
#define QND_JCLASS_QUENDALI_ATTRIBUTES QND_JAVA_PACKAGE "/data/mediasharing/QuendaliAttributes"
#define QND_JCLASS_QUENDALI_THUMBNAIL QND_JAVA_PACKAGE "/data/mediasharing/QuendaliThumbnailInfo"
#define QND_JCLASS_METADATA QND_JAVA_PACKAGE "/data/mediasharing/Metadata"
#define QND_JCLASS_ALBUM_DETAILS QND_JAVA_PACKAGE "/data/mediasharing/AlbumDetails"
#define QND_JCLASS_GET_OBJECTS_RESPONSE QND_JAVA_PACKAGE "/data/mediasharing/GetObjectsResponse"

// Classes of the Java platform and of Android.
#define QND_JCLASS_STRING "java/lang/String"
#define QND_JCLASS_ARRAY_LIST "java/util/ArrayList"
#define QND_JCLASS_COLLECTIONS "java/util/Collections"
#define QND_JCLASS_INTEGER "java/lang/Integer"
#define QND_JCLASS_BUNDLE "android/os/Bundle"

// Type signatures.
#define QND_JSIG_STRING "Ljava/lang/String;"
#define QND_JSIG_ARRAY_LIST "Ljava/util/ArrayList;"
#define QND_JSIG_BUNDLE "Landroid/os/Bundle;"
#define QND_JSIG(classPath) "L" classPath ";"

#endif
