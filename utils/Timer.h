#ifndef QND_UTILS_TIMER_H
#define QND_UTILS_TIMER_H

#include "utils/QNDUncopyable.h"
#include "utils/TimerHandler.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <map>
#include <memory>

namespace qnd_upnp {
namespace utils {

/// The system's one source of timed callbacks: one-shot millisecond timers, each known by an
/// id (1, 2, 3, ... over the life of the service, never reused), whose callbacks run one at a
/// time on the service's thread "qnd-timer".
///
/// Callbacks run without the service's lock, so a callback may take the caller's locks while
/// other threads holding those locks call Start or Cancel. Per timer the service guarantees:
/// once Cancel(id) returns, the callback of id is not running and will not run. Cancel of a
/// timer whose callback is running on the timer thread therefore waits for that callback,
/// unless it is called from inside that very callback, where it returns at once. Start, and
/// Cancel of any other timer, never wait for a running callback. A caller must not Cancel a
/// timer while holding a lock that the timer's own callback takes.
///
/// After TerminateManager the service stays down: Start fails (result 0, one log line) and
/// Cancel does nothing until InitializeManager is called again. Before the first
/// InitializeManager, Start creates the service.
class Timer : private QNDUncopyable {
public:
    ~Timer() override;

    /// Creates the service and its thread (again, after a TerminateManager).
    static void InitializeManager();

    /// Cancels every armed timer without calling it, stops the thread (waiting for a running
    /// callback, except when called from a callback) and destroys the service. No-op when
    /// there is none.
    static void TerminateManager();

    /// The service, created on first use before any TerminateManager; null after
    /// TerminateManager, and when the service cannot be created. Callers share ownership, so
    /// a racing TerminateManager never frees it under them.
    static boost::shared_ptr<Timer> GetInstance();

    /// Arms a one-shot timer that calls `callback(id, argument)` on the timer thread after
    /// `duration_ms` milliseconds of the steady clock. The new id (>= 1), or 0 when the service
    /// is terminated or the timer cannot be armed.
    static int Start(int duration_ms, TimerCallback callback, void* argument);

    /// Disarms timer `id` and writes its argument to `*argument` (when not null). An id that
    /// has fired, was cancelled or never existed leaves `*argument` untouched; if its callback
    /// is running on the timer thread, Cancel returns once the callback has finished.
    static void Cancel(int id, void** argument);

private:
    friend class TimerHandler;

    Timer();

    void __StartThread(boost::shared_ptr<Timer> self);
    void __Run();
    int __Start(int duration_ms, TimerCallback callback, void* argument);
    void __Cancel(int id, void** argument);
    void __Shutdown();

    /// Expiry of timer `id`, on the timer thread.
    void TimerExpired(int id);

    typedef boost::asio::executor_work_guard<boost::asio::io_context::executor_type> WorkGuard;

    int last_timer_id_;                       // guarded by mutex_
    boost::mutex mutex_;                      // guards the members marked with it
    boost::asio::io_context io_service_;      // thread-safe event loop of the timers
    WorkGuard work_;                          // keeps the loop running while nothing is armed
    std::map<int, boost::shared_ptr<TimerHandler> > handlers_;  // guarded by mutex_; by id, oldest first
    std::unique_ptr<boost::thread> thread_;   // guarded by mutex_
    boost::thread::id running_thread_;        // guarded by mutex_: thread of the running callback
    int running_id_;                          // guarded by mutex_: id of the running callback, 0 if none
    bool stopping_;                           // guarded by mutex_: set by TerminateManager
    boost::condition_variable callback_done_; // with mutex_: signalled when a callback returns

    static boost::shared_ptr<Timer> instance_;  // guarded by timer_mutex_
    static boost::mutex timer_mutex_;           // guards instance_ and terminated_
    static bool terminated_;                    // guarded by timer_mutex_: down until InitializeManager
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
