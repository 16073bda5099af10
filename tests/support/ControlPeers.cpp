/*
 * Configures and launches three real UPnP programs as peers for control and eventing tests. Each
 * Start() puts any files the program needs into the folder named by process_.Dir(), then hands
 * process_.Launch the command line, the port and the path of the device description. Each
 * Service() maps a short service name to a fixed type, control path and event path, which Url() in
 * the base class can turn into absolute URLs.
 */
#include "tests/support/ControlPeers.h"

#include <unistd.h>

#include <fstream>

namespace qnd_test {

bool PeerProgramInstalled(std::string const& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

EventingRendererPeer::EventingRendererPeer(PeerHost const& host, int port, std::string const& uuid)
    : ControlPeer(host, "gmediarender", port), uuid_(uuid) {}

bool EventingRendererPeer::Start() {
    // The uuid passed with -u is the same uuid_ that Udn() reports behind "uuid:", so the two
    // agree as long as both use this field.
    return process_.Launch(
        {"/usr/bin/gmediarender", "-I", process_.Host().FarName(), "-p", std::to_string(port_),
         "-u", uuid_, "-f", "qnd-test-renderer", "--logfile", process_.Dir() + "/renderer.log"},
        port_, "/description.xml");
}

PeerService EventingRendererPeer::Service(std::string const& name) const {
    if (name == "AVTransport")
        return {"urn:schemas-upnp-org:service:AVTransport:1", "/upnp/control/rendertransport1",
                "/upnp/event/rendertransport1"};
    if (name == "RenderingControl")
        return {"urn:schemas-upnp-org:service:RenderingControl:1", "/upnp/control/rendercontrol1",
                "/upnp/event/rendercontrol1"};
    // Names other than the two above end here without an error: Service("ContentDirectory") on
    // this peer returns ConnectionManager too.
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/upnp/control/renderconnmgr1",
            "/upnp/event/renderconnmgr1"};
}

MinidlnaControlPeer::MinidlnaControlPeer(PeerHost const& host, int port)
    : ControlPeer(host, "minidlna", port) {}

bool MinidlnaControlPeer::Start() {
    std::string dir = process_.Dir();
    // The folders must exist before the files are written, because an ofstream does not create
    // missing directories and would fail without throwing.
    RunCommand("mkdir -p " + dir + "/media " + dir + "/db " + dir + "/log");
    std::ofstream(dir + "/media/song-one.mp3") << "not really audio";
    std::ofstream(dir + "/media/song-two.mp3") << "not really audio either";
    std::ofstream conf(dir + "/minidlna.conf");
    conf << "media_dir=" << dir << "/media\n"
         << "db_dir=" << dir << "/db\nlog_dir=" << dir << "/log\n"
         << "network_interface=" << process_.Host().FarName() << "\nport=" << port_ << "\n"
         << "friendly_name=qnd-test-server\ninotify=no\nnotify_interval=900\n";
    // Closing flushes the buffered settings to the file before the program starts and reads them.
    conf.close();
    return process_.Launch(
        {"/usr/sbin/minidlnad", "-f", dir + "/minidlna.conf", "-S", "-P", dir + "/minidlna.pid"},
        port_, "/rootDesc.xml");
}

PeerService MinidlnaControlPeer::Service(std::string const& name) const {
    if (name == "ContentDirectory")
        return {"urn:schemas-upnp-org:service:ContentDirectory:1", "/ctl/ContentDir",
                "/evt/ContentDir"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/ctl/ConnectionMgr",
            "/evt/ConnectionMgr"};
}

GerberaControlPeer::GerberaControlPeer(PeerHost const& host, int port)
    : ControlPeer(host, "gerbera", port) {}

bool GerberaControlPeer::Start() {
    std::string dir = process_.Dir();
    RunCommand("mkdir -p " + dir + "/media");
    std::ofstream(dir + "/media/clip.mp3") << "not really audio";
    // The program gets the peer's own folder as its home, and -a names the media folder, so that
    // folder and its clip are made first.
    return process_.Launch(
        {"/usr/bin/gerbera", "-m", dir, "-f", "cfg", "-e", process_.Host().FarName(), "-p",
         std::to_string(port_), "-a", dir + "/media", "-l", dir + "/server.log"},
        port_, "/description.xml");
}

PeerService GerberaControlPeer::Service(std::string const& name) const {
    if (name == "ContentDirectory")
        return {"urn:schemas-upnp-org:service:ContentDirectory:1", "/upnp/control/cds",
                "/upnp/event/cds"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/upnp/control/cm",
            "/upnp/event/cm"};
}

}  // namespace qnd_test
