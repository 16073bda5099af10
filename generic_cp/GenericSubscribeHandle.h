#ifndef QND_GENERIC_CP_GENERICSUBSCRIBEHANDLE_H
#define QND_GENERIC_CP_GENERICSUBSCRIBEHANDLE_H

#include "control/DeviceEventListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/enable_shared_from_this.hpp>

#include <atomic>
#include <string>

namespace lontavo {
namespace genericcp {

/// One subscription of a generic control point to one service of a device: it forms the host
/// line, the callback base and the event URL from discovery's record of the device and the
/// local TCP server, subscribes through control and eventing, and hands every event, parsed
/// into name and value pairs, to the owning control point's event callback. Held by shared
/// pointer in its control point's list; control and eventing hold it as listener from a
/// successful Subscribe until Unsubscribe has returned, and each delivery holds it until the
/// delivery returns (the callback may unsubscribe it or unregister its control point). Its
/// texts are constant after creation.
class GenericSubscribeHandle : public qnd_upnp::cp_control::DeviceEventListener,
                               public boost::enable_shared_from_this<GenericSubscribeHandle>,
                               private QNDUncopyable {
  public:
    /// A subscription of control point `handle` to the service `serviceType` of `udn`, not
    /// subscribed yet.
    GenericSubscribeHandle(int handle, const std::string& udn, const std::string& serviceType);

    /// Subscribes: 0; 15000 when discovery has no ready device of the UDN; 15004 when no
    /// service type contains the requested one or no local TCP server has the device's local
    /// address; the code of the event URL's resolution or of control and eventing's Subscribe.
    int SubscribeService();
    /// Control and eventing's Unsubscribe of the subscription: 0, 5000 or 5001.
    int UnSubscribeService();
    /// One NOTIFY body: its variables to the event callback (15007 and no chain when it does
    /// not parse); dropped when the control point is gone or has no event callback.
    void OnEventReceived(const std::string& body) override;

    /// A copy of the UDN as the caller gave it.
    std::string GetSubscribedDeviceUdn() const { return udn_; }
    /// A copy of the service type as the caller gave it.
    std::string GetSubscribedServiceType() const { return service_type_; }
    /// The owning control point's handle.
    int ControlPoint() const { return control_point_; }
    /// True once the subscription is complete (false while it is being made).
    bool Subscribed() const { return subscribed_; }
    /// Marks the subscription complete.
    void SetSubscribed() { subscribed_ = true; }

  private:
    void __Deliver(const std::string& body);

    const int control_point_;
    const std::string udn_;
    const std::string service_type_;
    std::string host_line_;            // written by SubscribeService before it subscribes
    std::atomic<int> subscription_;    // control and eventing's handle; 0 until subscribed
    std::atomic<bool> subscribed_;     // atomic
};

}  // namespace genericcp
}  // namespace lontavo

#endif
