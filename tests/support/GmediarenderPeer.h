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
        /// GStreamer sink for audio and video (for example "fakesink": decode, play nothing);
        /// empty leaves gmediarender's default.
        std::string sink;
        /// GStreamer audio pipeline in gst-launch form in place of the audio sink (for example
        /// "fakesink sync=true": play in real time, output nothing); `sink` then serves video
        /// alone. Empty: none.
        std::string audio_pipe;
        /// GStreamer sink for video when it is to differ from `sink` (for example
        /// "fakevideosink" beside an audio-only "fakeaudiosink").
        std::string video_sink;
    };

    explicit GmediarenderPeer(Options const& options);
    GmediarenderPeer();

    /// Starts gmediarender and waits until its AVTransport answers; false with Error() on
    /// failure.
    bool Start();

    /// "http://<ip>:<port>/description.xml".
    std::string DescriptionUrl() const;
    /// The UDN of its description.
    std::string Udn() const { return "uuid:" + options_.uuid; }
    /// A service of its description: "AVTransport", "RenderingControl", else
    /// ConnectionManager.
    static PeerService Service(std::string const& name);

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
};

/// The text of the first element `name` in `xml` (no nesting of the same name), or "".
std::string XmlElementText(std::string const& xml, std::string const& name);

}  // namespace qnd_test

#endif
