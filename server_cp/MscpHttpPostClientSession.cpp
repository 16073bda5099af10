#include "server_cp/MscpHttpPostClientSession.h"

#include "server_cp/MSCPSettings.h"
#include "server_cp/MscpStreamingClient.h"
#include "streaming/StreamingInterface.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDFileStream.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/Timer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace lontavo {
namespace mscp {

using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MSCP;

MscpHttpPostClientSession::MscpHttpPostClientSession(int transferId, int clientId,
                                                     const std::string& sourcePath,
                                                     const std::string& host, int port,
                                                     const std::string& path,
                                                     const std::string& mimeType)
    : transfer_id_(transferId),
      client_id_(clientId),
      host_(host),
      port_(port),
      path_(path),
      source_path_(sourcePath),
      mime_type_(mimeType) {}

MscpHttpPostClientSession::~MscpHttpPostClientSession() {
    int step = 0, destroy = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        step = step_timer_id_;
        destroy = destroy_timer_id_;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
    qnd_upnp::utils::Timer::Cancel(destroy, nullptr);
    if (file_stream_.is_open()) file_stream_.close();
    // held_piece_ is the engine's: it frees it when its session ends.
}

bool MscpHttpPostClientSession::SendRequestPacket() {
    qnd_upnp::streaming::ReqHeaderInfo* request = static_cast<qnd_upnp::streaming::ReqHeaderInfo*>(
        std::calloc(1, sizeof(qnd_upnp::streaming::ReqHeaderInfo)));
    if (!request) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "request info is empty.");
        return false;
    }
    qnd_upnp::streaming::InitializeRequestHeaderInfo(request);
    request->request_type = 2;
    request->uri = StringUtils::StrDup(path_.c_str());
    request->http_version = qnd_upnp::streaming::HTTP_1_1;
    request->accept = StringUtils::StrDup("*/*");
    request->connection = StringUtils::StrDup("close");
    std::fstream probe;
    if (qnd_upnp::utils::OpenFileStream(source_path_, std::ios::in | std::ios::binary, probe) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS,
                " Can not open physical file %s for requested URI!\n", source_path_.c_str());
        qnd_upnp::streaming::FreeRequestHeader(request);
        return false;
    }
    probe.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(probe.tellg());
    probe.close();
    if (size < 0) {
        qnd_upnp::streaming::FreeRequestHeader(request);
        return false;
    }
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        file_size_ = size;
    }
    request->content_length = size;
    request->content_type = StringUtils::StrDup(mime_type_.c_str());
    request->expect = StringUtils::StrDup("100-continue");
    request->host = StringUtils::StrDup((host_ + ":" + std::to_string(port_)).c_str());
    request->user_agent = StringUtils::StrDup("DLNA-Host");
    const int rc = qnd_upnp::streaming::SendHTTPRequest(client_id_, request);
    qnd_upnp::streaming::FreeRequestHeader(request);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " SendHTTPRequest failed!\n");
        return false;
    }
    const int timer = qnd_upnp::utils::Timer::Start(
        GetMSCPSettings().post_answer_timeout_ms, &MscpHttpPostClientSession::OnTcpTimeout,
        reinterpret_cast<void*>(static_cast<intptr_t>(transfer_id_)));
    boost::lock_guard<boost::mutex> lock(mutex_);
    step_timer_id_ = timer;
    return true;
}

bool MscpHttpPostClientSession::HandleResponsePacket(int handlerId,
                                                     qnd_upnp::streaming::ResHeaderInfo* header,
                                                     void* body, const unsigned& length,
                                                     const bool& complete) {
    (void)body;
    (void)complete;
    int step = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (status_ != TRANSFER_RUNNING) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transfer has been stopped!\n");
            return false;
        }
        step = step_timer_id_;
        step_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
    const unsigned status = header->status_code;
    if (status >= 200 && status < 300) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed, 200 OK received\n");
        StopTransfer(TRANSFER_COMPLETED);
        return true;
    }
    if (status == 100) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "HTTP_CONTINUE received...\n");
        {
            boost::lock_guard<boost::mutex> lock(mutex_);
            continued_ = true;
        }
        if (!HandlePayloadSent(handlerId, length)) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "  HandlePayloadSent failed for client id %d\n",
                    transfer_id_);
            StopTransfer(TRANSFER_FAILED);
            return false;
        }
        return true;
    }
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transfer Error!\n");
    StopTransfer(TRANSFER_FAILED);
    return false;
}

