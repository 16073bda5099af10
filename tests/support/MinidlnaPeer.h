#ifndef QND_TESTS_SUPPORT_MINIDLNAPEER_H
#define QND_TESTS_SUPPORT_MINIDLNAPEER_H

#include "tests/support/UpnpPeer.h"

#include <string>

namespace qnd_test {

/// A real media server for tests: minidlnad in the foreground with its own configuration,
/// database, log and media folder under a fresh directory, on one interface of the test's
/// namespace or of a PeerHost. It announces itself by SSDP there, serves its description at
/// DescriptionUrl() and answers SOAP on its ContentDirectory and ConnectionManager.
class MinidlnaPeer : public UpnpPeer {
  public:
    /// Options of the configuration (port 8200 unless set).
    struct Options : UpnpPeerOptions {
        std::string friendly_name = "Attic Library";
        std::string model_name = "Attic Shelf";
        std::string uuid = "4d696e69-444c-164e-9d41-00a1b2c3d4e5";
        int notify_interval = 895;  ///< seconds between its ssdp:alive rounds
    };

    explicit MinidlnaPeer(Options const& options);
    MinidlnaPeer();

    /// Writes the configuration, starts minidlnad and waits until it serves HTTP; false with
    /// Error() on failure.
    bool Start();

    /// "http://<ip>:<port>/rootDesc.xml".
    std::string DescriptionUrl() const;
    /// The UDN of its description ("uuid:" and the configured uuid).
    std::string Udn() const { return "uuid:" + options_.uuid; }
    /// A service of its description: "ContentDirectory", else ConnectionManager.
    static PeerService Service(std::string const& name);
    /// The URL under which it serves the file named `file_name` of `size` bytes (looked for
    /// among its first item ids, waiting up to `timeout_ms` for its scan); "" when it does not.
    std::string FindItemUrl(std::string const& file_name, long long size, int timeout_ms);
    /// Its log so far.
    std::string Log() const;

  private:
    Options options_;
};

}  // namespace qnd_test

#endif
