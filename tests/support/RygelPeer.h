#ifndef QND_TESTS_SUPPORT_RYGELPEER_H
#define QND_TESTS_SUPPORT_RYGELPEER_H

#include "tests/support/UpnpPeer.h"

#include <string>

namespace qnd_test {

/// rygel as a media server for tests, on one interface of a PeerHost (or of the test's
/// namespace): its media-export plugin serving MediaDir() (files may be added before Start),
/// with uploads and deletion allowed (uploads land in MediaDir(); CreateObject into
/// "DLNA.ORG_AnyContainer" takes them), a friendly name of its own, and a home, cache and
/// configuration of its own under its directory. It answers Browse, Search, CreateObject and
/// DestroyObject, takes uploads to its import URIs and sends GENA events.
class RygelPeer : public UpnpPeer {
  public:
    /// Options of the configuration (port 49510 unless set).
    struct Options : UpnpPeerOptions {
        std::string friendly_name = "Porch Shelf";
    };

    explicit RygelPeer(Options const& options);
    RygelPeer();

    /// Writes the configuration, starts rygel and waits until it serves its icons; the UDN is
    /// read from the description it generated. False with Error() on failure.
    bool Start();
    /// A service of its description: "ContentDirectory", else ConnectionManager.
    static PeerService Service(std::string const& name);
    /// "uuid:..." of its description (known after Start).
    std::string const& Udn() const { return udn_; }
    /// The path of its device description ("/<uuid>.xml").
    std::string DescriptionPath() const;

  private:
    Options options_;
    std::string udn_;
};

}  // namespace qnd_test

#endif
