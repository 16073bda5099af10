/*
 * Runs gmediarender as a child process and controls it over SOAP. Start builds the command line,
 * launches the program and then polls GetTransportInfo until the renderer really answers actions.
 * The control methods all go through Action, which looks up the service, wraps the arguments in an
 * envelope, sends it over a fresh TCP connection and returns the HTTP status. Nothing is cached
 * between calls, so TransportState asks the renderer each time.
 */
#include "tests/support/GmediarenderPeer.h"

#include "tests/support/FakePeers.h"
#include "tests/support/TwoHosts.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace qnd_test {
namespace {

// Works on one character at a time, so the ampersands it writes are not escaped again within the
// same call.
std::string EscapeXml(std::string const& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// Returns the text of the first element of that name, still escaped. Only an opening tag without
// attributes matches, and a missing element gives the same empty string as an empty one.
std::string XmlElementText(std::string const& xml, std::string const& name) {
    std::string::size_type open = xml.find("<" + name + ">");
    if (open == std::string::npos) return std::string();
    // Skips the name and its two angle brackets: for "<A>xy</A>" the text starts at 3 and the
    // closing tag is at 5, which leaves "xy".
    open += name.size() + 2;
    std::string::size_type close = xml.find("</" + name + ">", open);
    if (close == std::string::npos) return std::string();
    return xml.substr(open, close - open);
}

GmediarenderPeer::GmediarenderPeer() : GmediarenderPeer(Options()) {}

GmediarenderPeer::GmediarenderPeer(Options const& options)
    : UpnpPeer(options, "gmediarender", 49494), options_(options) {}

// Success needs two stages, a served description and then a working AVTransport, so a caller may
// send actions as soon as this returns true.
bool GmediarenderPeer::Start() {
    // Its libupnp retries a busy port for a while, so the first answer may take seconds.
    std::vector<std::string> args = {"gmediarender",
                                     "-I",
                                     Place().interface_name,
                                     "-p",
                                     std::to_string(Port()),
                                     "-u",
                                     options_.uuid,
                                     "-f",
                                     options_.friendly_name,
                                     "--logfile",
                                     Dir() + "/gmediarender.log",
                                     "-P",
                                     Dir() + "/gmediarender.pid"};
    // The video sink falls back to the general sink. Both are passed only when `sink` is set, so
    // `video_sink` alone has no effect.
    if (!options_.sink.empty()) {
        if (options_.audio_pipe.empty()) args.push_back("--gstout-audiosink=" + options_.sink);
        args.push_back("--gstout-videosink=" +
                       (options_.video_sink.empty() ? options_.sink : options_.video_sink));
    }
    // gmediarender takes an audio sink or an audio pipeline, not both.
    if (!options_.audio_pipe.empty()) args.push_back("--gstout-audiopipe=" + options_.audio_pipe);
    if (!Launch(args, "/description.xml", 15000)) return false;
    // The description is served before the services are registered: wait until AVTransport
    // answers.
    if (!WaitUntil([this] { return !TransportState().empty(); }, 10000)) {
        // The program's log is added to the error, since it is the best hint at why the services
        // never came up.
        error_ = "gmediarender did not answer GetTransportInfo: " + Log();
        return false;
    }
    return true;
}

std::string GmediarenderPeer::DescriptionUrl() const {
    return Url("/description.xml");
}

// A name that is neither of the two tested gets the ConnectionManager entry, not an error.
PeerService GmediarenderPeer::Service(std::string const& name) {
    if (name == "AVTransport")
        return {"urn:schemas-upnp-org:service:AVTransport:1", "/upnp/control/rendertransport1",
                "/upnp/event/rendertransport1"};
    if (name == "RenderingControl")
        return {"urn:schemas-upnp-org:service:RenderingControl:1", "/upnp/control/rendercontrol1",
                "/upnp/event/rendercontrol1"};
    return {"urn:schemas-upnp-org:service:ConnectionManager:1", "/upnp/control/renderconnmgr1",
            "/upnp/event/renderconnmgr1"};
}

// Returns the HTTP status, or 0 when no HTTP reply came. `arguments` is inserted as XML, so values
// in it must already be escaped. `body`, when given, is overwritten in either case and is empty if
// nothing was received.
int GmediarenderPeer::Action(std::string const& service, std::string const& action,
                             std::string const& arguments, std::string* body) {
    PeerService target = Service(service);
    std::string const& path = target.control_path;
    std::string const& type = target.type;
    std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + " xmlns:u=\"" + type + "\">" + arguments + "</u:" + action +
        "></s:Body></s:Envelope>";
    // "Connection: close" matters because the reply is read until the peer closes; on a connection
    // kept open each call would last the full read time-out.
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + Ip() + ":" +
                          std::to_string(Port()) +
                          "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                          std::to_string(envelope.size()) + "\r\nSOAPACTION: \"" + type + "#" +
                          action + "\"\r\nConnection: close\r\n\r\n" + envelope;
    // The renderer's library now and then drops a connection without an answer while it is
    // busy (seen under load during a Play); such an exchange is tried once more.
    std::string reply;
    // The second attempt is made only when nothing at all arrived; a partial reply is kept and
    // judged as it is.
    for (int attempt = 0; attempt < 2 && reply.empty(); ++attempt) {
        TcpClient client(Ip(), Port(), nullptr, 3000);
        if (!client.Connected() || !client.Send(request)) continue;
        client.ReadUntilClosed(&reply, 5000);
    }
    if (body != nullptr) {
        std::string::size_type end = reply.find("\r\n\r\n");
        *body = end == std::string::npos ? reply : reply.substr(end + 4);
    }
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 && reply.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
    // The status begins right after the 9 characters of "HTTP/1.1 ", and atoi stops at the
    // following space: "HTTP/1.1 200 OK" gives 200.
    return std::atoi(reply.c_str() + 9);
}

// The metadata is an XML document carried as text inside another, so the address in it is escaped
// twice: "a&b" is "a&amp;b" in the item and "a&amp;amp;b" in the envelope. The CurrentURI argument
// is escaped once.
int GmediarenderPeer::SetAVTransportURI(std::string const& uri, std::string const& mime_type) {
    std::string didl =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"1\" parentID=\"0\" "
        "restricted=\"1\"><dc:title>Test tone</dc:title><upnp:class>object.item.audioItem."
        "musicTrack</upnp:class><res protocolInfo=\"http-get:*:" +
        mime_type + ":*\">" + EscapeXml(uri) + "</res></item></DIDL-Lite>";
    return Action("AVTransport", "SetAVTransportURI",
                  "<InstanceID>0</InstanceID><CurrentURI>" + EscapeXml(uri) +
                      "</CurrentURI><CurrentURIMetaData>" + EscapeXml(didl) +
                      "</CurrentURIMetaData>",
                  nullptr);
}

int GmediarenderPeer::Play() {
    return Action("AVTransport", "Play", "<InstanceID>0</InstanceID><Speed>1</Speed>", nullptr);
}

// An empty result means that the state could not be read, whether the exchange failed, the status
// was not 200 or the element was missing. Start relies on this to tell when the renderer is ready.
std::string GmediarenderPeer::TransportState() {
    std::string body;
    if (Action("AVTransport", "GetTransportInfo", "<InstanceID>0</InstanceID>", &body) != 200)
        return std::string();
    return XmlElementText(body, "CurrentTransportState");
}

// Reads the file that Start names with --logfile, so it shows what the program has written up to
// now.
std::string GmediarenderPeer::Log() const {
    return ReadTextFile(Dir() + "/gmediarender.log");
}

}  // namespace qnd_test
