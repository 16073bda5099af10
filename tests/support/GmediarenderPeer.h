#ifndef QND_TESTS_SUPPORT_GMEDIARENDERPEER_H
#define QND_TESTS_SUPPORT_GMEDIARENDERPEER_H

#include "tests/support/PeerProcess.h"
#include "tests/support/TwoHosts.h"

#include <string>

namespace qnd_test {

/// A real media renderer for tests: gmediarender (GStreamer output) on one interface of a
/// PeerHost (or of the test's namespace), announcing itself by SSDP there and serving its
/// description at DescriptionUrl(). The destructor stops it and removes its directory.
class GmediarenderPeer {
  public:
    /// Options of the command line.
    struct Options {
        PeerHost const* host = nullptr;  ///< run inside this host (null: the test's namespace)
        std::string interface_name;      ///< default: the host's far end, else "lo"
        std::string ip;                  ///< its address (default: far end, else 127.0.0.1)
        int port = 49494;                ///< HTTP port, 49152..65535
        std::string friendly_name = "Porch Speaker";
        std::string uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
        /// GStreamer sink for audio and video (for example "fakesink": decode, play nothing);
        /// empty leaves gmediarender's default.
        std::string sink;
    };

    explicit GmediarenderPeer(Options const& options);
    GmediarenderPeer();
    ~GmediarenderPeer();
    GmediarenderPeer(GmediarenderPeer const&) = delete;
    GmediarenderPeer& operator=(GmediarenderPeer const&) = delete;

    /// Starts gmediarender and waits until it serves HTTP; false with Error() on failure.
    bool Start();
    /// Stops the process (it sends its ssdp:byebye first).
    void Stop();
    /// Ends the process with SIGKILL: it says no goodbye.
    void Kill() { process_.Kill(9); }

    /// "http://<ip>:<port>/description.xml".
    std::string DescriptionUrl() const;
    std::string const& Ip() const { return options_.ip; }
    int Port() const { return options_.port; }
    /// The UDN of its description.
    std::string Udn() const { return "uuid:" + options_.uuid; }
    std::string const& Error() const { return error_; }

    /// Sends one SOAP action to a service ("AVTransport", "RenderingControl",
    /// "ConnectionManager") with the inner argument XML; the HTTP status (0 when there was no
    /// answer), the answer's body in `body`.
    int Action(std::string const& service, std::string const& action, std::string const& arguments,
               std::string* body);
    /// SetAVTransportURI with `uri` and DIDL-Lite metadata naming its MIME type.
    int SetAVTransportURI(std::string const& uri, std::string const& mime_type);
    /// Play at speed 1.
    int Play();
    /// The CurrentTransportState of GetTransportInfo ("" on failure).
    std::string TransportState();
    /// Its log so far.
    std::string Log() const;

  private:
    Options options_;
    std::string dir_;
    std::string error_;
    PeerProcess process_;
};

/// The text of the first element `name` in `xml` (no nesting of the same name), or "".
std::string XmlElementText(std::string const& xml, std::string const& name);

}  // namespace qnd_test

#endif
