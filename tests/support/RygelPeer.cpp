/*
 * Runs rygel as a child process whose home, configuration, cache and data all lie under the peer's
 * own directory. Start writes rygel.conf, launches the program, and then reads the UDN out of the
 * description that rygel generated. DescriptionPath is derived from that UDN and so has meaning
 * only after a successful Start, while Service is a fixed table that needs no running peer.
 */
#include "tests/support/RygelPeer.h"

#include <fstream>
#include <sstream>

namespace qnd_test {

RygelPeer::RygelPeer() : RygelPeer(Options()) {}

RygelPeer::RygelPeer(Options const& options)
    : UpnpPeer(options, "rygel", 49510), options_(options) {}

bool RygelPeer::Start() {
    const std::string home = Dir() + "/home";
    RunCommand("mkdir -p " + MediaDir() + " " + home + "/config " + home + "/cache");
    std::ofstream conf(home + "/config/rygel.conf");
    // Only the media-export plugin, no transcoding, uploads and deletion allowed.
    conf << "[general]\nipv6=false\nenable-transcoding=false\n"
         << "video-upload-folder=" << MediaDir() << "\nmusic-upload-folder=" << MediaDir()
         << "\npicture-upload-folder=" << MediaDir() << "\n"
         << "interface=" << Place().interface_name << "\nport=" << Port() << "\n"
         << "log-level=*:3\nallow-upload=true\nallow-deletion=true\nacl-fallback-policy=true\n"
         << "[Tracker3]\nenabled=false\n[Tracker]\nenabled=false\n[LMS]\nenabled=false\n"
         << "[Playbin]\nenabled=false\n[GstLaunch]\nenabled=false\n[External]\nenabled=false\n"
         << "[MPRIS]\nenabled=false\n"
         << "[MediaExport]\nenabled=true\ntitle=" << options_.friendly_name
         << "\nuris=" << MediaDir()
         << "\nextract-metadata=true\nmonitor-changes=true\nmonitor-grace-timeout=1\n"
         << "virtual-folders=false\n";
    // Closing flushes the text to disk. Without it rygel could start on an empty or partial
    // configuration.
    conf.close();
    // XDG_CONFIG_HOME has to name the directory that holds the rygel.conf written above, and the
    // description read below is looked for under it too.
    if (!Launch({"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                 "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data",
                 "/usr/bin/rygel", "-n", Place().interface_name, "-p", std::to_string(Port())},
                "/MediaExport-48x48x24.png", 15000))
        return false;
    std::ifstream generated(home + "/config/Rygel/MediaExport.xml");
    std::stringstream text;
    text << generated.rdbuf();
    const std::string xml = text.str();
    const std::string::size_type at = xml.find("<UDN>");
    // When the opening tag is missing, this search starts at npos and finds nothing either, so
    // both results can be tested together afterwards.
    const std::string::size_type end = xml.find("</UDN>", at);
    if (at == std::string::npos || end == std::string::npos) {
        error_ = "rygel wrote no UDN";
        return false;
    }
    // 5 is the length of the opening tag. With the tag at 0 and the closing tag at 12, 12 - 0 - 5
    // = 7 characters are taken, as in "uuid:ab".
    udn_ = xml.substr(at + 5, end - at - 5);
    return true;
}

std::string RygelPeer::DescriptionPath() const {
    // "uuid:12ab" gives "/12ab.xml". A UDN without the prefix is used whole.
    return "/" + (udn_.compare(0, 5, "uuid:") == 0 ? udn_.substr(5) : udn_) + ".xml";
}

PeerService RygelPeer::Service(std::string const& name) {
    if (name == "ContentDirectory")
        return {"urn:schemas-upnp-org:service:ContentDirectory:1",
                "/Control/MediaExport/RygelContentDirectory",
                "/Event/MediaExport/RygelContentDirectory"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1",
            "/Control/MediaExport/RygelSourceConnectionManager",
            "/Event/MediaExport/RygelSourceConnectionManager"};
}

}  // namespace qnd_test
