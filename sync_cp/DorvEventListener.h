#ifndef QND_SYNC_CP_DORVEVENTLISTENER_H
#define QND_SYNC_CP_DORVEVENTLISTENER_H

#include "control/DeviceEventListener.h"
#include "sync_cp/DORVCPListeners.h"

#include <atomic>
#include <list>
#include <string>

namespace lontavo {
namespace dorvcp {

/// The GENA receiver embedded in every PC-sync device object, given to control and eventing
/// with each of the device's subscriptions: it turns each NOTIFY body into DorvDeviceEvent
/// records, every variable of every property in document order, and hands them to the
/// control point's DorvDeviceEventListener. It runs on the thread that received the NOTIFY,
/// inside control and eventing's delivery lock, which answers the NOTIFY after it returns.
class DorvEventListener : public qnd_upnp::cp_control::DeviceEventListener {
  public:
    /// No listener.
    DorvEventListener();
    /// Owns nothing.
    ~DorvEventListener() override;

    /// The listener to call (null: events are dropped); until one is set, the PC-sync
    /// manager's in force when the event comes.
    void SetEventListener(DorvDeviceEventListener* listener);
    /// Parses the body and reports its variables; an unparsable body is only logged.
    void OnEventReceived(const std::string& body) override;
    /// The variables of a property set: 0; 1 when the body does not parse or holds no
    /// variable; 13001 when a record cannot be allocated (the records made so far kept).
    int GetEventArglist(const std::string& body,
                        std::list<boost::shared_ptr<DorvDeviceEvent> >& events);

  private:
    // Written on the caller's thread, read on the event thread.
    std::atomic<DorvDeviceEventListener*> event_listener_;
    std::atomic<bool> own_listener_;  // set on the device (else the manager's counts)
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
