#ifndef QND_TESTS_SUPPORT_SCRIPTEDDESCRIPTION_H
#define QND_TESTS_SUPPORT_SCRIPTEDDESCRIPTION_H

// Descriptions of any shape for the scripted device (FakeUpnpDevice): a root device of a given
// type with the services, SCPD actions and further description elements a test needs, and the
// routes that serve them.

#include "tests/support/FakeUpnpDevice.h"

#include <string>
#include <vector>

namespace qnd_test {

/// One service of a scripted description.
struct DescribedService {
    std::string type;                  ///< full serviceType, e.g. "...:ConnectionManager:1"
    std::vector<std::string> actions;  ///< action names of its SCPD
    std::string control_path;          ///< controlURL (default "/ctl/<n>")
    std::string event_path;            ///< eventSubURL (default "/evt/<n>"; "-" for empty)
};

/// A scripted root device.
struct DescribedDevice {
    std::string udn;            ///< "uuid:..."
    std::string device_type;    ///< deviceType
    std::string friendly_name;  ///< friendlyName
    std::string manufacturer = "Quendali Test";
    std::string model_name = "Fake Unit";
    std::string model_description = "Fake device";
    std::string extra_elements;  ///< further elements inside <device> (vendor fields)
    std::vector<DescribedService> services;
};

/// The device description of `spec`; services get serviceIds "urn:upnp-org:serviceId:S<n>"
/// and SCPDURLs "/scpd/<n>.xml" (n from 1).
std::string MakeScriptedDescription(DescribedDevice const& spec);

/// An SCPD listing `actions` (no arguments) and one state variable.
std::string MakeScriptedScpd(std::vector<std::string> const& actions);

/// Routes the description (at the device's description path) and every SCPD of `spec` on
/// `device`, answered at once.
void ServeScriptedDevice(FakeUpnpDevice& device, DescribedDevice const& spec);

/// A SOAP answer of `action` of `serviceType` with the inner argument XML.
std::string SoapAnswer(std::string const& action, std::string const& serviceType,
                       std::string const& arguments);

/// A SOAP fault body; an empty `code` or `description` leaves that element out, and "-"
/// writes it empty.
std::string SoapFault(std::string const& code, std::string const& description);

}  // namespace qnd_test

#endif
