/*
 * Puts a device tree into discovery's shared DeviceList straight from description text. The text
 * is parsed into a root, the root's network fields and key are filled in, and the root is added;
 * then its embedded devices inherit those fields and are added below it. The list's mutex is held
 * from the first Add to the last.
 */
#include "tests/support/ListedDevices.h"

#include "discovery/Device.h"
#include "discovery/DeviceDescriptionParser.h"
#include "discovery/DeviceList.h"
#include "utils/StringUtils.h"

namespace qnd_test {

using qnd_upnp::cp_discovery::Device;
using qnd_upnp::cp_discovery::DeviceList;

namespace {

// Walks the tree depth first. Each parent must be complete before the call, since a child copies
// its fields, and the grandchildren then copy from the child.
void ListBelow(DeviceList& list, boost::shared_ptr<Device> const& parent) {
    for (boost::shared_ptr<Device> const& child : parent->embeddedDevices) {
        child->deviceIp = parent->deviceIp;
        child->port = parent->port;
        child->location = parent->location;
        child->locationBaseUrl = parent->locationBaseUrl;
        child->rawDescription = parent->rawDescription;
        child->localIp = parent->localIp;
        child->interfaceName = parent->interfaceName;
        // The key is built from the parsed UDN and the interface name, so interfaceName has to be
        // set before this line; udn holds the key from here on.
        child->udn = qnd_upnp::cp_discovery::MakeDeviceKey(child->udn, child->interfaceName);
        list.Add(child);
        child->ready = true;
        ListBelow(list, child);
    }
}

}  // namespace

boost::shared_ptr<Device> ListDescribedDevice(std::string const& description,
                                              std::string const& location, std::string const& ip,
                                              int port, std::string const& localIp,
                                              std::string const& interfaceName) {
    boost::shared_ptr<Device> root(new Device());
    if (qnd_upnp::cp_discovery::DeviceDescriptionParser::MakeDeviceInfo(description, root) != 0)
        return boost::shared_ptr<Device>();
    root->deviceIp = ip;
    root->port = port;
    root->location = location;
    root->locationBaseUrl = location.substr(0, location.rfind('/'));
    root->rawDescription = description;
    qnd_upnp::utils::StringUtils::TrimStringOnLeft(root->rawDescription);
    root->localIp = localIp;
    root->interfaceName = interfaceName;
    root->udn = qnd_upnp::cp_discovery::MakeDeviceKey(root->udn, interfaceName);
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    // Held until the whole tree is in, so a thread that takes this mutex never finds a root
    // without its children.
    boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
    // A refused root ends the work here, before any embedded device is listed.
    if (list->Add(root) != 0) return boost::shared_ptr<Device>();
    root->ready = true;
    ListBelow(*list, root);
    return root;
}

std::string ListDescription(std::string const& description, std::string const& location,
                            std::string const& ip, int port, std::string const& localIp,
                            std::string const& interfaceName) {
    boost::shared_ptr<Device> root =
        ListDescribedDevice(description, location, ip, port, localIp, interfaceName);
    return root ? root->udn : std::string();
}

}  // namespace qnd_test
