#ifndef QND_TESTS_SUPPORT_GMEDIARENDERPEER_H
#define QND_TESTS_SUPPORT_GMEDIARENDERPEER_H

#include "tests/support/UpnpPeer.h"

#include <string>

namespace qnd_test {

/// A real media renderer for tests: gmediarender (GStreamer output) on one interface of a
/// PeerHost (or of the test's namespace), announcing itself by SSDP there, serving its
/// description at DescriptionUrl(), answering SOAP and sending GENA events.
class GmediarenderPeer : public UpnpPeer {
  public:
    /// Options of the command line (port 49494 unless set; 49152..65535).
    struct Options : UpnpPeerOptions {
        std::string friendly_name = "Porch Speaker";
        std::string uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    };

    explicit GmediarenderPeer(Options const& options);
    GmediarenderPeer();

    /// Starts gmediarender and waits until it serves HTTP; false with Error() on failure.
    bool Start();

    /// "http://<ip>:<port>/description.xml".
    std::string DescriptionUrl() const;
    /// The UDN of its description.
    std::string Udn() const { return "uuid:" + options_.uuid; }
    /// A service of its description: "AVTransport", "RenderingControl", else
    /// ConnectionManager.
    static PeerService Service(std::string const& name);

  private:
    Options options_;
};

}  // namespace qnd_test

#endif
