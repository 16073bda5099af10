#include "tests/support/MinidlnaPeer.h"

#include "tests/support/Programs.h"

#include <sys/stat.h>

#include <fstream>

namespace qnd_test {

MinidlnaPeer::MinidlnaPeer() : MinidlnaPeer(Options()) {}

MinidlnaPeer::MinidlnaPeer(Options const& options) : options_(options) {
    DefaultPeerAddress(options_.host, options_.interface_name, options_.ip);
    dir_ = MakeTempDir("qnd-minidlna");
    if (dir_.empty()) error_ = "mkdtemp failed";
}

MinidlnaPeer::~MinidlnaPeer() {
    Stop();
    RemoveTempDir(dir_);
}

bool MinidlnaPeer::Start() {
    if (dir_.empty()) return false;
    ::mkdir(MediaDir().c_str(), 0755);
    ::mkdir((dir_ + "/db").c_str(), 0755);
    const std::string conf = dir_ + "/minidlna.conf";
    {
        std::ofstream out(conf.c_str(), std::ios::trunc);
        out << "port=" << options_.port << "\n"
            << "network_interface=" << options_.interface_name << "\n"
            << "media_dir=" << MediaDir() << "\n"
            << "db_dir=" << dir_ << "/db\n"
            << "log_dir=" << dir_ << "\n"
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
    if (!process_.Start({"minidlnad", "-S", "-f", conf, "-P", dir_ + "/minidlna.pid"},
                        options_.host, dir_ + "/output.log", options_.ip, options_.port,
                        "/rootDesc.xml", 10000)) {
        error_ = process_.Error();
        return false;
    }
    return true;
}

void MinidlnaPeer::Stop() {
    process_.Stop();
}

std::string MinidlnaPeer::DescriptionUrl() const {
    return "http://" + options_.ip + ":" + std::to_string(options_.port) + "/rootDesc.xml";
}

std::string MinidlnaPeer::FindItemUrl(std::string const& file_name, long long size,
                                      int timeout_ms) {
    std::string extension = file_name.substr(file_name.rfind('.') + 1);
    std::string found;
    WaitUntil(
        [&] {
            for (int id = 1; id <= 64 && found.empty(); ++id) {
                std::string url = "http://" + options_.ip + ":" + std::to_string(options_.port) +
                                  "/MediaItems/" + std::to_string(id) + "." + extension;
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
    return ReadTextFile(dir_ + "/output.log");
}

}  // namespace qnd_test
