#include "streaming/IncomingSession.h"

#include "streaming/ContinuationHandler.h"
#include "streaming/StreamingSettings.h"
#include "streaming/TCPServer.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <boost/bind/bind.hpp>

#include <fcntl.h>
#include <linux/sockios.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_NETWORK_LAYER;
using qnd_utils::log::QND_MOD_STREAMING;

// File pieces above 2 GiB are sent with sendfile from an off_t position: the build-wide 64-bit
// file offsets make it 64-bit on 32-bit processors too.
static_assert(sizeof(off_t) == 8, "64-bit file offsets (_FILE_OFFSET_BITS=64) are needed");

namespace qnd_upnp {
namespace streaming {

using boost::asio::ip::tcp;
using namespace boost::placeholders;

namespace {

constexpr char kInternalError[] = "HTTP/1.1 500 Internal Server Error\r\n\r\n";

// sendfile has no MSG_NOSIGNAL: to a peer that has gone it raises SIGPIPE, whose default ends
// the process. The signal is blocked on this thread for the call, and one the call raised is
// taken back before the mask is restored; the error comes back as EPIPE. A call that wrote a
// part before the peer went raises it too, and returns the part: the signal is looked for
// after every call, not only after a failed one.
ssize_t SendFileQuietly(int sock, int fd, off_t* position, std::size_t count) {
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n = ::sendfile(sock, fd, position, count);
    int saved = errno;
    sigemptyset(&pending);
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        struct timespec none = {0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return n;
}
constexpr int kHead = 1;
constexpr int kPost = 2;

// A held header waits for the first payload piece, so that both leave in one send.
enum HeaderState {
    kNoHeader = 0,
    kHeaderFormed = 1,
    kHeaderHeld = 2,
    kHeaderWriting = 3,
    kHeaderWritten = 4
};

typedef void (*HeaderWriteHandler)(boost::system::error_code const&, std::size_t,
                                   boost::weak_ptr<IncomingSession> const&, int, int);
typedef void (*PayloadWriteHandler)(boost::system::error_code const&, std::size_t, char*,
                                    boost::shared_ptr<WriteBuffers> const&,
                                    boost::weak_ptr<IncomingSession> const&, int, int);

bool FindSession(boost::weak_ptr<IncomingSession> const& ref, int serverId, int sessionId,
                 boost::shared_ptr<IncomingSession>& out) {
    out = ref.lock();
    if (out) return true;
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Server %d's Session %d info not found", serverId,
            sessionId);
    return false;
}

unsigned int ClampBytes(std::size_t bytes) {
    return bytes > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(bytes);
}

}  // namespace

void IncomingCallbackRead(boost::system::error_code const& error, std::size_t bytes,
                          boost::weak_ptr<IncomingSession> const& ref, int serverId,
                          int sessionId) {
    boost::shared_ptr<IncomingSession> session;
    if (FindSession(ref, serverId, sessionId, session)) {
        session->CallbackRead(error, ClampBytes(bytes));
    }
}

void IncomingDataRecvdCallback(boost::system::error_code const& error, std::size_t bytes,
                               boost::weak_ptr<IncomingSession> const& ref, int serverId,
                               int sessionId) {
    boost::shared_ptr<IncomingSession> session;
    if (FindSession(ref, serverId, sessionId, session)) {
        session->DataRecvdCallback(error, ClampBytes(bytes));
    }
}

void IncomingCallbackWrite(boost::system::error_code const& error, std::size_t bytes,
                           boost::weak_ptr<IncomingSession> const& ref, int serverId,
                           int sessionId) {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "callback write 1 [%d] [%d]", serverId, sessionId);
    boost::shared_ptr<IncomingSession> session;
    if (FindSession(ref, serverId, sessionId, session)) {
        session->WriteSomeDone(error, bytes, true, nullptr);
    }
}

void IncomingCallbackWrite(boost::system::error_code const& error, std::size_t bytes, char* data,
                           boost::shared_ptr<WriteBuffers> const& owner,
                           boost::weak_ptr<IncomingSession> const& ref, int serverId,
                           int sessionId) {
    (void)owner;  // frees the engine's buffers of this write when the handler goes
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "callback write 2 [%d] [%d]", serverId, sessionId);
    boost::shared_ptr<IncomingSession> session;
    if (FindSession(ref, serverId, sessionId, session)) {
        session->WriteSomeDone(error, bytes, false, data);
    }
}

void IncomingFileWriteReady(boost::system::error_code const& error, char* data,
                            boost::shared_ptr<WriteBuffers> const& owner,
                            boost::weak_ptr<IncomingSession> const& ref, int serverId,
                            int sessionId) {
    (void)owner;  // closes the engine's descriptor of this write when the handler goes
    boost::shared_ptr<IncomingSession> session;
    if (FindSession(ref, serverId, sessionId, session)) {
        session->WriteSomeDone(error, 0, false, data);
    }
}

