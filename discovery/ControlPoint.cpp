/*
 * Passes device changes from discovery to one control point's callback, translating the internal
 * record and status into the callback's own types.
 */
#include "discovery/ControlPoint.h"

#include "utils/QNDLog.h"

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

ControlPoint::ControlPoint(const std::string& deviceType, const std::string& userAgent,
                           DeviceEventCallback callback)
    : callback_(callback) {
    SetDeviceType(deviceType);
    SetUserAgent(userAgent);
}

ControlPoint::~ControlPoint() = default;

void ControlPoint::Update(DeviceStatus_ status, boost::shared_ptr<Device>& device) {
    if (!device) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "DevicePtr NULL");
        return;
    }
    // This lives on the stack, so the pointer given to the callback is good only until it returns.
    DeviceInfo info;
    FillDeviceInfo(*device, false, info);
    callback_(GetId(), static_cast<DeviceEventType>(status), &info);
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
