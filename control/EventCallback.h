#ifndef QND_CONTROL_EVENTCALLBACK_H
#define QND_CONTROL_EVENTCALLBACK_H

#include "control/CallbackSingleton.h"
#include "network/TCPRequestListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// The GENA NOTIFY receiver, registered with the network layer once per subscription under
/// its callback path. Checks each NOTIFY, hands its body to the subscriber and answers the
/// device after the listener has returned: 200, 400 (malformed) or 412 (no such
/// subscription on that callback path from that host).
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

  private:
    friend class CallbackSingleton<EventCallback>;
    EventCallback() = default;

    bool __ValidatePacket(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& request);
    bool __ProcessPacket(boost::shared_ptr<qnd_upnp::utils::HTTPInfo> const& request,
                         std::string& sid, std::string& body);
    bool __LookupAndNotfiy(std::string const& sid, std::string const& body, int handle,
                           std::string const& sender);
    void __SendResponse(void* session);
    void __SendErrorResponse(std::string const& statusLine, void* session);
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