IncomingSession::IncomingSession(boost::asio::io_service& loop, ServerAppCallbacks const* callbacks,
                                 boost::shared_ptr<TCPServer> server, int const& serverId,
                                 int const& sessionId)
    : session_id_(sessionId),
      io_service_(loop),
      socket_(loop),
      read_buffer_(server ? server->Settings() : GetStreamingSettings()),
      callbacks_(callbacks),
      server_(server),
      request_type_(7),
      request_version_(HTTP_1_1),
      server_id_(serverId),
      http_info_(new utils::HTTPInfo()),
      continue_pending_(false),
      chunked_(false),
      reading_body_(false),
      close_after_write_(false),
      active_(true),
      payload_(nullptr),
      header_state_(kNoHeader),
      request_read_(false),
      request_complete_(false),
      in_read_callback_(false),
      payload_pending_(false),
      read_pending_(false),
      last_queued_(false),
      closing_(false),
      rejecting_(false),
      expect_(false),
      zero_offered_(false),
      plain_close_(false),
      bytes_in_(0),
      pipelined_(false),
      write_bytes_(nullptr),
      write_size_(0),
      write_prefix_(0),
      write_done_(0),
      write_fd_(-1),
      write_offset_(0),
      queued_(false),
      queued_bytes_(nullptr),
      queued_size_(0),
      queued_data_(nullptr),
      queued_fd_(-1),
      queued_offset_(0),
      header_done_(false),
      sent_total_(0),
      acked_mark_(0),
      acked_mark_valid_(false),
      lingering_(false),
      discarded_(0),
      callbacks_running_(0),
      announced_(false),
      report_due_(false),
      cancelled_(false),
      ended_(false),
      counted_(false) {
    StreamingSettings settings = server ? server->Settings() : GetStreamingSettings();
    header_timeout_ms_ = settings.header_timeout_ms;
    body_stall_timeout_ms_ = settings.body_stall_timeout_ms;
    send_stall_timeout_ms_ = settings.send_stall_timeout_ms;
    linger_max_bytes_ = settings.linger_max_bytes;
}

IncomingSession::~IncomingSession() {
    ShutDown();
    callbacks_ = nullptr;
    payload_ = nullptr;
    http_info_.reset();
    server_.reset();
}

void IncomingSession::MarkAccepted(std::string const& peer) {
    limit_peer_ = peer;
    counted_ = true;
}

void IncomingSession::NotifyConnected() {
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (!_EnterCallbackLocked()) return;
        announced_ = true;
    }
    callbacks_->ConnectNotificationCallback(server_id_, session_id_, QND_SUCCESS);
    _LeaveCallback();
}

bool IncomingSession::_EnterCallbackLocked() {
    if (!active_ || ended_ || cancelled_) return false;
    ++callbacks_running_;
    return true;
}

void IncomingSession::_LeaveCallback() {
    boost::mutex::scoped_lock lock(session_mutex_);
    --callbacks_running_;
    if (callbacks_running_ > 0 || !report_due_) return;
    report_due_ = false;
    // The report goes out from a worker, whichever thread left the last callback.
    io_service_.post(AsContinuation(boost::bind(&IncomingSession::_ReportEnd, shared_from_this())));
}

void IncomingSession::_ReportEnd() {
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (cancelled_) return;
    }
    callbacks_->ExceptionNotification(server_id_, session_id_, SOCKET_CLOSED);
}

void IncomingSession::_LeaveLimit() {
    if (counted_.exchange(false) && server_) server_->SessionLeftLimit(limit_peer_);
}

void IncomingSession::Begin(bool busy, bool continuation) {
    if (busy) {
        RejectBusy();
        return;
    }
    NotifyConnected();
    RegisterRead(continuation);
}

void IncomingSession::RegisterRead(bool continuation) {
    boost::mutex::scoped_lock lock(session_mutex_);
    boost::system::error_code ec;
    if (!socket_.is_open()) {
        ec = boost::asio::error::bad_descriptor;
    } else {
        socket_.non_blocking(true, ec);
    }
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", ec.message().c_str());
        lock.unlock();
        _EndSession();
        return;
    }
    // No Nagle delay and 2 MiB buffers: the connection has them from the listening socket.
    if (!reading_body_ && header_timeout_ms_ != 0 && server_) {
        header_deadline_ = boost::posix_time::microsec_clock::universal_time() +
                           boost::posix_time::milliseconds(header_timeout_ms_);
        server_->WatchDeadlines();
    }
    _StartReadLocked(reading_body_, continuation);
}

