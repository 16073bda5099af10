#ifndef QND_DISCOVERY_DEVICE_H
#define QND_DISCOVERY_DEVICE_H

#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <string>

// Discovery's record of one root or embedded device: the fields of its device description, the
// network facts of the host that served it, and the ready and valid flags the rest of discovery
// relies on.
//
// Threads: a record is filled completely before it is added to the device list. Once listed,
// it changes only under the device list's recursive mutex (DeviceList::Mutex): its display
// name when it is listed again, its service descriptions until it is ready. The lookups for
// callers copy records under that mutex; a device notice copies only texts that no longer
// change. The ready and valid flags are atomic.

namespace qnd_upnp {
namespace cp_discovery {

/// One icon of a device, five texts as the description gives them (the URL may be relative).
struct DeviceIcon {
    std::string mimetype;  ///< "mimetype"
    std::string width;     ///< "width"
    std::string height;    ///< "height"
    std::string depth;     ///< "depth"
    std::string url;       ///< "url"
};

/// One service of a device: the description's texts and, once fetched, its SCPD document.
struct ServiceInfo {
    std::string reserved1;    ///< left empty by discovery
    std::string reserved2;    ///< left empty by discovery
    std::string serviceType;  ///< "serviceType"
    std::string serviceId;    ///< "serviceId"
    std::string SCPDURL;      ///< "SCPDURL"
    std::string controlURL;   ///< "controlURL"
    std::string eventSubURL;  ///< "eventSubURL"
    std::string scpd;         ///< the service description document; empty until it arrived
};

/// A child element of the root device that no rule of the parser names.
struct AdditionalFieldInfo {
    std::string name;   ///< element name exactly as in the document, prefix included
    std::string value;  ///< its text
};

/// One root or embedded device. Always held by boost::shared_ptr.
class Device : private QNDUncopyable {
  public:
    /// Every text empty, port 0, not ready, valid, every list empty.
    Device();
    ~Device() override;

    std::string location;          ///< LOCATION URL the description came from (root's for embedded)
    std::string specVersionMinor;  ///< "minor" under "specVersion"
    std::string specVersionMajor;  ///< "major" under "specVersion"
    std::string dlnaCap;           ///< the prefixed "X_DLNACAP" element of the root device
    std::string deviceType;        ///< "deviceType"
    std::string friendlyName;      ///< "friendlyName" (unescaped for a root device)
    std::string manufacturer;      ///< "manufacturer" (unescaped for a root device)
    std::string manufacturerURL;   ///< "manufacturerURL"
    std::string modelDescription;  ///< "modelDescription" (unescaped for a root device)
    std::string modelName;         ///< "modelName" (unescaped for a root device)
    std::string modelNumber;       ///< "modelNumber" (unescaped for a root device)
    std::string modelURL;          ///< "modelURL"
    std::string udn;               ///< "UDN" trimmed; the device key once listed (MakeDeviceKey)
    std::string locationBaseUrl;   ///< LOCATION up to its last "/", fallback for relative URLs
    std::string urlBase;           ///< "URLBase"
    std::string UPC;               ///< "UPC"
    std::string serialNumber;      ///< "serialNumber"
    std::string presentationURL;   ///< "presentationURL"
    std::string deviceIp;          ///< IPv4 address of the host that served the description
    int port = 0;                  ///< TCP port of that host
    std::string displayName;       ///< formed by DeviceList::Add
    std::string localIp;           ///< local address on which the description arrived
    std::string interfaceName;     ///< local interface of that address; "localhost" on loopback
    std::list<DeviceIcon> icons;   ///< in document order
    std::list<ServiceInfo> services;  ///< in document order
    std::atomic<bool> ready;          ///< every service description has arrived
    std::list<boost::shared_ptr<Device> > embeddedDevices;  ///< in document order
    std::list<AdditionalFieldInfo> additionalFields;        ///< unnamed root-device children
    std::atomic<bool> valid;     ///< the device has shown itself since the last search
    std::string rawDescription;  ///< the description document, leading white space removed
    std::string senderIp;        ///< address of the datagram that announced it; only it says byebye
};

/// The key by which discovery knows a device: the UDN without surrounding white space,
/// followed by "+" and the interface name when that is not empty; empty when the UDN is only
/// white space (such a device cannot be listed). The SSDP receiver and the
/// description fetch both form keys only through this function, so the key of an
/// announcement is the key of the listed device.
std::string MakeDeviceKey(const std::string& udn, const std::string& interfaceName);

/// Visits `device` and, to any depth, its embedded devices: depth first, a parent before its
/// children, children in document order, each record once. No recursion, so the depth of a
/// tree cannot exhaust the stack. Empty pointers are skipped.
void ForEachInHierarchy(const boost::shared_ptr<Device>& device,
                        const std::function<void(const boost::shared_ptr<Device>&)>& visit);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
