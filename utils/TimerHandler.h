#ifndef QND_UTILS_TIMERHANDLER_H
#define QND_UTILS_TIMERHANDLER_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/system/error_code.hpp>

namespace qnd_upnp {
namespace utils {

class Timer;

/// Function a timer calls when it fires: (timer id, the argument given to Timer::Start).
typedef void (*TimerCallback)(int id, void* argument);

/// One armed one-shot timer of the timer service. Always held by a boost::shared_ptr: the
/// pending wait keeps its handler alive until the wait completes or is cancelled. Every field
/// is read and written by the owning Timer under its mutex_.
class TimerHandler : public boost::enable_shared_from_this<TimerHandler> {
public:
    /// An unarmed handler of `owner`, whose wait runs on `io_service`.
    TimerHandler(Timer& owner, boost::asio::io_context& io_service, const int& id,
                 const int& duration, TimerCallback callback, void* argument);

    /// Arms the wait for duration_ms_ from now on the steady clock.
    void StartTimer();

    /// Completion of the wait: a cancelled wait is ignored, anything else expires timer `id`.
    static void OnTimerExpiry(Timer* owner, const int& id, const boost::system::error_code& error);

    /// Cancels the wait (its completion arrives as aborted and is ignored); forgets the argument.
    void CancelTimer();

private:
    friend class Timer;

    int timer_id_;                          // guarded by Timer::mutex_
    void* argument_;                        // guarded by Timer::mutex_
    TimerCallback callback_;                // guarded by Timer::mutex_
    int duration_ms_;                       // guarded by Timer::mutex_
    boost::asio::steady_timer deadline_;    // guarded by Timer::mutex_
    Timer* owner_;                          // set at construction, never changed
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
