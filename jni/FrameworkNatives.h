#ifndef QND_JNI_FRAMEWORKNATIVES_H
#define QND_JNI_FRAMEWORKNATIVES_H

#include <jni.h>

// Natives of the framework as a whole: start and stop, the default user agent, the screen state
// and the host's interface reports. Registered at load only, under these names.
// Each is bound by the native-method table (jni/NativeMethodTable.cpp) and passes the result
// of the framework start and stop (flat API) or of the framework core through unchanged; a
// null Java string is an empty text. The start also registers the bridge's device-list
// listeners, and the stop removes them and every search target first; the control points are
// stopped by their own natives. The stop gives 0; called from inside a callback (which it
// would wait for) it is carried out on the flat interface's stop thread after the callback
// returns.

/// initializeQuendaliFrameworkCore ()I (row 1).
jint JavaInitializeQuendaliFrameworkCore(JNIEnv*, jobject);
/// terminateQuendaliFrameworkCore ()I (row 2).
jint JavaTerminateQuendaliFrameworkCore(JNIEnv*, jobject);
/// setDefaultUserAgent (Ljava/lang/String;)V (row 3).
void JavaSetDefaultUserAgent(JNIEnv*, jobject, jstring);
/// getDefaultUserAgent ()Ljava/lang/String; (row 4).
jstring JavaGetDefaultUserAgent(JNIEnv*, jobject);
/// setScreenStatus (I)I (row 5).
jint JavaSetScreenStatus(JNIEnv*, jobject, jint);
/// notifyNICAdded (Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I (row 6).
jint JavaNotifyNICAdded(JNIEnv*, jobject, jstring, jstring, jstring);
/// notifyNICRemoved (Ljava/lang/String;)I (row 7).
jint JavaNotifyNICRemoved(JNIEnv*, jobject, jstring);

#endif