void IncomingSession::_StartReadLocked(bool body, bool continuation) {
    if (!socket_.is_open() || ended_ || read_pending_) return;  // never two reads at once
    if (!read_buffer_.Ready()) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Alloc Failure!");
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        return;  // the pending operations end with an error and take the session down
    }
    auto handler = boost::bind(
        body ? &IncomingDataRecvdCallback : &IncomingCallbackRead, boost::asio::placeholders::error,
        boost::asio::placeholders::bytes_transferred, Self(), server_id_, session_id_);
    boost::asio::mutable_buffers_1 space(read_buffer_.Data(), read_buffer_.Capacity());
    read_pending_ = true;
    if (body && !lingering_ && body_stall_timeout_ms_ != 0 && server_) {
        // Each piece of the body must come within the stall time of the one before.
        body_deadline_ = boost::posix_time::microsec_clock::universal_time() +
                         boost::posix_time::milliseconds(body_stall_timeout_ms_);
        server_->WatchDeadlines();
    }
    if (continuation) {
        socket_.async_read_some(space, AsContinuation(handler));
    } else {
        // The first read of a fresh connection, started by an accept handler that took several
        // connections at once: their work spreads over the workers.
        socket_.async_read_some(space, handler);
    }
}

bool IncomingSession::_ParseRead(boost::system::error_code const& error, unsigned int bytes) {
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        read_pending_ = false;
        body_deadline_ = boost::posix_time::ptime();
        if (lingering_) {
            lock.unlock();
            return _LingerRead(error, bytes);
        }
        if (!error) bytes_in_ += bytes;
    }
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        _EndSession();
        return false;
    }
    if (utils::HTTPParser::Parse(read_buffer_.Data(), bytes, http_info_) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Parsing Failure!");
        boost::mutex::scoped_lock lock(session_mutex_);
        header_done_ = true;
        if (header_state_ == kNoHeader) {
            _FormErrorResponseLocked(400);
            _StartHeaderWriteLocked();
            return false;
        }
        lock.unlock();
        _EndSession();  // a response is already on its way: no 400 can follow it
        return false;
    }
    http_info_->SetParsingStatus(utils::ParsingStatus(0));
    return true;
}

void IncomingSession::CallbackRead(boost::system::error_code const& error,
                                   unsigned int const& bytes) {
    if (!active_ || ended_ || !_ParseRead(error, bytes)) return;
    if (http_info_->GetStatus() < 2) {
        boost::mutex::scoped_lock lock(session_mutex_);
        read_buffer_.GrowAfter(bytes);
        _StartReadLocked(false);
        return;
    }
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (ended_) return;  // the header deadline won the race
        header_done_ = true;
        reading_body_ = true;
    }
    ReqHeaderInfo* record = FormRequestHeaderInfo(http_info_);
    if (record == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Alloc Failure!");
        boost::mutex::scoped_lock lock(session_mutex_);
        _FormErrorResponseLocked(500);
        _StartHeaderWriteLocked();
        return;
    }
    unsigned int length = 0;
    void* body = http_info_->GetBody(length);
    bool complete = http_info_->GetState() == 1;
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (ended_ || !active_) {
            lock.unlock();
            FreeRequestHeader(record);
            std::free(body);
            return;
        }
        request_type_ = record->request_type;
        request_version_ = record->http_version;
        expect_ = record->expect != nullptr;
        // The address the accept reported (no system call to ask for it again).
        if (limit_peer_.empty()) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "retrieving peer ip failed");
        } else {
            peer_ip_ = limit_peer_;
            http_info_->SetClientIpAddress(peer_ip_);
        }
        request_read_ = true;
        request_complete_ = complete;
        if (complete) _NoteRequestEndLocked();
        in_read_callback_ = true;
        ++callbacks_running_;
    }
    callbacks_->HTTPRequestReceived(server_id_, session_id_, record, body, length, complete);
    _AfterReadCallback(true);
    _LeaveCallback();
}

void IncomingSession::DataRecvdCallback(boost::system::error_code const& error,
                                        unsigned int const& bytes) {
    if (!active_ || ended_ || !_ParseRead(error, bytes)) return;
    unsigned int length = 0;
    void* data = http_info_->GetBody(length);
    bool complete = http_info_->GetState() == 1;
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (!_EnterCallbackLocked()) {
            lock.unlock();
            std::free(data);
            return;
        }
        request_complete_ = complete;
        if (complete) _NoteRequestEndLocked();
        in_read_callback_ = true;
        read_buffer_.GrowAfter(bytes);
    }
    callbacks_->PayloadReceived(server_id_, session_id_, data, length, complete);
    _AfterReadCallback(false);
    _LeaveCallback();
}

void IncomingSession::_AfterReadCallback(bool header) {
    boost::mutex::scoped_lock lock(session_mutex_);
    in_read_callback_ = false;
    if (!active_ || ended_) return;
    bool formed = header_state_ == kHeaderFormed;
    if (formed && request_complete_ && _PayloadFollowsLocked()) {
        // The whole request is in and payload follows: the header waits for the first piece,
        // which the user hands in from PayloadSent(0) as usual, and both leave in one send.
        // A piece that does not come during that call no longer holds the header back.
        header_state_ = kHeaderHeld;
        zero_offered_ = true;
        lock.unlock();
        callbacks_->PayloadSent(server_id_, session_id_, 0);
        lock.lock();
        if (header_state_ == kHeaderHeld && active_ && !ended_) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "async_write 3 [%d] [%d]", server_id_,
                    session_id_);
            _StartHeaderWriteLocked();
        }
        return;
    }
    if (formed) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
                header ? "async_write 3 [%d] [%d]" : "async_write 4 [%d] [%d]", server_id_,
                session_id_);
        _StartHeaderWriteLocked();
    }
    if (request_complete_) return;
    if (header) {
        // The body of a POST without Expect is read at once; any other request waits for the
        // user's answer (100 Continue starts the body read when it has been written).
        if (!formed && request_type_ == kPost && !expect_) _StartReadLocked(true);
        return;
    }
    bool closing_response = header_state_ != kNoHeader && close_after_write_;
    if (!closing_response && !continue_pending_) _StartReadLocked(true);
}

