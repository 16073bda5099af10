/*
 * Holds a compile-time table of Java members and expands it into a named constant per row, an
 * array of pointers to those constants and a row count. The row macros pack a class path, a name
 * and a signature into a JavaMember, and the list macro hands each id and row to whatever macro it
 * is given. Namespace jbind passes in two such macros, one that defines the constants and then one
 * that takes their addresses. Native code names a single constant, such as jbind::kWhaVolume,
 * while a check can walk kAllMembers. One new row therefore updates the constant, the array and
 * the count together.
 */
#ifndef QND_JNI_JAVABINDINGS_H
#define QND_JNI_JAVABINDINGS_H

#include "jni/JavaClassPaths.h"

#include <cstddef>

// Every field and method of a Java class that the bridge looks up by name, in one list: the
// wrappers take their names and signatures from here, and the test bed checks each row by
// reflection against the Java side. A member the bridge binds is added here, never written as a
// literal elsewhere.

namespace Quendali {

/// What kind of member a row names.
enum class JavaMemberKind {
    // A field's signature is its bare type with no parentheses, and GetFieldID matches name and
    // type together, so a right name with a wrong type is still not found. Equal names do not mean
    // equal types here: "width" is an "I" in the kDeviceIconWidth row but a String in
    // kServerIconWidth, and "size" is a "J" in kResourceSize but a String in kThumbnailSize.
    // Copying a row from one class to another therefore needs a look at the Java declaration. The
    // type also decides the accessor to use, GetIntField for "I", GetLongField for "J",
    // GetBooleanField for "Z" and GetObjectField for a String or a list.
    kField,         ///< an instance field (GetFieldID)
    // Constructors share this kind because JNI finds them with GetMethodID too, under a special
    // name and with return type V. They differ only in the call: a constructor id goes to
    // NewObject together with the class, as JString does with kStringFromBytes, while an ordinary
    // method id goes to a Call...Method function together with a receiver object. The return type
    // in the signature picks that function. For instance, kArrayListSize ends in "I" and needs
    // CallIntMethod, kArrayListAdd ends in "Z" and needs CallBooleanMethod, kArrayListGet returns
    // an object and needs CallObjectMethod, and the callbacks ending in "V" need CallVoidMethod.
    kMethod,        ///< an instance method or constructor (GetMethodID)
    // Static methods need a kind of their own because GetMethodID does not find them and
    // GetStaticMethodID does not find instance methods. The resulting id is called on a jclass
    // through the CallStatic...Method functions, so no object is needed beforehand. That suits the
    // getInstance rows, which take nothing and return an object of their own class. In
    // kCollectionsAddAll the variable arguments of the Java method appear as what they really are,
    // one array: "(Ljava/util/Collection;[Ljava/lang/Object;)Z" takes a collection and an Object
    // array and returns a boolean, so native code has to build that array itself.
    kStaticMethod,  ///< a static method (GetStaticMethodID)
};

/// One member of a Java class, as the JNI looks it up.
struct JavaMember {
    // The path is the form FindClass takes, java/lang/String for example, without the leading L
    // and closing semicolon that the same class has inside a signature. The rows give it through
    // the QND_JCLASS_ macros, and QND_JSIG builds on the same macros where a class appears as a
    // field, parameter or return type. A Java class that moves to another package therefore needs
    // its macro changed, plus a search for signatures that spell the path out. Like the two
    // strings below, this points to a string literal, which lives as long as the program, so a
    // JavaMember owns nothing and may be copied freely.
    const char* classPath;  ///< slash form
    // JNI compares this text letter for letter with the Java declaration at run time, and the C++
    // compiler cannot notice a difference. The id of a row is only the C++ side's handle and often
    // differs from the name: kWhaUdn looks up "dmrUDN", kDeviceTvYear looks up "corvaneTVYear" and
    // kAlbumTitle looks up "album_title". Unusual spellings such as "onDeviceChandedEvent",
    // "onNetworkExcetption" and "isTVControlable" are lookup keys as well, so changing one on this
    // side alone makes its lookup fail. Rename a Java member and its row in the same step, while
    // the id may stay as it is.
    const char* name;       ///< field or method name ("<init>" for a constructor)
    const char* signature;  ///< JNI type signature
    JavaMemberKind kind;
};

// The braces fill JavaMember by position, so the order here has to follow the struct: class path,
// name, signature, kind. The first three have the same type, and the compiler would accept them
// swapped, leaving a lookup that fails only at run time. As an example,
// QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "volume", "I") becomes a JavaMember with the class path,
// "volume", "I" and kField. The result is a constant expression, which the constexpr definitions
// in jbind need. JavaMember and JavaMemberKind are written without a namespace, so the macro works
// where names of Quendali are visible, as they are inside jbind.
#define QND_JFIELD(classPath, name, sig)             \
    JavaMember {                                     \
        classPath, name, sig, JavaMemberKind::kField \
    }
// This also serves constructors that take arguments, such as kStringFromBytes and
// kArrayListNewSized, by passing "<init>" as the name. A signature may be written in pieces that
// the compiler joins, because adjacent string literals become one. In kMrcpOnWHAControlResponse
// the pieces are "(ILjava/lang/String;I", the QND_JSIG of the response class and ")V", which
// together take an int, a String, an int and a response object and return nothing. No comma may
// stand between the pieces, since the preprocessor would count a fourth macro argument and reject
// the row. The semicolon that ends each class name has to stay.
#define QND_JMETHOD(classPath, name, sig)             \
    JavaMember {                                      \
        classPath, name, sig, JavaMemberKind::kMethod \
    }
// The three arguments look the same as for an instance method, so the choice of macro is the only
// place where a row says that its method is static. When a Java method gains or loses the static
// keyword, its row has to change macro even though name and signature stay the same, and the
// native call has to change with it. The callbacks show both forms: onDeviceNotify of the wrappers
// is an instance method and needs an object to be called on, while onDeviceChandedEvent is static
// and is called on its class with a device and an int.
#define QND_JSTATIC(classPath, name, sig)                   \
    JavaMember {                                            \
        classPath, name, sig, JavaMemberKind::kStaticMethod \
    }
// The signature is fixed to no arguments, and V is right even though a new object results, because
// a constructor is void to the JNI. JWHAResponse passes kWhaNew to its base to create an empty
// object, which its setters then fill field by field. A Java class with such a row must therefore
// keep a constructor without parameters. It cannot be a non-static inner class either, because
// Java gives the constructor of such a class a hidden parameter for the outer object, and "()V"
// would no longer match. PlayerState, ProfileID and RequestID rows have only a field, with no
// constructor row beside it.
#define QND_JCTOR(classPath) QND_JMETHOD(classPath, "<init>", "()V")

// X(id, row): the list. Ids are the names the code uses (Quendali::jbind::<id>).
#define QND_JAVA_MEMBERS(X)                                                                        \
    /* platform classes */                                                                         \
    X(kStringFromBytes, QND_JMETHOD(QND_JCLASS_STRING, "<init>", "([BLjava/lang/String;)V"))       \
    X(kArrayListNew, QND_JCTOR(QND_JCLASS_ARRAY_LIST))                                             \
    X(kArrayListNewSized, QND_JMETHOD(QND_JCLASS_ARRAY_LIST, "<init>", "(I)V"))                    \
    X(kArrayListAdd, QND_JMETHOD(QND_JCLASS_ARRAY_LIST, "add", "(Ljava/lang/Object;)Z"))           \
    X(kArrayListGet, QND_JMETHOD(QND_JCLASS_ARRAY_LIST, "get", "(I)Ljava/lang/Object;"))           \
    X(kArrayListSize, QND_JMETHOD(QND_JCLASS_ARRAY_LIST, "size", "()I"))                           \
    X(kCollectionsAddAll, QND_JSTATIC(QND_JCLASS_COLLECTIONS, "addAll",                            \
                                      "(Ljava/util/Collection;[Ljava/lang/Object;)Z"))             \
    X(kBundleGetInt, QND_JMETHOD(QND_JCLASS_BUNDLE, "getInt", "(Ljava/lang/String;)I"))            \
    X(kBundleGetLong, QND_JMETHOD(QND_JCLASS_BUNDLE, "getLong", "(Ljava/lang/String;)J"))          \
    X(kBundleGetFloat, QND_JMETHOD(QND_JCLASS_BUNDLE, "getFloat", "(Ljava/lang/String;)F"))        \
    X(kBundleGetDouble, QND_JMETHOD(QND_JCLASS_BUNDLE, "getDouble", "(Ljava/lang/String;)D"))      \
    X(kBundleGetBoolean, QND_JMETHOD(QND_JCLASS_BUNDLE, "getBoolean", "(Ljava/lang/String;)Z"))    \
    X(kBundleGetString,                                                                            \
      QND_JMETHOD(QND_JCLASS_BUNDLE, "getString", "(Ljava/lang/String;)Ljava/lang/String;"))       \
    X(kBundlePutInt, QND_JMETHOD(QND_JCLASS_BUNDLE, "putInt", "(Ljava/lang/String;I)V"))           \
    X(kBundlePutLong, QND_JMETHOD(QND_JCLASS_BUNDLE, "putLong", "(Ljava/lang/String;J)V"))         \
    X(kBundlePutFloat, QND_JMETHOD(QND_JCLASS_BUNDLE, "putFloat", "(Ljava/lang/String;F)V"))       \
    X(kBundlePutDouble, QND_JMETHOD(QND_JCLASS_BUNDLE, "putDouble", "(Ljava/lang/String;D)V"))     \
    X(kBundlePutBoolean, QND_JMETHOD(QND_JCLASS_BUNDLE, "putBoolean", "(Ljava/lang/String;Z)V"))   \
    X(kBundlePutString,                                                                            \
      QND_JMETHOD(QND_JCLASS_BUNDLE, "putString", "(Ljava/lang/String;Ljava/lang/String;)V"))      \
    /* wrapper singletons */                                                                       \
    X(kFrameworkCoreWrapperInstance,                                                               \
      QND_JSTATIC(QND_JCLASS_FRAMEWORK_CORE_WRAPPER, "getInstance",                                \
                  "()" QND_JSIG(QND_JCLASS_FRAMEWORK_CORE_WRAPPER)))                               \
    X(kMrcpWrapperInstance,                                                                        \
      QND_JSTATIC(QND_JCLASS_MRCP_WRAPPER, "getInstance", "()" QND_JSIG(QND_JCLASS_MRCP_WRAPPER))) \
    X(kMscpWrapperInstance,                                                                        \
      QND_JSTATIC(QND_JCLASS_MSCP_WRAPPER, "getInstance", "()" QND_JSIG(QND_JCLASS_MSCP_WRAPPER))) \
    X(kDorvWrapperInstance,                                                                        \
      QND_JSTATIC(QND_JCLASS_DORV_WRAPPER, "getInstance", "()" QND_JSIG(QND_JCLASS_DORV_WRAPPER))) \
    /* renderer-side records */                                                                    \
    X(kAlbumDetailsNew, QND_JCTOR(QND_JCLASS_ALBUM_DETAILS))                                       \
    X(kAlbumArtist, QND_JFIELD(QND_JCLASS_ALBUM_DETAILS, "artist", QND_JSIG_STRING))               \
    X(kAlbumGenre, QND_JFIELD(QND_JCLASS_ALBUM_DETAILS, "genre", QND_JSIG_STRING))                 \
    X(kAlbumTitle, QND_JFIELD(QND_JCLASS_ALBUM_DETAILS, "album_title", QND_JSIG_STRING))           \
    X(kAlbumDate, QND_JFIELD(QND_JCLASS_ALBUM_DETAILS, "date", QND_JSIG_STRING))                   \
    X(kAlbumDuration, QND_JFIELD(QND_JCLASS_ALBUM_DETAILS, "duration", QND_JSIG_STRING))           \
    X(kAvsNew, QND_JCTOR(QND_JCLASS_AVS_RESPONSE))                                                 \
    X(kAvsUdn, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "dmrUDN", QND_JSIG_STRING))                     \
    X(kAvsPosition, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "position", "I"))                          \
    X(kAvsDuration, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "duration", QND_JSIG_STRING))              \
    X(kAvsCurrentUri, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "currentUri", QND_JSIG_STRING))          \
    X(kAvsState, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "state", "I"))                                \
    X(kAvsPort, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "port", QND_JSIG_STRING))                      \
    X(kAvsStoppedReason, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "stoppedReason", "I"))                \
    X(kAvsAdditionalInfo, QND_JFIELD(QND_JCLASS_AVS_RESPONSE, "additionalInfo", QND_JSIG_STRING))  \
    X(kMetadataNew, QND_JCTOR(QND_JCLASS_METADATA))                                                \
    X(kMetadataSubtitlePath, QND_JFIELD(QND_JCLASS_METADATA, "subtitlePath", QND_JSIG_STRING))     \
    X(kMetadataMimeType, QND_JFIELD(QND_JCLASS_METADATA, "mimeType", QND_JSIG_STRING))             \
    X(kMetadataTitle, QND_JFIELD(QND_JCLASS_METADATA, "title", QND_JSIG_STRING))                   \
    X(kMetadataAlbumArtPath, QND_JFIELD(QND_JCLASS_METADATA, "album_art_path", QND_JSIG_STRING))   \
    X(kPlayerStateState, QND_JFIELD(QND_JCLASS_PLAYER_STATE, "state", "I"))                        \
    X(kProfileIdValue, QND_JFIELD(QND_JCLASS_PROFILE_ID, "profileID", "I"))                        \
    X(kRcsNew, QND_JCTOR(QND_JCLASS_RCS_RESPONSE))                                                 \
    X(kRcsUdn, QND_JFIELD(QND_JCLASS_RCS_RESPONSE, "dmrUDN", QND_JSIG_STRING))                     \
    X(kRcsIsMute, QND_JFIELD(QND_JCLASS_RCS_RESPONSE, "isMute", "Z"))                              \
    X(kRcsVolume, QND_JFIELD(QND_JCLASS_RCS_RESPONSE, "volume", "I"))                              \
    X(kRequestIdValue, QND_JFIELD(QND_JCLASS_REQUEST_ID, "requestID", "I"))                        \
    X(kWhaNew, QND_JCTOR(QND_JCLASS_WHA_RESPONSE))                                                 \
    X(kWhaUdn, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "dmrUDN", QND_JSIG_STRING))                     \
    X(kWhaActionStatus, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "actionStatus", "I"))                  \
    X(kWhaFriendlyName, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "friendlyName", QND_JSIG_STRING))      \
    X(kWhaDeviceStatus, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "deviceStatus", "I"))                  \
    X(kWhaPartyId, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "partyID", QND_JSIG_STRING))                \
    X(kWhaPartyStatus, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "partyStatus", "I"))                    \
    X(kWhaVolume, QND_JFIELD(QND_JCLASS_WHA_RESPONSE, "volume", "I"))                              \
    /* content-object records */                                                                   \
    X(kObjectNew, QND_JCTOR(QND_JCLASS_QUENDALI_OBJECT))                                           \
    X(kObjectId, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "objectID", QND_JSIG_STRING))              \
    X(kObjectParentId, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "parentID", QND_JSIG_STRING))        \
    X(kObjectName, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "objectName", QND_JSIG_STRING))          \
    X(kObjectDate, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "date", QND_JSIG_STRING))                \
    X(kObjectUpnpClass, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "upnpClass", QND_JSIG_STRING))      \
    X(kObjectChildCount, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "childCount", "I"))                \
    X(kObjectType, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "type", "I"))                            \
    X(kObjectAttributes,                                                                           \
      QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "attributes", QND_JSIG_ARRAY_LIST))                   \
    X(kObjectResources, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "resources", QND_JSIG_ARRAY_LIST))  \
    X(kObjectThumbnail, QND_JFIELD(QND_JCLASS_QUENDALI_OBJECT, "thumbnail",                        \
                                   QND_JSIG(QND_JCLASS_QUENDALI_THUMBNAIL)))                       \
    X(kResourceNew, QND_JCTOR(QND_JCLASS_QUENDALI_RESOURCE))                                       \
    X(kResourceUri, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "URI", QND_JSIG_STRING))              \
    X(kResourceTransport, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "transport", QND_JSIG_STRING))  \
    X(kResourceMimeType, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "mimeType", QND_JSIG_STRING))    \
    X(kResourceBitrate, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "bitrate", QND_JSIG_STRING))      \
    X(kResourceSize, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "size", "J"))                        \
    X(kResourceResolution,                                                                         \
      QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "resolution", QND_JSIG_STRING))                     \
    X(kResourceProtocolInfo,                                                                       \
      QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "protocolInfo", QND_JSIG_STRING))                   \
    X(kResourceDuration, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "duration", QND_JSIG_STRING))    \
    X(kResourceExtension, QND_JFIELD(QND_JCLASS_QUENDALI_RESOURCE, "extension", QND_JSIG_STRING))  \
    X(kAttributesNew, QND_JCTOR(QND_JCLASS_QUENDALI_ATTRIBUTES))                                   \
    X(kAttributesName, QND_JFIELD(QND_JCLASS_QUENDALI_ATTRIBUTES, "name", QND_JSIG_STRING))        \
    X(kAttributesValue, QND_JFIELD(QND_JCLASS_QUENDALI_ATTRIBUTES, "value", QND_JSIG_STRING))      \
    X(kThumbnailNew, QND_JCTOR(QND_JCLASS_QUENDALI_THUMBNAIL))                                     \
    X(kThumbnailResolution,                                                                        \
      QND_JFIELD(QND_JCLASS_QUENDALI_THUMBNAIL, "resolution", QND_JSIG_STRING))                    \
    X(kThumbnailProtocolinfo,                                                                      \
      QND_JFIELD(QND_JCLASS_QUENDALI_THUMBNAIL, "protocolinfo", QND_JSIG_STRING))                  \
    X(kThumbnailUri, QND_JFIELD(QND_JCLASS_QUENDALI_THUMBNAIL, "uri", QND_JSIG_STRING))            \
    X(kThumbnailSize, QND_JFIELD(QND_JCLASS_QUENDALI_THUMBNAIL, "size", QND_JSIG_STRING))          \
    X(kObjectsResponseNew, QND_JCTOR(QND_JCLASS_GET_OBJECTS_RESPONSE))                             \
    X(kObjectsReturnedCount, QND_JFIELD(QND_JCLASS_GET_OBJECTS_RESPONSE, "returnedCount", "I"))    \
    X(kObjectsMatchedCount, QND_JFIELD(QND_JCLASS_GET_OBJECTS_RESPONSE, "matchedCount", "I"))      \
    X(kObjectsUpdateId, QND_JFIELD(QND_JCLASS_GET_OBJECTS_RESPONSE, "updateID", "I"))              \
    X(kObjectsObjects,                                                                             \
      QND_JFIELD(QND_JCLASS_GET_OBJECTS_RESPONSE, "objects", QND_JSIG_ARRAY_LIST))                 \
    X(kObjectsIcons, QND_JFIELD(QND_JCLASS_GET_OBJECTS_RESPONSE, "icons", QND_JSIG_ARRAY_LIST))    \
    X(kServerIconNew, QND_JCTOR(QND_JCLASS_SERVER_DEVICE_ICON))                                    \
    X(kServerIconUrl, QND_JFIELD(QND_JCLASS_SERVER_DEVICE_ICON, "URL", QND_JSIG_STRING))           \
    X(kServerIconMimeType, QND_JFIELD(QND_JCLASS_SERVER_DEVICE_ICON, "mimeType", QND_JSIG_STRING)) \
    X(kServerIconWidth, QND_JFIELD(QND_JCLASS_SERVER_DEVICE_ICON, "width", QND_JSIG_STRING))       \
    X(kServerIconHeight, QND_JFIELD(QND_JCLASS_SERVER_DEVICE_ICON, "height", QND_JSIG_STRING))     \
    X(kServerIconDepth, QND_JFIELD(QND_JCLASS_SERVER_DEVICE_ICON, "depth", QND_JSIG_STRING))       \
    X(kActionArgumentNew, QND_JCTOR(QND_JCLASS_DEVICE_ACTION_ARGUMENT))                            \
    X(kActionArgumentName,                                                                         \
      QND_JFIELD(QND_JCLASS_DEVICE_ACTION_ARGUMENT, "actionName", QND_JSIG_STRING))                \
    X(kActionArgumentValue,                                                                        \
      QND_JFIELD(QND_JCLASS_DEVICE_ACTION_ARGUMENT, "actionValue", QND_JSIG_STRING))               \
    /* callbacks into the wrappers */                                                              \
    X(kMrcpOnRCSControlResponse,                                                                   \
      QND_JMETHOD(QND_JCLASS_MRCP_WRAPPER, "onRCSControlResponse",                                 \
                  "(ILjava/lang/String;I" QND_JSIG(QND_JCLASS_RCS_RESPONSE) ")V"))                 \
    X(kMrcpOnWHAControlResponse,                                                                   \
      QND_JMETHOD(QND_JCLASS_MRCP_WRAPPER, "onWHAControlResponse",                                 \
                  "(ILjava/lang/String;I" QND_JSIG(QND_JCLASS_WHA_RESPONSE) ")V"))                 \
    X(kMrcpOnAVSControlResponse,                                                                   \
      QND_JMETHOD(QND_JCLASS_MRCP_WRAPPER, "onAVSControlResponse",                                 \
                  "(ILjava/lang/String;I" QND_JSIG(QND_JCLASS_AVS_RESPONSE) ")V"))                 \
    X(kMrcpOnEventNotify, QND_JMETHOD(QND_JCLASS_MRCP_WRAPPER, "onEventNotify",                    \
                                      "(Ljava/lang/String;Ljava/util/ArrayList;)V"))               \
    X(kMrcpOnDeviceNotify, QND_JMETHOD(QND_JCLASS_MRCP_WRAPPER, "onDeviceNotify",                  \
                                       "(ILjava/lang/String;Ljava/lang/String;)V"))                \
    X(kMrcpOnErrorNotify, QND_JMETHOD(QND_JCLASS_MRCP_WRAPPER, "onErrorNotify",                    \
                                      "(ILjava/lang/String;ILjava/lang/String;)V"))                \
    X(kMscpOnEventNotify, QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onEventNotify",                    \
                                      "(Ljava/lang/String;Ljava/util/ArrayList;)V"))               \
    X(kMscpOnGetDMSInfoResponse, QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onGetDMSInfoResponse",      \
                                             "(ILjava/lang/String;ILjava/lang/String;)V"))         \
    X(kMscpOnGetObjectListResponse,                                                                \
      QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onGetObjectListResponse",                              \
                  "(ILjava/lang/String;I" QND_JSIG(QND_JCLASS_GET_OBJECTS_RESPONSE) ")V"))         \
    X(kMscpOnObjectOperationResponse,                                                              \
      QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onObjectOperationResponse",                            \
                  "(ILjava/lang/String;ILjava/lang/String;)V"))                                    \
    X(kMscpOnGetTransferProgressResponse,                                                          \
      QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onGetTransferProgressResponse",                        \
                  "(IILjava/lang/String;II)V"))                                                    \
    X(kMscpOnGetProtocolInfoResponse,                                                              \
      QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onGetProtocolInfoResponse",                            \
                  "(IILjava/lang/String;Ljava/lang/String;)V"))                                    \
    X(kMscpOnErrorResponse,                                                                        \
      QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onErrorResponse", "(IILjava/lang/String;)V"))          \
    X(kMscpOnCommonResponse, QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onCommonResponse", "(II)V"))    \
    X(kMscpOnDeviceNotify, QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onDeviceNotify",                  \
                                       "(ILjava/lang/String;Ljava/lang/String;)V"))                \
    X(kMscpOnGetTransportStatusResponse,                                                           \
      QND_JMETHOD(QND_JCLASS_MSCP_WRAPPER, "onGetTransportStatusResponse",                         \
                  "(ILjava/lang/String;IJJ)V"))                                                    \
    X(kFrameworkOnNetworkExceptionNotify,                                                          \
      QND_JMETHOD(QND_JCLASS_FRAMEWORK_CORE_WRAPPER, "onNetworkExceptionNotify",                   \
                  "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"))                    \
    X(kDorvOnNetworkExcetption,                                                                    \
      QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onNetworkExcetption",                                  \
                  "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"))                    \
    X(kDorvOnEventNotify,                                                                          \
      QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onEventNotify", "(Ljava/util/ArrayList;)V"))           \
    X(kDorvOnGetDorvDeviceInfo, QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onGetDorvDeviceInfo",        \
                                            "(ILjava/lang/String;ILjava/lang/String;)V"))          \
    X(kDorvOnErrorResponse,                                                                        \
      QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onErrorResponse", "(IILjava/lang/String;)V"))          \
    X(kDorvOnSetSyncConnectionInfoResponse,                                                        \
      QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onSetSyncConnectionInfoResponse",                      \
                  "(IILjava/lang/String;)V"))                                                      \
    X(kDorvOnSetAutoSyncConnectionInfoResponse,                                                    \
      QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onSetAutoSyncConnectionInfoResponse",                  \
                  "(IILjava/lang/String;)V"))                                                      \
    X(kDorvOnOptionalCommandResponse,                                                              \
      QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onOptionalCommandResponse",                            \
                  "(IILjava/lang/String;)V"))                                                      \
    X(kDorvOnDeviceNotify, QND_JMETHOD(QND_JCLASS_DORV_WRAPPER, "onDeviceNotify",                  \
                                       "(ILjava/lang/String;Ljava/lang/String;)V"))                \
    X(kDeviceListOnDeviceChandedEvent,                                                             \
      QND_JSTATIC(QND_JCLASS_DEVICE_LIST_MANAGER_WRAPPER, "onDeviceChandedEvent",                  \
                  "(" QND_JSIG(QND_JCLASS_DEVICE) "I)V"))                                          \
    /* holders and platform values read by natives */                                              \
    X(kIntegerIntValue, QND_JMETHOD(QND_JCLASS_INTEGER, "intValue", "()I"))                        \
    X(kMessageValue, QND_JFIELD(QND_JCLASS_MESSAGE, "value", QND_JSIG_STRING))                     \
    /* device records */                                                                           \
    X(kDeviceNew, QND_JCTOR(QND_JCLASS_DEVICE))                                                    \
    X(kDeviceName, QND_JFIELD(QND_JCLASS_DEVICE, "name", QND_JSIG_STRING))                         \
    X(kDeviceUdn, QND_JFIELD(QND_JCLASS_DEVICE, "UDN", QND_JSIG_STRING))                           \
    X(kDeviceIpAddr, QND_JFIELD(QND_JCLASS_DEVICE, "IPAddr", QND_JSIG_STRING))                     \
    X(kDeviceType, QND_JFIELD(QND_JCLASS_DEVICE, "type", "I"))                                     \
    X(kDeviceTvYear, QND_JFIELD(QND_JCLASS_DEVICE, "corvaneTVYear", "I"))                          \
    X(kDeviceTvWidth, QND_JFIELD(QND_JCLASS_DEVICE, "TVWidthResolution", "I"))                     \
    X(kDeviceTvHeight, QND_JFIELD(QND_JCLASS_DEVICE, "TVHeightResolution", "I"))                   \
    X(kDeviceBoundInterface, QND_JFIELD(QND_JCLASS_DEVICE, "boundInterfaceName", QND_JSIG_STRING)) \
    X(kDeviceModelName, QND_JFIELD(QND_JCLASS_DEVICE, "modelName", QND_JSIG_STRING))               \
    X(kDeviceId, QND_JFIELD(QND_JCLASS_DEVICE, "deviceID", QND_JSIG_STRING))                       \
    X(kDeviceFirmware, QND_JFIELD(QND_JCLASS_DEVICE, "firmwareVer", QND_JSIG_STRING))              \
    X(kDevicePort, QND_JFIELD(QND_JCLASS_DEVICE, "portNumber", QND_JSIG_STRING))                   \
    X(kDeviceProductType, QND_JFIELD(QND_JCLASS_DEVICE, "productType", QND_JSIG_STRING))           \
    X(kDeviceProductCap, QND_JFIELD(QND_JCLASS_DEVICE, "productCap", QND_JSIG_STRING))             \
    X(kDeviceSearchCapability, QND_JFIELD(QND_JCLASS_DEVICE, "searchCapability", QND_JSIG_STRING)) \
    X(kDeviceIconList, QND_JFIELD(QND_JCLASS_DEVICE, "iconList", QND_JSIG_ARRAY_LIST))             \
    X(kDeviceDefaultIcon,                                                                          \
      QND_JFIELD(QND_JCLASS_DEVICE, "defaultIcon", QND_JSIG(QND_JCLASS_DEVICE_ICON)))              \
    X(kDeviceIsLocalDevice, QND_JFIELD(QND_JCLASS_DEVICE, "isLocalDevice", "Z"))                   \
    X(kDeviceIsSearchable, QND_JFIELD(QND_JCLASS_DEVICE, "isSearchable", "Z"))                     \
    X(kDeviceIsDownloadable, QND_JFIELD(QND_JCLASS_DEVICE, "isDownloadable", "Z"))                 \
    X(kDeviceIsSupportImage, QND_JFIELD(QND_JCLASS_DEVICE, "isSupportImage", "Z"))                 \
    X(kDeviceIsSupportAudio, QND_JFIELD(QND_JCLASS_DEVICE, "isSupportAudio", "Z"))                 \
    X(kDeviceIsSupportVideo, QND_JFIELD(QND_JCLASS_DEVICE, "isSupportVideo", "Z"))                 \
    X(kDeviceIsSupportImagePlayList, QND_JFIELD(QND_JCLASS_DEVICE, "isSupportImagePlayList", "Z")) \
    X(kDeviceIsSupportAudioPlayList, QND_JFIELD(QND_JCLASS_DEVICE, "isSupportAudioPlayList", "Z")) \
    X(kDeviceIsSupportVideoPlayList, QND_JFIELD(QND_JCLASS_DEVICE, "isSupportVideoPlayList", "Z")) \
    X(kDeviceIsZoomable, QND_JFIELD(QND_JCLASS_DEVICE, "isZoomable", "Z"))                         \
    X(kDeviceIsRotatable, QND_JFIELD(QND_JCLASS_DEVICE, "isRotatable", "Z"))                       \
    X(kDeviceIsMovable, QND_JFIELD(QND_JCLASS_DEVICE, "isMovable", "Z"))                           \
    X(kDeviceIsSeekable, QND_JFIELD(QND_JCLASS_DEVICE, "isSeekable", "Z"))                         \
    X(kDeviceIsNavigateInPause, QND_JFIELD(QND_JCLASS_DEVICE, "isNavigateInPause", "Z"))           \
    X(kDeviceIsSlideshowSupport, QND_JFIELD(QND_JCLASS_DEVICE, "isSlideshowSupport", "Z"))         \
    X(kDeviceIsWebURLPlayable, QND_JFIELD(QND_JCLASS_DEVICE, "isWebURLPlayable", "Z"))             \
    X(kDeviceIsTVControlable, QND_JFIELD(QND_JCLASS_DEVICE, "isTVControlable", "Z"))               \
    X(kDeviceIsCEControlable, QND_JFIELD(QND_JCLASS_DEVICE, "isCEControlable", "Z"))               \
    X(kDeviceIsCorvaneTV, QND_JFIELD(QND_JCLASS_DEVICE, "isCorvaneTV", "Z"))                       \
    X(kDeviceIsZNPImageZoomable, QND_JFIELD(QND_JCLASS_DEVICE, "isZNPImageZoomable", "Z"))         \
    X(kDeviceIsZNPSlideShowSupport, QND_JFIELD(QND_JCLASS_DEVICE, "isZNPSlideShowSupport", "Z"))   \
    X(kDeviceIsSeekOnPaused, QND_JFIELD(QND_JCLASS_DEVICE, "isSeekOnPaused", "Z"))                 \
    X(kDeviceIsRiderUvorAzova, QND_JFIELD(QND_JCLASS_DEVICE, "isRiderUvorAzova", "Z"))             \
    X(kDeviceIconNew, QND_JCTOR(QND_JCLASS_DEVICE_ICON))                                           \
    X(kDeviceIconUrl, QND_JFIELD(QND_JCLASS_DEVICE_ICON, "URL", QND_JSIG_STRING))                  \
    X(kDeviceIconMimeType, QND_JFIELD(QND_JCLASS_DEVICE_ICON, "mimeType", QND_JSIG_STRING))        \
    X(kDeviceIconDepth, QND_JFIELD(QND_JCLASS_DEVICE_ICON, "depth", "I"))                          \
    X(kDeviceIconWidth, QND_JFIELD(QND_JCLASS_DEVICE_ICON, "width", "I"))                          \
    X(kDeviceIconHeight, QND_JFIELD(QND_JCLASS_DEVICE_ICON, "height", "I"))

