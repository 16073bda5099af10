#ifndef QND_CONTROL_CALLBACKSINGLETON_H
#define QND_CONTROL_CALLBACKSINGLETON_H

#include "control/ControlSettings.h"
#include "utils/QNDLog.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>

namespace qnd_upnp {
namespace cp_control {

/// The pattern of the network-layer callbacks of control and eventing: one instance held by
/// a static shared pointer (the network layer keeps further copies, so the object can outlive
/// its termination), and a count of the callbacks in progress. TerminateInstance waits until
/// no callback runs and then marks the object terminated: later callbacks are refused.
template <class T>
class CallbackSingleton {
  public:
    /// The instance, created on first use (again after TerminateInstance).
    static boost::shared_ptr<T> GetInstance() {
        boost::lock_guard<boost::mutex> lock(singleton_lock_);
        if (!instance_) instance_.reset(new T());
        return instance_;
    }

    /// True while an instance exists.
    static bool HasInstance() {
        boost::lock_guard<boost::mutex> lock(singleton_lock_);
        return static_cast<bool>(instance_);
    }

    /// Waits in steps until no callback of the instance is in progress, marks it terminated
    /// and drops the static reference. Nothing when there is no instance. Must not be called
    /// from inside one of the instance's callbacks.
    static void TerminateInstance() {
        for (;;) {
            boost::unique_lock<boost::mutex> lock(singleton_lock_);
            if (!instance_) return;
            boost::shared_ptr<T> ended;
            {
                boost::lock_guard<boost::mutex> use(instance_->use_mutex_);
                if (instance_->use_count_ == 0) {
                    instance_->use_count_ = kTerminated;
                    // Released after its own mutex is unlocked (it may be the last reference).
                    ended.swap(instance_);
                }
            }
            if (ended) return;
            lock.unlock();
            boost::this_thread::sleep(
                boost::posix_time::milliseconds(GetControlSettings().terminate_poll_ms));
        }
    }

    /// Enters a callback: false when the object is terminated, else the count grows.
    bool IncrementUseCount() {
        boost::lock_guard<boost::mutex> lock(use_mutex_);
        if (use_count_ == kTerminated) return false;
        ++use_count_;
        return true;
    }

    /// Leaves a callback entered with IncrementUseCount.
    void DecrementUseCount() {
        boost::lock_guard<boost::mutex> lock(use_mutex_);
        if (use_count_ != kTerminated && use_count_ > 0) --use_count_;
    }

    /// Enters for the life of the guard; Entered() is false when the object was terminated.
    class Use {
      public:
        explicit Use(CallbackSingleton& owner)
            : owner_(owner), entered_(owner.IncrementUseCount()) {}
        ~Use() {
            if (entered_) owner_.DecrementUseCount();
        }
        Use(Use const&) = delete;
        Use& operator=(Use const&) = delete;
        /// False when the callback must be dropped.
        bool Entered() const { return entered_; }

      private:
        CallbackSingleton& owner_;
        bool entered_;
    };

  protected:
    CallbackSingleton() = default;
    virtual ~CallbackSingleton() = default;

  private:
    static constexpr std::uint32_t kTerminated = 0xFFFFFFFFu;

    boost::mutex use_mutex_;       // guards use_count_
    std::uint32_t use_count_ = 0;  // guarded by use_mutex_; kTerminated once terminated

    static boost::shared_ptr<T> instance_;  // guarded by singleton_lock_
    static boost::mutex singleton_lock_;    // guards creation and destruction of instance_
};

template <class T>
boost::shared_ptr<T> CallbackSingleton<T>::instance_;
template <class T>
boost::mutex CallbackSingleton<T>::singleton_lock_;

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
