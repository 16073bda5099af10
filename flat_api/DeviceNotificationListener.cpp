/*
 * Translates a renderer's arrival or departure into the flat API's own state value and calls the
 * caller's device callback with it.
 */
#include "flat_api/DeviceNotificationListener.h"

#include "flat_api/MrcpCallbackTable.h"

void DeviceNotificationListener::OnDeviceStatusChanged(lontavo::mrcp::MRCPDeviceStatus status,
                                                       boost::shared_ptr<std::string>& name,
                                                       boost::shared_ptr<std::string>& udn) const {
    // Mapped before the table is entered, so an ignored status returns without touching it.
    DEVICE_STATE state;
    if (status == lontavo::mrcp::MRCP_DEVICE_ADDED)
        state = QND_DEVICE_ADDED;
    else if (status == lontavo::mrcp::MRCP_DEVICE_REMOVED)
        state = QND_DEVICE_REMOVED;
    else
        return;
    const lontavo::flatapi::MrcpCallbackTable::InCall table;
    if (!table || !table->device) return;
    table->device(state, udn ? udn->c_str() : "", name ? name->c_str() : "");
}
