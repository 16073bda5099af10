#ifndef QND_JNI_JNICLASSTABLE_H
#define QND_JNI_JNICLASSTABLE_H

#include <jni.h>

// The bridge's load-time tables: every Java class it uses, resolved to a global reference by
// the library's load (so that threads of the system, whose class look-ups would only see the
// system class path, find the application's classes), and the four wrapper singletons through
// which results go back to Java. Written only by load and unload, read without locks by every
// native and callback in between.

/// Rows of the class table.
constexpr int kJClassCount = 27;
/// Rows of the wrapper table.
constexpr int kJWrapperCount = 4;

/// Results of the table-filling steps.
enum JClassTableResult {
    JCLASS_TABLE_OK = 0,
    JCLASS_TABLE_CLASS_NOT_FOUND = -2005,  ///< a class, or a wrapper row's class, is missing
    JCLASS_TABLE_NO_INSTANCE = -2009,      ///< getInstance missing, null or thrown
    JCLASS_TABLE_NO_GLOBAL_REF = -2010,    ///< a global reference could not be made
};

/// The global class reference of the first row whose path equals `path` exactly; null for a
/// path that no row has, or before load.
jclass GetJClass(const char* path);

/// The global reference of the wrapper singleton of that class path; null as for GetJClass.
jobject GetJWrapperInstance(const char* path);

/// Resolves every class row with FindClass on `env` (the load's class context). A row that
/// already holds a reference gets the new one and the old is deleted. 0, -2005 or -2010; rows
/// filled before a failure keep their references.
int InitializeJClassArray(JNIEnv* env);

/// Fetches each wrapper singleton through its class's static getInstance. 0, -2005, -2009 or
/// -2010; a failure leaves the rows filled before it.
int InitializeJObjectArray(JNIEnv* env);

/// Deletes every class and wrapper reference and empties the rows.
void ReleaseJClassTables(JNIEnv* env);

/// Path of class row `row` (null outside 0..26).
const char* GetJClassPath(int row);
/// Reference held by class row `row` (null when empty or outside the table).
jclass GetJClassAt(int row);
/// Path of wrapper row `row` (null outside 0..3).
const char* GetJWrapperPath(int row);
/// Reference held by wrapper row `row` (null when empty or outside the table).
jobject GetJWrapperAt(int row);

#endif
