#ifndef QND_JNI_JAVAMEMBERIDS_H
#define QND_JNI_JAVAMEMBERIDS_H

#include "jni/JavaBindings.h"

#include <jni.h>

// The field and method ids of the JavaBindings rows whose class is in the class table, looked
// up once on that class and kept: an id stays valid while its class is loaded, which the class
// table's global reference ensures from the load that fills it to the unload that empties it
// (both forget the ids). Rows of classes outside the table are not kept; their users look them
// up on the object's own class.

namespace Quendali {

/// The row's field id on its class-table class; null when the class is not in the table or has
/// no such field (nothing kept then, the look-up's exception cleared).
jfieldID TableFieldID(JNIEnv* env, const JavaMember& member);
/// The same for a method or constructor row.
jmethodID TableMethodID(JNIEnv* env, const JavaMember& member);
/// Forgets every kept id (the class table is being filled again or emptied).
void ForgetTableMemberIds();

}  // namespace Quendali

#endif