bool MscpHttpPostClientSession::HandlePayload(void* data, const unsigned& length,
                                              const bool& last) {
    (void)data;
    (void)length;
    (void)last;
    return false;
}

bool MscpHttpPostClientSession::HandlePayloadSent(int handlerId, const unsigned& bytes) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (status_ != TRANSFER_RUNNING) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transfer has been stopped!\n");
            return false;
        }
        // The body goes out only after the server's 100 answer.
        if (!continued_) return true;
        bytes_sent_ += bytes;
        if (last_handed_) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed\n");
            return true;
        }
    }
    return __SendNextPiece(handlerId);
}

bool MscpHttpPostClientSession::__SendNextPiece(int handlerId) {
    int64_t sent = 0, size = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        sent = bytes_sent_;
        size = file_size_;
    }
    const int64_t rest = size - sent;
    const unsigned length = static_cast<unsigned>(std::min<int64_t>(
        static_cast<int64_t>(GetMSCPSettings().piece_size), std::max<int64_t>(rest, 0)));
    // One byte at least: an empty file ends with an empty last piece.
    char* piece = static_cast<char*>(std::malloc(std::max(length, 1u)));
    if (!piece) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " malloc failed\n");
        return false;
    }
    if (length > 0) {
        if (!file_stream_.is_open() &&
            qnd_upnp::utils::OpenFileStream(source_path_, std::ios::in | std::ios::binary,
                                            file_stream_) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR,
                    " Can not open physical file %s for requested URI!\n", source_path_.c_str());
            std::free(piece);
            return false;
        }
        file_stream_.seekg(static_cast<std::streamoff>(sent), std::ios::beg);
        if (!file_stream_) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " File seek error!\n");
            file_stream_.close();
            std::free(piece);
            return false;
        }
        file_stream_.read(piece, length);
        // A file that shrank or cannot be read any more ends the upload.
        if (static_cast<unsigned>(file_stream_.gcount()) != length) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " File read error at %lld!\n",
                    static_cast<long long>(sent));
            file_stream_.close();
            std::free(piece);
            return false;
        }
    }
    const bool last = sent + length >= size;
    if (last && file_stream_.is_open()) file_stream_.close();
    if (qnd_upnp::streaming::SendHTTPPayload(handlerId, client_id_, piece, length, last) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "SendHTTPPayload failed!\n");
        // Not taken: the piece is still ours; what the engine held stays the engine's.
        std::free(piece);
        held_piece_ = nullptr;
        return false;
    }
    if (last) {
        // The engine frees the last piece after writing it, and the piece it held at its end.
        held_piece_ = nullptr;
        boost::lock_guard<boost::mutex> lock(mutex_);
        last_handed_ = true;
    } else {
        // The engine now holds the new piece and let the previous one go.
        std::free(held_piece_);
        held_piece_ = piece;
    }
    return true;
}

bool MscpHttpPostClientSession::StopTransfer(TransferStatus status) {
    int step = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (status_ != TRANSFER_RUNNING) return true;
        status_ = status;
        step = step_timer_id_;
        step_timer_id_ = 0;
    }
    qnd_upnp::utils::Timer::Cancel(step, nullptr);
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
        GetMSCPSettings().post_destroy_delay_ms, &MscpStreamingClient::DestroyClientSessionCallback,
        reinterpret_cast<void*>(static_cast<intptr_t>(transfer_id_)));
    boost::lock_guard<boost::mutex> lock(mutex_);
    destroy_timer_id_ = timer;
    return true;
}

int64_t MscpHttpPostClientSession::GetFileSize() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return file_size_;
}

int64_t MscpHttpPostClientSession::GetBytesSent() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return bytes_sent_;
}

TransferStatus MscpHttpPostClientSession::GetStatus() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return status_;
}

void MscpHttpPostClientSession::OnTcpTimeout(int timerId, void* argument) {
    (void)timerId;
    const int transferId = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    boost::shared_ptr<StreamingClientInterface> session =
        MscpStreamingClient::FindSession(transferId);
    if (!session) return;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transaction Timed out!");
    if (session->GetStatus() != TRANSFER_RUNNING) return;
    session->StopTransfer(TRANSFER_FAILED);
    MscpStreamingClient::UpdateTransferSatus(transferId);
}

}  // namespace mscp
}  // namespace lontavo
