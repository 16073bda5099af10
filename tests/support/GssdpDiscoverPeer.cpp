#include "tests/support/GssdpDiscoverPeer.h"

#include "tests/support/Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace qnd_test {

GssdpDiscoverPeer::~GssdpDiscoverPeer() {
    StopProcess(pid_, SIGTERM);
    if (reader_.joinable()) reader_.join();
}

bool GssdpDiscoverPeer::Start(std::string const& interface_name, int seconds, PeerHost const* host,
                              std::string const& target) {
    std::vector<std::string> args =
        host != nullptr ? host->ExecPrefix() : std::vector<std::string>();
    // Line-buffered, so each device is read as soon as it is reported.
    args.insert(args.end(), {"stdbuf", "-oL", "gssdp-discover", "-i", interface_name, "-t", target,
                             "-n", std::to_string(seconds), "-m", "available"});
    std::vector<char*> argv;
    for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = 0;
    started_ = std::chrono::steady_clock::now();
    int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    pid_ = pid;
    seconds_ = seconds;
    reader_ = std::thread([this, fd = out[0]] { __Read(fd); });
    return true;
}

void GssdpDiscoverPeer::__Read(int fd) {
    std::string pending;
    auto deadline = started_ + std::chrono::seconds(seconds_ + 5);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        const auto now = std::chrono::steady_clock::now();
        pending.append(buffer, static_cast<std::size_t>(got));
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(got));
        for (std::string::size_type end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::string::size_type at = line.find("USN:");
            if (at == std::string::npos) continue;
            std::string usn = line.substr(line.find_first_not_of(' ', at + 4));
            std::string udn = usn.substr(0, usn.find("::"));
            seen_.insert(std::make_pair(udn, now));
        }
    }
    ::close(fd);
}

void GssdpDiscoverPeer::Wait() {
    if (reader_.joinable()) reader_.join();
    StopProcess(pid_, SIGTERM);
}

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