int IncomingSession::RegisterWrite(ResHeaderInfo const* response, bool const& close) {
    if (response == nullptr) return STREAMING_INVALID_PARAMS;
    boost::mutex::scoped_lock lock(session_mutex_);
    if (!active_ || ended_ || closing_ || !request_read_ || header_state_ >= kHeaderHeld) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Session %d does not await a response.",
                session_id_);
        return STREAMING_ALLOC_FAILED;
    }
    // Toward an HTTP/1.0 request the chunked coding is never used: neither the
    // Transfer-Encoding line nor a length goes out, and the body ends with the connection.
    ResHeaderInfo downgraded;
    ResHeaderInfo const* record = response;
    if (request_version_ == HTTP_1_0 && IsChunkedCoding(response->transfer_encoding)) {
        downgraded = *response;
        downgraded.transfer_encoding = nullptr;
        downgraded.content_length = 0;
        record = &downgraded;
    }
    std::string header;
    header.reserve(1024);
    int rc = FormResHeader(record, header);
    if (rc != QND_SUCCESS) {
        response_header_.assign(kInternalError, sizeof kInternalError - 1);
        close_after_write_ = true;
        continue_pending_ = false;
        chunked_ = false;
    } else {
        response_header_.swap(header);
        close_after_write_ = close;
        continue_pending_ = record->status_code == 100;
        if (continue_pending_) close_after_write_ = false;
        // Framing goes exactly with the Transfer-Encoding line that FormResHeader wrote.
        chunked_ = record->http_version == HTTP_1_1 && IsChunkedCoding(record->transfer_encoding);
    }
    header_state_ = kHeaderFormed;
    if (!in_read_callback_) {
        // Answered outside a read callback (later, or from another thread): nothing else will
        // write it, so it goes out now.
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "async_write 3 [%d] [%d]", server_id_,
                session_id_);
        _StartHeaderWriteLocked();
    }
    return rc;
}

void IncomingSession::_SetTransferEncoding(ResHeaderInfo const*& response) {
    if (response == nullptr) return;
    boost::mutex::scoped_lock lock(session_mutex_);
    bool to_old_peer = request_read_ && request_version_ == HTTP_1_0;
    chunked_ = !to_old_peer && response->http_version == HTTP_1_1 &&
               IsChunkedCoding(response->transfer_encoding);
}

void IncomingSession::RegisterWriteWithErrorCode(unsigned int const& status) {
    boost::mutex::scoped_lock lock(session_mutex_);
    if (header_state_ >= kHeaderHeld) return;
    _FormErrorResponseLocked(status);
    _StartHeaderWriteLocked();
}

void IncomingSession::_FormErrorResponseLocked(unsigned int status) {
    ResHeaderInfo record;
    InitializeResponseInfo(&record);
    record.http_version = HTTP_1_1;
    record.status_code = status;
    ResHeaderInfo const* formed = &record;
    close_after_write_ = true;
    continue_pending_ = false;
    chunked_ = false;
    if (FormResHeader(formed, response_header_) != QND_SUCCESS) {
        response_header_.assign(kInternalError, sizeof kInternalError - 1);
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_DEBUG, "Register Write failed.");
    }
    header_state_ = kHeaderFormed;
}

bool IncomingSession::_PayloadFollowsLocked() const {
    return !close_after_write_ && !continue_pending_ && !rejecting_ && request_type_ != kHead;
}

void IncomingSession::_StartHeaderWriteLocked() {
    if (header_state_ != kHeaderFormed && header_state_ != kHeaderHeld) return;
    header_state_ = kHeaderWriting;
    write_bytes_ = response_header_.data();
    write_size_ = response_header_.size();
    write_prefix_ = 0;
    write_done_ = 0;
    write_fd_ = -1;
    write_owner_.reset();
    if (!socket_.is_open()) return;  // closed meanwhile; the session is ending
    _SendProgressLocked();
    _ContinueWriteLocked(true, nullptr);
}

void IncomingSession::_SendProgressLocked() {
    // A peer that stops reading holds the session (and its place under the limits) only this
    // long after its last byte left: each write, and each part of one that goes out, renews it.
    if (send_stall_timeout_ms_ == 0 || !server_) return;
    send_deadline_ = boost::posix_time::microsec_clock::universal_time() +
                     boost::posix_time::milliseconds(send_stall_timeout_ms_);
    acked_mark_valid_ = false;  // the next check takes the peer's count anew
    server_->WatchDeadlines();
}

