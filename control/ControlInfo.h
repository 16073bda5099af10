#ifndef QND_CONTROL_CONTROLINFO_H
#define QND_CONTROL_CONTROLINFO_H

#include "control/ControlResponseListener.h"
#include "utils/QNDUncopyable.h"

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// The record of one pending action, held by boost::shared_ptr. Its fields other than
/// deviceUdn are guarded by the mutex of the ControlInfoList that lists it. Releasing the last
/// reference closes what is still open: the network exchange and the time-out timer.
struct ControlInfo : private QNDUncopyable {
    /// A record for an action of `listener` on the device `udn`.
    ControlInfo(std::string const& udn, ControlResponseListener* listener, void* context);
    /// Cancels the exchange (actionId not 0) and the time-out timer (timerId not 0).
    ~ControlInfo() override;

    std::string deviceUdn;              ///< UDN given to SendAction
    int timerId = 0;                    ///< time-out timer; 0 when none or taken
    ControlResponseListener* listener;  ///< not owned; cleared when the context is handed back
    void* context;                      ///< the caller's; 0 once handed back
    int actionId = 0;                   ///< network handler id of the POST; 0 until handed over
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
