#include "jni/QuendaliJVM.h"

#include "jni/JNIUtil.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <pthread.h>

namespace Quendali {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_JNI;

std::atomic<QuendaliJVM*> QuendaliJVM::instance{nullptr};
boost::mutex QuendaliJVM::singleton_mutex_;

namespace {

// What getEnv gave the calling thread: the nesting depth of its getEnv calls, the environment,
// and whether the outermost call attached the thread (only then does releaseEnv detach it).
struct ThreadEnv {
    int depth = 0;
    JNIEnv* env = nullptr;
    bool attached_here = false;
};
thread_local ThreadEnv t_env;

}  // namespace

QuendaliJVM* QuendaliJVM::getInstance() {
    QuendaliJVM* current = instance.load(std::memory_order_acquire);
    if (current != nullptr) return current;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    current = instance.load(std::memory_order_relaxed);
    if (current == nullptr) {
        current = new QuendaliJVM();
        instance.store(current, std::memory_order_release);
    }
    return current;
}

JNIEnv* QuendaliJVM::getEnv() {
    JavaVM* vm = vm_.load(std::memory_order_acquire);
    if (vm == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Fail to get ANDROID_JVM\n");
        return nullptr;
    }
    ThreadEnv& mine = t_env;
    if (mine.depth > 0) {
        ++mine.depth;
        return mine.env;
    }
    if (!enterCallback()) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "The library is unloading: callback refused");
        return nullptr;
    }
    JNIEnv* env = nullptr;
    bool attached = false;
    jint result = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (result == JNI_EDETACHED) {
        // The thread shows in Java under its own name ("qnd-dispatch-1").
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        JavaVMAttachArgs args{JNI_VERSION_1_6, name, nullptr};
        result = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
        attached = result == JNI_OK;
    }
    if (result != JNI_OK || env == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "No Java environment for this thread (%d)",
                static_cast<int>(result));
        leaveCallback();
        return nullptr;
    }
    mine.depth = 1;
    mine.env = env;
    mine.attached_here = attached;
    return env;
}

void QuendaliJVM::releaseEnv() {
    JavaVM* vm = vm_.load(std::memory_order_acquire);
    if (vm == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Fail to get ANDROID_JVM\n");
        return;
    }
    ThreadEnv& mine = t_env;
    if (mine.depth == 0) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO, "releaseEnv without getEnv on this thread");
        return;
    }
    if (--mine.depth > 0) return;
    if (mine.attached_here) {
        // A thread must not leave the VM with an exception pending.
        JNIUtil::getEnvException(mine.env);
        vm->DetachCurrentThread();
    }
    mine = ThreadEnv();
    leaveCallback();
}

void QuendaliJVM::setJavaVM(JavaVM* vm) {
    vm_.store(vm, std::memory_order_release);
    boost::lock_guard<boost::mutex> lock(gate_mutex_);
    refusing_ = false;
}

JavaVM* QuendaliJVM::getJavaVM() const {
    return vm_.load(std::memory_order_acquire);
}

void QuendaliJVM::refuseCallbacks() {
    const int own = t_env.depth > 0 ? 1 : 0;  // the caller's own callback, if any
    boost::unique_lock<boost::mutex> lock(gate_mutex_);
    refusing_ = true;
    while (in_flight_ > own) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO, "Waiting for %d callbacks in flight",
                in_flight_ - own);
        gate_idle_.wait(lock);
    }
}

int QuendaliJVM::callbacksInFlight() {
    boost::lock_guard<boost::mutex> lock(gate_mutex_);
    return in_flight_;
}

bool QuendaliJVM::insideCallback() {
    return t_env.depth > 0;
}

bool QuendaliJVM::enterCallback() {
    boost::lock_guard<boost::mutex> lock(gate_mutex_);
    if (refusing_) return false;
    ++in_flight_;
    return true;
}

void QuendaliJVM::leaveCallback() {
    {
        boost::lock_guard<boost::mutex> lock(gate_mutex_);
        if (in_flight_ > 0) --in_flight_;
    }
    gate_idle_.notify_all();
}

}  // namespace Quendali
