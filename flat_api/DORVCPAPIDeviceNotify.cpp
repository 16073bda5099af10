/*
 * Passes a PC-sync device's arrival or departure straight to the caller's callback, on the thread
 * that reports it.
 */
#include "flat_api/DORVCPAPIDeviceNotify.h"

#include "flat_api/DorvcpCallbackTable.h"

void DORVCPAPIDeviceNotify::OnDeviceStatusChanged(lontavo::dorvcp::DORVCPDeviceStatus status,
                                                  boost::shared_ptr<std::string> friendlyName,
                                                  boost::shared_ptr<std::string> udn) {
    // Lives until the method returns, so it spans the callback made below.
    const lontavo::flatapi::DorvcpCallbackTable::InCall table;
    if (!table || !table->device) return;
    table->device(status == lontavo::dorvcp::DORVCP_DEVICE_ADDED ? 0 : 1, udn ? udn->c_str() : "",
                  friendlyName ? friendlyName->c_str() : "");
}
