#ifndef QND_TESTS_SUPPORT_GSSDPDISCOVERPEER_H
#define QND_TESTS_SUPPORT_GSSDPDISCOVERPEER_H

#include "tests/support/StreamedProgram.h"
#include "tests/support/TwoHosts.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qnd_test {

/// The reference SSDP client for tests and benchmarks: gssdp-discover (gupnp-tools) run on
/// one interface of the test's namespace (or of a PeerHost) for a bounded time. Its output is
/// read as it comes, so the time at which it first saw each device is known.
class GssdpDiscoverPeer {
  public:
    GssdpDiscoverPeer() = default;
    ~GssdpDiscoverPeer();
    GssdpDiscoverPeer(GssdpDiscoverPeer const&) = delete;
    GssdpDiscoverPeer& operator=(GssdpDiscoverPeer const&) = delete;

    /// Starts a search for `target` on `interface_name` that ends after `seconds`; false when
    /// the program cannot be started.
    bool Start(std::string const& interface_name, int seconds, PeerHost const* host = nullptr,
               std::string const& target = "ssdp:all");
    /// Waits for the program to end (it ends by itself; killed after its time and 5 s more).
    void Wait();

    /// When the program was started.
    std::chrono::steady_clock::time_point Started() const { return program_.Started(); }
    /// The UDNs of the devices it reported available so far.
    std::set<std::string> Udns();
    /// The number of devices it reported available so far.
    std::size_t SeenCount();
    /// When it first reported `udn`; false when it has not.
    bool FirstSeen(std::string const& udn, std::chrono::steady_clock::time_point* at);
    /// Its whole output so far.
    std::string Output();

  private:
    std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> seen_;  // guarded by mutex_
    std::string output_;                                                 // guarded by mutex_
    StreamedProgram program_;  // last: its reader ends before the members it fills
};

}  // namespace qnd_test

#endif
