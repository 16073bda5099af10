#include "control/SubscribeInfoList.h"

#include <boost/thread/locks.hpp>

namespace qnd_upnp {
namespace cp_control {

void SubscribeInfoList::terminate() {
    if (!HasInstance()) return;
    boost::shared_ptr<SubscribeInfoList> list = GetInstance();
    TerminateInstance();
    std::list<boost::shared_ptr<SubscribeInfo> > released;
    list->WithdrawAll(released);
}

void SubscribeInfoList::WakeHeldEvents() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
}

int SubscribeInfoList::add(boost::shared_ptr<SubscribeInfo> const& record) {
    record->handlerId = ++last_handle_;
    list_.push_back(record);
    return record->handlerId;
}

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::remove_by_handlerid(int handle) {
    boost::shared_ptr<SubscribeInfo> record = get_by_handlerid(handle);
    if (record) remove(record);
    return record;
}

void SubscribeInfoList::remove(boost::shared_ptr<SubscribeInfo> const& record) {
    record->listener = nullptr;
    list_.remove(record);
    changed_.notify_all();
}

void SubscribeInfoList::remove_all(std::list<boost::shared_ptr<SubscribeInfo> >& out) {
    for (boost::shared_ptr<SubscribeInfo> const& record : list_) record->listener = nullptr;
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

boost::shared_ptr<SubscribeInfo> SubscribeInfoList::Withdraw(int handle, std::string* sid) {
    boost::lock_guard<boost::recursive_mutex> delivery(delivery_mutex_);
    boost::lock_guard<boost::mutex> lock(mutex_);
    boost::shared_ptr<SubscribeInfo> record = remove_by_handlerid(handle);
    if (record && sid != nullptr) *sid = record->sid;
    return record;
}

void SubscribeInfoList::WithdrawAll(std::list<boost::shared_ptr<SubscribeInfo> >& out) {
    boost::lock_guard<boost::recursive_mutex> delivery(delivery_mutex_);
    boost::lock_guard<boost::mutex> lock(mutex_);
    remove_all(out);
}

}  // namespace cp_control
}  // namespace qnd_upnp