namespace jbind {
// For kWhaVolume this writes "inline constexpr JavaMember kWhaVolume = JavaMember{...};". The
// semicolon belongs to the macro, as the rows in the list are separated by nothing but space. The
// inline matters: without it each source file would get its own copy of every constant, and the
// pointers in kAllMembers would differ from file to file. A row has to come from a macro call with
// parentheses, because a JavaMember written out with braces would be split at its commas into too
// many arguments. With QND_JFIELD and the others the arguments are counted first and the braces
// appear afterwards.
#define QND_JAVA_MEMBER_DEFINE(id, row) inline constexpr JavaMember id = row;
// This defines the constants and has to come before kAllMembers, which takes their addresses. Two
// rows with the same id stop the build here, while the same Java member under two ids passes
// unnoticed. The list is one logical line held together by backslashes, so every row but the last
// needs one, and a row added after kDeviceIconHeight means giving that row a backslash too.
// Comments inside the list use the block form because a // comment would run on through the joined
// lines and swallow the rows after it. In the array, the comma left after the final address is
// allowed.
QND_JAVA_MEMBERS(QND_JAVA_MEMBER_DEFINE)
#undef QND_JAVA_MEMBER_DEFINE

#define QND_JAVA_MEMBER_ADDRESS(id, row) &id,
/// Every row above, in order.
inline constexpr const JavaMember* kAllMembers[] = {QND_JAVA_MEMBERS(QND_JAVA_MEMBER_ADDRESS)};
#undef QND_JAVA_MEMBER_ADDRESS
/// Number of rows.
inline constexpr std::size_t kAllMemberCount = sizeof(kAllMembers) / sizeof(kAllMembers[0]);
}  // namespace jbind

}  // namespace Quendali

#endif