bool IncomingSession::_PeerAcknowledgedMoreLocked() {
    // What the peer has acknowledged: what the socket took less what its send queue still
    // holds. A completion not run yet makes it seem less, never more.
    int queued = 0;
    if (!socket_.is_open() || ::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) != 0 ||
        queued < 0) {
        return false;
    }
    std::uint64_t held = static_cast<std::uint64_t>(queued);
    std::uint64_t acked = sent_total_ > held ? sent_total_ - held : 0;
    bool more = acked_mark_valid_ && acked > acked_mark_;
    acked_mark_ = acked;
    acked_mark_valid_ = true;
    return more;
}

void IncomingSession::_StartPayloadWriteLocked(char const* bytes, std::size_t size, char* data,
                                               boost::shared_ptr<WriteBuffers> const& owner, int fd,
                                               long long offset) {
    write_bytes_ = bytes;
    write_size_ = size;
    write_done_ = 0;
    write_fd_ = fd;
    write_offset_ = offset;
    write_owner_ = owner;
    // A held header goes out in front of the piece, in the same send.
    write_prefix_ = header_state_ == kHeaderWriting ? response_header_.size() : 0;
    if (write_prefix_ + write_size_ == 0) {
        // An empty last piece writes nothing; its completion still follows.
        io_service_.post(boost::bind(static_cast<PayloadWriteHandler>(&IncomingCallbackWrite),
                                     boost::system::error_code(), std::size_t(0), data, owner,
                                     Self(), server_id_, session_id_));
        write_owner_.reset();
        return;
    }
    _SendProgressLocked();
    _ContinueWriteLocked(false, data);
}

void IncomingSession::_ContinueWriteLocked(bool header, char* data) {
    if (header) {
        boost::asio::const_buffer rest(write_bytes_ + write_done_, write_size_ - write_done_);
        // A header formed outside a read callback, that payload follows, is held back by the
        // system until the first piece is written (at most a fraction of a second), so that
        // both leave in one segment. A header whose piece was offered and did not come goes
        // out at once.
        bool payload_follows = _PayloadFollowsLocked() && !zero_offered_;
        socket_.async_send(
            boost::asio::buffer(rest), payload_follows ? MSG_MORE : 0,
            AsContinuation(boost::bind(static_cast<HeaderWriteHandler>(&IncomingCallbackWrite),
                                       boost::asio::placeholders::error,
                                       boost::asio::placeholders::bytes_transferred, Self(),
                                       server_id_, session_id_)));
        return;
    }
    if (write_fd_ >= 0) {
        _ContinueFileWriteLocked(data);
        return;
    }
    auto handler = AsContinuation(
        boost::bind(static_cast<PayloadWriteHandler>(&IncomingCallbackWrite),
                    boost::asio::placeholders::error, boost::asio::placeholders::bytes_transferred,
                    data, write_owner_, Self(), server_id_, session_id_));
    if (write_done_ < write_prefix_ && write_size_ > 0) {
        std::array<boost::asio::const_buffer, 2> both = {
            boost::asio::const_buffer(response_header_.data() + write_done_,
                                      write_prefix_ - write_done_),
            boost::asio::const_buffer(write_bytes_, write_size_)};
        socket_.async_write_some(both, handler);
    } else if (write_done_ < write_prefix_) {
        socket_.async_write_some(
            boost::asio::buffer(response_header_.data() + write_done_, write_prefix_ - write_done_),
            handler);
    } else {
        std::size_t done = write_done_ - write_prefix_;
        socket_.async_write_some(boost::asio::buffer(write_bytes_ + done, write_size_ - done),
                                 handler);
    }
}

void IncomingSession::_ContinueFileWriteLocked(char* data) {
    // As much as the socket takes now: the held header (with MSG_MORE, so that it leaves in
    // one segment with the file's first bytes), then the file's bytes straight from the page
    // cache. The rest waits until the socket can take more; the end is reported through the
    // loop, as an asynchronous write's would be.
    int sock = socket_.native_handle();
    std::size_t const total = write_prefix_ + write_size_;
    boost::system::error_code ec;
    bool wait = false;
    std::size_t const before = write_done_;
    // sendfile must not block the loop on a full socket.
    if (!socket_.native_non_blocking()) socket_.native_non_blocking(true, ec);
    while (!ec && write_done_ < total) {
        ssize_t n = 0;
        if (write_done_ < write_prefix_) {
            n = ::send(sock, response_header_.data() + write_done_, write_prefix_ - write_done_,
                       MSG_MORE | MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            off_t position =
                static_cast<off_t>(write_offset_) + static_cast<off_t>(write_done_ - write_prefix_);
            n = SendFileQuietly(sock, write_fd_, &position, total - write_done_);
            if (n == 0) {
                // The file ended before the piece did (it shrank): the answer cannot be whole.
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                        "File of session %d ended before its piece", session_id_);
                ec = boost::asio::error::eof;
                break;
            }
        }
        if (n > 0) {
            write_done_ += static_cast<std::size_t>(n);
            sent_total_ += static_cast<std::uint64_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait = true;
        } else {
            ec = boost::system::error_code(errno, boost::system::system_category());
        }
        break;
    }
    if (wait) {
        if (write_done_ > before) _SendProgressLocked();
        socket_.async_wait(
            tcp::socket::wait_write,
            AsContinuation(boost::bind(&IncomingFileWriteReady, boost::asio::placeholders::error,
                                       data, write_owner_, Self(), server_id_, session_id_)));
        return;
    }
    io_service_.post(AsContinuation(
        boost::bind(static_cast<PayloadWriteHandler>(&IncomingCallbackWrite), ec, std::size_t(0),
                    data, write_owner_, Self(), server_id_, session_id_)));
}

