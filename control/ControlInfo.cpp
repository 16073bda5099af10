/*
 * Ties the open exchange and timer of a pending action to its record's lifetime: code that takes
 * over the timer must zero timerId first, or the destructor cancels it too.
 */
#include "control/ControlInfo.h"

#include "network/NetworkLayer.h"
#include "utils/Timer.h"

namespace qnd_upnp {
namespace cp_control {

ControlInfo::ControlInfo(std::string const& udn, ControlResponseListener* listener_, void* context_)
    : deviceUdn(udn), listener(listener_), context(context_) {}

ControlInfo::~ControlInfo() {
    if (actionId != 0) qnd_upnp::network_layer::CancelTCPHTTPPacket(actionId);
    if (timerId != 0) qnd_upnp::utils::Timer::Cancel(timerId, nullptr);
}

}  // namespace cp_control
}  // namespace qnd_upnp
