#ifndef QND_CONTROL_SENDTICKETS_H
#define QND_CONTROL_SENDTICKETS_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <set>

namespace qnd_upnp {
namespace cp_control {

/// Lets an answer wait for the send that it answers. A request is listed before it is handed
/// to the network layer, and its handler id is stored in its record after the network layer
/// returns, without the list lock held across the call; an answer that comes in between finds
/// no record with its id. Such an answer waits until every send that began before it arrived
/// has stored its id. Used under the lock of the list it belongs to.
class SendTickets {
  public:
    /// A send begins (list lock held): its ticket.
    std::uint64_t Begin();
    /// The send of `ticket` has stored its id or failed (list lock held); wakes the waiters.
    void End(std::uint64_t ticket);
    /// Waits (releasing `lock`) until every send that began before this call has ended, or
    /// `timeout_ms` passed. True when a send was waited for, so a new lookup is worth it.
    bool WaitForEarlierSends(boost::unique_lock<boost::mutex>& lock, int timeout_ms);

  private:
    std::uint64_t next_ = 0;           // guarded by the list lock
    std::set<std::uint64_t> pending_;  // guarded by the list lock
    boost::condition_variable ended_;  // with the list lock
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
