#include "content_server/MrcpGetServerSession.h"

#include "content_server/ContentHeaders.h"
#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

using qnd_upnp::streaming::ReqHeaderInfo;
using qnd_upnp::streaming::ResHeaderInfo;
using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

// Ranges above 2 GiB are read with pread and sized with fstat: both need the 64-bit off_t and
// struct stat of the build-wide 64-bit file offsets on 32-bit processors.
static_assert(sizeof(off_t) == 8, "64-bit file offsets (_FILE_OFFSET_BITS=64) are needed");

namespace lontavo {
namespace mrcp {

MrcpGetServerSession::MrcpGetServerSession(int listener_id, int session_id,
                                           std::string const& address, int port,
                                           std::string const& path,
                                           boost::shared_ptr<ContentInfo> const& info)
    : listener_id_(listener_id),
      session_id_(session_id),
      address_(address),
      port_(port),
      fd_(-1),
      from_file_(false),
      buffer_(nullptr),
      piece_size_(kPieceSize),
      range_{0, 0, 0, 0},
      ahead_(nullptr),
      ahead_count_(0),
      ahead_last_(false),
      ahead_ready_(false),
      ahead_result_(0),
      path_(path),
      info_(info),
      request_(nullptr) {}

MrcpGetServerSession::~MrcpGetServerSession() {
    qnd_upnp::streaming::FreeRequestHeader(request_);
    _CloseFile();
    std::free(buffer_);
    std::free(ahead_);
}

void MrcpGetServerSession::_CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool MrcpGetServerSession::_Refuse(unsigned status, char const* content_range) {
    lontavo::mrcp::SendErrorResponse(request_, listener_id_, session_id_, status, content_range);
    request_ = nullptr;
    return false;
}

bool MrcpGetServerSession::HandleHeader(ReqHeaderInfo* request) {
    request_ = request;
    int status = 200;
    if (!ValidateHeader(request_, status)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "ValidateHeader failed!");
        return _Refuse(static_cast<unsigned>(status));
    }
    return SendResponseHeader();
}

bool MrcpGetServerSession::SendResponseHeader() {
    std::list<stRangeInfo> ranges;
    GetRequestRanges(request_, ranges);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "OpenFileStream called for [%s]!", path_.c_str());
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        // The record outlived its file: answered, so the renderer does not wait for nothing.
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "OpenFileStream failed!");
        return _Refuse(404);
    }
    long long size = 0;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GetSize for media file failed!!");
    } else {
        size = static_cast<long long>(info.st_size);
    }
    ResHeaderInfo* response = static_cast<ResHeaderInfo*>(std::malloc(sizeof(ResHeaderInfo)));
    if (response == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation Failed!");
        _CloseFile();
        return _Refuse(500);
    }
    qnd_upnp::streaming::InitializeResponseInfo(response);
    range_.answer_kind = FindResponseByRangeList(ranges);

    AddConnectionInResponseHeader(response);
    AddContentFeaturesInResponseHeader(info_, request_, info_->item_type_, response);
    if (!AddCaptionInfoInResponseHeader(address_, port_, info_, request_, response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "AddCaptionInfoInResponseHeader Failed!");
    }
    response->content_type = StringUtils::StrDup(info_->mime_type_.c_str());
    response->accept_ranges = StringUtils::StrDup("bytes");

    if (!FillRangeAnswer(ranges, size, request_->http_version, response, range_)) {
        qnd_upnp::streaming::FreeResponseHeader(response);
        _CloseFile();
        return _Refuse(416, UnsatisfiedRangeValue(size).c_str());
    }
    // The engine frames chunks from memory only: a chunked answer reads the file into pieces.
    from_file_ = !SetChunkedResponseIfAsked(request_, response);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Response status code: %u with content-type: %s",
            response->status_code, info_->mime_type_.c_str());

    bool head = request_->request_type == 1;
    qnd_upnp::streaming::FreeRequestHeader(request_);
    request_ = nullptr;
    if (head) _CloseFile();
    int rc = qnd_upnp::streaming::SendHTTPResponse(listener_id_, session_id_, response, head);
    qnd_upnp::streaming::FreeResponseHeader(response);
    if (rc != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPResponse failed for HEAD/GET request!");
    }
    return true;
}

void MrcpGetServerSession::_SendEmptyLast() {
    if (qnd_upnp::streaming::SendHTTPPayload(listener_id_, session_id_, nullptr, 0, true) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Send HTTP Payload failed.");
    }
}

