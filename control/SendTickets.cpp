/*
 * Hands out rising ticket numbers for sends and lets an answer wait until the sends begun before
 * it have ended.
 */
#include "control/SendTickets.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread_time.hpp>

namespace qnd_upnp {
namespace cp_control {

std::uint64_t SendTickets::Begin() {
    std::uint64_t ticket = ++next_;
    pending_.insert(ticket);
    return ticket;
}

void SendTickets::End(std::uint64_t ticket) {
    pending_.erase(ticket);
    ended_.notify_all();
}

bool SendTickets::WaitForEarlierSends(boost::unique_lock<boost::mutex>& lock, int timeout_ms) {
    std::uint64_t arrived = next_;
    if (pending_.empty() || *pending_.begin() > arrived) return false;
    boost::system_time deadline =
        boost::get_system_time() + boost::posix_time::milliseconds(timeout_ms);
    // The set is ordered, so its first ticket is the oldest: an arrival at 5 with 4 and 5 pending
    // waits for both, but not for a 6 begun meanwhile.
    while (!pending_.empty() && *pending_.begin() <= arrived) {
        if (!ended_.timed_wait(lock, deadline)) break;
    }
    return true;
}

}  // namespace cp_control
}  // namespace qnd_upnp
