#ifndef QND_TESTS_SUPPORT_MINIDLNAPEER_H
#define QND_TESTS_SUPPORT_MINIDLNAPEER_H

#include "tests/support/PeerProcess.h"

#include <string>

namespace qnd_test {

/// A real DLNA media server for tests and benchmarks: minidlnad in the foreground (as its
/// service runs it, without debug logging), with its own configuration, database and log under
/// a fresh directory, serving one media directory on one interface of the caller's namespace.
/// The destructor stops it and removes the directory.
class MinidlnaPeer {
  public:
    /// Options of the configuration.
    struct Options {
        std::string interface_name = "lo";  ///< network_interface
        std::string media_dir;              ///< the directory it serves (all media kinds)
        int port = 8200;
        std::string friendly_name = "Shelf Server";
    };

    explicit MinidlnaPeer(Options const& options);
    ~MinidlnaPeer();
    MinidlnaPeer(MinidlnaPeer const&) = delete;
    MinidlnaPeer& operator=(MinidlnaPeer const&) = delete;

    /// Starts it and waits until `ip`:port accepts connections; false with Error().
    bool Start(std::string const& ip);
    /// The URL of the scanned file named `file_name` (found by its size among the first item
    /// ids, waiting up to `timeout_ms` for the scan); "" when it is not served.
    std::string FindItemUrl(std::string const& file_name, long long size, int timeout_ms);
    std::string const& Error() const { return error_; }
    std::string Log() const { return process_.Log(); }

  private:
    Options options_;
    std::string ip_;
    std::string dir_;
    std::string error_;
    PeerProcess process_;
};

}  // namespace qnd_test

#endif
