/*
 * Speaks HTTP to an upload destination through one blocking engine client, named by client_id_.
 * The calls have an order: first the POST header, then the body pieces, the final one flagged as
 * last, with ReadHeader picking up an answer whenever one is due. That can be before the body,
 * since the POST asks for a 100 Continue. Once CloseClient succeeds the id is -1 and the object
 * can send nothing more.
 */
#include "server_cp/RelayClient.h"

#include "streaming/StreamingInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <cstdlib>

namespace lontavo {
namespace mscp {

using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MSCP;

RelayClient::RelayClient(int clientId, const std::string& host, int port,
                         const std::string& sourceUri, const std::string& path,
                         const std::string& mimeType)
    : client_id_(clientId),
      host_(host),
      source_uri_(sourceUri),
      path_(path),
      mime_type_(mimeType),
      port_(port) {}

RelayClient::~RelayClient() {
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "~RelayClient destuctor called for client id [%d]",
            client_id_);
    // Closing again after an explicit CloseClient does no harm: the id is then -1 and the engine
    // is not called.
    CloseClient();
}

bool RelayClient::SendSyncRequestPacket(const int64_t& length, bool chunked, int transferId) {
    (void)transferId;
    qnd_upnp::streaming::ReqHeaderInfo* request = static_cast<qnd_upnp::streaming::ReqHeaderInfo*>(
        std::calloc(1, sizeof(qnd_upnp::streaming::ReqHeaderInfo)));
    if (!request) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "request info is empty.");
        return false;
    }
    // This wipes the whole record, so it has to come before the fields are set.
    qnd_upnp::streaming::InitializeRequestHeaderInfo(request);
    request->request_type = 2;
    // FreeRequestHeader releases each text with free, so the record gets heap copies, never
    // literals or c_str() pointers.
    request->uri = StringUtils::StrDup(path_.c_str());
    request->http_version = qnd_upnp::streaming::HTTP_1_1;
    request->accept = StringUtils::StrDup("*/*");
    request->connection = StringUtils::StrDup("close");
    // A length of 0 makes the header writer leave Content-Length out, which is what a chunked body
    // or an unknown (negative) size needs.
    request->content_length = chunked || length < 0 ? 0 : length;
    request->content_type = StringUtils::StrDup(mime_type_.c_str());
    request->expect = StringUtils::StrDup("100-continue");
    request->host = StringUtils::StrDup((host_ + ":" + std::to_string(port_)).c_str());
    if (chunked) request->transfer_encoding = StringUtils::StrDup("chunked");
    request->user_agent = StringUtils::StrDup("DLNA-Host");
    const int rc = qnd_upnp::streaming::SendSyncHTTPRequest(client_id_, request);
    // The record stays owned here whether the send worked or not, so it is freed before the result
    // is looked at.
    qnd_upnp::streaming::FreeRequestHeader(request);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " SendSyncHTTPRequest failed!\n");
        return false;
    }
    return true;
}

int RelayClient::ReadHeader(qnd_upnp::streaming::ResHeaderInfo** header, void** body,
                            unsigned& length, bool& complete) {
    return qnd_upnp::streaming::ReadHTTPHeader(client_id_, header, body, length, complete);
}

int RelayClient::SendRelayData(int transferId, void* data, unsigned length, bool last) {
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS, "SendRelayData client id [%d] size [%ld]", transferId,
            static_cast<long>(length));
    char empty = 0;
    if (!data) {
        // Only an empty closing piece may come without data.
        if (length != 0 || !last) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendRelayData got null as relay data ");
            return QND_FAILURE;
        }
        // The engine gets a valid address even for an empty closing piece. With length 0 the byte
        // itself is not part of the body.
        data = &empty;
    }
    if (qnd_upnp::streaming::SendSyncHTTPPayload(client_id_, data, length, last) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Content Relayed faced error while sending data. ");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int RelayClient::CloseClient() {
    if (client_id_ < 0) return QND_SUCCESS;
    const int rc = qnd_upnp::streaming::StopClientTransfer(client_id_);
    // A failed stop keeps the id, so a later call, at the latest the destructor's, tries again.
    if (rc == QND_SUCCESS) client_id_ = -1;
    return rc;
}

}  // namespace mscp
}  // namespace lontavo
