#ifndef QND_TESTS_SUPPORT_GERBERAPEER_H
#define QND_TESTS_SUPPORT_GERBERAPEER_H

#include "tests/support/UpnpPeer.h"

#include <string>

namespace qnd_test {

/// A second real media server for tests: gerbera with its home, configuration and media
/// folder under a fresh directory, on one interface of a PeerHost (or of the test's
/// namespace), answering SOAP on its ContentDirectory and ConnectionManager.
class GerberaPeer : public UpnpPeer {
  public:
    /// Options of the command line (port 49500 unless set).
    struct Options : UpnpPeerOptions {};

    explicit GerberaPeer(Options const& options);
    GerberaPeer();

    /// Starts gerbera and waits until it serves its description; false with Error().
    bool Start();

    /// A service of its description: "ContentDirectory", else ConnectionManager.
    static PeerService Service(std::string const& name);
};

}  // namespace qnd_test

#endif
