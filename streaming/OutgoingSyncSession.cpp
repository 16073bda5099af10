/*
 * Runs one HTTP request and its response for a caller that blocks, over a non-blocking socket
 * whose waits are bounded by deadlines. The calls go in order: connect, write the header, write
 * the body pieces, read the header, then read body pieces until one reports completion. Header
 * bytes pass through the read buffer and the parser; a body with a known length or one that runs
 * until the close is then received straight into blocks handed to the caller, and other codings
 * stay with the parser. close_mutex_ protects the descriptor against closing, and active_ tells
 * the transfer loops to stop.
 */
#include "streaming/OutgoingSyncSession.h"

#include "streaming/HostResolver.h"
#include "streaming/StreamingManager.h"
#include "streaming/StreamingSettings.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <boost/algorithm/string/predicate.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {

using boost::asio::ip::tcp;

namespace {

const char* IoText(int code) {
    return std::strerror(code);
}

// A wait of the blocking client first lasts at most this long on its own; one that goes on
// longer has the caller's loop run by a worker that stands by (most waits of a source that
// streams end within it, and a hand-over would cost more than they do).
constexpr long kUnaidedWaitNs = 300 * 1000;

}  // namespace

OutgoingSyncSession::OutgoingSyncSession(boost::asio::io_service& loop, int const& id,
                                         StreamingManager* manager)
    : io_service_(loop),
      socket_(loop),
      read_buffer_(GetStreamingSettings()),
      port_(0),
      request_type_(7),
      client_handler_id_(0),
      session_id_(id),
      manager_(manager),
      http_info_(new utils::HTTPInfo()),
      interim_received_(false),
      chunked_(false),
      read_after_write_(false),
      header_received_(false),
      active_(true),
      connected_(false),
      request_formed_(false),
      direct_(false),
      direct_until_close_(false),
      direct_left_(0),
      direct_size_(0),
      direct_max_(0) {
    StreamingSettings settings = GetStreamingSettings();
    connect_timeout_ms_ = settings.sync_connect_timeout_ms;
    io_timeout_ms_ = settings.sync_io_timeout_ms;
    direct_size_ = settings.initial_read_buffer ? settings.initial_read_buffer : 4096;
    // The ceiling is never below the starting size, so the doubling in _ReadDirect can't shrink a
    // piece. With no initial size set and a maximum of 1024, both become 4096.
    direct_max_ = settings.max_read_buffer > direct_size_ ? settings.max_read_buffer : direct_size_;
}

OutgoingSyncSession::~OutgoingSyncSession() {
    ShutDown();
    manager_ = nullptr;
    http_info_.reset();
}

// Waits until the socket is ready, the manager's wake descriptor becomes readable or the time runs
// out. Readiness includes error and hang-up events: they also give kIoDone, and the caller's next
// send, recv or SO_ERROR query finds out what happened.
OutgoingSyncSession::IoResult OutgoingSyncSession::_Wait(short events, unsigned timeout_ms) {
    int fd = -1;
    {
        // The lock covers fetching the descriptor and not the wait itself, otherwise
        // CloseConnection could not get in to interrupt a waiting thread.
        boost::mutex::scoped_lock lock(close_mutex_);
        if (!socket_.is_open()) return kIoFailed;
        fd = socket_.native_handle();
    }
    int wake = manager_ != nullptr ? manager_->GetWakeDescriptor() : -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::optional<StreamingManager::BlockingCall> blocking;  // once the wait lasts
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return kIoTimeout;
        // With a 5000 ms limit the first poll lasts at most 300000 ns. Once the blocking guard
        // exists, the next one takes all that is left, about 4.9997 s, split into 4 s and
        // 999700000 ns.
        long long step = blocking ? left : std::min<long long>(left, kUnaidedWaitNs);
        struct timespec until;
        until.tv_sec = static_cast<std::time_t>(step / 1000000000LL);
        until.tv_nsec = static_cast<long>(step % 1000000000LL);
        struct pollfd fds[2];
        fds[0].fd = fd;
        fds[0].events = events;
        fds[0].revents = 0;
        fds[1].fd = wake;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        int n = ::ppoll(fds, wake >= 0 ? 2 : 1, &until, nullptr);
        if (n < 0) {
            // The remaining time is recomputed from the fixed deadline, so repeated signals can't
            // stretch the wait.
            if (errno == EINTR) continue;
            return kIoFailed;
        }
        // The end of the short first step is not yet a time-out: the guard is set up and the loop
        // goes round again. If the whole limit was shorter than that step, the check at the top
        // then returns kIoTimeout.
        if (n == 0 && !blocking) {
            blocking.emplace();
            continue;
        }
        if (n == 0) return kIoTimeout;
        // Tested before the socket, so a wake-up wins when both are ready. Nothing is read from
        // the descriptor here, so this wait does not use up the signal.
        if (wake >= 0 && (fds[1].revents & POLLIN)) return kIoWoken;
        if (fds[0].revents != 0) return kIoDone;
    }
}

