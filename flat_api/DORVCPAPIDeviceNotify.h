#ifndef QND_FLAT_API_DORVCPAPIDEVICENOTIFY_H
#define QND_FLAT_API_DORVCPAPIDEVICENOTIFY_H

#include "sync_cp/DORVCPListeners.h"

// Arrivals and departures of PC-sync devices turned into slot 7 of the caller's PC-sync table
// (UDN before the friendly name, as the table has them). No lock taken, nothing kept.
class DORVCPAPIDeviceNotify : public lontavo::dorvcp::DORVCPDeviceNotificationListener {
  public:
    /// Slot 7 with 0 for an added device (1 for any other status), the UDN and the friendly
    /// name (a missing text as "").
    void OnDeviceStatusChanged(lontavo::dorvcp::DORVCPDeviceStatus status,
                               boost::shared_ptr<std::string> friendlyName,
                               boost::shared_ptr<std::string> udn) override;
};

#endif
