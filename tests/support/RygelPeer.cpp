#include "tests/support/RygelPeer.h"

#include <fstream>
#include <sstream>

namespace qnd_test {

RygelPeer::RygelPeer(PeerHost const& host, int port, std::string const& friendly_name)
    : ControlPeer(host, "rygel", port), friendly_name_(friendly_name) {}

bool RygelPeer::Start() {
    const std::string dir = process_.Dir();
    const std::string home = dir + "/home";
    RunCommand("mkdir -p " + MediaDir() + " " + home + "/config " + home + "/cache");
    std::ofstream conf(home + "/config/rygel.conf");
    // Only the media-export plugin, no transcoding, uploads and deletion allowed.
    conf << "[general]\nipv6=false\nenable-transcoding=false\n"
         << "video-upload-folder=" << MediaDir() << "\nmusic-upload-folder=" << MediaDir()
         << "\npicture-upload-folder=" << MediaDir() << "\n"
         << "interface=" << process_.Host().FarName() << "\nport=" << port_ << "\n"
         << "log-level=*:3\nallow-upload=true\nallow-deletion=true\nacl-fallback-policy=true\n"
         << "[Tracker3]\nenabled=false\n[Tracker]\nenabled=false\n[LMS]\nenabled=false\n"
         << "[Playbin]\nenabled=false\n[GstLaunch]\nenabled=false\n[External]\nenabled=false\n"
         << "[MPRIS]\nenabled=false\n"
         << "[MediaExport]\nenabled=true\ntitle=" << friendly_name_ << "\nuris=" << MediaDir()
         << "\nextract-metadata=true\nmonitor-changes=true\nmonitor-grace-timeout=1\n"
         << "virtual-folders=false\n";
    conf.close();
    if (!process_.Launch(
            {"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
             "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
             "/usr/bin/rygel", "-n", process_.Host().FarName(), "-p", std::to_string(port_)},
            port_, "/MediaExport-48x48x24.png"))
        return false;
    std::ifstream generated(home + "/config/Rygel/MediaExport.xml");
    std::stringstream text;
    text << generated.rdbuf();
    const std::string xml = text.str();
    const std::string::size_type at = xml.find("<UDN>");
    const std::string::size_type end = xml.find("</UDN>", at);
    if (at == std::string::npos || end == std::string::npos) return false;
    udn_ = xml.substr(at + 5, end - at - 5);
    return true;
}

std::string RygelPeer::DescriptionPath() const {
    return "/" + (udn_.compare(0, 5, "uuid:") == 0 ? udn_.substr(5) : udn_) + ".xml";
}

PeerService RygelPeer::Service(std::string const& name) const {
    if (name == "ContentDirectory")
        return {"urn:schemas-upnp-org:service:ContentDirectory:1",
                "/Control/MediaExport/RygelContentDirectory",
                "/Event/MediaExport/RygelContentDirectory"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1",
            "/Control/MediaExport/RygelSourceConnectionManager",
            "/Event/MediaExport/RygelSourceConnectionManager"};
}

}  // namespace qnd_test
