#ifndef QND_CONTROL_SUBSCRIBERESPONSECALLBACK_H
#define QND_CONTROL_SUBSCRIBERESPONSECALLBACK_H

#include "control/CallbackSingleton.h"
#include "network/ResponseListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>

namespace qnd_upnp {
namespace cp_control {

/// Receives the answers to SUBSCRIBEs and renewals on the network layer's response pool.
class SubscribeResponseCallback : public qnd_upnp::network_layer::ResponseListener,
                                  private QNDUncopyable,
                                  public CallbackSingleton<SubscribeResponseCallback> {
  public:
    /// A 2xx answer with SID and a usable TIMEOUT stores the SID and arms the renewal; any
    /// other answer removes a subscription that never had an SID, and retries one that had.
    /// The listener hears of the outcome in both cases.
    void OnResponseReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response,
                            int const& handlerId) override;

  private:
    friend class CallbackSingleton<SubscribeResponseCallback>;
    SubscribeResponseCallback() = default;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