int OutgoingSyncSession::Connect(std::string const& host, int const& port) {
    host_ = host;
    port_ = port;
    tcp::resolver::iterator endpoints;
    int rc = QND_FAILURE;
    {
        // The guard's scope ends with the lookup; a long connect wait gets its own guard inside
        // _Wait.
        StreamingManager::BlockingCall lookup;  // a name may take the resolver a while
        rc = ResolveHost(io_service_, host, port, endpoints);
    }
    if (rc != QND_SUCCESS) return rc;
    if (endpoints == tcp::resolver::iterator()) {
        ShutDown();
        return STREAMING_CONNECT_FAILED;
    }
    tcp::endpoint endpoint = *endpoints;  // the first endpoint only
    int fd = -1;
    {
        boost::mutex::scoped_lock lock(close_mutex_);
        boost::system::error_code ec;
        if (!socket_.is_open()) socket_.open(endpoint.protocol(), ec);
        // The send and recv loops rely on EAGAIN to reach _Wait. On a blocking socket they would
        // hang in the system call, past any deadline.
        if (!ec) socket_.non_blocking(true, ec);
        if (ec) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", ec.message().c_str());
            // Closed directly because ShutDown would lock close_mutex_ again, which this scope
            // already holds, and the mutex is not recursive.
            socket_.close(ec);
            return STREAMING_CONNECT_FAILED;
        }
        fd = socket_.native_handle();
    }
    // Non-blocking connect with a deadline: an unreachable peer must not hold the caller, a
    // worker thread of the engine, for the system's connect time-out.
    rc = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    if (rc != 0 && errno != EINPROGRESS) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", IoText(errno));
        ShutDown();
        return STREAMING_CONNECT_FAILED;
    }
    if (rc != 0) {
        // Writability means the attempt has ended, not that it succeeded. SO_ERROR tells the two
        // apart: 0 is a connection, while a refused one leaves ECONNREFUSED there.
        IoResult waited = _Wait(POLLOUT, connect_timeout_ms_);
        int error = 0;
        socklen_t size = sizeof error;
        if (waited == kIoDone && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            error = errno;
        }
        if (waited != kIoDone || error != 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s",
                    waited == kIoTimeout ? "connect timed out"
                    : waited == kIoDone  ? IoText(error)
                                         : "connect aborted");
            ShutDown();
            return STREAMING_CONNECT_FAILED;
        }
    }
    connected_ = true;
    return QND_SUCCESS;
}

// Sends the whole block, however many partial sends that takes: if 3000 of 8000 bytes go out, the
// next send starts at offset 3000 with 5000 left. Each wait gets a fresh io_timeout_ms_, so the
// limit applies to a stall and not to the whole transfer. Every failing return fills in the error
// text for the caller's log line.
OutgoingSyncSession::IoResult OutgoingSyncSession::_WriteAll(char const* data, std::size_t size,
                                                             std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        if (!active_) {
            error = "session closed";
            return kIoFailed;
        }
        int fd = -1;
        {
            boost::mutex::scoped_lock lock(close_mutex_);
            if (!socket_.is_open()) {
                error = "socket closed";
                return kIoFailed;
            }
            fd = socket_.native_handle();
        }
        // MSG_NOSIGNAL turns a write to a connection closed by the peer into an EPIPE error;
        // without it the SIGPIPE signal would by default end the process.
        ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            IoResult waited = _Wait(POLLOUT, io_timeout_ms_);
            if (waited == kIoDone) continue;
            error = waited == kIoTimeout ? "write timed out" : "write aborted";
            return waited;
        }
        error = IoText(errno);
        return kIoFailed;
    }
    return kIoDone;
}