void IncomingSession::WriteSomeDone(boost::system::error_code const& error, std::size_t bytes,
                                    bool header, char* data) {
    std::size_t total = 0;
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (!error) {
            write_done_ += bytes;
            sent_total_ += bytes;
            if (write_done_ < write_prefix_ + write_size_ && socket_.is_open() && active_ &&
                !ended_) {
                if (bytes > 0) _SendProgressLocked();
                _ContinueWriteLocked(header, data);
                return;
            }
        }
        send_deadline_ = boost::posix_time::ptime();
        total = write_done_ > write_prefix_ ? write_done_ - write_prefix_ : 0;
        write_owner_.reset();
    }
    if (header) {
        CallbackWrite(error, ClampBytes(total));
    } else {
        CallbackWrite(error, ClampBytes(total), data);
    }
}

void IncomingSession::CallbackWrite(boost::system::error_code const& error,
                                    unsigned int const& bytes) {
    (void)bytes;
    boost::mutex::scoped_lock lock(session_mutex_);
    response_header_.clear();
    bool was_continue = continue_pending_;
    header_state_ = was_continue ? kNoHeader : kHeaderWritten;
    if (!active_ || ended_) {
        _DropQueuedLocked();
        return;
    }
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        _DropQueuedLocked();
        lock.unlock();
        _EndSession();
        return;
    }
    if (queued_) {
        // The piece handed in while the header was on its way.
        queued_ = false;
        boost::shared_ptr<WriteBuffers> owner;
        owner.swap(queued_owner_);
        _StartPayloadWriteLocked(queued_bytes_, queued_size_, queued_data_, owner, queued_fd_,
                                 queued_offset_);
        return;
    }
    if (zero_offered_ && !rejecting_ && !close_after_write_) return;  // PayloadSent(0) was given
    if (rejecting_) {
        _StartLingerLocked();
        return;
    }
    if (close_after_write_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Closing Socket for session_id = [%d]",
                session_id_);
        _CloseOrLingerLocked(lock);
        return;
    }
    if (was_continue) {
        continue_pending_ = false;
        if (!request_complete_) _StartReadLocked(true);
        return;
    }
    ++callbacks_running_;
    lock.unlock();
    callbacks_->PayloadSent(server_id_, session_id_, 0);
    _LeaveCallback();
}

int IncomingSession::RegisterWrite(void* data, unsigned int const& length, bool const& last) {
    return _RegisterPiece(data, length, last, -1, 0);
}

int IncomingSession::RegisterFileWrite(int fd, long long offset, unsigned int length, bool last) {
    struct stat info {};
    if (fd < 0 || offset < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return STREAMING_INVALID_PARAMS;
    }
    return _RegisterPiece(nullptr, length, last, fd, offset);
}

