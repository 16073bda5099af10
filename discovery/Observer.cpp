#include "discovery/Observer.h"

namespace qnd_upnp {
namespace cp_discovery {

Observer::Observer() : device_type_("ssdp:all") {}

Observer::~Observer() = default;

void Observer::Update(DeviceStatus_ /*status*/, boost::shared_ptr<Device>& /*device*/) {}

}  // namespace cp_discovery
}  // namespace qnd_upnp