// Returns after the first successful recv, often with fewer bytes than the capacity. The deadline
// is a point in time rather than a duration so that ReadHeader can share one across many reads.
// The capacity must not be 0, since recv would then return 0 and look like the end of the stream.
OutgoingSyncSession::IoResult OutgoingSyncSession::_ReadSome(
    char* into, std::size_t capacity, std::size_t& count,
    std::chrono::steady_clock::time_point deadline) {
    count = 0;
    for (;;) {
        if (!active_) return kIoWoken;
        int fd = -1;
        {
            boost::mutex::scoped_lock lock(close_mutex_);
            if (!socket_.is_open()) return kIoFailed;
            fd = socket_.native_handle();
        }
        ssize_t n = ::recv(fd, into, capacity, 0);
        if (n > 0) {
            count = static_cast<std::size_t>(n);
            return kIoDone;
        }
        if (n == 0) return active_ ? kIoEnd : kIoWoken;  // a shutdown from another thread
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return kIoFailed;
        // Checked after recv, so bytes that have already arrived are delivered even when the
        // deadline has passed. The value is cut to whole milliseconds: with 0.6 ms left it is 0
        // and counts as a time-out.
        long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
        if (left <= 0) return kIoTimeout;
        IoResult waited = _Wait(POLLIN, static_cast<unsigned>(left));
        if (waited != kIoDone) return waited;
    }
}

int OutgoingSyncSession::Write(ReqHeaderInfo const*& header) {
    if (header == nullptr) return STREAMING_INVALID_PARAMS;
    // Held through the blocking send, with close_mutex_ taken briefly inside it. CloseConnection
    // takes close_mutex_ alone and can therefore still interrupt the send.
    boost::mutex::scoped_lock lock(mutex_);
    if (!active_ || request_formed_) return STREAMING_ALLOC_FAILED;
    request_text_.reserve(1024);
    int rc = FormReqHeader(header, request_text_);
    if (rc != QND_SUCCESS) {
        // A failed forming leaves request_formed_ unset, so the caller may try again with another
        // header and must start from empty text.
        request_text_.clear();
        return rc;
    }
    request_formed_ = true;
    request_type_ = header->request_type;
    // Chunked framing exists from HTTP/1.1 on, so for another version the coding named in the
    // header is ignored and pieces go out as they are.
    chunked_ = header->http_version == HTTP_1_1 && IsChunkedCoding(header->transfer_encoding);
    read_after_write_ = header->expect != nullptr || request_type_ < utils::POST;
    http_info_->SetBodyUntilClose(
        header->connection != nullptr &&
        boost::algorithm::icontains(std::string(header->connection), "close"));
    if (!connected_) return QND_SUCCESS;
    std::string error;
    if (_WriteAll(request_text_.data(), request_text_.size(), error) != kIoDone) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Write to socket failed! Error: [%s]",
                error.c_str());
        return NETWORK_SOCKET_FAILED;
    }
    return QND_SUCCESS;
}

void OutgoingSyncSession::_SetTransferEncoding(ReqHeaderInfo const*& header) {
    if (header == nullptr) return;
    chunked_ = header->http_version == HTTP_1_1 && IsChunkedCoding(header->transfer_encoding);
}

// Sends one body piece and returns when it is written or has failed, so the caller's data is not
// needed afterwards. An empty last piece still goes through the framing when chunked, because the
// end of a chunked body has to be sent; unchunked, an empty piece sends nothing.
int OutgoingSyncSession::Write(void* data, unsigned int const& length, bool const& last) {
    read_after_write_ = last;
    std::string error;
    IoResult written = kIoDone;
    if (chunked_) {
        unsigned long long framed_length = 0;
        char* framed =
            FormChunkedPayload(static_cast<char const*>(data), length, last, framed_length);
        if (framed == nullptr) {
            ShutDown();
            if (active_ && manager_) manager_->ClientSessionCompleted(session_id_);
            return STREAMING_ALLOC_FAILED;
        }
        written = _WriteAll(framed, static_cast<std::size_t>(framed_length), error);
        std::free(framed);
    } else if (length > 0) {
        written = _WriteAll(static_cast<char const*>(data), length, error);
    }
    if (written != kIoDone) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Write to socket failed! Error: [%s]",
                error.c_str());
        return NETWORK_SOCKET_FAILED;
    }
    return QND_SUCCESS;
}

int OutgoingSyncSession::_ReadFailed(IoResult got) {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Read from socket failed! Error: [%s]",
            got == kIoEnd       ? "end of stream"
            : got == kIoTimeout ? "read timed out"
                                : "read aborted");
    return NETWORK_SOCKET_FAILED;
}

// Closes the socket before telling the manager that the session is finished. Callers return its
// result at once, so no member is used after the manager has been told.
int OutgoingSyncSession::_Fail(int code) {
    ShutDown();
    if (active_ && manager_) manager_->ClientSessionCompleted(session_id_);
    return code;
}

// These responses carry no body whatever their header says: a 304 with Content-Length: 500 is
// complete at its header, and waiting for 500 bytes would end in a time-out.
bool OutgoingSyncSession::_CompleteAtHeader(unsigned status) const {
    return request_type_ == utils::HEAD || status == 204 || status == 304 ||
           (status >= 100 && status < 200);
}

