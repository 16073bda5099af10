#ifndef QND_TESTS_SUPPORT_LISTEDDEVICES_H
#define QND_TESTS_SUPPORT_LISTEDDEVICES_H

#include "discovery/Device.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace qnd_test {

/// Lists a served device description in discovery's device list as the description fetch
/// does for a device found at ip:port through `interfaceName` (local address `localIp`) from
/// `location`: network fields set down the tree, keys formed, every record ready. The root's
/// listed root; null when the description does not parse or the key is listed already.
boost::shared_ptr<qnd_upnp::cp_discovery::Device> ListDescribedDevice(
    std::string const& description, std::string const& location, std::string const& ip, int port,
    std::string const& localIp, std::string const& interfaceName);

/// The same, giving the root's device key; empty where ListDescribedDevice gives null.
std::string ListDescription(std::string const& description, std::string const& location,
                            std::string const& ip, int port, std::string const& localIp,
                            std::string const& interfaceName);

}  // namespace qnd_test

#endif
