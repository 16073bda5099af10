/*
 * Uploads a local file by HTTP POST in a loop driven by the streaming engine's callbacks.
 * SendRequestPacket measures the file and sends the header with that length; the 100 answer, seen
 * in HandleResponsePacket, sets continued_ and starts the first piece. From then on a write report
 * enters HandlePayloadSent, which adds to bytes_sent_ and lets __SendNextPiece read on from that
 * offset until last_handed_ is set. A 2xx answer completes the transfer, not the writing of the
 * last piece. The step timer covers the wait for the answer and ends in OnTcpTimeout.
 */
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
    : UploadSession(transferId, clientId, host, port, path, mimeType), source_path_(sourcePath) {}

MscpHttpPostClientSession::~MscpHttpPostClientSession() {
    if (file_stream_.is_open()) file_stream_.close();
    // held_piece_ is the engine's: it frees it when its session ends.
}

int MscpHttpPostClientSession::DestroyDelayMs() const {
    return GetMSCPSettings().post_destroy_delay_ms;
}

// False leaves nothing behind: each exit after NewUploadRequest frees the request, and a failed
// send also cancels the timer. StartStreamingClientSession then takes the session out of its maps.
bool MscpHttpPostClientSession::SendRequestPacket() {
    qnd_upnp::streaming::ReqHeaderInfo* request = NewUploadRequest(2, path_);
    if (!request) return false;
    // A separate stream checks that the file opens and measures it before anything is sent;
    // file_stream_ opens later, with the first non-empty piece.
    std::fstream probe;
    if (qnd_upnp::utils::OpenFileStream(source_path_, std::ios::in | std::ios::binary, probe) !=
        QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_STATUS,
                " Can not open physical file %s for requested URI!\n", source_path_.c_str());
        qnd_upnp::streaming::FreeRequestHeader(request);
        return false;
    }
    probe.seekg(0, std::ios::end);
    // The stream is binary, so the offset of the end is the size in bytes. tellg gives -1 on a
    // failed stream, which the check for a negative size catches.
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
    // A promise to the server: __SendNextPiece stops at the same file_size_, so bytes appended to
    // the file later are not sent.
    request->content_length = size;
    AddPostFields(request, host_, port_, mime_type_);
    // Armed before the request leaves: the answer may arrive (and cancel it) before
    // SendHTTPRequest returns.
    ArmStepTimer(GetMSCPSettings().post_answer_timeout_ms,
                 &MscpHttpPostClientSession::OnTcpTimeout);
    const int rc = qnd_upnp::streaming::SendHTTPRequest(client_id_, request);
    qnd_upnp::streaming::FreeRequestHeader(request);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " SendHTTPRequest failed!\n");
        CancelStepTimer();
        return false;
    }
    return true;
}

bool MscpHttpPostClientSession::HandleResponsePacket(int handlerId,
                                                     qnd_upnp::streaming::ResHeaderInfo* header,
                                                     void* body, const unsigned& length,
                                                     const bool& complete) {
    (void)body;
    (void)complete;
    // Any answer, 100 included, ends the timer's wait. When this returns false the answer is
    // dropped before its status code is read, so a late 2xx does not complete a stopped transfer.
    if (!CancelStepTimerIfRunning()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transfer has been stopped!\n");
        return false;
    }
    const unsigned status = header->status_code;
    // Neither bytes_sent_ nor last_handed_ is consulted: a 2xx answer completes the transfer even
    // if it comes before the last piece is out.
    if (status >= 200 && status < 300) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed, 200 OK received\n");
        StopTransfer(TRANSFER_COMPLETED);
        return true;
    }
    if (status == 100) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "HTTP_CONTINUE received...\n");
        {
            // Set before the call below, which sends nothing while continued_ is false. The lock
            // ends with this block because HandlePayloadSent takes the same non-recursive mutex.
            boost::lock_guard<boost::mutex> lock(mutex_);
            continued_ = true;
        }
        // Starts the body on the path the write reports use. A 100 answer has no body, so length
        // is 0, bytes_sent_ stays 0 and the first piece is read from offset 0.
        if (!HandlePayloadSent(handlerId, length)) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "  HandlePayloadSent failed for client id %d\n",
                    transfer_id_);
            StopTransfer(TRANSFER_FAILED);
            return false;
        }
        return true;
    }
    // Any other status ends the upload, for example 301 or 404; a redirect is not followed.
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transfer Error!\n");
    StopTransfer(TRANSFER_FAILED);
    return false;
}

// The false return makes MscpStreamingClient::ClientPayloadReceived take its failure path.
bool MscpHttpPostClientSession::HandlePayload(void* data, const unsigned& length,
                                              const bool& last) {
    (void)data;
    (void)length;
    (void)last;
    return false;
}

// Runs for the engine's write reports and once from HandleResponsePacket to start the body. False
// makes the caller fail the transfer; true can also mean that nothing was sent, as before the 100
// answer or after the last piece.
bool MscpHttpPostClientSession::HandlePayloadSent(int handlerId, const unsigned& bytes) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (status_ != TRANSFER_RUNNING) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transfer has been stopped!\n");
            return false;
        }
        // The body goes out only after the server's 100 answer.
        if (!continued_) return true;
        // A report that came before the 100 answer has returned above uncounted, so bytes_sent_ is
        // also the file offset of the next piece.
        bytes_sent_ += bytes;
        // The last piece is written but the server has yet to answer, so the status stays
        // TRANSFER_RUNNING.
        if (last_handed_) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Transfer completed\n");
            return true;
        }
    }
    return __SendNextPiece(handlerId);
}

// With 65536-byte pieces a 150000-byte file goes out from offsets 0, 65536 and 131072; the third
// piece has 18928 bytes and reaches 150000, so it is the last. Only one piece may be under way: a
// second call before the write report would read the same offset again.
bool MscpHttpPostClientSession::__SendNextPiece(int handlerId) {
    int64_t sent = 0, size = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        sent = bytes_sent_;
        size = file_size_;
    }
    const int64_t rest = size - sent;
    // The lower bound of 0 keeps a count beyond the file size from becoming a huge unsigned
    // length.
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
        // The offset comes from the bytes reported as written, not from where the previous read
        // ended, hence the seek for each piece.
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
        // The next write report then stops in HandlePayloadSent instead of asking for another
        // piece.
        boost::lock_guard<boost::mutex> lock(mutex_);
        last_handed_ = true;
    } else {
        // The engine now holds the new piece and let the previous one go.
        std::free(held_piece_);
        held_piece_ = piece;
    }
    return true;
}

int64_t MscpHttpPostClientSession::GetBytesSent() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return bytes_sent_;
}

// The argument carries a transfer id, not a session pointer, so a timer that fires after the
// session was removed finds nothing and returns. The shared pointer keeps a found session alive
// until the failure is handled.
void MscpHttpPostClientSession::OnTcpTimeout(int timerId, void* argument) {
    (void)timerId;
    const int transferId = TransferIdOf(argument);
    boost::shared_ptr<StreamingClientInterface> session =
        MscpStreamingClient::FindSession(transferId);
    if (!session) return;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, " Transaction Timed out!");
    FailTimedOut(session, transferId);
}

}  // namespace mscp
}  // namespace lontavo
