/*
 * Counts running callbacks under a mutex and lets a singleton end only when that count is zero.
 * ThreadUse guards also form a per-thread list through outer_, which ReleaseThreadUses walks so
 * that a thread ending the singleton from inside its own callback need not wait for itself.
 * TerminateWhenIdle polls until TerminateIfIdle succeeds.
 */
#include "utils/CallbackSingleton.h"

#include "utils/QNDLog.h"

#include <chrono>
#include <thread>

namespace qnd_upnp {
namespace utils {

namespace {

thread_local CallbackUseCount::ThreadUse* t_innermost = nullptr;  // this thread's guards

}  // namespace

CallbackUseCount::ThreadUse::ThreadUse(CallbackUseCount& count)
    : count_(count), refused_(count.IncrementUseCount()), outer_(t_innermost) {
    t_innermost = this;
}

CallbackUseCount::ThreadUse::~ThreadUse() {
    // Guards must end in reverse order of creation, on the thread that made them, or the list
    // would keep a dead guard.
    t_innermost = outer_;
    if (!refused_ && !released_) count_.DecrementUseCount();
}

void ReleaseThreadUses(CallbackUseCount& count) {
    for (CallbackUseCount::ThreadUse* use = t_innermost; use; use = use->outer_) {
        // With two nested guards here and one on another thread, the count goes from 3 to 1.
        if (&use->count_ != &count || use->refused_ || use->released_) continue;
        use->released_ = true;
        count.DecrementUseCount();
    }
}

bool CallbackUseCount::IncrementUseCount() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (use_count_ == kTerminated) return true;
    ++use_count_;
    return false;
}

void CallbackUseCount::DecrementUseCount() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Without the zero test, 0 - 1 would wrap to 0xFFFFFFFF, which is kTerminated.
    if (use_count_ != kTerminated && use_count_ > 0) --use_count_;
}

bool CallbackUseCount::TerminateIfIdle() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (use_count_ == kTerminated) return true;
    if (use_count_ != 0) return false;
    use_count_ = kTerminated;
    return true;
}

void CallbackUseCount::ResetUseCount() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    use_count_ = 0;
}

void TerminateWhenIdle(boost::mutex& singletonMutex,
                       std::function<CallbackUseCount*()> const& current,
                       std::function<void()> const& release, char const* caller, int module,
                       int pollMs) {
    boost::unique_lock<boost::mutex> lock(singletonMutex);
    for (;;) {
        // Asked again each round, since the instance may change while the mutex is free during the
        // sleep.
        CallbackUseCount* count = current();
        if (count == nullptr) return;
        if (count->TerminateIfIdle()) {
            release();
            return;
        }
        if (caller != nullptr)
            qnd_utils::log::QNDPrintLog(caller, __LINE__, module, qnd_utils::log::QND_LEVEL_INFO,
                                        "use_count_ not zero, continue");
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs > 0 ? pollMs : 1));
        lock.lock();
    }
}

}  // namespace utils
}  // namespace qnd_upnp
