/*
 * Counts the holds of each thread in callers_, so that Change can tell its own thread's calls from
 * those of others and run, park or wait accordingly.
 */
#include "renderer_cp/ListenerCalls.h"

#include <boost/thread/locks.hpp>

#include <utility>

namespace lontavo {
namespace mrcp {

void ListenerCalls::lock() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    ++callers_[boost::this_thread::get_id()];
}

void ListenerCalls::unlock() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    auto it = callers_.find(boost::this_thread::get_id());
    if (it != callers_.end() && --it->second == 0) callers_.erase(it);
    if (!callers_.empty()) return;
    if (pending_) {
        std::function<void()> change;
        change.swap(pending_);
        // Runs with mutex_ held, which is not recursive: a change that used this object again
        // would deadlock.
        change();
    }
    idle_.notify_all();
}

void ListenerCalls::Change(std::function<void()> const& change) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    if (callers_.count(boost::this_thread::get_id()) != 0) {
        // Size counts threads, not nested holds: one thread holding twice still gives 1.
        if (callers_.size() == 1) {
            pending_ = nullptr;
            change();
        } else {
            pending_ = change;
        }
        return;
    }
    while (!callers_.empty()) idle_.wait(lock);
    pending_ = nullptr;
    change();
}

}  // namespace mrcp
}  // namespace lontavo
