/*
 * Builds complete HTTP error replies as single strings, each with a SOAP fault as its body. The
 * public functions only choose the status line, the UPnP error code and the line-end blank; Reply
 * puts the headers in front of what FaultBody returns.
 */
#include "network/CannedReplies.h"

namespace qnd_upnp {
namespace network_layer {
namespace {

// Both arguments go into the XML unescaped, so they must not contain markup characters such as &
// or <.
std::string FaultBody(const char* code, const char* description) {
    return std::string(
               "<?xml version=\"1.0\"?><s:Envelope "
               "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
               "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
               "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>") +
           code + "</errorCode><errorDescription>" + description +
           "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

std::string Reply(const char* status, const char* blank, const char* code,
                  const char* description) {
    // The body is built first because CONTENT-LENGTH counts its bytes alone. A one-character
    // `blank` lands on four lines, hence 557 bytes against 553.
    std::string body = FaultBody(code, description);
    std::string text = std::string(status) + blank + "\r\n";
    text += std::string("CONTENT-TYPE: text/xml; charset=\"utf-8\"") + blank + "\r\n";
    text += std::string("SERVER: UPnP/1.1 Corvane Quendali Server/1.0") + blank + "\r\n";
    text += "CONTENT-LENGTH: " + std::to_string(body.size()) + blank + "\r\n";
    text += "\r\n";
    return text + body;
}

}  // namespace

std::string NoListenerReply() {
    return Reply("HTTP/1.0 400 Bad Request", " ", "402", "Invalid Args");
}

std::string HandUpFailureReply() {
    return Reply("HTTP/1.0 400 Bad Request", "", "402", "Invalid Args");
}

std::string ReadFailureReply() {
    return Reply("HTTP/1.0 500 Internal Server Error", "", "501", "Action Failed");
}

}  // namespace network_layer
}  // namespace qnd_upnp
