#ifndef QND_CONTROL_EVENTCALLBACK_H
#define QND_CONTROL_EVENTCALLBACK_H

#include "control/CallbackSingleton.h"
#include "control/SubscribeInfo.h"
#include "network/TCPRequestListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace qnd_upnp {
namespace cp_control {

/// The GENA NOTIFY receiver, registered with the network layer once per subscription under
/// its callback path. Checks each NOTIFY, hands its body to the subscriber and answers the
/// device after the listener has returned: 200, 400 (malformed), 412 (an NTS other than
/// "upnp:propchange", or no such subscription on that callback path from that host).
///
/// A NOTIFY from the subscription's host that comes before the answer to its SUBSCRIBE
/// (devices send the initial event right after answering) is held without blocking the
/// dispatch thread: the SUBSCRIBE's answer delivers it (ReleaseHeldEvents) or, once the hold
/// time is over, a timer answers it 412. Every other NOTIFY is decided at once.
class EventCallback : public qnd_upnp::network_layer::TCPRequestListener,
                      private QNDUncopyable,
                      public CallbackSingleton<EventCallback> {
  public:
    /// One incoming request on the network layer's TCP-request pool. After termination the
    /// connection is closed without an answer.
    void OnTCPRequestReceived(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> request,
                              void* session) override;

    /// The handle named by a callback path ("/eventing_<n>", with or without the closing
    /// slash, also inside an absolute URL); 0 for any other target.
    static int HandleOfPath(std::string const& target);

    /// Delivers (200) or refuses (412) the NOTIFYs held for `record`, in their order, after
    /// its SUBSCRIBE was answered; called with no lock of control and eventing held.
    static void ReleaseHeldEvents(boost::shared_ptr<SubscribeInfo> const& record);
    /// Answers held NOTIFYs 412 (their subscription ended or their hold is over).
    static void RefuseHeldEvents(std::vector<HeldEvent> const& events);
    /// Timer callback at the end of a hold; the argument is the subscription handle.
    static void OnHoldExpired(int timerId, void* argument);

  private:
    friend class PlainSingleton<EventCallback>;
    EventCallback() = default;

    /// What became of a NOTIFY.
    enum Outcome { kDelivered, kRefused, kHeld };

    bool __ValidatePacket(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& request,
                          bool& refused);
    bool __ProcessPacket(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& request,
                         std::string& sid, std::string& body);
    Outcome __LookupAndNotfiy(std::string const& sid, std::string const& body, int handle,
                              std::string const& sender, void* session);
    /// Calls the record's listener with `body` when `sid` is its SID; false when it is not.
    static bool __Deliver(boost::shared_ptr<SubscribeInfo> const& record, std::string const& sid,
                          std::string const& body);
    /// Arms the end of the record's hold unless one is armed.
    static void __ArmHold(boost::shared_ptr<SubscribeInfo> const& record);
    static void __SendResponse(void* session);
    static void __SendErrorResponse(std::string const& statusLine, void* session);
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