int IncomingSession::_RegisterPiece(void* data, unsigned int length, bool last, int fd,
                                    long long offset) {
    boost::mutex::scoped_lock lock(session_mutex_);
    if (!active_ || ended_ || closing_) return STREAMING_ALLOC_FAILED;
    bool header_ready = header_state_ == kHeaderWritten || header_state_ == kHeaderHeld ||
                        (header_state_ == kHeaderWriting && zero_offered_);
    if (!header_ready || payload_pending_ || last_queued_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Payload piece not expected on session %d.",
                session_id_);
        return STREAMING_ALLOC_FAILED;
    }
    if (fd >= 0 && chunked_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                "A file piece cannot be framed as a chunk on session %d.", session_id_);
        return STREAMING_ALLOC_FAILED;
    }
    int own_fd = -1;
    if (fd >= 0 && length > 0) {
        // The write keeps a descriptor of its own, so the caller may close its file at once.
        own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own_fd < 0) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", std::strerror(errno));
            return STREAMING_ALLOC_FAILED;
        }
    }
    close_after_write_ = last;
    if (length == 0 && !last) {
        ++callbacks_running_;
        lock.unlock();
        callbacks_->PayloadSent(server_id_, session_id_, 0);
        _LeaveCallback();
        return QND_SUCCESS;
    }
    char* framed = nullptr;
    char const* bytes = static_cast<char const*>(data);
    std::size_t size = length;
    if (chunked_) {
        unsigned long long framed_length = 0;
        framed = FormChunkedPayload(static_cast<char const*>(data), length, last, framed_length);
        if (framed == nullptr) {
            lock.unlock();
            _EndSession();
            return STREAMING_ALLOC_FAILED;
        }
        bytes = framed;
        size = static_cast<std::size_t>(framed_length);
    }
    boost::shared_ptr<WriteBuffers> owner(new WriteBuffers(framed, last ? data : nullptr, own_fd));
    payload_ = const_cast<char*>(bytes);
    payload_pending_ = true;
    last_queued_ = last;
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "async_write 2 [%d] [%d]", server_id_,
            session_id_);
    if (header_state_ == kHeaderWriting) {
        // The header is being written on its own: the piece follows once it is out.
        queued_ = true;
        queued_bytes_ = bytes;
        queued_size_ = size;
        queued_data_ = static_cast<char*>(data);
        queued_fd_ = own_fd;
        queued_offset_ = offset;
        queued_owner_ = owner;
        return QND_SUCCESS;
    }
    if (header_state_ == kHeaderHeld) {
        header_state_ = kHeaderWriting;
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "async_write 3 [%d] [%d]", server_id_,
                session_id_);
    }
    _StartPayloadWriteLocked(bytes, size, static_cast<char*>(data), owner, own_fd, offset);
    return QND_SUCCESS;
}

void IncomingSession::CallbackWrite(boost::system::error_code const& error,
                                    unsigned int const& bytes, char* data) {
    (void)data;
    boost::mutex::scoped_lock lock(session_mutex_);
    payload_pending_ = false;
    payload_ = nullptr;
    if (write_prefix_ > 0) {
        // The held header went out with this piece.
        write_prefix_ = 0;
        response_header_.clear();
        header_state_ = kHeaderWritten;
    }
    bool last = last_queued_;
    if (!active_ || ended_) return;
    if (error) {
        if (!error.message().empty()) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        }
        lock.unlock();
        _EndSession();
        return;
    }
    if (!last) {
        ++callbacks_running_;
        lock.unlock();
        callbacks_->PayloadSent(server_id_, session_id_, bytes);
        _LeaveCallback();
        return;
    }
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Closing Socket for session_id = [%d]",
            session_id_);
    _CloseOrLingerLocked(lock);
}

void IncomingSession::_DropQueuedLocked() {
    queued_ = false;
    queued_owner_.reset();
}

void IncomingSession::_NoteRequestEndLocked() {
    // Bytes past the end of the request in what was read (a pipelined request, a stray line
    // end) say that the peer may send more. A chunked body's end is not counted here; bytes
    // still unread are seen at the close.
    int encoding = http_info_->GetEncodingType();
    if (encoding != utils::BODY_NONE && encoding != utils::BODY_CONTENT_LENGTH) return;
    std::uint64_t end = http_info_->GetHeaderBytes();
    if (encoding == utils::BODY_CONTENT_LENGTH) end += http_info_->GetContentLength();
    pipelined_ = bytes_in_ > end;
}

bool IncomingSession::_PeerMaySendLocked() {
    // As a web server does by default: only a peer whose request was not read to its end,
    // that sent bytes after it, or whose bytes wait unread may still be sending.
    if (rejecting_ || !request_read_ || !request_complete_ || pipelined_) return true;
    if (!socket_.is_open()) return false;
    boost::system::error_code ec;
    std::size_t unread = socket_.available(ec);
    return !ec && unread > 0;
}

void IncomingSession::_CloseOrLingerLocked(boost::mutex::scoped_lock& lock) {
    if (_PeerMaySendLocked()) {
        _StartLingerLocked();
        return;
    }
    // Nothing of the peer's is unread and none is due: a close alone sends the FIN after the
    // last bytes of the response, with no reset, and the session ends now.
    closing_ = true;
    plain_close_ = true;
    lock.unlock();
    _EndSession();
}

void IncomingSession::_StartLingerLocked() {
    closing_ = true;
    lingering_ = true;
    body_deadline_ = boost::posix_time::ptime();
    send_deadline_ = boost::posix_time::ptime();
    _LeaveLimit();
    // The end of the response goes out now (FIN), so the peer need not wait, and the side that
    // closes first (and keeps TIME_WAIT) is this one. The socket itself is closed only once the
    // peer has closed too, or after the longest linger: a close with bytes of the peer unread
    // (a stray line end, a pipelined request, an unread body) would be a reset, which drops
    // what the peer has not read of the response yet. So what still comes is read and thrown
    // away meanwhile; the listener's sweep timer ends the session at the latest, so that no
    // worker thread waits for it.
    boost::system::error_code ec;
    if (socket_.is_open()) {
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        plain_close_ = !ec;
    }
    _StartReadLocked(true);
    if (server_) server_->ScheduleClose(shared_from_this());
}

