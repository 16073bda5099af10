// Parses any input as a device description and checks what a successful parse promises: a
// bounded tree in which every device has a trimmed, non-empty UDN. A failed parse leaves a
// record the caller drops; either way nothing may leak or read out of bounds.
#include "discovery/Device.h"
#include "discovery/DeviceDescriptionParser.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using qnd_upnp::cp_discovery::Device;
using qnd_upnp::cp_discovery::DeviceDescriptionParser;
using qnd_upnp::cp_discovery::ForEachInHierarchy;
using qnd_upnp::cp_discovery::MakeDeviceKey;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    boost::shared_ptr<Device> root(new Device());
    root->location = "http://127.0.0.1:8200/rootDesc.xml";
    root->locationBaseUrl = "http://127.0.0.1:8200/";
    if (DeviceDescriptionParser::MakeDeviceInfo(text, root) != 0) return 0;
    int devices = 0;
    ForEachInHierarchy(root, [&](const boost::shared_ptr<Device>& device) {
        ++devices;
        const std::string& udn = device->udn;
        if (udn.empty() || MakeDeviceKey(udn, "") != udn) std::abort();
        for (const auto& service : device->services) (void)service;
        for (const auto& icon : device->icons) (void)icon;
    });
    if (devices < 1 || devices > DeviceDescriptionParser::kMaxDevices) std::abort();
    return 0;
}
