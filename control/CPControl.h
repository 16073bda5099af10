#ifndef QND_CONTROL_CPCONTROL_H
#define QND_CONTROL_CPCONTROL_H

// Control and eventing for every control point: SOAP actions with their time-out, GENA
// subscriptions with renewal, and the NOTIFY receiver. The functions may be called from any
// thread, also from inside the listeners they call (SendAction, CancelAction, Subscribe and
// Unsubscribe), but Initialize and Terminate only from the framework's own thread. Results are
// errorcodes values.

#include "control/ControlResponseListener.h"
#include "control/DeviceEventListener.h"

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Creates the lists, requestors and receivers.
void Initialize();
/// Cancels pending exchanges, waits for callbacks in progress, withdraws every subscription
/// (no UNSUBSCRIBE) and releases pending actions (no DeleteContext, no answer).
void Terminate();

/// Sends a SOAP action (see ControlRequestor::SendAction): 0 and the action id, 2200, 5000
/// or 5001.
int SendAction(std::string const& udn, std::string const& hostLine,
               std::string const& soapActionLine, std::string const& controlUrl,
               std::string const& body, std::string const& userAgent,
               ControlResponseListener* listener, void* context, int& actionId);
/// Drops a pending action; its listener's DeleteContext gets the context back.
void CancelAction(int const& actionId);
/// Subscribes (see SubscribeRequestor::Subscribe): 0 and the handle, 1, 5000 or 5001.
int Subscribe(std::string const& udn, std::string const& hostLine, std::string const& userAgent,
              std::string const& callbackBase, std::string const& eventUrl,
              DeviceEventListener* listener, int& handle);
/// Unsubscribes (see UnsubscribeRequestor::Unsubscribe): 0, 5000 or 5001.
int Unsubscribe(int const& handle, std::string const& hostLine);
/// Sets the default user agent of SOAP and GENA requests.
void SetDefaultUserAgent(std::string const& userAgent);
/// Copies the default user agent of SOAP requests (empty when never set).
void GetDefaultUserAgent(std::string& userAgent);

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
