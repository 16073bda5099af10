#ifndef QND_FLAT_API_DEVICEINFOCHAIN_H
#define QND_FLAT_API_DEVICEINFOCHAIN_H

#include "flat_api/FlatGuard.h"
#include "flat_api/FlatRecords.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

// The device lists of the control points' flat functions: one deviceinfo per device, in list
// order, with its friendly name and UDN.

namespace lontavo {
namespace flatapi {

/// The chain of `devices` into `head` (NULL for none); true, or false ("Failed to get
/// DeviceInfo!" logged, nothing built, `head` NULL) when a record cannot be made.
template <typename Device>
bool DeviceInfoChain(const char* function, int module,
                     std::list<boost::shared_ptr<Device> > const& devices, deviceinfo*& head) {
    head = nullptr;
    deviceinfo** tail = &head;
    for (boost::shared_ptr<Device> const& device : devices) {
        std::string name, udn;
        if (device) {
            device->GetDeviceName(name);
            device->GetUID(udn);
        }
        deviceinfo* record = GetDeviceInfo(name, udn);
        if (!record) {
            FLAT_LOG_AS(module, function, ::qnd_utils::log::QND_LEVEL_ERROR,
                        "Failed to get DeviceInfo!");
            FreeDeviceInfoList(head);
            head = nullptr;
            return false;
        }
        *tail = record;
        tail = &record->next;
    }
    return true;
}

}  // namespace flatapi
}  // namespace lontavo

#endif
