// Reads any input the ways a device's words reach the control point: as a GENA property set
// (events, including a LastChange document inside a value), and as a SOAP answer (its body's
// document, output arguments, action and service names, and the error to report).
#include "control/CPUtils.h"
#include "control/CPUtilsArgument.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace cpu = qnd_upnp::cp_utils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    cpu::CPUtilsArgumentList events;
    if (cpu::ParseEventNotification(text, events) == 0) {
        // A LastChange value is itself an event document, parsed again by the renderer side.
        for (const cpu::CPUtilsArgument& event : events) {
            cpu::CPUtilsArgumentList inner;
            cpu::ParseEventNotification(event.m_value, inner);
        }
    }

    std::string xml;
    if (cpu::GetXMLFromSoap(text, xml) == 0) {
        cpu::CPUtilsArgumentList outputs;
        cpu::GetOutputArglist(xml, outputs);
        int code = 0;
        boost::shared_ptr<std::string> description;
        cpu::GetErrCodeDescription(xml, code, description);
    }
    std::string name;
    cpu::GetActionName(text, name);
    cpu::GetServiceType(text, name);
    int code = 0;
    std::string description;
    cpu::GetActionErrorResult(500, text, code, description);
    return 0;
}