bool IncomingSession::_LingerRead(boost::system::error_code const& error, unsigned int bytes) {
    if (error) {
        _EndSession();  // the peer has closed (or reset): nothing more to wait for
        return false;
    }
    boost::mutex::scoped_lock lock(session_mutex_);
    discarded_ += bytes;
    if (discarded_ > linger_max_bytes_) {
        lock.unlock();
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_DEBUG,
                "Session %d: more than %u bytes after the response, closing", session_id_,
                linger_max_bytes_);
        _EndSession();
        return false;
    }
    _StartReadLocked(true);
    return false;
}

void IncomingSession::LingerDone() {
    _EndSession();
}

bool IncomingSession::Overdue(boost::posix_time::ptime const& now) {
    boost::mutex::scoped_lock lock(session_mutex_);
    if (ended_) return false;
    bool header_late =
        !header_done_ && !header_deadline_.is_not_a_date_time() && now >= header_deadline_;
    bool body_late = !body_deadline_.is_not_a_date_time() && now >= body_deadline_;
    bool send_late = false;
    if (!send_deadline_.is_not_a_date_time()) {
        // Bytes the peer took since the last check are progress, though no write completed.
        if (_PeerAcknowledgedMoreLocked()) {
            send_deadline_ = now + boost::posix_time::milliseconds(send_stall_timeout_ms_);
        }
        send_late = now >= send_deadline_;
    }
    return header_late || body_late || send_late;
}

bool IncomingSession::UnderDeadline() {
    boost::mutex::scoped_lock lock(session_mutex_);
    if (ended_) return false;
    return (!header_done_ && !header_deadline_.is_not_a_date_time()) ||
           !body_deadline_.is_not_a_date_time() || !send_deadline_.is_not_a_date_time();
}

void IncomingSession::DeadlineMissed() {
    bool header = false;
    bool body = false;
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        if (!active_ || ended_) return;
        boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
        header = !header_done_ && !header_deadline_.is_not_a_date_time() && now >= header_deadline_;
        body = !body_deadline_.is_not_a_date_time() && now >= body_deadline_;
        bool send = !send_deadline_.is_not_a_date_time() && now >= send_deadline_;
        if (!header && !body && !send) return;
        if (ended_.exchange(true)) return;
    }
    if (header) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                "Request header of session %d not received within %u ms, closing", session_id_,
                header_timeout_ms_);
    } else if (body) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                "Request body of session %d made no progress for %u ms, closing", session_id_,
                body_stall_timeout_ms_);
    } else {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                "Response of session %d made no progress for %u ms, closing", session_id_,
                send_stall_timeout_ms_);
    }
    _FinishEnd();
}

void IncomingSession::RejectBusy() {
    boost::mutex::scoped_lock lock(session_mutex_);
    rejecting_ = true;
    closing_ = true;
    _FormErrorResponseLocked(503);
    _StartHeaderWriteLocked();
}

void IncomingSession::_EndSession() {
    // Every way out of a session passes here once: one report at most, one removal.
    if (ended_.exchange(true)) return;
    _FinishEnd();
}

void IncomingSession::_FinishEnd() {
    _LeaveLimit();
    ShutDown();
    bool report_now = false;
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        // A connection the user never heard of (refused as busy) ends without a report.
        if (announced_ && !cancelled_) {
            if (callbacks_running_ > 0) {
                report_due_ = true;  // the last callback to return reports
            } else {
                report_now = true;
            }
        }
    }
    if (report_now) {
        io_service_.post(
            AsContinuation(boost::bind(&IncomingSession::_ReportEnd, shared_from_this())));
    }
    if (active_ && server_) server_->SessionEnded(session_id_);
}

void IncomingSession::ShutDown() {
    boost::mutex::scoped_lock lock(session_mutex_);
    try {
        boost::system::error_code ec;
        if (socket_.is_open()) {
            // After the lingering close the FIN has gone and the peer's bytes were read, or the
            // peer had nothing more to send: a close alone ends the connection.
            if (!plain_close_) socket_.shutdown(tcp::socket::shutdown_both, ec);
            if (ec && ec != boost::asio::error::not_connected) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                        "Error in shutting down streaming TCP socket!");
            }
            socket_.close(ec);
            if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error in closing TCP socket!");
        }
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

void IncomingSession::CloseConnection() {
    {
        boost::mutex::scoped_lock lock(session_mutex_);
        cancelled_ = true;
        report_due_ = false;
    }
    ended_ = true;
    _LeaveLimit();
    ShutDown();
    active_ = false;
}

void IncomingSession::CompleteSession() {
    if (active_ && server_) server_->SessionCompleted(session_id_);
}

int IncomingSession::GetConnectedDeviceInfo(std::string& ip) {
    boost::mutex::scoped_lock lock(session_mutex_);
    ip = peer_ip_;
    return QND_SUCCESS;
}

}  // namespace streaming
}  // namespace qnd_upnp
