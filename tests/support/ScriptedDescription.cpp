/*
 * Builds descriptions, SCPDs and SOAP bodies by joining strings. Values go in exactly as given, so
 * text with XML special characters has to be escaped by the caller. ServeScriptedDevice ties the
 * first two together: the description names one SCPD path per service, and the routes are set
 * under the same numbers. The SOAP functions stand apart and return only a body, without HTTP
 * headers.
 */
#include "tests/support/ScriptedDescription.h"

namespace qnd_test {

namespace {

// Lets a test choose between three shapes: "-" writes the element with no content, an empty value
// leaves it out, and other text is wrapped in the tags. A literal "-" therefore cannot be written
// as content.
std::string Element(std::string const& name, std::string const& value) {
    if (value == "-") return "<" + name + "></" + name + ">";
    return value.empty() ? std::string() : "<" + name + ">" + value + "</" + name + ">";
}

// The default for the first service is "/ctl/1". Unlike in EventPath, "-" has no special meaning
// here and would be written as the URL.
std::string ControlPath(DescribedService const& service, std::size_t n) {
    return service.control_path.empty() ? "/ctl/" + std::to_string(n) : service.control_path;
}

std::string EventPath(DescribedService const& service, std::size_t n) {
    // The result is only the content of eventSubURL, so "-" leaves that element in place but
    // empty. An empty field means the default path instead.
    if (service.event_path == "-") return std::string();
    return service.event_path.empty() ? "/evt/" + std::to_string(n) : service.event_path;
}

}  // namespace

std::string MakeScriptedDescription(DescribedDevice const& spec) {
    std::string services;
    for (std::size_t i = 0; i < spec.services.size(); ++i) {
        // Numbers start at 1 and appear in the serviceId, the SCPDURL and the default paths, so
        // the order of spec.services decides them.
        const std::string n = std::to_string(i + 1);
        DescribedService const& service = spec.services[i];
        services += "<service><serviceType>" + service.type +
                    "</serviceType><serviceId>urn:upnp-org:serviceId:S" + n +
                    "</serviceId><SCPDURL>/scpd/" + n + ".xml</SCPDURL><controlURL>" +
                    ControlPath(service, i + 1) + "</controlURL><eventSubURL>" +
                    EventPath(service, i + 1) + "</eventSubURL></service>";
    }
    // A device without services gets no serviceList element at all, rather than an empty one.
    if (!services.empty()) services = "<serviceList>" + services + "</serviceList>";
    // Only the manufacturer, modelDescription and modelName can be left out by an empty value. The
    // device type, friendly name and UDN keep their tags even when empty. The extra elements are
    // placed as raw XML between the UDN and the service list.
    return "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><device><deviceType>" +
           spec.device_type + "</deviceType><friendlyName>" + spec.friendly_name +
           "</friendlyName>" + Element("manufacturer", spec.manufacturer) +
           Element("modelDescription", spec.model_description) +
           Element("modelName", spec.model_name) + "<modelNumber>QND-1.0</modelNumber><UDN>" +
           spec.udn + "</UDN>" + spec.extra_elements + services + "</device></root>\r\n";
}

std::string MakeScriptedScpd(std::vector<std::string> const& actions) {
    std::string list;
    for (std::string const& action : actions) list += "<action><name>" + action + "</name></action>";
    return "<?xml version=\"1.0\"?>\r\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
           "<specVersion><major>1</major><minor>0</minor></specVersion><actionList>" +
           list +
           "</actionList><serviceStateTable><stateVariable sendEvents=\"no\">"
           "<name>A_ARG_TYPE_X</name><dataType>string</dataType></stateVariable>"
           "</serviceStateTable></scpd>\r\n";
}

void ServeScriptedDevice(FakeUpnpDevice& device, DescribedDevice const& spec) {
    const std::string location = device.Location();
    const std::string::size_type path = location.find('/', location.find("//") + 2);
    FakeRoute description;
    description.body = MakeScriptedDescription(spec);
    device.SetRoute(location.substr(path), description);
    for (std::size_t i = 0; i < spec.services.size(); ++i) {
        FakeRoute scpd;
        scpd.body = MakeScriptedScpd(spec.services[i].actions);
        // This path must stay equal to the SCPDURL that MakeScriptedDescription writes for the
        // same index.
        device.SetRoute("/scpd/" + std::to_string(i + 1) + ".xml", scpd);
    }
}

std::string SoapAnswer(std::string const& action, std::string const& serviceType,
                       std::string const& arguments) {
    // The action "Browse" yields a u:BrowseResponse element, with u bound to the service type. The
    // arguments are inserted as ready XML.
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
           action + "Response xmlns:u=\"" + serviceType + "\">" + arguments + "</u:" + action +
           "Response></s:Body></s:Envelope>\r\n";
}

std::string SoapFault(std::string const& code, std::string const& description) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">" +
           Element("errorCode", code) + Element("errorDescription", description) +
           "</UPnPError></detail></s:Fault></s:Body></s:Envelope>\r\n";
}

}  // namespace qnd_test
