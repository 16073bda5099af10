#ifndef QND_FLAT_API_DEVICENOTIFICATIONLISTENER_H
#define QND_FLAT_API_DEVICENOTIFICATIONLISTENER_H

#include "renderer_cp/MRCPListeners.h"

// Arrivals and departures of renderers turned into slot 4 of the caller's renderer table; any
// other status is ignored. No lock taken, nothing kept.
class DeviceNotificationListener : public lontavo::mrcp::MRCPDeviceNotificationListener {
  public:
    /// Slot 4 with QND_DEVICE_ADDED or QND_DEVICE_REMOVED, the UDN and the friendly name (a
    /// missing text as ""); the shared texts are left to the caller.
    void OnDeviceStatusChanged(lontavo::mrcp::MRCPDeviceStatus status,
                               boost::shared_ptr<std::string>& name,
                               boost::shared_ptr<std::string>& udn) const override;
};

#endif
