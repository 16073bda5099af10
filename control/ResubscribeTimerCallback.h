#ifndef QND_CONTROL_RESUBSCRIBETIMERCALLBACK_H
#define QND_CONTROL_RESUBSCRIBETIMERCALLBACK_H

#include "control/PlainSingleton.h"
#include "utils/QNDUncopyable.h"

namespace qnd_upnp {
namespace cp_control {

/// Holder of the timer handlers of subscriptions. They run on the timer thread and never
/// call a subscriber's listener (a listener may be cancelling one of these timers).
class ResubscribeTimerCallback : private QNDUncopyable,
                                 public PlainSingleton<ResubscribeTimerCallback> {
  public:
    /// Renewal or retry timer; the argument is the handle (0: found by timer id). Sends the
    /// renewal, or a fresh SUBSCRIBE when the subscription lost its SID; a send that fails is
    /// retried with back-off.
    static void OnTimerExpired(int timerId, void* argument);
    /// An awaited SUBSCRIBE or renewal answer did not come in time: its exchange is cancelled
    /// and a fresh SUBSCRIBE follows with back-off.
    static void OnAnswerTimeout(int timerId, void* argument);

  private:
    friend class PlainSingleton<ResubscribeTimerCallback>;
    ResubscribeTimerCallback() = default;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
