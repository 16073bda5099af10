/*
 * Keeps global references to the bridge's Java classes and to its four wrapper singletons in two
 * fixed arrays, searched by class path or read by row number. InitializeJClassArray has to run
 * first, because InitializeJObjectArray takes each wrapper's class from the class rows and calls
 * its static getInstance. Both fills and the release write through StoreGlobal, which swaps the
 * atomic slot and deletes the reference it replaces, so filling twice does not pile up references.
 * Member ids kept elsewhere depend on these classes, so they are forgotten whenever the class rows
 * are refilled or emptied.
 */
#include "jni/JniClassTable.h"

#include "jni/JNIUtil.h"
#include "jni/JavaBindings.h"
#include "jni/JavaClassPaths.h"
#include "jni/JavaMemberIds.h"
#include "utils/QNDLog.h"

#include <atomic>
#include <cstring>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_JNI;
using Quendali::JavaMember;
using Quendali::JNIUtil;

namespace {

struct JClassRow {
    std::atomic<jclass> ref;  // written by load and unload only
    const char* path;
};

// Row 19 repeats row 10: look-ups by path find row 10. Row 26, AlbumDetails, comes after the
// first 26 so that their row numbers stay.
JClassRow g_classes[kJClassCount] = {
    {nullptr, QND_JCLASS_NATIVE_API},
    {nullptr, QND_JCLASS_DEVICE_LIST_MANAGER_WRAPPER},
    {nullptr, QND_JCLASS_FRAMEWORK_CORE_WRAPPER},
    {nullptr, QND_JCLASS_MRCP_WRAPPER},
    {nullptr, QND_JCLASS_MSCP_WRAPPER},
    {nullptr, QND_JCLASS_PLAY_POSITION},
    {nullptr, QND_JCLASS_PLAYER_STATE},
    {nullptr, QND_JCLASS_AVS_RESPONSE},
    {nullptr, QND_JCLASS_RCS_RESPONSE},
    {nullptr, QND_JCLASS_WHA_RESPONSE},
    {nullptr, QND_JCLASS_DEVICE_ACTION_ARGUMENT},
    {nullptr, QND_JCLASS_QUENDALI_OBJECT},
    {nullptr, QND_JCLASS_QUENDALI_RESOURCE},
    {nullptr, QND_JCLASS_QUENDALI_ATTRIBUTES},
    {nullptr, QND_JCLASS_QUENDALI_THUMBNAIL},
    {nullptr, QND_JCLASS_DEVICE},
    {nullptr, QND_JCLASS_DEVICE_ICON},
    {nullptr, QND_JCLASS_SERVER_DEVICE_ICON},
    {nullptr, QND_JCLASS_DEVICE_LITE},
    {nullptr, QND_JCLASS_DEVICE_ACTION_ARGUMENT},
    {nullptr, QND_JCLASS_METADATA},
    {nullptr, QND_JCLASS_GET_OBJECTS_RESPONSE},
    {nullptr, QND_JCLASS_PROFILE_ID},
    {nullptr, QND_JCLASS_REQUEST_ID},
    {nullptr, QND_JCLASS_ARRAY_LIST},
    {nullptr, QND_JCLASS_DORV_WRAPPER},
    {nullptr, QND_JCLASS_ALBUM_DETAILS},
};

struct JWrapperRow {
    std::atomic<jobject> ref;  // written by load and unload only
    const char* path;
    // The static method that returns the singleton; it is looked up only while the table is
    // filled, and its signature goes into the failure log.
    const JavaMember* getInstance;
};

// Each path here also needs a row in g_classes: the class is fetched with GetJClass, and a path
// without a filled row there ends the fill with -2005.
JWrapperRow g_wrappers[kJWrapperCount] = {
    {nullptr, QND_JCLASS_FRAMEWORK_CORE_WRAPPER, &Quendali::jbind::kFrameworkCoreWrapperInstance},
    {nullptr, QND_JCLASS_MRCP_WRAPPER, &Quendali::jbind::kMrcpWrapperInstance},
    {nullptr, QND_JCLASS_MSCP_WRAPPER, &Quendali::jbind::kMscpWrapperInstance},
    {nullptr, QND_JCLASS_DORV_WRAPPER, &Quendali::jbind::kDorvWrapperInstance},
};

// Stores `ref` in the row and deletes the reference it replaces.
template <class Ref>
void StoreGlobal(JNIEnv* env, std::atomic<Ref>& row, Ref ref) {
    // The new value goes in before the old reference is deleted, so a look-up that starts after
    // the swap cannot pick up a deleted reference.
    Ref old = row.exchange(ref, std::memory_order_acq_rel);
    if (old != nullptr && old != ref) env->DeleteGlobalRef(old);
}

// Stores a global reference of `local` in the row and deletes `local`; false (logged with the
// row's path) when the global reference cannot be made.
template <class Ref>
bool StoreLocalAsGlobal(JNIEnv* env, std::atomic<Ref>& row, Ref local, const char* path) {
    Ref global = static_cast<Ref>(env->NewGlobalRef(local));
    // Freed at once, whether or not the global reference was made; otherwise the class fill would
    // hold up to 27 local references at the same time.
    env->DeleteLocalRef(local);
    if (global == nullptr) {
        JNIUtil::clearException(env);
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "env->NewGlobalRef( %s ) failed!", path);
        return false;
    }
    StoreGlobal(env, row, global);
    return true;
}

}  // namespace

