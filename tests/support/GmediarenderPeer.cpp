#include "tests/support/GmediarenderPeer.h"

#include "tests/support/FakePeers.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {
namespace {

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

std::string XmlElementText(std::string const& xml, std::string const& name) {
    std::string::size_type open = xml.find("<" + name + ">");
    if (open == std::string::npos) return std::string();
    open += name.size() + 2;
    std::string::size_type close = xml.find("</" + name + ">", open);
    if (close == std::string::npos) return std::string();
    return xml.substr(open, close - open);
}

GmediarenderPeer::GmediarenderPeer() : GmediarenderPeer(Options()) {}

GmediarenderPeer::GmediarenderPeer(Options const& options) : options_(options) {
    DefaultPeerAddress(options_.host, options_.interface_name, options_.ip);
    dir_ = MakeTempDir("qnd-gmediarender");
    if (dir_.empty()) error_ = "mkdtemp failed";
}

GmediarenderPeer::~GmediarenderPeer() {
    Stop();
    RemoveTempDir(dir_);
}

bool GmediarenderPeer::Start() {
    if (dir_.empty()) return false;
    // Its libupnp retries a busy port for a while, so the first answer may take seconds.
    std::vector<std::string> args = {"gmediarender",
                                     "-I",
                                     options_.interface_name,
                                     "-p",
                                     std::to_string(options_.port),
                                     "-u",
                                     options_.uuid,
                                     "-f",
                                     options_.friendly_name,
                                     "--logfile",
                                     dir_ + "/gmediarender.log",
                                     "-P",
                                     dir_ + "/gmediarender.pid"};
    if (!options_.sink.empty()) {
        args.push_back("--gstout-audiosink=" + options_.sink);
        args.push_back("--gstout-videosink=" + options_.sink);
    }
    if (!process_.Start(args, options_.host, dir_ + "/output.log", options_.ip, options_.port,
                        "/description.xml", 15000)) {
        error_ = process_.Error();
        return false;
    }
    // The description is served before the services are registered: wait until AVTransport
    // answers.
    for (int i = 0; i < 500 && TransportState().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (TransportState().empty()) {
        error_ = "gmediarender did not answer GetTransportInfo: " + Log();
        return false;
    }
    return true;
}

void GmediarenderPeer::Stop() {
    process_.Stop();
}

std::string GmediarenderPeer::DescriptionUrl() const {
    return "http://" + options_.ip + ":" + std::to_string(options_.port) + "/description.xml";
}

int GmediarenderPeer::Action(std::string const& service, std::string const& action,
                             std::string const& arguments, std::string* body) {
    std::string path = service == "AVTransport"        ? "/upnp/control/rendertransport1"
                       : service == "RenderingControl" ? "/upnp/control/rendercontrol1"
                                                       : "/upnp/control/renderconnmgr1";
    std::string type = "urn:schemas-upnp-org:service:" + service + ":1";
    std::string envelope =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + " xmlns:u=\"" + type + "\">" + arguments + "</u:" + action +
        "></s:Body></s:Envelope>";
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + options_.ip + ":" +
                          std::to_string(options_.port) +
                          "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                          std::to_string(envelope.size()) + "\r\nSOAPACTION: \"" + type + "#" +
                          action + "\"\r\nConnection: close\r\n\r\n" + envelope;
    TcpClient client(options_.ip, options_.port, nullptr, 3000);
    if (!client.Connected() || !client.Send(request)) return 0;
    std::string reply;
    client.ReadUntilClosed(&reply, 5000);
    if (body != nullptr) {
        std::string::size_type end = reply.find("\r\n\r\n");
        *body = end == std::string::npos ? reply : reply.substr(end + 4);
    }
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0 && reply.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
    return std::atoi(reply.c_str() + 9);
}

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

std::string GmediarenderPeer::TransportState() {
    std::string body;
    if (Action("AVTransport", "GetTransportInfo", "<InstanceID>0</InstanceID>", &body) != 200)
        return std::string();
    return XmlElementText(body, "CurrentTransportState");
}

std::string GmediarenderPeer::Log() const {
    return ReadTextFile(dir_ + "/gmediarender.log");
}

}  // namespace qnd_test
