#ifndef QND_UTILS_CALLBACKSINGLETON_H
#define QND_UTILS_CALLBACKSINGLETON_H

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <functional>

// The callback singletons of the control-point layers: a process-wide object that lower
// layers call back on their threads, several at once, and whose end waits for the callbacks in
// progress. Each callback takes a use on entry and gives it back on every exit; the end waits in
// steps (50 ms by default) until no use is taken, then marks the count terminated, so that
// every later callback is refused. The owning class keeps its statics (the instance and the
// mutex that guards its creation and end) under its own names and hands them to the functions
// here; the use count is a base or a static member of the owner.

namespace qnd_upnp {
namespace utils {

/// The count of callbacks in progress; all ones once terminated.
class CallbackUseCount {
  public:
    CallbackUseCount() = default;
    CallbackUseCount(CallbackUseCount const&) = delete;
    CallbackUseCount& operator=(CallbackUseCount const&) = delete;

    /// Takes a use; true (and no use taken) when terminated.
    bool IncrementUseCount();
    /// Gives a use back (nothing once terminated).
    void DecrementUseCount();
    /// Marks terminated when no use is taken; true then.
    bool TerminateIfIdle();
    /// Back to idle and not terminated (for a count that outlives its owner's instances).
    void ResetUseCount();

    /// A use for the life of the guard.
    class Use {
      public:
        explicit Use(CallbackUseCount& count)
            : count_(count), refused_(count.IncrementUseCount()) {}
        ~Use() {
            if (!refused_) count_.DecrementUseCount();
        }
        Use(Use const&) = delete;
        Use& operator=(Use const&) = delete;
        /// True when the owner was terminated: the callback must be dropped.
        bool Refused() const { return refused_; }

      private:
        CallbackUseCount& count_;
        const bool refused_;
    };

    /// A use for the life of the guard, marked as held by the calling thread: a terminate
    /// that this thread runs from inside the delivery gives it back first
    /// (ReleaseThreadUses) and waits for the other threads' deliveries only.
    class ThreadUse {
      public:
        explicit ThreadUse(CallbackUseCount& count);
        ~ThreadUse();
        ThreadUse(ThreadUse const&) = delete;
        ThreadUse& operator=(ThreadUse const&) = delete;
        /// True when the owner was terminated: the callback must be dropped.
        bool Refused() const { return refused_; }

      private:
        friend void ReleaseThreadUses(CallbackUseCount& count);
        CallbackUseCount& count_;
        const bool refused_;
        bool released_ = false;  // given back by ReleaseThreadUses; this thread only
        ThreadUse* outer_;       // the thread's previous guard
    };

  private:
    static constexpr uint32_t kTerminated = 0xFFFFFFFFu;

    boost::mutex mutex_;      // guards use_count_
    uint32_t use_count_ = 0;  // guarded by mutex_; kTerminated once terminated
};

/// Gives back at once the uses that the calling thread's ThreadUse guards hold on `count`
/// (their ends then give nothing back); before a terminate run from inside a delivery.
void ReleaseThreadUses(CallbackUseCount& count);

/// Ends a callback singleton once no callback of it is in progress. Repeats under
/// `singletonMutex`: returns when `current` gives null (there is no instance); when that count
/// has no use taken it is marked terminated, `release` runs (still under `singletonMutex`) and
/// the wait ends; otherwise "use_count_ not zero, continue" is logged (level 1, `module`, as
/// from `caller`; nothing when `caller` is null) and the thread sleeps `pollMs` with
/// `singletonMutex` released. Must not be called from inside one of the instance's callbacks.
void TerminateWhenIdle(boost::mutex& singletonMutex,
                       std::function<CallbackUseCount*()> const& current,
                       std::function<void()> const& release, char const* caller, int module,
                       int pollMs);

/// The instance kept in the static `instance`, made by `create` (a new T, or null) on first
/// use: tested (atomically) before and after `singletonMutex` is locked.
template <class T, class Create>
boost::shared_ptr<T> GetOrCreateInstance(boost::shared_ptr<T>& instance,
                                         boost::mutex& singletonMutex, Create create) {
    boost::shared_ptr<T> current = boost::atomic_load(&instance);
    if (current) return current;
    boost::lock_guard<boost::mutex> lock(singletonMutex);
    current = boost::atomic_load(&instance);
    if (!current) {
        current.reset(create());
        boost::atomic_store(&instance, current);
    }
    return current;
}

/// The instance kept in `instance`, or null; never creates one.
template <class T>
boost::shared_ptr<T> PeekInstance(boost::shared_ptr<T>& instance) {
    return boost::atomic_load(&instance);
}

/// Empties `instance` under `singletonMutex`; the object goes with its last user, after the
/// mutex is released.
template <class T>
void DropInstance(boost::shared_ptr<T>& instance, boost::mutex& singletonMutex) {
    boost::shared_ptr<T> ended;
    {
        boost::lock_guard<boost::mutex> lock(singletonMutex);
        ended = boost::atomic_exchange(&instance, boost::shared_ptr<T>());
    }
}

/// TerminateWhenIdle for an instance held by a shared pointer whose class derives from
/// CallbackUseCount: the static is emptied under `singletonMutex` and the object released after
/// it (users and lower layers may hold further references).
template <class T>
void TerminateSharedInstance(boost::shared_ptr<T>& instance, boost::mutex& singletonMutex,
                             char const* caller, int module, int pollMs) {
    boost::shared_ptr<T> ended;  // released after singletonMutex
    TerminateWhenIdle(
        singletonMutex,
        [&]() -> CallbackUseCount* {
            ended = boost::atomic_load(&instance);
            return ended.get();
        },
        [&] { boost::atomic_store(&instance, boost::shared_ptr<T>()); }, caller, module, pollMs);
}

}  // namespace utils
}  // namespace qnd_upnp

#endif
