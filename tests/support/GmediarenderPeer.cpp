#include "tests/support/GmediarenderPeer.h"

namespace qnd_test {

GmediarenderPeer::GmediarenderPeer() : GmediarenderPeer(Options()) {}

GmediarenderPeer::GmediarenderPeer(Options const& options)
    : UpnpPeer(options, "gmediarender", 49494), options_(options) {}

bool GmediarenderPeer::Start() {
    // Its libupnp retries a busy port for a while, so the first answer may take seconds.
    return Launch({"gmediarender", "-I", Place().interface_name, "-p", std::to_string(Port()), "-u",
                   options_.uuid, "-f", options_.friendly_name, "--logfile",
                   Dir() + "/gmediarender.log", "-P", Dir() + "/gmediarender.pid"},
                  "/description.xml", 15000);
}

std::string GmediarenderPeer::DescriptionUrl() const {
    return Url("/description.xml");
}

PeerService GmediarenderPeer::Service(std::string const& name) {
    if (name == "AVTransport")
        return {"urn:schemas-upnp-org:service:AVTransport:1", "/upnp/control/rendertransport1",
                "/upnp/event/rendertransport1"};
    if (name == "RenderingControl")
        return {"urn:schemas-upnp-org:service:RenderingControl:1", "/upnp/control/rendercontrol1",
                "/upnp/event/rendercontrol1"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/upnp/control/renderconnmgr1",
            "/upnp/event/renderconnmgr1"};
}

}  // namespace qnd_test
