/*
 * Lists the subscriptions and counts the listener calls in progress on each, so that a withdrawal
 * can wait for them. Delivery::Begin raises the record's count and notes the record in a
 * per-thread list; the destructor undoes both. A withdrawal first unlists the record and clears
 * its listener, which stops new calls, then waits for the calls of other threads. These waits
 * share one condition variable, so every signal wakes all waiters and each tests its own condition
 * again.
 */
#include "control/SubscribeInfoList.h"

#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <vector>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

void SubscribeInfoList::terminate() {
    // Without this check GetInstance would create a list just to end it.
    if (!HasInstance()) return;
    boost::shared_ptr<SubscribeInfoList> list = GetInstance();
    TerminateInstance();
    // Receives the records so that they are destroyed after WithdrawAll has released the mutex, as
    // their destructor requires.
    std::list<boost::shared_ptr<SubscribeInfo> > released;
    list->WithdrawAll(released);
}

void SubscribeInfoList::WakeHeldEvents() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Stays set for the life of this list; a list created later starts with it false.
    closing_ = true;
    changed_.notify_all();
}

int SubscribeInfoList::add(boost::shared_ptr<SubscribeInfo> const& record) {
    // Counts up from 1, leaving 0 free to mean no handle, and does not reuse the handles of
    // removed records.
    record->handlerId = ++last_handle_;
    list_.push_back(record);
    return record->handlerId;
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::remove_by_handlerid(int handle) {
    // This copy keeps the record alive when its list entry is erased, so its destructor does not
    // run under the mutex.
    boost::shared_ptr<SubscribeInfo> record = get_by_handlerid(handle);
    if (record) remove(record);
    return record;
}

void SubscribeInfoList::remove(boost::shared_ptr<SubscribeInfo> const& record) {
    record->listener = nullptr;
    list_.remove(record);
    // Wakes threads waiting in Begin, which give up once the record is no longer listed.
    changed_.notify_all();
}

void SubscribeInfoList::remove_all(std::list<boost::shared_ptr<SubscribeInfo> >& out) {
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) record->listener = nullptr;
    // Moves the entries without copying and leaves list_ empty.
    out.splice(out.end(), list_);
    changed_.notify_all();
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::get_by_handlerid(int handle) {
    if (handle == 0) return boost::shared_ptr<SubscribeInfo>();
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) {
        if (record->handlerId == handle) return record;
    }
    return boost::shared_ptr<SubscribeInfo>();
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::get_by_timerid(int id) {
    if (id == 0) return boost::shared_ptr<SubscribeInfo>();
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) {
        if (record->timerId == id) return record;
    }
    return boost::shared_ptr<SubscribeInfo>();
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::get_by_sid(std::string const& sid) {
    // Records still waiting for their first answer have an empty sid, so an empty search must not
    // match them.
    if (sid.empty()) return boost::shared_ptr<SubscribeInfo>();
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) {
        if (record->sid == sid) return record;
    }
    return boost::shared_ptr<SubscribeInfo>();
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::get_by_nwsession_id(int id) {
    if (id == 0) return boost::shared_ptr<SubscribeInfo>();
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) {
        if (record->nwSessionId == id) return record;
    }
    return boost::shared_ptr<SubscribeInfo>();
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::get_by_url_and_listener(
    std::string const& eventUrl, DeviceEventListener* listener) {
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) {
        if (record->listener == listener && record->eventUrl == eventUrl) return record;
    }
    return boost::shared_ptr<SubscribeInfo>();
}

bool SubscribeInfoList::contains(boost::shared_ptr<SubscribeInfo> const& record) {
    for (boost::shared_ptr<SubscribeInfo> const& listed : list_) {
        if (listed == record) return true;
    }
    return false;
}

namespace {

// The records whose listener the calling thread is calling, innermost last.
thread_local std::vector<SubscribeInfo*> t_delivering;

int OwnDeliveries(SubscribeInfo const* record) {
    return static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), record));
}

}  // namespace

DeviceEventListener* SubscribeInfoList::Delivery::Begin(
    boost::unique_lock<boost::mutex>& lock, boost::shared_ptr<SubscribeInfo> const& record) {
    const int own = OwnDeliveries(record.get());
    // A thread's own calls are allowed for, so a listener may nest a call: with one call in
    // progress, its own thread (own 1) passes, while another (own 0) waits. Removal of the record
    // also ends the wait.
    list_.changed_.wait(lock, [&] { return record->deliveries <= own || !list_.contains(record); });
    // The wait gives up the mutex, so the record may have been withdrawn meanwhile.
    if (!list_.contains(record) || record->listener == nullptr) return nullptr;
    ++record->deliveries;
    t_delivering.push_back(record.get());
    record_ = record;
    return record->listener;
}

SubscribeInfoList::Delivery::~Delivery() {
    if (!record_) return;
    {
        boost::lock_guard<boost::mutex> lock(list_.mutex_);
        --record_->deliveries;
        // Finds the innermost entry of this record; base() points one past it. In {A, B, A},
        // ending A gives position 3 and erases index 2. If nothing is found, base() is begin() and
        // nothing is erased.
        std::vector<SubscribeInfo*>::iterator mine =
            std::find(t_delivering.rbegin(), t_delivering.rend(), record_.get()).base();
        if (mine != t_delivering.begin()) t_delivering.erase(mine - 1);
        list_.changed_.notify_all();
    }
    // The record goes (if this was its last reference) without the list lock.
    record_.reset();
}

void SubscribeInfoList::WaitForDeliveries(boost::unique_lock<boost::mutex>& lock,
                                          boost::shared_ptr<SubscribeInfo> const& record) {
    // Calls this thread is itself inside cannot end while it waits, so they are left out of the
    // wait.
    const int own = OwnDeliveries(record.get());
    if (record->deliveries <= own) return;
    // Waiting here while a withdrawal waits for a call this thread is in would never end.
    for (SubscribeInfo const* mine : t_delivering) {
        // Example: this thread is in A's listener and withdraws B, while B's listener is
        // withdrawing A. That withdrawal already waits for this thread, so waiting for B would
        // block both.
        if (mine != record.get() && mine->withdrawers > 0) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                    "Subscription %d withdrawn from inside a listener that is waited for: "
                    "its call in progress is not waited for",
                    record->handlerId);
            return;
        }
    }
    // Tells threads inside this record's listener that they are being waited for; changed under
    // the mutex, like the check above.
    ++record->withdrawers;
    changed_.wait(lock, [&] { return record->deliveries <= own; });
    --record->withdrawers;
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::Withdraw(int handle, std::string* sid) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    boost::shared_ptr<SubscribeInfo> record = remove_by_handlerid(handle);
    if (!record) return record;
    // Copied before the wait, which releases the mutex and lets the fields change.
    if (sid != nullptr) *sid = record->sid;
    WaitForDeliveries(lock, record);
    return record;
}

void SubscribeInfoList::WithdrawAll(std::list<boost::shared_ptr<SubscribeInfo> >& out) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    // The waits below release the mutex; a local list cannot be changed by other threads while it
    // is walked.
    std::list<boost::shared_ptr<SubscribeInfo> > removed;
    remove_all(removed);
    for (boost::shared_ptr<SubscribeInfo> const& record : removed) WaitForDeliveries(lock, record);
    out.splice(out.end(), removed);
}

}  // namespace cp_control
}  // namespace qnd_upnp
