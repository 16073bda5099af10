#ifndef QND_BENCH_GUPNPCONTROLPOINT_H
#define QND_BENCH_GUPNPCONTROLPOINT_H

// The discovery benchmark's handle on its peer, a GUPnP control point on ssdp:all
// (bench/discovery/gupnp-control-point.c, built beside the benchmark): started on one
// interface for a bounded time, its lines read as they come. Each line carries the monotonic
// time at which GUPnP announced the device (its description fetched), the clock of
// std::chrono::steady_clock.

#include "tests/support/StreamedProgram.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace qnd_bench {

/// One run of the GUPnP control point.
class GupnpControlPoint {
  public:
    GupnpControlPoint() = default;
    /// Ends the program if it still runs.
    ~GupnpControlPoint();
    GupnpControlPoint(GupnpControlPoint const&) = delete;
    GupnpControlPoint& operator=(GupnpControlPoint const&) = delete;

    /// Starts it on `interface_name` until it has `count` devices or `seconds` have passed;
    /// false when the program cannot be started. It inherits this process's cores.
    bool Start(std::string const& interface_name, int seconds, int count);
    /// Waits for the program to end (killed after its time and 5 s more).
    void Wait();
    /// The number of devices it announced so far.
    std::size_t ReadyCount();
    /// When it announced `udn`; false when it has not.
    bool ReadyAt(std::string const& udn, std::chrono::steady_clock::time_point* at);
    /// Its output that was not a device line (its errors).
    std::string Other();

  private:
    void __Line(std::string const& line);

    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> ready_;  // guarded by mutex_
    std::string other_;                                                   // guarded by mutex_
    qnd_test::StreamedProgram program_;  // last: its reader ends before the members it fills
};

}  // namespace qnd_bench

#endif
