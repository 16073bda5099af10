#ifndef QND_CONTROL_UNSUBSCRIBEREQUESTOR_H
#define QND_CONTROL_UNSUBSCRIBEREQUESTOR_H

#include "control/PlainSingleton.h"
#include "control/SubscribeInfo.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Forgets subscriptions and sends UNSUBSCRIBE without waiting for the answer.
class UnsubscribeRequestor : private QNDUncopyable, public PlainSingleton<UnsubscribeRequestor> {
  public:
    /// Withdraws the subscription (waiting for a call of its listener in progress on another
    /// thread; at once from inside that call), then sends UNSUBSCRIBE with `hostLine`.
    /// 0; 5000 when no subscription has the handle; 5001 when it has no SID yet (its pending
    /// SUBSCRIBE is cancelled and nothing is sent) or the request cannot be sent.
    int Unsubscribe(int const& handle, std::string const& hostLine);

    /// The request bytes of an UNSUBSCRIBE (exposed for the golden-bytes tests).
    static std::string FormUnsubscribe(std::string const& path, std::string const& hostLine,
                                       std::string const& sid);

  private:
    friend class PlainSingleton<UnsubscribeRequestor>;
    UnsubscribeRequestor() = default;

    bool __SendPacket(boost::shared_ptr<SubscribeInfo> const& record, std::string const& sid,
                      std::string const& hostLine);
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
