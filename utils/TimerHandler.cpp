#include "utils/TimerHandler.h"

#include "utils/Timer.h"

#include <boost/asio/error.hpp>

#include <chrono>

namespace qnd_upnp {
namespace utils {

TimerHandler::TimerHandler(Timer& owner, boost::asio::io_context& io_service, const int& id,
                           const int& duration, TimerCallback callback, void* argument)
    : timer_id_(id),
      argument_(argument),
      callback_(callback),
      duration_ms_(duration),
      deadline_(io_service),
      owner_(&owner) {}

void TimerHandler::StartTimer() {
    deadline_.expires_after(std::chrono::milliseconds(duration_ms_));
    // The completion holds the handler, so the wait's timer outlives a Cancel that drops the
    // service's reference while the aborted completion is still queued.
    boost::shared_ptr<TimerHandler> self = shared_from_this();
    const int id = timer_id_;
    Timer* owner = owner_;
    deadline_.async_wait([self, owner, id](const boost::system::error_code& error) {
        OnTimerExpiry(owner, id, error);
    });
}

void TimerHandler::OnTimerExpiry(Timer* owner, const int& id,
                                 const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) return;
    owner->TimerExpired(id);
}

void TimerHandler::CancelTimer() {
    deadline_.cancel();
    argument_ = nullptr;
}

}  // namespace utils
}  // namespace qnd_upnp