int OutgoingSyncSession::_ParseRead(std::size_t count) {
    int rc =
        utils::HTTPParser::Parse(read_buffer_.Data(), static_cast<unsigned>(count), http_info_);
    // Set again after each parse so that the next read continues the same response. GrowAfter
    // comes last because the parser works on the buffer's current contents.
    http_info_->SetParsingStatus(utils::PARSING_CONTINUE);
    read_buffer_.GrowAfter(count);
    return rc;
}

int OutgoingSyncSession::ReadHeader(ResHeaderInfo** header, void** body, unsigned int& length,
                                    bool& complete) {
    if (header == nullptr || body == nullptr) return STREAMING_INVALID_PARAMS;
    length = 0;
    // One deadline for the whole header: a peer that sends it a byte at a time must not hold
    // the caller for as many read deadlines as the header has bytes.
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(io_timeout_ms_);
    // Keeps the raw bytes of this response from its first one, so that whatever follows an interim
    // header can be cut out and saved.
    std::string seen;
    if (interim_received_) {
        header_received_ = false;
        interim_received_ = false;
        http_info_->CleanInfo();
        // Bytes that came in behind the interim response belong to the next one. They are parsed
        // first and also start the new copy, which keeps the search for the blank line right if
        // another interim response follows.
        seen.swap(leftover_);
        if (!seen.empty()) {
            int rc = utils::HTTPParser::Parse(seen.data(), static_cast<unsigned>(seen.size()),
                                              http_info_);
            http_info_->SetParsingStatus(utils::PARSING_CONTINUE);
            if (rc != 0) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Parsing Failure!");
                return _Fail(NETWORK_HTTP_PARSE_FAILED);
            }
        }
    }
    for (;;) {
        // Tested before reading, because the saved bytes may already hold a complete header and a
        // read could then wait for data that never comes.
        if (http_info_->GetStatus() > 1) {
            header_received_ = true;
            ResHeaderInfo* record = FormResponseHeaderInfo(http_info_);
            if (record == nullptr) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Alloc Failure!");
                return _Fail(STREAMING_ALLOC_FAILED);
            }
            unsigned status = record->status_code;
            *header = record;
            // An interim response is reported as complete without a body, and the caller calls
            // ReadHeader again for the next one. 101 is left out because no further HTTP response
            // follows it.
            if (status >= 100 && status < 200 && status != 101) {
                interim_received_ = true;
                std::size_t end = seen.find("\r\n\r\n");
                // For "HTTP/1.1 100 Continue" the blank line is found at 21, so anything from
                // offset 25 on is saved. If exactly 25 bytes came, there is nothing to save.
                if (end != std::string::npos && end + 4 < seen.size()) {
                    leftover_ = seen.substr(end + 4);
                }
                *body = nullptr;
                length = 0;
                complete = true;
                return QND_SUCCESS;
            }
            *body = http_info_->GetBody(length);
            complete = http_info_->GetState() == 1 || _CompleteAtHeader(status);
            if (!complete) _BeginDirectBody(length);
            return QND_SUCCESS;
        }
        if (!read_buffer_.Ready()) return _Fail(STREAMING_ALLOC_FAILED);
        std::size_t count = 0;
        IoResult got = _ReadSome(read_buffer_.Data(), read_buffer_.Capacity(), count, deadline);
        if (got != kIoDone) return _ReadFailed(got);
        seen.append(read_buffer_.Data(), count);
        if (_ParseRead(count) != 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Parsing Failure!");
            return _Fail(NETWORK_HTTP_PARSE_FAILED);
        }
    }
}

// Chooses how the rest of the body is read. With a total of 10000 and 1200 bytes that came with
// the header, 8800 are left to receive. For other codings direct_ stays false and ReadData goes on
// through the parser.
void OutgoingSyncSession::_BeginDirectBody(unsigned already) {
    int encoding = http_info_->GetEncodingType();
    if (encoding == utils::BODY_CONTENT_LENGTH) {
        unsigned long long total = http_info_->GetContentLength();
        direct_left_ = total > already ? total - already : 0;
        direct_ = true;
    } else if (encoding == utils::BODY_UNTIL_CLOSE) {
        direct_until_close_ = true;
        direct_ = true;
    }
    // The read buffer may have grown while the header came: the pieces start at its size.
    if (read_buffer_.Capacity() > direct_size_) direct_size_ = read_buffer_.Capacity();
}

