#ifndef QND_CONTROL_DEVICEEVENTLISTENER_H
#define QND_CONTROL_DEVICEEVENTLISTENER_H

#include "utils/ErrorCodes.h"

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Receiver of the events of one subscription. Calls of the listeners of all subscriptions
/// come one at a time; none is in progress or can start once Unsubscribe has returned
/// (unless Unsubscribe was called from inside that listener call).
class DeviceEventListener {
  public:
    /// The body of one NOTIFY of the subscription; the device is answered after it returns.
    virtual void OnEventReceived(std::string const& body) = 0;
    /// The outcome of a SUBSCRIBE or renewal answer: 0 and "no error", or 1 and the status
    /// line (or "error"). Does nothing unless overridden.
    virtual void OnSubscribeResponseReceived(int const& handle, errorcodes const& result,
                                             std::string const& text) {
        (void)handle;
        (void)result;
        (void)text;
    }
    /// Not owned by control and eventing.
    virtual ~DeviceEventListener() = default;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
