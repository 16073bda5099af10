#ifndef QND_CONTROL_CONTROLRESPONSECALLBACK_H
#define QND_CONTROL_CONTROLRESPONSECALLBACK_H

#include "control/CallbackSingleton.h"
#include "network/ResponseListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>

namespace qnd_upnp {
namespace cp_control {

/// Receives the answers to SOAP POSTs on the network layer's response pool and hands each
/// to the listener of its pending action, with no lock of control and eventing held.
class ControlResponseCallback : public qnd_upnp::network_layer::ResponseListener,
                                private QNDUncopyable,
                                public CallbackSingleton<ControlResponseCallback> {
  public:
    /// One answer (or the network layer's canned failure) for the action `handlerId`.
    void OnResponseReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response,
                            int const& handlerId) override;

  private:
    friend class CallbackSingleton<ControlResponseCallback>;
    ControlResponseCallback() = default;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
