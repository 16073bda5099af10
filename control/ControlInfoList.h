#ifndef QND_CONTROL_CONTROLINFOLIST_H
#define QND_CONTROL_CONTROLINFOLIST_H

#include "control/ControlInfo.h"
#include "control/PlainSingleton.h"
#include "control/SendTickets.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <list>

namespace qnd_upnp {
namespace cp_control {

/// The list of pending actions, in insertion order. Every operation but getInstance,
/// terminate and cancel_control_actions expects the caller to hold mutex(). Records taken out
/// are released by the caller after the mutex (their destructor cancels a timer).
class ControlInfoList : private QNDUncopyable, public PlainSingleton<ControlInfoList> {
  public:
    /// The singleton, created on first use.
    static boost::shared_ptr<ControlInfoList> getInstance() { return GetInstance(); }
    /// Ends the singleton: its records are released without DeleteContext or answer.
    static void terminate();

    /// The list's lock.
    boost::mutex& mutex() { return mutex_; }
    /// The sends in progress of this list (under mutex()).
    SendTickets& tickets() { return tickets_; }

    /// Appends a record.
    void add(boost::shared_ptr<ControlInfo> const& record);
    /// The first record with that action id; none for 0.
    boost::shared_ptr<ControlInfo> get_by_action_id(int id);
    /// Takes the first record with that action id out of the list and returns it.
    boost::shared_ptr<ControlInfo> remove_by_action_id(int id);
    /// Takes the first record with that action id out of the list and hands out what its one
    /// end needs (listener, context, time-out timer); the record forgets context and timer.
    boost::shared_ptr<ControlInfo> take_by_action_id(int id, ControlResponseListener*& listener,
                                                     void*& context, int& timerId);
    /// Takes that record out of the list.
    void remove(boost::shared_ptr<ControlInfo> const& record);
    /// Number of pending actions.
    std::size_t size() const { return list_.size(); }
    /// Cancels the network exchange of every record (takes the mutex itself); records stay.
    void cancel_control_actions();

  private:
    friend class PlainSingleton<ControlInfoList>;
    ControlInfoList() = default;

    boost::mutex mutex_;                               // guards list_ and tickets_
    std::list<boost::shared_ptr<ControlInfo> > list_;  // guarded by mutex_
    SendTickets tickets_;                              // guarded by mutex_
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
