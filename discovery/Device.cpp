/*
 * Forms the text key of a device and walks a tree of devices with an explicit stack.
 */
#include "discovery/Device.h"

#include "utils/StringUtils.h"

#include <set>
#include <vector>

namespace qnd_upnp {
namespace cp_discovery {

Device::Device() : ready(false), valid(true) {}

Device::~Device() = default;

std::string MakeDeviceKey(const std::string& udn, const std::string& interfaceName) {
    std::string key = udn;
    utils::StringUtils::TrimString(key);
    // A UDN of only white space stays empty here instead of turning into "+eth0", so a test for an
    // empty key still catches it.
    if (!key.empty() && !interfaceName.empty()) key += "+" + interfaceName;
    return key;
}

void ForEachInHierarchy(const boost::shared_ptr<Device>& device,
                        const std::function<void(const boost::shared_ptr<Device>&)>& visit) {
    std::vector<boost::shared_ptr<Device> > pending(1, device);
    std::set<const Device*> seen;
    while (!pending.empty()) {
        boost::shared_ptr<Device> current = pending.back();
        pending.pop_back();
        if (!current || !seen.insert(current.get()).second) continue;
        visit(current);
        // The children are pushed last to first, so pop_back hands them out in document order.
        for (auto it = current->embeddedDevices.rbegin(); it != current->embeddedDevices.rend();
             ++it)
            pending.push_back(*it);
    }
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
