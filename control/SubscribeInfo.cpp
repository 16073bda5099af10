/*
 * Fills the record of a subscription and, when its last reference goes, closes what is still open.
 * The ids decide what that is, so code that ends an exchange or sees a timer fire has to clear the
 * id, or it is cancelled here once more. The clean-up calls into the network layer, the timer
 * service and the event callback.
 */
#include "control/SubscribeInfo.h"

#include "control/EventCallback.h"
#include "network/NetworkLayer.h"
#include "utils/QNDLog.h"
#include "utils/Timer.h"

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

SubscribeInfo::SubscribeInfo(std::string const& udn, std::string const& eventUrl_,
                             std::string const& userAgent_, std::string const& hostLine_,
                             DeviceEventListener* listener_)
    : deviceUdn(udn),
      eventUrl(eventUrl_),
      userAgent(userAgent_),
      hostLine(hostLine_),
      listener(listener_) {}

SubscribeInfo::~SubscribeInfo() {
    // Here 0 is a valid registration and -1 means none, unlike the ids below, where 0 means none.
    if (tcpListenerRegId >= 0) qnd_upnp::network_layer::UnRegisterRequestListener(tcpListenerRegId);
    if (nwSessionId != 0) {
        QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_STATUS, "CancelTCPHTTPPacket - Session ID [%d]",
                nwSessionId);
        // A failed cancel is logged and the clean-up goes on.
        if (qnd_upnp::network_layer::CancelTCPHTTPPacket(nwSessionId) != 0)
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_DEBUG, "Cancel TCP HTTP Packet failed. ");
    }
    if (timerId != 0) qnd_upnp::utils::Timer::Cancel(timerId, nullptr);
    if (answerTimerId != 0) qnd_upnp::utils::Timer::Cancel(answerTimerId, nullptr);
    if (holdTimerId != 0) qnd_upnp::utils::Timer::Cancel(holdTimerId, nullptr);
    // The subscription ended before its SUBSCRIBE was answered: its held events are refused.
    EventCallback::RefuseHeldEvents(heldEvents);
}

}  // namespace cp_control
}  // namespace qnd_upnp
