#include "tests/support/GmediarenderPeer.h"

#include "tests/support/FakePeers.h"

#include <string>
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

GmediarenderPeer::GmediarenderPeer(PeerHost const& host) : GmediarenderPeer(host, Options()) {}

GmediarenderPeer::GmediarenderPeer(PeerHost const& host, Options const& options)
    : host_(host), options_(options), ip_(host.FarIp()) {}

GmediarenderPeer::~GmediarenderPeer() {
    process_.Stop();
    RemoveTree(dir_);
}

bool GmediarenderPeer::Start() {
    dir_ = MakeTempDir("gmediarender");
    if (dir_.empty()) {
        error_ = "mkdtemp failed";
        return false;
    }
    std::vector<std::string> args = host_.ExecPrefix();
    for (std::string const& a :
         {std::string("gmediarender"), std::string("-I"), host_.FarName(), std::string("-p"),
          std::to_string(options_.port), std::string("-f"), options_.friendly_name,
          std::string("-u"), options_.uuid, std::string("--gstout-audiosink=fakesink"),
          std::string("--gstout-videosink=fakesink"), std::string("--logfile=stdout")}) {
        args.push_back(a);
    }
    if (!process_.Start(args, dir_ + "/gmediarender.log")) {
        error_ = "gmediarender could not be started";
        return false;
    }
    if (!process_.WaitForPort(ip_, options_.port, 10000)) {
        error_ = "gmediarender did not listen: " + process_.Log();
        return false;
    }
    // The port opens before the services are registered: wait until AVTransport answers.
    if (!WaitUntil([this] { return !TransportState().empty(); }, 10000)) {
        error_ = "gmediarender did not answer GetTransportInfo: " + process_.Log();
        return false;
    }
    return true;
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
    std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + ip_ + ":" +
                          std::to_string(options_.port) +
                          "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
                          std::to_string(envelope.size()) + "\r\nSOAPACTION: \"" + type + "#" +
                          action + "\"\r\nConnection: close\r\n\r\n" + envelope;
    TcpClient client(ip_, options_.port, nullptr, 3000);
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

int GmediarenderPeer::StopPlayback() {
    return Action("AVTransport", "Stop", "<InstanceID>0</InstanceID>", nullptr);
}

std::string GmediarenderPeer::TransportState() {
    std::string body;
    if (Action("AVTransport", "GetTransportInfo", "<InstanceID>0</InstanceID>", &body) != 200)
        return std::string();
    return XmlElementText(body, "CurrentTransportState");
}

}  // namespace qnd_test