int MrcpGetServerSession::_ReadPiece(char* into, int& read, bool& last) {
    if (range_.start > range_.end) return kNothingLeft;
    if (fd_ < 0) return kSeekFailed;
    long long to_read = std::min<long long>(range_.end - range_.start + 1, piece_size_);
    ssize_t got = 0;
    do {
        got =
            ::pread(fd_, into, static_cast<std::size_t>(to_read), static_cast<off_t>(range_.start));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return kReadFailed;
    read = static_cast<int>(got);
    range_.start += read;
    last = range_.start > range_.end;
    if (last) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "End of response session %d", session_id_);
        _CloseFile();
    }
    return kPieceRead;
}

bool MrcpGetServerSession::_ReportReadFailure(int result) {
    switch (result) {
        case kNothingLeft:
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Range values!");
            break;
        case kSeekFailed:
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "File seek error!");
            break;
        default:
            // The file shrank (or failed) since its size was read: the answer ends short.
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "File read failed at %lld, ending response",
                    range_.start);
            break;
    }
    _CloseFile();
    _SendEmptyLast();
    return false;
}

bool MrcpGetServerSession::SeekResponseHandling(long long& to_read, int& read, bool& last) {
    to_read = std::min<long long>(range_.end - range_.start + 1, piece_size_);
    int result = _ReadPiece(buffer_, read, last);
    if (result != kPieceRead) return _ReportReadFailure(result);
    return true;
}

bool MrcpGetServerSession::SendFilePiece() {
    if (fd_ < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "file already got closed!");
        _SendEmptyLast();
        return true;
    }
    if (range_.start > range_.end) return _ReportReadFailure(kNothingLeft);
    long long count = std::min<long long>(range_.end - range_.start + 1, piece_size_);
    // A file that shrank since its size was read ends the answer here, as a read that finds
    // nothing would (the engine also ends the session when the file ends inside a piece).
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || static_cast<long long>(info.st_size) <= range_.start) {
        return _ReportReadFailure(kReadFailed);
    }
    count = std::min<long long>(count, static_cast<long long>(info.st_size) - range_.start);
    bool last = range_.start + count > range_.end;
    int rc = qnd_upnp::streaming::SendHTTPFilePayload(listener_id_, session_id_, fd_, range_.start,
                                                      static_cast<unsigned int>(count), last);
    if (rc != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPPayload failed!");
        return false;
    }
    range_.start += count;
    if (last) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "End of response session %d", session_id_);
        _CloseFile();  // the engine writes from a descriptor of its own
    }
    return true;
}

bool MrcpGetServerSession::SendPayload(int const& count, bool const& last) {
    int rc = qnd_upnp::streaming::SendHTTPPayload(listener_id_, session_id_, buffer_,
                                                  static_cast<unsigned int>(count), last);
    if (rc != 0) {
        // A refused piece stays ours; the destructor frees the buffer.
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPPayload failed!");
        return false;
    }
    if (last) {
        buffer_ = nullptr;  // the engine frees it once written
        return true;
    }
    // While the engine writes this piece, the next one is read into the second buffer, so
    // that file reads and socket writes overlap.
    if (ahead_ == nullptr) ahead_ = static_cast<char*>(std::malloc(_BufferSize()));
    if (ahead_ != nullptr) {
        ahead_result_ = _ReadPiece(ahead_, ahead_count_, ahead_last_);
        ahead_ready_ = true;
    }
    return true;
}

std::size_t MrcpGetServerSession::_BufferSize() const {
    // A piece and one byte; less for a shorter span (a small range costs no 4 MiB mapping).
    long long left = std::max(0LL, range_.end - range_.start + 1);
    return static_cast<std::size_t>(std::min<long long>(left, piece_size_)) + 1;
}

bool MrcpGetServerSession::SendResponse() {
    // The engine may report this piece written while the read ahead still runs on the worker
    // that handed it over: the next call waits for that read.
    boost::mutex::scoped_lock lock(piece_mutex_);
    if (from_file_) return SendFilePiece();
    if (ahead_ready_) {
        ahead_ready_ = false;
        if (ahead_result_ != kPieceRead) return _ReportReadFailure(ahead_result_);
        std::swap(buffer_, ahead_);
        return SendPayload(ahead_count_, ahead_last_);
    }
    if (buffer_ == nullptr && fd_ >= 0) {
        buffer_ = static_cast<char*>(std::calloc(_BufferSize(), 1));
        if (buffer_ == nullptr) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation Failed!");
            _CloseFile();
            _SendEmptyLast();
            return false;
        }
    }
    if (fd_ < 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "file already got closed!");
        _SendEmptyLast();
        return true;
    }
    long long to_read = 0;
    int read = 0;
    bool last = false;
    if (!SeekResponseHandling(to_read, read, last)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SeekResponseHandling failed!");
        return false;
    }
    return SendPayload(read, last);
}

bool MrcpGetServerSession::CloseSession() {
    return true;
}

}  // namespace mrcp
}  // namespace lontavo
