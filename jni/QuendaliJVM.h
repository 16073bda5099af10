#ifndef QND_JNI_QUENDALIJVM_H
#define QND_JNI_QUENDALIJVM_H

#include "utils/QNDUncopyable.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <jni.h>

#include <atomic>

namespace Quendali {

/// The process-wide holder of the Java VM: gives each callback thread its Java environment. A
/// thread that is not attached yet is attached (as a daemon, under its own name) by its first
/// getEnv and stays attached until it ends, when a thread-specific destructor detaches it: a
/// library thread that calls into Java again and again pays the attach once, and the VM makes one
/// Java thread object for it, not one per callback. A thread that was attached already (a Java
/// thread, or a native thread attached by its owner) is used as it is and never detached here.
/// Calls nest on one thread: only the outermost pair counts. On a thread the library attached,
/// the outermost pair also brackets the callback with a local frame (what the callback leaves
/// among its local references goes with it, as a detach would take it) and, at its end, describes
/// and clears a Java exception the callback left pending.
///
/// The holder also gates the callbacks: while the library is loaded every outermost getEnv
/// counts a callback in flight until its releaseEnv; unload refuses later callbacks (getEnv
/// gives null) and waits for those in flight before the class references go. Threads attached
/// then stay attached until they end.
///
/// Locks: the static creation mutex guards only the holder's creation; `gate_mutex_` guards the
/// in-flight count and is never held across a call into the Java VM.
class QuendaliJVM : private QNDUncopyable {
  public:
    /// The holder, created on first use under a static lock; never destroyed.
    static QuendaliJVM* getInstance();

    /// The calling thread's environment, attaching the thread for the rest of its life when it
    /// is not attached; null (logged) when no Java VM is stored, when callbacks are refused, or
    /// when the VM gives none. Every non-null result is paired with one releaseEnv on the same
    /// thread.
    JNIEnv* getEnv();
    /// Ends the calling thread's innermost getEnv: on a thread the library attached, the
    /// outermost one describes and clears a pending exception and drops the callback's local
    /// frame; the thread stays attached. Without a matching getEnv it does nothing (logged).
    void releaseEnv();

    /// Stores the Java VM (library load) and accepts callbacks again.
    void setJavaVM(JavaVM* vm);
    /// The stored Java VM (null before load).
    JavaVM* getJavaVM() const;
    /// Refuses every later callback and waits until none is in flight (library unload). Called
    /// from inside a callback, it waits for the others only.
    void refuseCallbacks();
    /// Callbacks in flight now.
    int callbacksInFlight();
    /// True when the calling thread was attached by this holder (and is detached at its end).
    static bool attachedByLibrary();
    /// True while the calling thread is inside a callback (between its getEnv and releaseEnv):
    /// a native that Java calls from there runs on the callback's own thread, so a stop that
    /// waits for the callbacks in progress would wait for itself.
    static bool insideCallback();

    /// getEnv for the life of the scope, releaseEnv at its end when getEnv gave an environment.
    class Scope {
      public:
        Scope() : env_(getInstance()->getEnv()) {}
        ~Scope() {
            if (env_ != nullptr) getInstance()->releaseEnv();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        /// The environment, or null (then the callback is skipped).
        JNIEnv* env() const { return env_; }

      private:
        JNIEnv* env_;
    };

  private:
    QuendaliJVM() = default;

    bool enterCallback();
    void leaveCallback();

    std::atomic<JavaVM*> vm_{nullptr};

    boost::mutex gate_mutex_;              // guards in_flight_ and refusing_
    boost::condition_variable gate_idle_;  // signalled when in_flight_ falls
    int in_flight_ = 0;                    // guarded by gate_mutex_
    bool refusing_ = false;                // guarded by gate_mutex_

    static std::atomic<QuendaliJVM*> instance;
    static boost::mutex singleton_mutex_;  // guards the creation of instance
};

}  // namespace Quendali

#endif
