#ifndef QND_CONTROL_ACTIONREQUESTTIMERCALLBACK_H
#define QND_CONTROL_ACTIONREQUESTTIMERCALLBACK_H

#include "control/PlainSingleton.h"
#include "utils/QNDUncopyable.h"

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Holder of the action time-out handler.
class ActionRequestTimerCallback : private QNDUncopyable,
                                   public PlainSingleton<ActionRequestTimerCallback> {
  public:
    /// Timer handler: the argument is the action id. Delivers status 500 with the 801
    /// "Action Timeout" fault unless the answer or a cancel took the action first.
    static void OnTimerExpired(int timerId, void* argument);
    /// The fault document of a timed-out action.
    static std::string const& TimeoutFault();

  private:
    friend class PlainSingleton<ActionRequestTimerCallback>;
    ActionRequestTimerCallback() = default;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
