#ifndef QND_SERVER_CP_MEDIASERVER_EVENTLISTENER_H
#define QND_SERVER_CP_MEDIASERVER_EVENTLISTENER_H

#include "control/DeviceEventListener.h"
#include "server_cp/GenericDevice.h"
#include "server_cp/MSCPListeners.h"

#include <atomic>
#include <string>

namespace lontavo {
namespace mscp {

/// The GENA receiver embedded in every media server object: it turns each NOTIFY body of the
/// server's subscriptions into MediaServerEvent records and hands them, with the server's
/// UDN, to the control point's MediaServerEventListener. It runs inside the event receiver,
/// which holds its subscription lock and answers the NOTIFY only after the call returns.
class MediaServer_EventListener : public qnd_upnp::cp_control::DeviceEventListener {
  public:
    /// Owner and listener unset.
    MediaServer_EventListener();
    /// Reports every property of the property set, in document order, in one call.
    void OnEventReceived(const std::string& body) override;
    /// Owns neither pointer.
    ~MediaServer_EventListener() override;
    /// The server that embeds this receiver and the listener to call (null stops reports).
    void SetMSCPEventListener(profile_utils::GenericDevice* owner,
                              MediaServerEventListener* listener);

  private:
    // Written on the caller's thread, read on the event thread: atomics, no lock.
    std::atomic<MediaServerEventListener*> event_listener_;
    std::atomic<profile_utils::GenericDevice*> owner_device_;
};

}  // namespace mscp
}  // namespace lontavo

#endif
