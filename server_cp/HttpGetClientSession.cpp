/*
 * Relays content from a web source to an upload destination without storing it in between. The
 * source's response header triggers the blocking connection to the destination, and any bytes that
 * came with that header are forwarded at once. HandlePayload passes on each later piece, and
 * whichever call sees the last piece reads the destination's verdict through __Finish. A step
 * timer covers the wait for the source between pieces, while the final status is set through
 * StopTransfer.
 */
#include "server_cp/HttpGetClientSession.h"

#include "server_cp/MSCPSettings.h"
#include "server_cp/MscpStreamingClient.h"
#include "streaming/StreamingInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/Timer.h"

#include <cstdint>
#include <cstdlib>

namespace lontavo {
namespace mscp {

using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MSCP;

namespace {

// The status of the destination's next answer; 0 when none can be read.
unsigned ReadDestinationStatus(RelayClient& client) {
    // Both pointers start as null because they are handed to the free calls below even when
    // ReadHeader filled in nothing.
    qnd_upnp::streaming::ResHeaderInfo* answer = nullptr;
    void* body = nullptr;
    unsigned length = 0;
    bool complete = false;
    const int rc = client.ReadHeader(&answer, &body, length, complete);
    // Copied out before the header is freed. A failed read and a missing header both give 0, which
    // is no HTTP status.
    const unsigned status = rc == QND_SUCCESS && answer ? answer->status_code : 0;
    qnd_upnp::streaming::FreeResponseHeader(answer);
    qnd_upnp::streaming::Free(body);
    return status;
}

}  // namespace

// The destination URI is only stored here. It is parsed after the source has answered with 2xx, so
// a failing source never causes a connection to the destination.
HttpGetClientSession::HttpGetClientSession(int transferId, int clientId, const std::string& host,
                                           int port, const std::string& path,
                                           const std::string& sourceUri,
                                           const std::string& destinationUri,
                                           const std::string& mimeType)
    : UploadSession(transferId, clientId, host, port, path, mimeType),
      source_uri_(sourceUri),
      destination_uri_(destinationUri) {}

HttpGetClientSession::~HttpGetClientSession() {
    relay_client_.reset();
}

int HttpGetClientSession::DestroyDelayMs() const {
    return GetMSCPSettings().get_destroy_delay_ms;
}

// Limits the wait for one piece, not the whole transfer: HandlePayload cancels the timer on
// arrival and arms it again after forwarding.
void HttpGetClientSession::__ArmTransactionTimer() {
    ArmStepTimer(GetMSCPSettings().get_piece_timeout_ms,
                 &HttpGetClientSession::OnTransactionTimeOut);
}

bool HttpGetClientSession::SendRequestPacket() {
    qnd_upnp::streaming::ReqHeaderInfo* request = NewUploadRequest(0, path_);
    if (!request) return false;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "GET %s from %s:%d", path_.c_str(), host_.c_str(), port_);
    // Heap copies, so that FreeRequestHeader does not release a record that points into the
    // session's own strings.
    request->host = StringUtils::StrDup(host_.c_str());
    request->user_agent = StringUtils::StrDup("DLNA-Host");
    // Armed before the request leaves: the first piece may arrive (and cancel it) before
    // SendHTTPRequest returns.
    __ArmTransactionTimer();
    const int rc = qnd_upnp::streaming::SendHTTPRequest(client_id_, request);
    qnd_upnp::streaming::FreeRequestHeader(request);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendHTTPRequest failed for GET client!");
        // The caller learns of the failure from the return value; a timer left running would later
        // report a timeout for a request that was never sent.
        CancelStepTimer();
        return false;
    }
    return true;
}

