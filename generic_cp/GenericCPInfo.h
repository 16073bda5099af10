#ifndef QND_GENERIC_CP_GENERICCPINFO_H
#define QND_GENERIC_CP_GENERICCPINFO_H

#include "generic_cp/GenericCPRecords.h"
#include "generic_cp/GenericSubscribeHandle.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <list>
#include <set>
#include <string>

namespace lontavo {
namespace genericcp {

/// One registered generic control point: its callback table, its device types, its
/// subscriptions and its pending action ids. Held by shared pointer (the manager's map and
/// every operation that found it), so it outlives a concurrent unregistration. Its lock guards
/// the subscriptions and the pending actions and is never held while control and eventing are
/// called: ids and handles are copied out, the lock released, the call made, and the outcome
/// recorded under the lock again. Once closed (unregistered), it records nothing new: what
/// arrives late is undone by the caller.
class GenericCPInfo : private QNDUncopyable {
  public:
    /// A control point with the slots of `callbacks` (all null without a table) and the
    /// non-null types of `types`, in list order (duplicates kept).
    GenericCPInfo(const ControlPointCalbacks* callbacks, const CPDeviceTypeInfo* types);

    /// The copied callback table (constant after creation).
    const ControlPointCalbacks& Callbacks() const { return callbacks_; }
    /// The registered types (constant after creation).
    const std::list<std::string>& DeviceTypes() const { return device_types_; }

    /// Records an action id once control and eventing accepted the request; false (nothing
    /// recorded) when the control point is closed. An id whose answer came first is not
    /// added.
    bool RecordActionId(int actionId);
    /// Removes the first equal pending id on its answer; an id that is not pending yet is
    /// remembered as answered, so that RecordActionId does not add it (the latest few only:
    /// an answer that raced a cancel is never recorded, and its id is dropped in time).
    void RemoveActionId(const int& actionId);
    /// How many answered ids wait for their record.
    std::size_t EarlyAnswerCount();
    /// Takes an id out of the pending list; true when it was pending.
    bool TakeActionId(int actionId);
    /// Closes the control point and asks control and eventing to cancel every pending id,
    /// in sending order, with the lock released.
    void CancelAllActions();

    /// Reserves (UDN, service type) for a subscription in progress: false when an entry of
    /// that pair exists or the control point is closed; else true and the new entry, which is
    /// listed at once so that a second subscriber meets it.
    bool ReserveSubscription(const std::string& udn, const std::string& serviceType,
                             int handle, boost::shared_ptr<GenericSubscribeHandle>& entry);
    /// Ends a reservation: keeps the entry on success while the control point is open; else
    /// unlists it and gives false (the caller then undoes what was subscribed).
    bool CompleteSubscription(const boost::shared_ptr<GenericSubscribeHandle>& entry,
                              bool subscribed);
    /// True and the first subscribed entry of exactly that (UDN, service type), or false.
    bool GetSubscribeHandle(const std::string& udn, const std::string& serviceType,
                            boost::shared_ptr<GenericSubscribeHandle>& entry);
    /// Unlists every occurrence of an entry.
    void RemoveSubscribeHandle(const boost::shared_ptr<GenericSubscribeHandle>& entry);
    /// Closes the control point, takes every subscription out and unsubscribes each, in list
    /// order, with the lock released; the results are not looked at.
    void UnSubscribeAllServices();

  private:
    ControlPointCalbacks callbacks_;
    std::list<std::string> device_types_;

    boost::mutex lock_;
    std::list<boost::shared_ptr<GenericSubscribeHandle> > subscriptions_;  // guarded by lock_
    std::list<int> pending_actions_;                                       // guarded by lock_
    std::set<int> answered_early_;                                         // guarded by lock_
    bool closed_ = false;                                                  // guarded by lock_
};

}  // namespace genericcp
}  // namespace lontavo

#endif
