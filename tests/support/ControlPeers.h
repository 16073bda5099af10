#ifndef QND_TESTS_SUPPORT_CONTROLPEERS_H
#define QND_TESTS_SUPPORT_CONTROLPEERS_H

// The real UPnP peers of the control and eventing tests, each run on the far end of a
// PeerHost: a renderer that answers SOAP and sends GENA events, and two media servers that
// answer SOAP. Each knows its services' control and event URLs.

#include "tests/support/UpnpPeerProcess.h"

#include <string>

namespace qnd_test {

/// The control and event URL paths of one service of a peer.
struct PeerService {
    std::string type;          ///< full service type
    std::string control_path;  ///< controlURL
    std::string event_path;    ///< eventSubURL
};

/// What every peer below offers.
class ControlPeer {
  public:
    ControlPeer(PeerHost const& host, std::string const& name, int port)
        : process_(host, name), port_(port) {}
    virtual ~ControlPeer() = default;
    /// Starts the program and waits until it answers; false with Error().
    virtual bool Start() = 0;
    /// Stops the program.
    void Stop() { process_.Stop(); }
    /// Freezes and thaws the program (SIGSTOP, SIGCONT).
    bool Pause() { return process_.Pause(); }
    bool Resume() { return process_.Resume(); }
    /// The service of that short name ("AVTransport", "ContentDirectory" ...).
    virtual PeerService Service(std::string const& name) const = 0;

    int Port() const { return port_; }
    std::string const& Ip() const { return process_.Ip(); }
    /// "HOST:<ip>:<port>", the host line the control points form.
    std::string HostLine() const { return "HOST:" + Ip() + ":" + std::to_string(port_); }
    /// An absolute URL of a path on the peer.
    std::string Url(std::string const& path) const {
        return "http://" + Ip() + ":" + std::to_string(port_) + path;
    }
    std::string const& Error() const { return process_.Error(); }
    UpnpPeerProcess& Process() { return process_; }

  protected:
    UpnpPeerProcess process_;
    int port_;
};

/// gmediarender (renderer: AVTransport, RenderingControl, ConnectionManager; sends events).
class EventingRendererPeer : public ControlPeer {
  public:
    explicit EventingRendererPeer(PeerHost const& host, int port = 49494,
                                  std::string const& uuid = "5e1f0000-0000-4000-8000-00000000a001");
    bool Start() override;
    PeerService Service(std::string const& name) const override;
    std::string Udn() const { return "uuid:" + uuid_; }

  private:
    std::string uuid_;
};

/// minidlnad (media server: ContentDirectory, ConnectionManager), serving a few small files.
class MinidlnaControlPeer : public ControlPeer {
  public:
    explicit MinidlnaControlPeer(PeerHost const& host, int port = 8200);
    bool Start() override;
    PeerService Service(std::string const& name) const override;
};

/// gerbera (media server: ContentDirectory, ConnectionManager), with its own home folder.
class GerberaControlPeer : public ControlPeer {
  public:
    explicit GerberaControlPeer(PeerHost const& host, int port = 49500);
    bool Start() override;
    PeerService Service(std::string const& name) const override;
};

/// True when the program exists (the peers are installed by scripts/install-deps.sh).
bool PeerProgramInstalled(std::string const& path);

}  // namespace qnd_test

#endif
