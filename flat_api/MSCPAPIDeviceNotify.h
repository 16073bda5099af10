#ifndef QND_FLAT_API_MSCPAPIDEVICENOTIFY_H
#define QND_FLAT_API_MSCPAPIDEVICENOTIFY_H

#include "server_cp/MSCPListeners.h"

// Arrivals and departures of media servers turned into slot 9 of the caller's server table;
// no lock taken, nothing kept.
class MSCPAPIDeviceNotify : public lontavo::mscp::MSCPDeviceNotificationListener {
  public:
    /// Slot 9 with QND_DEVICE_ADDED for status 0 (else QND_DEVICE_REMOVED), the UDN and the
    /// friendly name (a missing text as ""); the shared texts are left to the caller.
    void OnDeviceStatusChanged(lontavo::mscp::MSCPDeviceStatus status,
                               boost::shared_ptr<std::string>& friendlyName,
                               boost::shared_ptr<std::string>& udn) const override;
};

#endif
