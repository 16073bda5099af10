/*
 * Gives a peer program an address, a directory and a fixed locale, then runs it through
 * `process_`. The constructor settles the address and directory that Launch and the URL helpers
 * rely on. A failure leaves its reason in `error_`, and without a directory Launch starts nothing.
 */
#include "tests/support/UpnpPeer.h"

#include <sys/stat.h>

#include <fstream>

namespace qnd_test {

UpnpPeer::UpnpPeer(UpnpPeerOptions const& options, std::string const& name, int defaultPort)
    : place_(options) {
    // Values the caller set are kept; the empty ones come from the host's far end, or from
    // loopback when there is no host.
    if (place_.interface_name.empty())
        place_.interface_name = place_.host != nullptr ? place_.host->FarName() : "lo";
    if (place_.ip.empty()) place_.ip = place_.host != nullptr ? place_.host->FarIp() : "127.0.0.1";
    if (place_.port == 0) place_.port = defaultPort;
    dir_ = MakeTempDir("qnd-" + name);
    if (dir_.empty()) error_ = "mkdtemp failed";
}

UpnpPeer::~UpnpPeer() {
    // The process goes first, since its log and media lie in the directory removed next.
    Stop();
    RemoveTempDir(dir_);
}

void UpnpPeer::Stop() {
    process_.Stop();
}

std::string UpnpPeer::HostLine() const {
    return "HOST:" + place_.ip + ":" + std::to_string(place_.port);
}

std::string UpnpPeer::Url(std::string const& path) const {
    return "http://" + place_.ip + ":" + std::to_string(place_.port) + path;
}

bool UpnpPeer::Launch(std::vector<std::string> const& args, std::string const& readyPath,
                      int timeoutMs) {
    if (dir_.empty()) return false;
    // The setting belongs to a network namespace; without a host it would change the test's own,
    // so it is skipped.
    if (place_.disable_ipv6 && place_.host != nullptr) {
        RunCommand("ip netns exec " + place_.host->Namespace() +
                   " sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6'");
    }
    ::mkdir(MediaDir().c_str(), 0755);
    for (std::string const& name : place_.media_files)
        std::ofstream(MediaDir() + "/" + name) << "not really " << name << "\n";
    // Peers read their texts through the locale (gerbera turns what it cannot convert into
    // "?"): every peer gets a UTF-8 one, whatever the caller's environment holds.
    std::vector<std::string> command = {"/usr/bin/env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    command.insert(command.end(), args.begin(), args.end());
    // Index 3 is where args[0] lands after env and its two assignments, so `args` must not be
    // empty. If no path is found, the bare name stays and env searches PATH.
    const std::string program = ProgramPath(args[0]);
    if (!program.empty()) command[3] = program;
    if (!process_.Start(command, place_.host, dir_ + "/output.log", place_.ip, place_.port,
                        readyPath, timeoutMs)) {
        error_ = args[0] + ": " + process_.Error();
        return false;
    }
    return true;
}

}  // namespace qnd_test
