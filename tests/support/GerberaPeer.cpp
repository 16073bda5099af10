/*
 * Runs the gerbera media server as a child process through the UpnpPeer base, which gets the
 * program name and default port, and waits up to 15 seconds for its description.
 */
#include "tests/support/GerberaPeer.h"

namespace qnd_test {

GerberaPeer::GerberaPeer() : GerberaPeer(Options()) {}

GerberaPeer::GerberaPeer(Options const& options) : UpnpPeer(options, "gerbera", 49500) {}

bool GerberaPeer::Start() {
    // -m/-f: its home and configuration folder inside the directory; -a: the media to import.
    return Launch({"gerbera", "-m", Dir(), "-f", "cfg", "-e", Place().interface_name, "-p",
                   std::to_string(Port()), "-a", MediaDir(), "-l", Dir() + "/server.log"},
                  "/description.xml", 15000);
}

// The paths are fixed here, not read from the served description.
PeerService GerberaPeer::Service(std::string const& name) {
    if (name == "ContentDirectory")
        return {"urn:schemas-upnp-org:service:ContentDirectory:1", "/upnp/control/cds",
                "/upnp/event/cds"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/upnp/control/cm",
            "/upnp/event/cm"};
}

}  // namespace qnd_test
