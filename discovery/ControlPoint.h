#ifndef QND_DISCOVERY_CONTROLPOINT_H
#define QND_DISCOVERY_CONTROLPOINT_H

#include "discovery/DeviceRecords.h"
#include "discovery/Observer.h"

#include <string>

namespace qnd_upnp {
namespace cp_discovery {

/// One registered control point: an observer that hands each matching device to the control
/// point's DeviceEventCallback.
class ControlPoint : public Observer {
  public:
    /// A control point for `deviceType` whose description requests carry `userAgent`;
    /// `callback` must not be null.
    ControlPoint(const std::string& deviceType, const std::string& userAgent,
                 DeviceEventCallback callback);
    ~ControlPoint() override;

    /// Calls the callback with the id, the event and the brief form of the device (display
    /// name empty); logs "DevicePtr NULL" and calls nothing for an empty pointer.
    void Update(DeviceStatus_ status, boost::shared_ptr<Device>& device) override;

  private:
    DeviceEventCallback callback_;
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
