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

void* TransferArgument(int transferId) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(transferId));
}

}  // namespace

HttpGetClientSession::HttpGetClientSession(int transferId, int clientId, const std::string& host,
                                           int port, const std::string& path,
                                           const std::string& sourceUri,
                                           const std::string& destinationUri,
                                           const std::string& mimeType)
    : transfer_id_(transferId),
      client_id_(clientId),
      host_(host),
      port_(port),
      path_(path),
      source_uri_(sourceUri),
      destination_uri_(destinationUri),
      mime_type_(mimeType) {}

HttpGetClientSession::~HttpGetClientSession() {
    int transaction = 0, destroy = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        transaction = transaction_timer_id_;
        destroy = destroy_timer_id_;
    }
    qnd_upnp::utils::Timer::Cancel(transaction, nullptr);
    qnd_upnp::utils::Timer::Cancel(destroy, nullptr);
    relay_client_.reset();
}

void HttpGetClientSession::__ArmTransactionTimer() {
    const int timer = qnd_upnp::utils::Timer::Start(GetMSCPSettings().get_piece_timeout_ms,
                                                    &HttpGetClientSession::OnTransactionTimeOut,
                                                    TransferArgument(transfer_id_));
    int previous = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        previous = transaction_timer_id_;
        transaction_timer_id_ = timer;
    }
    qnd_upnp::utils::Timer::Cancel(previous, nullptr);
}

bool HttpGetClientSession::SendRequestPacket() {
    qnd_upnp::streaming::ReqHeaderInfo* request = static_cast<qnd_upnp::streaming::ReqHeaderInfo*>(
        std::calloc(1, sizeof(qnd_upnp::streaming::ReqHeaderInfo)));
    if (!request) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "request info is empty.");
        return false;
    }
    qnd_upnp::streaming::InitializeRequestHeaderInfo(request);
    request->request_type = 0;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "GET %s from %s:%d", path_.c_str(), host_.c_str(), port_);
    request->uri = StringUtils::StrDup(path_.c_str());
    request->http_version = qnd_upnp::streaming::HTTP_1_1;
    request->accept = StringUtils::StrDup("*/*");
    request->connection = StringUtils::StrDup("close");
    request->host = StringUtils::StrDup(host_.c_str());
    request->user_agent = StringUtils::StrDup("DLNA-Host");
    const int rc = qnd_upnp::streaming::SendHTTPRequest(client_id_, request);
    qnd_upnp::streaming::FreeRequestHeader(request);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendHTTPRequest failed for GET client!");
        return false;
    }
    __ArmTransactionTimer();
    return true;
}

bool HttpGetClientSession::HandleResponsePacket(int handlerId,
                                                qnd_upnp::streaming::ResHeaderInfo* header,
                                                void* body, const unsigned& length,
                                                const bool& complete) {
    (void)handlerId;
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
    if (!MscpStreamingClient::ParseServerURL(destination_uri_, host, port, path) ||
        qnd_upnp::streaming::StartSyncClient(host.c_str(), port, &syncClient) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "StartSyncClient failed!");
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "StartSyncpostClient failed!");
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    relay_client_.reset(new RelayClient(syncClient, host, port, source_uri_, path, mime_type_));
    const bool chunked = qnd_upnp::streaming::IsChunkedCoding(header->transfer_encoding);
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
    qnd_upnp::streaming::ResHeaderInfo* answer = nullptr;
    void* answerBody = nullptr;
    unsigned answerLength = 0;
    bool answerComplete = false;
    if (relay_client_->ReadHeader(&answer, &answerBody, answerLength, answerComplete) !=
            QND_SUCCESS ||
        !answer) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Read Header failed!");
        relay_client_->CloseClient();
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    const unsigned status = answer->status_code;
    qnd_upnp::streaming::FreeResponseHeader(answer);
    qnd_upnp::streaming::Free(answerBody);
    if (status != 100) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "response_header status code error!");
        relay_client_->CloseClient();
        StopTransfer(TRANSFER_FAILED);
        return false;
    }
    if (length > 0 || complete) {
        if (!__Forward(body, length, complete)) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendRelayData failed for client id %d",
                    transfer_id_);
            StopTransfer(TRANSFER_FAILED);
            return false;
        }
    }
    if (complete) return __Finish();
    return true;
}

bool HttpGetClientSession::__Forward(void* data, unsigned length, bool last) {
    if (relay_client_->SendRelayData(transfer_id_, data, length, last) != QND_SUCCESS) return false;
    boost::lock_guard<boost::mutex> lock(mutex_);
    bytes_forwarded_ += length;
    return true;
}

bool HttpGetClientSession::__Finish() {
    // Only the destination's 2xx answer to the forwarded body completes the upload.
    qnd_upnp::streaming::ResHeaderInfo* answer = nullptr;
    void* body = nullptr;
    unsigned length = 0;
    bool complete = false;
    const int rc = relay_client_->ReadHeader(&answer, &body, length, complete);
    const unsigned status = rc == QND_SUCCESS && answer ? answer->status_code : 0;
    qnd_upnp::streaming::FreeResponseHeader(answer);
    qnd_upnp::streaming::Free(body);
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
    int transaction = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        transaction = transaction_timer_id_;
        transaction_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(transaction, nullptr);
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
    __ArmTransactionTimer();
    return true;
}

bool HttpGetClientSession::StopTransfer(TransferStatus status) {
    int transaction = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (status_ != TRANSFER_RUNNING) return true;
        status_ = status;
        transaction = transaction_timer_id_;
        transaction_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(transaction, nullptr);
    if (status == TRANSFER_STOPPED) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer terminated.");
        qnd_upnp::streaming::StopClientTransfer(client_id_);
        return true;
    }
    if (status == TRANSFER_COMPLETED)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed.");
    else
        qnd_upnp::streaming::StopClientTransfer(client_id_);
    const int timer = qnd_upnp::utils::Timer::Start(
        GetMSCPSettings().get_destroy_delay_ms, &MscpStreamingClient::DestroyClientSessionCallback,
        TransferArgument(transfer_id_));
    boost::lock_guard<boost::mutex> lock(mutex_);
    destroy_timer_id_ = timer;
    return true;
}

bool HttpGetClientSession::HandlePayloadSent(int handlerId, const unsigned& bytes) {
    (void)handlerId;
    (void)bytes;
    return false;
}

int64_t HttpGetClientSession::GetFileSize() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return file_size_;
}

int64_t HttpGetClientSession::GetBytesSent() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return bytes_forwarded_;
}

bool HttpGetClientSession::IsChunkedEncoding() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return chunked_;
}

TransferStatus HttpGetClientSession::GetStatus() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return status_;
}

void HttpGetClientSession::OnTransactionTimeOut(int timerId, void* argument) {
    (void)timerId;
    const int transferId = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    boost::shared_ptr<StreamingClientInterface> session =
        MscpStreamingClient::FindSession(transferId);
    if (!session) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "instance is null.");
        return;
    }
    if (session->GetStatus() != TRANSFER_RUNNING) return;
    session->StopTransfer(TRANSFER_FAILED);
    MscpStreamingClient::UpdateTransferSatus(transferId);
}

}  // namespace mscp
}  // namespace lontavo
