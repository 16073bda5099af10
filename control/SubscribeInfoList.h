#ifndef QND_CONTROL_SUBSCRIBEINFOLIST_H
#define QND_CONTROL_SUBSCRIBEINFOLIST_H

#include "control/PlainSingleton.h"
#include "control/SendTickets.h"
#include "control/SubscribeInfo.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/locks.hpp>

#include <list>
#include <string>

namespace qnd_upnp {
namespace cp_control {

/// The list of subscriptions, in insertion order, with the handle counter.
///
/// One lock: mutex() guards the list and the records' changing fields; it is held only for
/// lookups and changes, never while a listener runs or the timer service is called. A call of
/// a subscriber's listener is counted on its record (Delivery) instead of being made under a
/// lock: calls of one record come one at a time (a thread may nest its own), calls of
/// different records run side by side, so one slow listener holds up neither the events of
/// other subscriptions nor their withdrawal. A record's listener is cleared when it is removed,
/// and its withdrawal (Withdraw, WithdrawAll) then waits for its calls in progress (but those of
/// the withdrawing thread itself). So once a record is withdrawn no call of its listener is in
/// progress or can start. A withdrawal made from inside a listener call does not wait where a
/// withdrawal waits for that very call (two listeners withdrawing each other's subscription):
/// it is logged, and the other call ends on its own.
///
/// The lookup operations expect the caller to hold mutex().
class SubscribeInfoList : private QNDUncopyable, public PlainSingleton<SubscribeInfoList> {
  public:
    /// The singleton, created on first use.
    static boost::shared_ptr<SubscribeInfoList> getInstance() { return GetInstance(); }
    /// Ends the singleton: every record is withdrawn and released.
    static void terminate();

    /// The list lock.
    boost::mutex& mutex() { return mutex_; }

    /// One call of a record's listener, counted from Begin to the end of the object.
    class Delivery : private QNDUncopyable {
      public:
        explicit Delivery(SubscribeInfoList& list) : list_(list) {}
        /// Ends the call (takes mutex()).
        ~Delivery();
        /// With mutex() held through `lock`: waits until no other thread calls the record's
        /// listener, then counts this call; the listener, or null (nothing counted) when the
        /// record is no longer listed or has none.
        DeviceEventListener* Begin(boost::unique_lock<boost::mutex>& lock,
                                   boost::shared_ptr<SubscribeInfo> const& record);

      private:
        SubscribeInfoList& list_;
        boost::shared_ptr<SubscribeInfo> record_;  // while counted
    };

    /// Sends in progress (under mutex()).
    SendTickets& tickets() { return tickets_; }
    /// Signalled (under mutex()) when an answer was handled or records were withdrawn.
    boost::condition_variable& changed() { return changed_; }
    /// True once the list is being ended: held events stop waiting (under mutex()).
    bool closing() const { return closing_; }
    /// Makes held events stop waiting (takes mutex()).
    void WakeHeldEvents();

    /// Gives the record the next handle, appends it and returns the handle.
    int add(boost::shared_ptr<SubscribeInfo> const& record);
    /// Clears the listener of the first record with that handle and removes it; the record.
    boost::shared_ptr<SubscribeInfo> remove_by_handlerid(int handle);
    /// Clears the record's listener and removes it.
    void remove(boost::shared_ptr<SubscribeInfo> const& record);
    /// Empties the list into `out`, clearing every listener.
    void remove_all(std::list<boost::shared_ptr<SubscribeInfo> >& out);
    /// The first record with that handle; none for 0.
    boost::shared_ptr<SubscribeInfo> get_by_handlerid(int handle);
    /// The first record whose non-zero timerId equals `id`.
    boost::shared_ptr<SubscribeInfo> get_by_timerid(int id);
    /// The first record whose non-empty sid equals `sid` exactly.
    boost::shared_ptr<SubscribeInfo> get_by_sid(std::string const& sid);
    /// The first record whose nwSessionId equals `id`; none for 0.
    boost::shared_ptr<SubscribeInfo> get_by_nwsession_id(int id);
    /// The record of `listener` for `eventUrl`, if any.
    boost::shared_ptr<SubscribeInfo> get_by_url_and_listener(std::string const& eventUrl,
                                                             DeviceEventListener* listener);
    /// True while the record is listed.
    bool contains(boost::shared_ptr<SubscribeInfo> const& record);
    /// Number of subscriptions.
    std::size_t size() const { return list_.size(); }

    /// Removes the record with that handle (null when none) and waits for the calls of its
    /// listener in progress; `sid` gets its SID. Takes mutex(). The caller releases the record
    /// after.
    boost::shared_ptr<SubscribeInfo> Withdraw(int handle, std::string* sid);
    /// Empties the list into `out` and waits for the listener calls in progress. Takes mutex().
    void WithdrawAll(std::list<boost::shared_ptr<SubscribeInfo> >& out);

  private:
    friend class PlainSingleton<SubscribeInfoList>;
    SubscribeInfoList() = default;

    // With mutex() held: waits until the record's listener calls of other threads have ended.
    void WaitForDeliveries(boost::unique_lock<boost::mutex>& lock,
                           boost::shared_ptr<SubscribeInfo> const& record);

    boost::mutex mutex_;                     // guards the members below and the records
    std::list<boost::shared_ptr<SubscribeInfo> > list_;  // guarded by mutex_
    int last_handle_ = 0;                                // guarded by mutex_
    SendTickets tickets_;                                // guarded by mutex_
    boost::condition_variable changed_;                  // with mutex_
    bool closing_ = false;                               // guarded by mutex_
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
