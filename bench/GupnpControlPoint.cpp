/*
 * Runs the peer program found beside the benchmark and turns its output into a table of device
 * times. Lines come in through the callback given to program_, which files them under mutex_ as a
 * device's time or as other text. The getters take the same mutex, so they can be polled while
 * lines still arrive.
 */
#include "bench/GupnpControlPoint.h"

#include <unistd.h>

#include <cstdlib>

namespace qnd_bench {
namespace {

// The program beside the running benchmark.
std::string ProgramPath() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink adds no terminating NUL, so the path is built from the length n.
    if (n <= 0) return "gupnp-control-point";
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "gupnp-control-point";
}

}  // namespace

GupnpControlPoint::~GupnpControlPoint() = default;

bool GupnpControlPoint::Start(std::string const& interface_name, int seconds, int count) {
    return program_.Start(
        {ProgramPath(), interface_name, std::to_string(seconds), std::to_string(count)}, seconds,
        [this](std::string const& line, std::chrono::steady_clock::time_point) { __Line(line); });
}

void GupnpControlPoint::Wait() { program_.Wait(); }

std::size_t GupnpControlPoint::ReadyCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_.size();
}

bool GupnpControlPoint::ReadyAt(std::string const& udn, std::chrono::steady_clock::time_point* at) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = ready_.find(udn);
    // On false, *at is left untouched.
    if (it == ready_.end()) return false;
    *at = it->second;
    return true;
}

std::string GupnpControlPoint::Other() {
    std::lock_guard<std::mutex> lock(mutex_);
    return other_;
}

// "ready <seconds>.<nanoseconds> <UDN>", the time the program's own.
void GupnpControlPoint::__Line(std::string const& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searching from 6 skips the space inside "ready " and finds the one ending the time.
    std::string::size_type space = line.find(' ', 6);
    if (line.compare(0, 6, "ready ") != 0 || space == std::string::npos) {
        other_ += line + "\n";
        return;
    }
    std::string stamp = line.substr(6, space - 6);
    std::string::size_type dot = stamp.find('.');
    long long seconds = std::atoll(stamp.substr(0, dot).c_str());
    // The fraction is read as a whole count of nanoseconds: "12.000000345" gives 12 s plus 345 ns.
    long long nanos = dot == std::string::npos ? 0 : std::atoll(stamp.c_str() + dot + 1);
    std::chrono::steady_clock::time_point at(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
    // insert keeps the first time when a UDN is announced again.
    ready_.insert(std::make_pair(line.substr(space + 1), at));
}

}  // namespace qnd_bench
