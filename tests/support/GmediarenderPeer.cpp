#include "tests/support/GmediarenderPeer.h"

namespace qnd_test {

GmediarenderPeer::GmediarenderPeer() : GmediarenderPeer(Options()) {}

GmediarenderPeer::GmediarenderPeer(Options const& options) : options_(options) {
    DefaultPeerAddress(options_.host, options_.interface_name, options_.ip);
    dir_ = MakeTempDir("qnd-gmediarender");
    if (dir_.empty()) error_ = "mkdtemp failed";
}

GmediarenderPeer::~GmediarenderPeer() {
    Stop();
    RemoveTempDir(dir_);
}

bool GmediarenderPeer::Start() {
    if (dir_.empty()) return false;
    // Its libupnp retries a busy port for a while, so the first answer may take seconds.
    if (!process_.Start(
            {"gmediarender", "-I", options_.interface_name, "-p", std::to_string(options_.port),
             "-u", options_.uuid, "-f", options_.friendly_name, "--logfile",
             dir_ + "/gmediarender.log", "-P", dir_ + "/gmediarender.pid"},
            options_.host, dir_ + "/output.log", options_.ip, options_.port, "/description.xml",
            15000)) {
        error_ = process_.Error();
        return false;
    }
    return true;
}

void GmediarenderPeer::Stop() {
    process_.Stop();
}

std::string GmediarenderPeer::DescriptionUrl() const {
    return "http://" + options_.ip + ":" + std::to_string(options_.port) + "/description.xml";
}

}  // namespace qnd_test
