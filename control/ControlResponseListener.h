#ifndef QND_CONTROL_CONTROLRESPONSELISTENER_H
#define QND_CONTROL_CONTROLRESPONSELISTENER_H

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Receiver of the results of the SOAP actions a control point sends. Exactly one of the two
/// operations is called per action whose SendAction returned 0 (none after Terminate).
class ControlResponseListener {
  public:
    /// The result of one action: the answer's status and body, the canned 500 (UPnP 501) of
    /// a failed exchange, or status 500 with the 801 "Action Timeout" fault. Called with no
    /// lock of control and eventing held.
    virtual void OnResponseReceived(int const& actionId, int const& httpStatus,
                                    std::string const& body, void* context) = 0;
    /// Not owned by control and eventing.
    virtual ~ControlResponseListener() = default;
    /// Hands back the context of an action cancelled before its result arrived.
    virtual void DeleteContext(void* context) = 0;
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
