#ifndef QND_DISCOVERY_DEVICEDESCRIPTIONPARSER_H
#define QND_DISCOVERY_DEVICEDESCRIPTIONPARSER_H

#include "discovery/Device.h"
#include "utils/XmlParser.h"

#include <boost/shared_ptr.hpp>

#include <string>

// Turns one UPnP device description into a tree of Device records: the caller's root record,
// filled from the document's top-level "device" element, with a new record for each embedded
// device. XML is read only through the pull interface of utils/XmlParser.h. The parser keeps
// no state; several threads may parse at once.

namespace qnd_upnp {
namespace cp_discovery {

/// Static operations that parse a device description.
class DeviceDescriptionParser {
  public:
    /// Most levels of embedded devices below the root device.
    static constexpr int kMaxEmbeddedDepth = 8;
    /// Most device records (root included) that one description may give.
    static constexpr int kMaxDevices = 64;

    /// Fills `device` (freshly made by the caller) and creates its embedded records. 0 when the
    /// document was walked; 4001 when it cannot be parsed, a part of it fails, a device has no
    /// UDN, or it nests deeper or holds more devices than the limits; 2200 when a record cannot
    /// be allocated. After a failure the caller drops the record.
    static int MakeDeviceInfo(const std::string& description, boost::shared_ptr<Device>& device);

  private:
    /// Counts of the walk, checked against the limits.
    struct Walk {
        int devices = 1;  ///< records made so far, the root included
    };

    /// Walks the children of the root element.
    static int __ParseDescription(utils::XmlParser& parser, boost::shared_ptr<Device>& device);
    /// Walks the children of a "specVersion" element into the version fields.
    static void __ParseSpecVersion(utils::XmlParser& parser, boost::shared_ptr<Device>& device);
    /// With the cursor on an "icon" element, appends its icon; 0 or 2200.
    static int __ParseIcon(utils::XmlParser& parser, boost::shared_ptr<Device>& device);
    /// With the cursor on a "service" element, appends its service; 0 or 2200.
    static int __ParseService(utils::XmlParser& parser, boost::shared_ptr<Device>& device);
    /// With the cursor on a "device" element inside a "deviceList" at nesting `depth` (1 for a
    /// child of the root device), appends a new record to the parent; 0, 4001 or 2200.
    static int __AddEmbeddedDevice(utils::XmlParser& parser, boost::shared_ptr<Device>& parent,
                                   int depth, Walk& walk);
    /// Walks the children of a "device" element into `device`: the root device's rules when
    /// `depth` is 0, an embedded device's otherwise; 0, 4001 or 2200.
    static int __ParseDeviceElement(utils::XmlParser& parser, boost::shared_ptr<Device>& device,
                                    int depth, Walk& walk);
};

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
