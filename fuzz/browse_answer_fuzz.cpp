// Parses any input as a media server's SOAP answer, as the server control point does: the
// envelope and its output arguments, then the DIDL-Lite text of a Result into item records with
// their resource URIs made absolute against the answering server. Inputs without an envelope
// are also read as a bare escaped Result, so both layers are reached.
#include "server_cp/MSCPManagerUtil.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

using lontavo::mscp::MSCPManagerUtil;
using lontavo::mscp::OutputResponse;

namespace {

qnd_upnp::cp_discovery::DetailedDeviceInfo Server() {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    info.friendlyName = "Fuzz Library";
    info.udn = "uuid:qnd-fuzz-0001+lo";
    info.deviceIp = "127.0.0.1";
    info.localIp = "127.0.0.1";
    info.interfaceName = "lo";
    info.port = 8200;
    info.location = "http://127.0.0.1:8200/rootDesc.xml";
    info.locationBase = "http://127.0.0.1:8200/";
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qnd_upnp::cp_discovery::DetailedDeviceInfo server = Server();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string action, service;
    std::list<OutputResponse> outputs;
    std::list<boost::shared_ptr<lontavo::profile_utils::Item> > items;
    if (MSCPManagerUtil::ParseSoapBody(text, action, service, outputs) == 0) {
        for (const OutputResponse& output : outputs)
            if (output.name == "Result")
                MSCPManagerUtil::ParseResultArgument(server, output.value, items);
    } else {
        MSCPManagerUtil::ParseResultArgument(server, text, items);
    }
    return 0;
}
