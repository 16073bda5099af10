#ifndef QND_JNI_NATIVEMETHODTABLE_H
#define QND_JNI_NATIVEMETHODTABLE_H

#include <jni.h>

// The natives of the Java native-method class: the table that the library's load registers on
// it, and the names under which the others (and rows 8 to 72 as well) are exported for the
// Java VM's look-up by name.

/// Rows of the registration table.
constexpr int kNativeMethodCount = 72;
/// Natives exported under their standard JNI names (rows 8 to 72 and 13 without a row).
constexpr int kExportedNativeCount = 78;

/// The registration table: {Java method name, JNI signature, native function} per row.
const JNINativeMethod* GetNativeMethodTable();

/// The exported symbol name of native `index` (0..77), or null.
const char* GetExportedNativeName(int index);

#endif
