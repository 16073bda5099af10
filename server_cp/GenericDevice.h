#ifndef QND_SERVER_CP_GENERICDEVICE_H
#define QND_SERVER_CP_GENERICDEVICE_H

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

// The device abstraction that the control points share: where a device sits, its icons, and
// the operations through which the profiles and the flat function API read a device's
// identity and descriptions. The server control point's media server implements it.

namespace lontavo {
namespace profile_utils {

/// Where a device sits as seen from this host.
enum DeviceDomain {
    DEVICE_DOMAIN_LOCAL = 0,         ///< the device runs on this host
    DEVICE_DOMAIN_SUBNET = 1,        ///< it is in the subnet of an active local interface
    DEVICE_DOMAIN_REMOTE = 2,        ///< it is elsewhere
    DEVICE_DOMAIN_UNDETERMINED = 3,  ///< not determined (a new device object)
};

/// One icon of a device, texts as the device description gives them (the URL absolute).
class CPDeviceIcon {
  public:
    /// Empty texts.
    CPDeviceIcon() = default;
    /// The five texts.
    CPDeviceIcon(std::string const& mimeType, std::string const& width, std::string const& height,
                 std::string const& depth, std::string const& url)
        : mime_type(mimeType), width(width), height(height), depth(depth), url(url) {}
    /// Icons are handed out by shared pointer.
    virtual ~CPDeviceIcon() = default;

    std::string mime_type;  ///< MIME type
    std::string width;      ///< width, as text
    std::string height;     ///< height, as text
    std::string depth;      ///< colour depth, as text
    std::string url;        ///< absolute URL
};

/// A device of a control point.
class GenericDevice {
  public:
    /// Devices are held by shared pointers of their control point.
    virtual ~GenericDevice() = default;
    /// The model name.
    virtual void GetModelName(std::string& modelName) = 0;
    /// The device's IPv4 address.
    virtual void GetIPAdress(std::string& ip) = 0;
    /// The device's HTTP port.
    virtual void GetPort(int& port) = 0;
    /// The friendly name.
    virtual void GetDeviceName(std::string& name) = 0;
    /// A copy of the icon list (the icons are shared).
    virtual void GetIconList(std::list<boost::shared_ptr<CPDeviceIcon> >& icons) = 0;
    /// The device key (UDN, "+", interface name).
    virtual void GetUID(std::string& udn) = 0;
    /// Where the device sits.
    virtual void GetDeviceDomain(DeviceDomain& domain) = 0;
    /// The manufacturer.
    virtual void GetManufacturer(std::string& manufacturer) = 0;
    /// The model description.
    virtual void GetModelDescription(std::string& description) = 0;
    /// The raw device description into the text that `description` holds; 0, or 1.
    virtual int GetDeviceDescription(boost::shared_ptr<std::string>& description) = 0;
    /// The description of the first service whose type contains `serviceType`; 0, or 1.
    virtual int GetServiceDescription(std::string const& serviceType,
                                      boost::shared_ptr<std::string>& description) = 0;
};

}  // namespace profile_utils
}  // namespace lontavo

#endif
