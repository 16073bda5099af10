#include "bench/GupnpControlPoint.h"

#include "tests/support/Programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace qnd_bench {
namespace {

// The program beside the running benchmark.
std::string ProgramPath() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "gupnp-control-point";
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "gupnp-control-point";
}

}  // namespace

GupnpControlPoint::~GupnpControlPoint() {
    qnd_test::StopProcess(pid_, SIGTERM);
    if (reader_.joinable()) reader_.join();
}

bool GupnpControlPoint::Start(std::string const& interface_name, int seconds, int count) {
    std::vector<std::string> args = {ProgramPath(), interface_name, std::to_string(seconds),
                                     std::to_string(count)};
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
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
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

void GupnpControlPoint::Wait() {
    if (reader_.joinable()) reader_.join();
    qnd_test::StopProcess(pid_, SIGTERM);
    pid_ = 0;
}

std::size_t GupnpControlPoint::ReadyCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_.size();
}

bool GupnpControlPoint::ReadyAt(std::string const& udn, std::chrono::steady_clock::time_point* at) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ready_.find(udn);
    if (it == ready_.end()) return false;
    *at = it->second;
    return true;
}

std::string GupnpControlPoint::Other() {
    std::lock_guard<std::mutex> lock(mutex_);
    return other_;
}

void GupnpControlPoint::__Read(int fd) {
    std::string pending;
    auto deadline = started_ + std::chrono::seconds(seconds_ + 5);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::string::size_type end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // "ready <seconds>.<nanoseconds> <UDN>"
            std::string::size_type space = line.find(' ', 6);
            if (line.compare(0, 6, "ready ") != 0 || space == std::string::npos) {
                other_ += line + "\n";
                continue;
            }
            std::string stamp = line.substr(6, space - 6);
            std::string::size_type dot = stamp.find('.');
            long long seconds = std::atoll(stamp.substr(0, dot).c_str());
            long long nanos = dot == std::string::npos ? 0 : std::atoll(stamp.c_str() + dot + 1);
            std::chrono::steady_clock::time_point at(std::chrono::duration_cast<
                                                     std::chrono::steady_clock::duration>(
                std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
            ready_.insert(std::make_pair(line.substr(space + 1), at));
        }
    }
    ::close(fd);
}

}  // namespace qnd_bench