jclass GetJClass(const char* path) {
    if (path == nullptr) return nullptr;
    // The bridge passes the same path literals the rows hold: most look-ups end at the address.
    for (JClassRow& row : g_classes) {
        if (row.path == path) return row.ref.load(std::memory_order_acquire);
    }
    // Equal text can sit at another address, such as a literal of another source file that was not
    // merged, so a second pass compares the characters.
    for (JClassRow& row : g_classes) {
        if (std::strcmp(row.path, path) == 0) return row.ref.load(std::memory_order_acquire);
    }
    return nullptr;
}

jobject GetJWrapperInstance(const char* path) {
    if (path == nullptr) return nullptr;
    for (JWrapperRow& row : g_wrappers) {
        if (std::strcmp(row.path, path) == 0) return row.ref.load(std::memory_order_acquire);
    }
    return nullptr;
}

int InitializeJClassArray(JNIEnv* env) {
    if (env == nullptr) return JCLASS_TABLE_CLASS_NOT_FOUND;
    Quendali::ForgetTableMemberIds();  // kept for the classes being replaced
    for (JClassRow& row : g_classes) {
        jclass local = env->FindClass(row.path);
        if (local == nullptr) {
            // A failed FindClass leaves a Java exception pending, and most JNI calls are not
            // allowed until it is cleared.
            JNIUtil::clearException(env);
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "env->FindClass( %s ) return NULL", row.path);
            return JCLASS_TABLE_CLASS_NOT_FOUND;
        }
        if (!StoreLocalAsGlobal(env, row.ref, local, row.path)) return JCLASS_TABLE_NO_GLOBAL_REF;
    }
    // While the loop ran, a look-up on another thread could still keep an id taken from a class
    // that was about to be replaced.
    Quendali::ForgetTableMemberIds();  // none of the classes replaced stays kept
    return JCLASS_TABLE_OK;
}

int InitializeJObjectArray(JNIEnv* env) {
    if (env == nullptr) return JCLASS_TABLE_CLASS_NOT_FOUND;
    for (JWrapperRow& row : g_wrappers) {
        jclass clazz = GetJClass(row.path);
        if (clazz == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "GetJClass( %s ) failed!", row.path);
            return JCLASS_TABLE_CLASS_NOT_FOUND;
        }
        jmethodID getInstance = JNIUtil::methodID(env, clazz, *row.getInstance);
        if (getInstance == nullptr) {
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR,
                    "env->GetStaticMethodID(clazz, \"getInstance\", \"%s\") failed!",
                    row.getInstance->signature);
            return JCLASS_TABLE_NO_INSTANCE;
        }
        jobject local = env->CallStaticObjectMethod(clazz, getInstance);
        // getInstance may throw or return null; both count as no instance. DeleteLocalRef is among
        // the few JNI calls permitted with an exception pending.
        if (!JNIUtil::getEnvException(env) || local == nullptr) {
            if (local != nullptr) env->DeleteLocalRef(local);
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "%s.getInstance() gave no instance", row.path);
            return JCLASS_TABLE_NO_INSTANCE;
        }
        if (!StoreLocalAsGlobal(env, row.ref, local, row.path)) return JCLASS_TABLE_NO_GLOBAL_REF;
    }
    return JCLASS_TABLE_OK;
}

void ReleaseJClassTables(JNIEnv* env) {
    if (env == nullptr) return;
    // Ids go before the classes, since an id is valid only while its class stays loaded. Paths
    // remain in the rows, so the tables can be filled again.
    Quendali::ForgetTableMemberIds();
    for (JClassRow& row : g_classes) StoreGlobal<jclass>(env, row.ref, nullptr);
    for (JWrapperRow& row : g_wrappers) StoreGlobal<jobject>(env, row.ref, nullptr);
}

const char* GetJClassPath(int row) {
    // With 27 rows, 26 is the last valid index; -1 and 27 both give null.
    return row >= 0 && row < kJClassCount ? g_classes[row].path : nullptr;
}

jclass GetJClassAt(int row) {
    // By index, row 19 is reachable too and holds its own global reference to the class of row 10.
    return row >= 0 && row < kJClassCount ? g_classes[row].ref.load(std::memory_order_acquire)
                                          : nullptr;
}

const char* GetJWrapperPath(int row) {
    return row >= 0 && row < kJWrapperCount ? g_wrappers[row].path : nullptr;
}

jobject GetJWrapperAt(int row) {
    return row >= 0 && row < kJWrapperCount ? g_wrappers[row].ref.load(std::memory_order_acquire)
                                            : nullptr;
}
