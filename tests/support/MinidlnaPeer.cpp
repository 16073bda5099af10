#include "tests/support/MinidlnaPeer.h"

#include "tests/support/Programs.h"
#include "tests/support/TwoHosts.h"

#include <fstream>
#include <string>

namespace qnd_test {

MinidlnaPeer::MinidlnaPeer(Options const& options) : options_(options) {}

MinidlnaPeer::~MinidlnaPeer() {
    process_.Stop();
    RemoveTree(dir_);
}

bool MinidlnaPeer::Start(std::string const& ip) {
    ip_ = ip;
    dir_ = MakeTempDir("minidlna");
    if (dir_.empty()) {
        error_ = "mkdtemp failed";
        return false;
    }
    std::string conf = dir_ + "/minidlna.conf";
    {
        std::ofstream out(conf.c_str());
        out << "media_dir=" << options_.media_dir << "\n"
            << "db_dir=" << dir_ << "/db\n"
            << "log_dir=" << dir_ << "\n"
            << "port=" << options_.port << "\n"
            << "network_interface=" << options_.interface_name << "\n"
            << "friendly_name=" << options_.friendly_name << "\n"
            << "inotify=no\n";
        if (!out) {
            error_ = "cannot write " + conf;
            return false;
        }
    }
    if (!process_.Start({"minidlnad", "-S", "-f", conf, "-P", dir_ + "/minidlna.pid"},
                        dir_ + "/out.log")) {
        error_ = "minidlnad could not be started";
        return false;
    }
    if (!process_.WaitForPort(ip_, options_.port, 10000)) {
        error_ = "minidlnad did not listen: " + process_.Log();
        return false;
    }
    return true;
}

std::string MinidlnaPeer::FindItemUrl(std::string const& file_name, long long size,
                                      int timeout_ms) {
    std::string extension = file_name.substr(file_name.rfind('.') + 1);
    std::string found;
    WaitUntil(
        [&] {
            for (int id = 1; id <= 64 && found.empty(); ++id) {
                std::string url = "http://" + ip_ + ":" + std::to_string(options_.port) +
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

}  // namespace qnd_test