int OutgoingSyncSession::_ReadDirect(void** body, unsigned int& length, bool& complete) {
    if (!direct_until_close_ && direct_left_ == 0) {
        complete = true;  // nothing more belongs to this response
        return QND_SUCCESS;
    }
    std::size_t size = direct_size_;
    // Never asks for more than the response still owes, so the count received can't exceed
    // direct_left_ and the subtraction below can't wrap.
    if (!direct_until_close_ && direct_left_ < size) size = static_cast<std::size_t>(direct_left_);
    // The piece handed out is the buffer the bytes are received into: the caller frees it.
    char* piece = static_cast<char*>(std::malloc(size));
    if (piece == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Alloc Failure!");
        return _Fail(STREAMING_ALLOC_FAILED);
    }
    std::size_t count = 0;
    IoResult got =
        _ReadSome(piece, size, count,
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(io_timeout_ms_));
    if (got != kIoDone) {
        std::free(piece);
        // The close is a normal end just for a body without a length. If bytes of a known length
        // are still missing, it is reported as a read failure.
        if (got == kIoEnd && direct_until_close_) {
            // direct_ stays set; with both of these cleared, a further call completes at once
            // without touching the socket.
            direct_until_close_ = false;  // the close ended the body
            direct_left_ = 0;
            complete = true;
            return QND_SUCCESS;
        }
        return _ReadFailed(got);
    }
    if (count == size) {
        // A filled piece suggests more data is waiting, so the next one doubles up to the ceiling:
        // 4096, 8192, then 10000 if that is the maximum.
        if (direct_size_ < direct_max_) direct_size_ = std::min(direct_size_ * 2, direct_max_);
    } else if (count < size / 2) {
        // A short read keeps no large block alive while the caller holds the piece; shrinking
        // in place copies nothing.
        char* smaller = static_cast<char*>(std::realloc(piece, count));
        // When realloc fails the original block is still valid and is handed out at its full size.
        if (smaller != nullptr) piece = smaller;
    }
    if (!direct_until_close_) direct_left_ -= count;
    *body = piece;
    length = static_cast<unsigned int>(count);
    complete = !direct_until_close_ && direct_left_ == 0;
    return QND_SUCCESS;
}

// Needs ReadHeader to have succeeded first, since that is where the way of reading is chosen. A
// piece may come together with the completion flag, so the caller has to take the body before it
// stops.
int OutgoingSyncSession::ReadData(void** body, unsigned int& length, bool& complete) {
    if (body == nullptr) return STREAMING_INVALID_PARAMS;
    *body = nullptr;
    length = 0;
    complete = false;
    if (direct_) return _ReadDirect(body, length, complete);
    if (http_info_->GetState() == 1) {
        complete = true;  // nothing more belongs to this response
        return QND_SUCCESS;
    }
    if (!read_buffer_.Ready()) return _Fail(STREAMING_ALLOC_FAILED);
    std::size_t count = 0;
    IoResult got =
        _ReadSome(read_buffer_.Data(), read_buffer_.Capacity(), count,
                  std::chrono::steady_clock::now() + std::chrono::milliseconds(io_timeout_ms_));
    // If the parser can't accept the close as the end of this body, the result stays kIoEnd and
    // becomes a read failure below.
    if (got == kIoEnd && utils::HTTPParser::CompleteAtEndOfStream(http_info_) == 0) {
        *body = http_info_->GetBody(length);  // a body that runs until the close has ended
        complete = true;
        return QND_SUCCESS;
    }
    if (got != kIoDone) return _ReadFailed(got);
    if (_ParseRead(count) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Parsing Failure!");
        return _Fail(NETWORK_HTTP_PARSE_FAILED);
    }
    *body = http_info_->GetBody(length);
    complete = http_info_->GetState() == 1;
    return QND_SUCCESS;
}

// May be called repeatedly, as failure paths and the destructor both do. The error code overload
// keeps a failing close from throwing out of the destructor.
void OutgoingSyncSession::ShutDown() {
    boost::mutex::scoped_lock lock(close_mutex_);
    boost::system::error_code ec;
    if (socket_.is_open()) socket_.close(ec);
}

void OutgoingSyncSession::CloseConnection() {
    {
        boost::mutex::scoped_lock lock(close_mutex_);
        // Shutting down rather than closing wakes a thread blocked on the socket while its
        // descriptor number stays taken, so the number can't be reused for another file under that
        // thread.
        if (socket_.is_open()) ::shutdown(socket_.native_handle(), SHUT_RDWR);
    }
    active_ = false;
}

void OutgoingSyncSession::CompleteSession() {
    if (active_ && manager_) manager_->ClientSessionCompleted(session_id_);
}

}  // namespace streaming
}  // namespace qnd_upnp
