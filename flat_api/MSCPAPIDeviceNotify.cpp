#include "flat_api/MSCPAPIDeviceNotify.h"

#include "flat_api/MscpCallbackTable.h"

void MSCPAPIDeviceNotify::OnDeviceStatusChanged(lontavo::mscp::MSCPDeviceStatus status,
                                                boost::shared_ptr<std::string>& friendlyName,
                                                boost::shared_ptr<std::string>& udn) const {
    const std::string key = udn ? *udn : std::string();
    const std::string name = friendlyName ? *friendlyName : std::string();
    const lontavo::flatapi::MscpCallbackTable::InCall table;
    if (table && table->device)
        table->device(
            status == lontavo::mscp::MSCP_DEVICE_ADDED ? QND_DEVICE_ADDED : QND_DEVICE_REMOVED,
            key.c_str(), name.c_str());
    // The texts stay the caller's: the server control point still reads the UDN after this
    // call, to take a departed server off its list.
}
