// The Java VM's load and unload hooks of the library.

#include "jni/JNIUtil.h"
#include "jni/JavaClassPaths.h"
#include "jni/JniClassTable.h"
#include "jni/NativeMethodTable.h"
#include "jni/QuendaliJVM.h"
#include "utils/QNDLog.h"

#include <jni.h>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_JNI;

// Resolves the class table on the loading thread (whose class look-ups see the application's
// classes), registers the natives, stores the VM and fetches the wrapper singletons. A failed
// step leaves the references made before it in place.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO, "JNI_OnLoad: JNI_Onload");
    if (vm == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "vm == NULL!\n");
        return -1;
    }
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
    if (env == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get env failed!!!\n");
        return -1;
    }
    if (InitializeJClassArray(env) != JCLASS_TABLE_OK) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Initialize JClass Array failed!");
        return -1;
    }
    jclass nativeApi = GetJClass(QND_JCLASS_NATIVE_API);
    if (nativeApi == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "GetJClass( %s ) failed!", QND_JCLASS_NATIVE_API);
        return -1;
    }
    if (env->RegisterNatives(nativeApi, GetNativeMethodTable(), kNativeMethodCount) < 0) {
        Quendali::JNIUtil::getEnvException(env);  // names the row the class lacks
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Registe native method failed!!!\n");
        return -1;
    }
    Quendali::QuendaliJVM::getInstance()->setJavaVM(vm);
    if (InitializeJObjectArray(env) != JCLASS_TABLE_OK) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Initialize JObject Array failed!");
        return -1;
    }
    QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO, "JNI_OnLoad: Successfully!!!!!!!!\n");
    return JNI_VERSION_1_6;
}

// Refuses later callbacks, waits for those in flight, then deletes every class and wrapper
// reference. The framework is not stopped here, and the VM holder stays.
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* /*reserved*/) {
    QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO, "JNI_OnUnload: JNI_OnUnload");
    Quendali::QuendaliJVM::getInstance()->refuseCallbacks();
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
        return;
    if (env == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Get env failed!!!\n");
        return;
    }
    ReleaseJClassTables(env);
}
