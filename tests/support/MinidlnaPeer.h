#ifndef QND_TESTS_SUPPORT_MINIDLNAPEER_H
#define QND_TESTS_SUPPORT_MINIDLNAPEER_H

#include "tests/support/PeerProcess.h"
#include "tests/support/TwoHosts.h"

#include <string>

namespace qnd_test {

/// A real media server for tests: minidlnad in the foreground with its own configuration,
/// database, log and media folder under a fresh directory, on one interface of the test's
/// namespace or of a PeerHost. It announces itself by SSDP there and serves its description
/// at DescriptionUrl(). The destructor stops it and removes the directory.
class MinidlnaPeer {
  public:
    /// Options of the configuration.
    struct Options {
        PeerHost const* host = nullptr;  ///< run inside this host (null: the test's namespace)
        std::string interface_name;      ///< interface to serve on (default: the host's far
                                         ///< end, else "lo")
        std::string ip;                  ///< its address (default: far end, else 127.0.0.1)
        int port = 8200;                 ///< HTTP port
        std::string friendly_name = "Attic Library";
        std::string model_name = "Attic Shelf";
        std::string uuid = "4d696e69-444c-164e-9d41-00a1b2c3d4e5";
        int notify_interval = 895;  ///< seconds between its ssdp:alive rounds
    };

    explicit MinidlnaPeer(Options const& options);
    MinidlnaPeer();
    ~MinidlnaPeer();
    MinidlnaPeer(MinidlnaPeer const&) = delete;
    MinidlnaPeer& operator=(MinidlnaPeer const&) = delete;

    /// Writes the configuration, starts minidlnad and waits until it serves HTTP; false with
    /// Error() on failure.
    bool Start();
    /// Stops the process (it sends its ssdp:byebye first).
    void Stop();
    /// Ends the process with SIGKILL: it says no goodbye.
    void Kill() { process_.Kill(9); }

    /// "http://<ip>:<port>/rootDesc.xml".
    std::string DescriptionUrl() const;
    std::string const& Ip() const { return options_.ip; }
    int Port() const { return options_.port; }
    /// The UDN of its description ("uuid:" and the configured uuid).
    std::string Udn() const { return "uuid:" + options_.uuid; }
    /// The folder it serves media from (files may be added before Start).
    std::string MediaDir() const { return dir_ + "/media"; }
    std::string const& Error() const { return error_; }
    /// The URL under which it serves the file named `file_name` of `size` bytes (looked for
    /// among its first item ids, waiting up to `timeout_ms` for its scan); "" when it does not.
    std::string FindItemUrl(std::string const& file_name, long long size, int timeout_ms);
    /// Its log so far.
    std::string Log() const;

  private:
    Options options_;
    std::string dir_;
    std::string error_;
    PeerProcess process_;
};

}  // namespace qnd_test

#endif