bool HttpGetClientSession::HandleResponsePacket(int handlerId,
                                                qnd_upnp::streaming::ResHeaderInfo* header,
                                                void* body, const unsigned& length,
                                                const bool& complete) {
    (void)handlerId;
    // The transfer already has its final status, so it is left as it is and StopTransfer is not
    // called again.
    if (GetStatus() != TRANSFER_RUNNING) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Transfer stopped!");
        return false;
    }
    // A source that does not answer with its content (404, a redirect) has nothing to send.
    if (header->status_code < 200 || header->status_code >= 300) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Source answered %u", header->status_code);
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    std::string host, path;
    int port = 0;
    int syncClient = -1;
    // The order matters: ParseServerURL fills the host and port that StartSyncClient connects to,
    // and a failed parse skips the connection.
    if (!MscpStreamingClient::ParseServerURL(destination_uri_, host, port, path) ||
        qnd_upnp::streaming::StartSyncClient(host.c_str(), port, &syncClient) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "StartSyncClient failed!");
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "StartSyncpostClient failed!");
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    // HandlePayload takes a set pointer as the sign that the source's header was accepted and the
    // destination connected.
    relay_client_.reset(new RelayClient(syncClient, host, port, source_uri_, path, mime_type_));
    // A source that gives no length (its body ends when it closes; 0 is "not set") is
    // forwarded chunked as well: a request with neither framing has no body.
    const bool chunked = qnd_upnp::streaming::IsChunkedCoding(header->transfer_encoding) ||
                         header->content_length <= 0;
    // A source length of 5000 gives 5000 here and in file_size_; a chunked source or a length of 0
    // gives -1 and leaves file_size_ unchanged.
    const int64_t sourceLength = chunked ? -1 : header->content_length;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        chunked_ = chunked;
        if (!chunked) file_size_ = header->content_length;
    }
    if (!relay_client_->SendSyncRequestPacket(sourceLength, chunked, transfer_id_)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendSyncRequestPacket for relay client failed!");
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    const unsigned status = ReadDestinationStatus(*relay_client_);
    if (status == 0) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Read Header failed!");
        relay_client_->CloseClient();
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    // No body has been sent yet, so even an early 2xx cannot mean that the content was stored;
    // only 100 lets the upload go on.
    if (status != 100) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "response_header status code error!");
        relay_client_->CloseClient();
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    // An empty but complete body is forwarded too (length 0, complete true), so that the end
    // marker reaches SendRelayData.
    if (length > 0 || complete) {
        if (!__Forward(body, length, complete)) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendRelayData failed for client id %d",
                    transfer_id_);
            StopTransfer(TRANSFER_FAILED);
            return false;
        }
    }
    // The whole source came with its header, so the transfer is finished here and not in
    // HandlePayload.
    if (complete) return __Finish();
    return true;
}

// Counts a piece only once it is sent: after pieces of 1000 and 500 bytes the total is 1500, but
// it stays at 1000 if the second one fails. The lock is taken after the blocking send, so readers
// of the counters never wait for the network.
bool HttpGetClientSession::__Forward(void* data, unsigned length, bool last) {
    if (relay_client_->SendRelayData(transfer_id_, data, length, last) != QND_SUCCESS) return false;
    boost::lock_guard<boost::mutex> lock(mutex_);
    bytes_forwarded_ += length;
    return true;
}

bool HttpGetClientSession::__Finish() {
    // Only the destination's 2xx answer to the forwarded body completes the upload.
    const unsigned status = ReadDestinationStatus(*relay_client_);
    // The status is already copied, so the connection can be closed for either outcome. A status
    // of 0 from a failed read falls below 200 and fails the upload.
    relay_client_->CloseClient();
    if (status < 200 || status >= 300) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Destination answered %u", status);
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed for GET client %d", transfer_id_);
    StopTransfer(TRANSFER_COMPLETED);
    return true;
}

bool HttpGetClientSession::HandlePayload(void* data, const unsigned& length, const bool& last) {
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "Received size [%u]", length);
    // Cancelled before the blocking forward, so that a slow destination is not counted as a silent
    // source.
    CancelStepTimer();
    // A null pointer with length 0 is accepted, since the last piece may be empty.
    if (!data && length != 0) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Invalid Payload, Null value!");
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    if (GetStatus() != TRANSFER_RUNNING) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Transfer stopped!");
        return false;
    }
    if (!relay_client_) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "p_relay_client is NULL.!!");
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    if (!__Forward(data, length, last)) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendRelayData failed!");
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    if (last) return __Finish();
    // Armed only when another piece is expected; after the last one __Finish has taken over.
    __ArmTransactionTimer();
    return true;
}

bool HttpGetClientSession::HandlePayloadSent(int handlerId, const unsigned& bytes) {
    (void)handlerId;
    (void)bytes;
    return false;
}

int64_t HttpGetClientSession::GetBytesSent() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return bytes_forwarded_;
}

bool HttpGetClientSession::IsChunkedEncoding() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return chunked_;
}

void HttpGetClientSession::OnTransactionTimeOut(int timerId, void* argument) {
    (void)timerId;
    const int transferId = TransferIdOf(argument);
    // The timer carries an id and not a pointer, so a session that has gone is simply not found.
    // The shared pointer keeps a found one alive until FailTimedOut returns.
    boost::shared_ptr<StreamingClientInterface> session =
        MscpStreamingClient::FindSession(transferId);
    if (!session) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "instance is null.");
        return;
    }
    FailTimedOut(session, transferId);
}

}  // namespace mscp
}  // namespace lontavo
