#ifndef QND_TESTS_SUPPORT_RYGELPEER_H
#define QND_TESTS_SUPPORT_RYGELPEER_H

#include "tests/support/ControlPeers.h"

#include <string>

namespace qnd_test {

/// rygel as a media server on the far end of a PeerHost: its media-export plugin serving
/// MediaDir() (files may be added before Start), with uploads and deletion allowed (uploads land
/// in MediaDir(); CreateObject into "DLNA.ORG_AnyContainer" takes them), a friendly name of its
/// own, and a home, cache and configuration of its own under Dir(). It answers Browse, Search,
/// CreateObject and DestroyObject and sends GENA events.
class RygelPeer : public ControlPeer {
  public:
    explicit RygelPeer(PeerHost const& host, int port = 49510,
                       std::string const& friendly_name = "Porch Shelf");
    /// Writes the configuration, starts rygel and waits until it serves its icons; the UDN is
    /// read from the description it generated.
    bool Start() override;
    PeerService Service(std::string const& name) const override;
    /// The folder it exports (and where uploads are stored).
    std::string MediaDir() const { return process_.Dir() + "/media"; }
    /// "uuid:..." of its description (known after Start).
    std::string const& Udn() const { return udn_; }
    /// The path of its device description ("/<uuid>.xml").
    std::string DescriptionPath() const;

  private:
    std::string friendly_name_;
    std::string udn_;
};

}  // namespace qnd_test

#endif
