#include "generic_cp/GenericCPInfo.h"

#include "control/CPControl.h"

#include <boost/thread/locks.hpp>

#include <algorithm>
#include <cstring>

namespace lontavo {
namespace genericcp {

namespace {

// Answers kept for ids whose sender has not recorded them yet: a sender records its id
// microseconds after control and eventing accepted it, so a few are plenty; older ones are
// answers that raced a cancel.
const std::size_t kEarlyAnswerLimit = 64;

}  // namespace

GenericCPInfo::GenericCPInfo(const ControlPointCalbacks* callbacks,
                             const CPDeviceTypeInfo* types) {
    std::memset(&callbacks_, 0, sizeof callbacks_);
    if (callbacks) {
        callbacks_.eventCallback = callbacks->eventCallback;
        callbacks_.actionResponseCallback = callbacks->actionResponseCallback;
        callbacks_.deviceCallback = callbacks->deviceCallback;
        callbacks_.reservedCallback = callbacks->reservedCallback;
    }
    for (const CPDeviceTypeInfo* type = types; type; type = type->next)
        if (type->deviceType) device_types_.push_back(type->deviceType);
}

bool GenericCPInfo::RecordActionId(int actionId) {
    boost::lock_guard<boost::mutex> lock(lock_);
    if (closed_) return false;
    if (answered_early_.erase(actionId) == 0) pending_actions_.push_back(actionId);
    return true;
}

void GenericCPInfo::RemoveActionId(const int& actionId) {
    boost::lock_guard<boost::mutex> lock(lock_);
    auto it = std::find(pending_actions_.begin(), pending_actions_.end(), actionId);
    if (it != pending_actions_.end()) {
        pending_actions_.erase(it);
        return;
    }
    // The answer overtook the sender's record of the id (no lock is held across the send).
    if (closed_) return;
    answered_early_.insert(actionId);
    // Ids grow: the smallest is the oldest.
    while (answered_early_.size() > kEarlyAnswerLimit) answered_early_.erase(answered_early_.begin());
}

std::size_t GenericCPInfo::EarlyAnswerCount() {
    boost::lock_guard<boost::mutex> lock(lock_);
    return answered_early_.size();
}

bool GenericCPInfo::TakeActionId(int actionId) {
    boost::lock_guard<boost::mutex> lock(lock_);
    auto it = std::find(pending_actions_.begin(), pending_actions_.end(), actionId);
    if (it == pending_actions_.end()) return false;
    pending_actions_.erase(it);
    return true;
}

void GenericCPInfo::CancelAllActions() {
    std::list<int> pending;
    {
        boost::lock_guard<boost::mutex> lock(lock_);
        closed_ = true;
        pending.swap(pending_actions_);
        answered_early_.clear();
    }
    // The time-out of an action runs on the timer thread with the timer's lock held and takes
    // this control point's lock; a cancel takes the timer's lock: never both here.
    for (int id : pending) qnd_upnp::cp_control::CancelAction(id);
}

bool GenericCPInfo::ReserveSubscription(const std::string& udn, const std::string& serviceType,
                                        int handle,
                                        boost::shared_ptr<GenericSubscribeHandle>& entry) {
    boost::lock_guard<boost::mutex> lock(lock_);
    if (closed_) return false;
    for (const boost::shared_ptr<GenericSubscribeHandle>& listed : subscriptions_)
        if (listed->GetSubscribedDeviceUdn() == udn &&
            listed->GetSubscribedServiceType() == serviceType)
            return false;
    entry.reset(new GenericSubscribeHandle(handle, udn, serviceType));
    subscriptions_.push_back(entry);
    return true;
}

bool GenericCPInfo::CompleteSubscription(const boost::shared_ptr<GenericSubscribeHandle>& entry,
                                         bool subscribed) {
    boost::lock_guard<boost::mutex> lock(lock_);
    auto it = std::find(subscriptions_.begin(), subscriptions_.end(), entry);
    if (subscribed && it != subscriptions_.end() && !closed_) {
        entry->SetSubscribed();
        return true;
    }
    if (it != subscriptions_.end()) subscriptions_.erase(it);
    return false;
}

bool GenericCPInfo::GetSubscribeHandle(const std::string& udn, const std::string& serviceType,
                                       boost::shared_ptr<GenericSubscribeHandle>& entry) {
    boost::lock_guard<boost::mutex> lock(lock_);
    for (const boost::shared_ptr<GenericSubscribeHandle>& listed : subscriptions_) {
        if (listed->Subscribed() && listed->GetSubscribedDeviceUdn() == udn &&
            listed->GetSubscribedServiceType() == serviceType) {
            entry = listed;
            return true;
        }
    }
    return false;
}

void GenericCPInfo::RemoveSubscribeHandle(const boost::shared_ptr<GenericSubscribeHandle>& entry) {
    boost::lock_guard<boost::mutex> lock(lock_);
    subscriptions_.remove(entry);
}

void GenericCPInfo::UnSubscribeAllServices() {
    std::list<boost::shared_ptr<GenericSubscribeHandle> > taken;
    {
        boost::lock_guard<boost::mutex> lock(lock_);
        closed_ = true;
        taken.swap(subscriptions_);
    }
    // A subscription still being made is undone by its subscriber, which finds it unlisted.
    for (const boost::shared_ptr<GenericSubscribeHandle>& entry : taken)
        if (entry->Subscribed()) entry->UnSubscribeService();
}

}  // namespace genericcp
}  // namespace lontavo
