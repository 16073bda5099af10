#ifndef QND_TESTS_SUPPORT_GMEDIARENDERPEER_H
#define QND_TESTS_SUPPORT_GMEDIARENDERPEER_H

#include "tests/support/PeerProcess.h"
#include "tests/support/TwoHosts.h"

#include <string>

namespace qnd_test {

/// A real media renderer for tests: gmediarender (GStreamer output into fake sinks, so it
/// fetches and decodes but plays nothing) inside a PeerHost's namespace, on the host's far
/// address. It answers SOAP actions on its AVTransport, RenderingControl and ConnectionManager
/// services; the destructor stops it.
class GmediarenderPeer {
  public:
    /// Options of the run.
    struct Options {
        int port = 49494;  ///< UPnP port (libupnp may take the next one)
        std::string friendly_name = "Loft Speaker";
        std::string uuid = "6a1f3c52-0b7e-4d19-9c2a-5e8d40f1a7b3";
    };

    /// A renderer for `host`, not started yet.
    GmediarenderPeer(PeerHost const& host, Options const& options);
    explicit GmediarenderPeer(PeerHost const& host);
    ~GmediarenderPeer();

    /// Starts it and waits until its port accepts connections; false with Error().
    bool Start();
    /// Sends one SOAP action to a service ("AVTransport", "RenderingControl",
    /// "ConnectionManager") with the inner argument XML; the HTTP status, the body in `body`.
    int Action(std::string const& service, std::string const& action, std::string const& arguments,
               std::string* body);
    /// SetAVTransportURI with `uri` and DIDL-Lite metadata for it (MIME type given).
    int SetAVTransportURI(std::string const& uri, std::string const& mime_type);
    /// Play at speed 1.
    int Play();
    /// Stop.
    int StopPlayback();
    /// The CurrentTransportState of GetTransportInfo ("" on failure).
    std::string TransportState();
    /// The renderer's log so far.
    std::string Log() const { return process_.Log(); }

    std::string const& Ip() const { return ip_; }
    int Port() const { return options_.port; }
    std::string const& Error() const { return error_; }

  private:
    PeerHost const& host_;
    Options options_;
    std::string ip_;
    std::string dir_;
    std::string error_;
    PeerProcess process_;
};

/// The text of the first element `name` in `xml` (no nesting of the same name), or "".
std::string XmlElementText(std::string const& xml, std::string const& name);

}  // namespace qnd_test

#endif
