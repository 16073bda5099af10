/*
 * Runs one blocking HTTP exchange for the relay by driving an engine client through a numeric id.
 * The calls go in order: StartClient connects and stores the id, SendRequest builds and sends the
 * GET, ReadHeader and then repeated ReadData calls pull in the answer, and CloseClient or the
 * destructor stops the transfer. A step that succeeds moves state_ on, while a failed one leaves
 * it where it was. The id and the state are atomic because a close may arrive from another thread
 * during a read.
 */
#include "content_server/RelayClient.h"

#include "content_server/ContentHeaders.h"
#include "content_server/ContentServerSettings.h"
#include "content_server/RelayHandler.h"
#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/format.hpp>

#include <cstdlib>

using qnd_upnp::streaming::ReqHeaderInfo;
using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {

RelayClient::RelayClient(std::string const& host, int port)
    : client_id_(-1), host_(host), port_(port), state_(RELAY_CLIENT_CREATED), proxied_(false) {}

RelayClient::~RelayClient() {
    // Swapping in -1 takes the id out of the object, so a client that was closed or never started
    // is not stopped here.
    int id = client_id_.exchange(-1);
    if (id != -1) qnd_upnp::streaming::StopClientTransfer(id);
}

int RelayClient::StartClient() {
    std::string proxy_ip;
    int proxy_port = 0;
    bool enabled = false;
    // Settings that cannot be read count as no proxy, so the connect goes straight to the source.
    bool use_proxy =
        RelayHandler::GetInstance()->GetProxy(proxy_ip, proxy_port, enabled) == 0 && enabled;
    ContentServerSettings settings = GetContentServerSettings();
    // The id lands in a local first: after a failed connect client_id_ stays -1 and the destructor
    // has nothing to stop.
    int id = -1;
    int rc = qnd_upnp::streaming::StartSyncClient(
        use_proxy ? proxy_ip.c_str() : host_.c_str(), use_proxy ? proxy_port : port_, &id,
        settings.relay_connect_timeout_ms, settings.relay_read_timeout_ms);
    if (rc == 0) {
        client_id_ = id;
        proxied_ = use_proxy;
        state_ = RELAY_CLIENT_CONNECTED;
    }
    return rc;
}

int RelayClient::SendRequest(std::string const& uri,
                             std::map<std::string, std::string> const& headers,
                             std::string const& range) {
    if (!SendRequestPacket(uri, headers, range)) return QND_FAILURE;
    state_ = RELAY_CLIENT_REQUEST_SENT;
    return QND_SUCCESS;
}

bool RelayClient::SendRequestPacket(std::string const& uri,
                                    std::map<std::string, std::string> const& headers,
                                    std::string const& range) {
    std::string path;
    if (!GetPath(uri, path)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Extracting physical path failed!");
        return false;
    }
    // Names the source even when a proxy is used, and spells the port out even if it is the
    // default one: host "tv" and port 80 give "tv:80".
    std::string host = (boost::format("%s:%d") % host_ % port_).str();
    // A proxy needs the absolute form of the target; the source itself gets the path.
    std::string target = proxied_ ? "http://" + host + path : path;
    ReqHeaderInfo request;
    qnd_upnp::streaming::InitializeRequestHeaderInfo(&request);
    request.request_type = 0;
    request.http_version = qnd_upnp::streaming::HTTP_1_1;
    request.uri = StringUtils::StrDup(target.c_str());
    request.accept = StringUtils::StrDup("*/*");
    request.connection = StringUtils::StrDup("close");
    request.host = StringUtils::StrDup(host.c_str());
    request.user_agent = StringUtils::StrDup("DLNA-Host");
    AddAdditionalHeaderInRequest("getcontentFeatures.dlna.org", "1", &request);
    if (!range.empty()) AddAdditionalHeaderInRequest("Range", range, &request);
    for (auto const& header : headers) {
        AddAdditionalHeaderInRequest(header.first, header.second, &request);
    }
    int rc = qnd_upnp::streaming::SendSyncHTTPRequest(client_id_, &request);
    // Released before the result is tested, so that success and failure both free the strings that
    // StrDup allocated.
    std::free(request.uri);
    std::free(request.accept);
    std::free(request.connection);
    std::free(request.host);
    std::free(request.user_agent);
    qnd_upnp::streaming::FreeAdditionalHeaders(request.additional_headers);
    if (rc != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPRequest failed!");
        return false;
    }
    return true;
}

int RelayClient::ReadHeader(qnd_upnp::streaming::ResHeaderInfo** header, void** body,
                            unsigned int& length, bool& complete) {
    // The header and any body bytes that came with it belong to the caller, which frees them even
    // if the read fails.
    int rc = qnd_upnp::streaming::ReadHTTPHeader(client_id_, header, body, length, complete);
    if (rc == 0) state_ = RELAY_CLIENT_HEADER_READ;
    return rc;
}

int RelayClient::ReadData(void** data, unsigned int& length, bool& complete) {
    int rc = qnd_upnp::streaming::ReadHTTPData(client_id_, data, length, complete);
    if (rc == 0) state_ = RELAY_CLIENT_DATA_READ;
    return rc;
}

int RelayClient::CloseClient() {
    int id = client_id_.load();
    int rc = qnd_upnp::streaming::StopClientTransfer(id);
    // A failed stop keeps the id, which leaves the destructor one more try. After a successful one
    // the state is 0, and sessions that test for a state above 0 do not close again.
    if (rc == 0) {
        client_id_ = -1;
        state_ = RELAY_CLIENT_CLOSED;
    }
    return rc;
}

}  // namespace mrcp
}  // namespace lontavo
