/*
 * Runs gssdp-discover as a child process and turns its output lines into a table of devices with
 * the time each was first reported. Start gives program_ a callback that fills seen_ and output_
 * under mutex_. The query methods take the same mutex, so they can be called while the search is
 * still running.
 */
#include "tests/support/GssdpDiscoverPeer.h"

#include <vector>

namespace qnd_test {

GssdpDiscoverPeer::~GssdpDiscoverPeer() = default;

bool GssdpDiscoverPeer::Start(std::string const& interface_name, int seconds, PeerHost const* host,
                              std::string const& target) {
    // The host's prefix has to come before the command, so that it wraps the whole gssdp-discover
    // call; without a host the list starts empty.
    std::vector<std::string> args =
        host != nullptr ? host->ExecPrefix() : std::vector<std::string>();
    // Line-buffered, so each device is read as soon as it is reported.
    args.insert(args.end(), {"stdbuf", "-oL", "gssdp-discover", "-i", interface_name, "-t", target,
                             "-n", std::to_string(seconds), "-m", "available"});
    return program_.Start(args, seconds,
                          [this](std::string const& line, std::chrono::steady_clock::time_point now) {
                              std::lock_guard<std::mutex> lock(mutex_);
                              output_ += line + "\n";
                              std::string::size_type at = line.find("USN:");
                              if (at == std::string::npos) return;
                              std::string usn = line.substr(line.find_first_not_of(' ', at + 4));
                              // "uuid:1234::upnp:rootdevice" becomes "uuid:1234"; a USN without
                              // "::" is kept whole, because find then gives npos.
                              std::string udn = usn.substr(0, usn.find("::"));
                              // insert leaves an existing entry alone, so further lines for the
                              // same device do not move its first time.
                              seen_.insert(std::make_pair(udn, now));
                          });
}

void GssdpDiscoverPeer::Wait() { program_.Wait(); }

std::set<std::string> GssdpDiscoverPeer::Udns() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> udns;
    for (auto const& entry : seen_) udns.insert(entry.first);
    return udns;
}

std::size_t GssdpDiscoverPeer::SeenCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
}

bool GssdpDiscoverPeer::FirstSeen(std::string const& udn,
                                  std::chrono::steady_clock::time_point* at) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = seen_.find(udn);
    if (it == seen_.end()) return false;
    if (at) *at = it->second;
    return true;
}

std::string GssdpDiscoverPeer::Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

}  // namespace qnd_test
