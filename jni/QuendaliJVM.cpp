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

// Room for the local references of one callback, as the VM gives a newly attached thread.
constexpr jint kCallbackLocalRefs = 32;

// What getEnv gave the calling thread: the nesting depth of its getEnv calls, the environment,
// whether the library attached the thread, and whether the outermost call pushed a local frame.
struct ThreadEnv {
    int depth = 0;
    JNIEnv* env = nullptr;
    bool own = false;
    bool framed = false;
};
thread_local ThreadEnv t_env;

// At the end of a thread the library attached: detaches it (unless its owner detached it
// meanwhile). The key's value is the Java VM it was attached to.
void DetachAtThreadEnd(void* value) {
    JavaVM* vm = static_cast<JavaVM*>(value);
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
        return;
    vm->DetachCurrentThread();
}

// The thread-specific key that marks the threads the library attached. It goes with the library
// (static destruction at unload), so that no thread that ends later runs a destructor whose code
// went with it.
class AttachedThreads {
  public:
    AttachedThreads() : ok_(pthread_key_create(&key_, &DetachAtThreadEnd) == 0) {}
    ~AttachedThreads() {
        if (ok_) pthread_key_delete(key_);
    }
    AttachedThreads(const AttachedThreads&) = delete;
    AttachedThreads& operator=(const AttachedThreads&) = delete;

    static AttachedThreads& get() {
        static AttachedThreads threads;
        return threads;
    }
    // Marks the calling thread for a detach at its end; false when the mark cannot be kept.
    bool mark(JavaVM* vm) { return ok_ && pthread_setspecific(key_, vm) == 0; }
    // The VM the calling thread was marked for (null: the library did not attach it).
    JavaVM* markOf() const {
        return ok_ ? static_cast<JavaVM*>(pthread_getspecific(key_)) : nullptr;
    }

  private:
    pthread_key_t key_{};
    const bool ok_;
};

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
    jint result = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (result == JNI_EDETACHED) {
        // Attached for the rest of the thread's life, under its own name ("qnd-dispatch-1"), as
        // a daemon: it must not keep the VM from ending.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        JavaVMAttachArgs args{JNI_VERSION_1_6, name, nullptr};
        result = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args);
        if (result == JNI_OK && env != nullptr && !AttachedThreads::get().mark(vm)) {
            // Without the mark nothing would detach it at its end: no callback then.
            QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Cannot mark the thread for its detach");
            vm->DetachCurrentThread();
            result = JNI_ERR;
        }
    }
    if (result != JNI_OK || env == nullptr) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "No Java environment for this thread (%d)",
                static_cast<int>(result));
        leaveCallback();
        return nullptr;
    }
    mine.depth = 1;
    mine.env = env;
    mine.own = AttachedThreads::get().markOf() == vm;
    if (mine.own) {
        mine.framed = env->PushLocalFrame(kCallbackLocalRefs) == JNI_OK;
        if (!mine.framed) JNIUtil::getEnvException(env);
    }
    return env;
}

void QuendaliJVM::releaseEnv() {
    ThreadEnv& mine = t_env;
    if (vm_.load(std::memory_order_acquire) == nullptr && mine.depth == 0) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_ERROR, "Fail to get ANDROID_JVM\n");
        return;
    }
    if (mine.depth == 0) {
        QND_LOG(QND_MOD_JNI, QND_LEVEL_INFO, "releaseEnv without getEnv on this thread");
        return;
    }
    if (--mine.depth > 0) return;
    if (mine.own) {
        // The thread stays attached: nothing the callback left may reach the next one.
        JNIUtil::getEnvException(mine.env);
        if (mine.framed) mine.env->PopLocalFrame(nullptr);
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

bool QuendaliJVM::attachedByLibrary() {
    JavaVM* vm = AttachedThreads::get().markOf();
    JNIEnv* env = nullptr;
    return vm != nullptr && vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK;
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
