/*
 * Runs minidlnad on a configuration file written afresh at each Start, with its database and media
 * below the peer's own directory. Start writes the file and leaves launching and waiting for HTTP
 * to UpnpPeer. FindItemUrl then probes the running server for a file, because the item ids are
 * given out by the server's scan.
 */
#include "tests/support/MinidlnaPeer.h"

#include "tests/support/Programs.h"

#include <sys/stat.h>

#include <fstream>

namespace qnd_test {

MinidlnaPeer::MinidlnaPeer() : MinidlnaPeer(Options()) {}

// The base class gets the shared options and the default port 8200; options_ keeps the names, uuid
// and interval that Start writes out.
MinidlnaPeer::MinidlnaPeer(Options const& options)
    : UpnpPeer(options, "minidlna", 8200), options_(options) {}

bool MinidlnaPeer::Start() {
    if (Dir().empty()) return false;
    ::mkdir((Dir() + "/db").c_str(), 0755);
    const std::string conf = Dir() + "/minidlna.conf";
    {
        // The enclosing block closes the stream, so the configuration is completely on disk before
        // minidlnad reads it.
        std::ofstream out(conf.c_str(), std::ios::trunc);
        out << "port=" << Port() << "\n"
            << "network_interface=" << Place().interface_name << "\n"
            << "media_dir=" << MediaDir() << "\n"
            << "db_dir=" << Dir() << "/db\n"
            << "log_dir=" << Dir() << "\n"
            << "log_level=general,artwork,database,inotify,scanner,metadata,http,ssdp,tivo=warn\n"
            << "friendly_name=" << options_.friendly_name << "\n"
            << "model_name=" << options_.model_name << "\n"
            << "uuid=" << options_.uuid << "\n"
            << "inotify=no\n"
            << "notify_interval=" << options_.notify_interval << "\n";
        if (!out) {
            error_ = "cannot write " + conf;
            return false;
        }
    }
    // -S keeps it in the foreground without debug output.
    return Launch({"minidlnad", "-S", "-f", conf, "-P", Dir() + "/minidlna.pid"}, "/rootDesc.xml",
                  10000);
}

std::string MinidlnaPeer::DescriptionUrl() const {
    return Url("/rootDesc.xml");
}

PeerService MinidlnaPeer::Service(std::string const& name) {
    if (name == "ContentDirectory")
        return {"urn:schemas-upnp-org:service:ContentDirectory:1", "/ctl/ContentDir",
                "/evt/ContentDir"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/ctl/ConnectionMgr",
            "/evt/ConnectionMgr"};
}

std::string MinidlnaPeer::FindItemUrl(std::string const& file_name, long long size,
                                      int timeout_ms) {
    // "tone.wav" gives "wav"; a name without a dot is used whole, since npos + 1 wraps to 0.
    std::string extension = file_name.substr(file_name.rfind('.') + 1);
    std::string found;
    WaitUntil(
        [&] {
            // Ids 1 to 64 are tried again on each round of WaitUntil, because an item has no URL
            // until the scan has reached it. The extension and the reported length pick the item,
            // not its name, so the media files need sizes that tell them apart.
            for (int id = 1; id <= 64 && found.empty(); ++id) {
                std::string url = Url("/MediaItems/" + std::to_string(id) + "." + extension);
                ProgramResult head = RunProgram({"curl", "-s", "-I", "--max-time", "2", url}, 4000);
                if (head.out.find("Content-Length: " + std::to_string(size)) != std::string::npos)
                    found = url;
            }
            return !found.empty();
        },
        timeout_ms);
    return found;
}

std::string MinidlnaPeer::Log() const {
    return ReadTextFile(Dir() + "/output.log");
}

}  // namespace qnd_test
