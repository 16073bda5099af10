/*
 * Counts running deliveries per thread under one mutex; a stop calls Close before WaitIdle, since
 * an open gate could keep admitting work, and each successful Enter needs a Leave on the same
 * thread.
 */
#include "utils/DeliveryGate.h"

#include <boost/thread/locks.hpp>

namespace qnd_upnp {
namespace utils {

bool DeliveryGate::Enter() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!open_) return false;
    ++in_progress_[boost::this_thread::get_id()];
    return true;
}

void DeliveryGate::Leave() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    auto it = in_progress_.find(boost::this_thread::get_id());
    if (it == in_progress_.end()) return;
    // Leaving a nested delivery takes 2 to 1 and keeps the entry; at 0 it is erased, so WaitIdle
    // can judge by the map's size.
    if (--it->second == 0) in_progress_.erase(it);
    idle_.notify_all();
}

void DeliveryGate::Close() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    open_ = false;
}

void DeliveryGate::Open() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    open_ = true;
}

void DeliveryGate::WaitIdle() {
    const boost::thread::id self = boost::this_thread::get_id();
    boost::unique_lock<boost::mutex> lock(mutex_);
    while (!in_progress_.empty() &&
           !(in_progress_.size() == 1 && in_progress_.begin()->first == self))
        idle_.wait(lock);
}

bool DeliveryGate::InsideDelivery() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return in_progress_.count(boost::this_thread::get_id()) != 0;
}

}  // namespace utils
}  // namespace qnd_upnp
