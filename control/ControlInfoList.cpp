/*
 * Keeps the pending actions and decides who ends each one: an answer or a cancellation must first
 * take the record out under the mutex, and whoever comes second finds nothing. Lookups are linear
 * and go by action id. Records are meant to be released outside the mutex, because their
 * destructor calls into the network layer and the timer.
 */
#include "control/ControlInfoList.h"

#include "network/NetworkLayer.h"

#include <boost/thread/locks.hpp>

#include <vector>

namespace qnd_upnp {
namespace cp_control {

// The local reference keeps the list and its mutex alive after the singleton drops its own.
// Swapping the records out lets their destructors run once the lock is gone.
void ControlInfoList::terminate() {
    if (!HasInstance()) return;
    boost::shared_ptr<ControlInfoList> list = GetInstance();
    TerminateInstance();
    std::list<boost::shared_ptr<ControlInfo> > released;
    {
        boost::lock_guard<boost::mutex> lock(list->mutex_);
        released.swap(list->list_);
    }
}

void ControlInfoList::add(boost::shared_ptr<ControlInfo> const& record) {
    list_.push_back(record);
}

boost::shared_ptr<ControlInfo> ControlInfoList::get_by_action_id(int id) {
    // A listed record has id 0 until its send returns, so a search for 0 would hit an unrelated
    // action.
    if (id == 0) return boost::shared_ptr<ControlInfo>();
    for (boost::shared_ptr<ControlInfo> const& record : list_) {
        if (record->actionId == id) return record;
    }
    return boost::shared_ptr<ControlInfo>();
}

boost::shared_ptr<ControlInfo> ControlInfoList::remove_by_action_id(int id) {
    boost::shared_ptr<ControlInfo> record = get_by_action_id(id);
    if (record) list_.remove(record);
    return record;
}

boost::shared_ptr<ControlInfo> ControlInfoList::take_by_action_id(
    int id, ControlResponseListener*& listener, void*& context, int& timerId) {
    boost::shared_ptr<ControlInfo> record = remove_by_action_id(id);
    if (!record) return record;
    listener = record->listener;
    context = record->context;
    timerId = record->timerId;
    record->context = nullptr;
    // With timerId at 0 the destructor leaves the timer alone, so the caller must cancel it. The
    // actionId stays, so releasing the record still cancels the exchange.
    record->timerId = 0;
    return record;
}

// Matches by pointer, not by id, so it also works for a record whose id is still 0.
void ControlInfoList::remove(boost::shared_ptr<ControlInfo> const& record) {
    list_.remove(record);
}

void ControlInfoList::cancel_control_actions() {
    // Ids are copied under the mutex and cancelled after it, so no network call runs with the list
    // locked.
    std::vector<int> ids;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        for (boost::shared_ptr<ControlInfo> const& record : list_) {
            if (record->actionId != 0) ids.push_back(record->actionId);
        }
    }
    for (int id : ids) qnd_upnp::network_layer::CancelTCPHTTPPacket(id);
}

}  // namespace cp_control
}  // namespace qnd_upnp
