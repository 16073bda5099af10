#ifndef QND_DISCOVERY_OBSERVER_H
#define QND_DISCOVERY_OBSERVER_H

#include "discovery/Device.h"
#include "discovery/DeviceRecords.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_discovery {

/// The base of a registration with discovery: the device type it serves, the user agent its
/// description requests carry, and the id discovery gives it. Held by shared pointer. The
/// type and user agent are set before registration and only read afterwards; the id is set
/// by the registration before the observer is listed.
class Observer {
  public:
    /// Id 0, device type "ssdp:all", empty user agent.
    Observer();
    virtual ~Observer();

    /// A device of a matching type was added or removed; does nothing in the base.
    virtual void Update(DeviceStatus_ status, boost::shared_ptr<Device>& device);

    /// The registration id (0 until registered).
    int GetId() const { return id_; }
    /// Gives the registration id.
    void SetId(int id) { id_ = id; }
    /// Replaces the registered device type.
    void SetDeviceType(const std::string& type) { device_type_ = type; }
    /// Copies out the registered device type.
    void GetDeviceType(std::string& type) const { type = device_type_; }
    /// Replaces the user agent (up to a first NUL).
    void SetUserAgent(const std::string& userAgent) { user_agent_ = userAgent.c_str(); }
    /// Copies out the user agent (up to a first NUL).
    void GetUserAgent(std::string& userAgent) const { userAgent = user_agent_.c_str(); }

  private:
    int id_ = 0;
    std::string device_type_;
    std::string user_agent_;
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
