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
    /// True for a listener whose OnResponseReceived only records the result: it never blocks,
    /// never waits for another thread and calls nothing but control and eventing's own
    /// functions. Its answers are handed over on the network thread that read them instead of
    /// waking a dispatch thread for each (an action it sends from there to a device named by a
    /// host name has that name resolved on that thread). Asked once per action, when it is sent.
    virtual bool RecordsOnly() const { return false; }
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
