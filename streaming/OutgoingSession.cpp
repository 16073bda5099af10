/*
 * Runs the client side of one HTTP exchange on a Boost.Asio socket: resolve, connect, write the
 * request header, write body pieces handed in by the user, read the response and report through
 * the callback table. Completions carry the manager and a session id, look the session up again
 * and run on one strand, so they never overlap. User calls may come from other threads, so mutex_
 * guards the socket and the write and read state; it is released before a user callback or
 * ShutDown. The connection and the header may become ready in either order, and the later one
 * starts the header write. ended_ lets just one path finish the session.
 */
#include "streaming/OutgoingSession.h"

#include "streaming/ContinuationHandler.h"
#include "streaming/HostResolver.h"
#include "streaming/StreamingManager.h"
#include "streaming/StreamingSettings.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/bind/bind.hpp>

#include <climits>
#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_PRINT;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {

using boost::asio::ip::tcp;
using namespace boost::placeholders;

namespace {

// 0x200000 is 2097152 bytes, or 2 MiB, requested for the receive and the send buffer alike.
constexpr int kSocketBufferSize = 0x200000;

// OutgoingCallbackWrite is overloaded, so boost::bind cannot pick one from the bare name. Casting
// to this type or the next selects the header or the payload version.
typedef void (*HeaderWriteHandler)(boost::system::error_code const&, std::size_t, StreamingManager*,
                                   int);
typedef void (*BodyWriteHandler)(boost::system::error_code const&, std::size_t, char*,
                                 boost::shared_ptr<WriteBuffers> const&, StreamingManager*, int);

// Handlers bind an id instead of a session pointer, so an operation still outstanding neither
// keeps a session alive nor touches a destroyed one. The shared pointer returned in `out` holds
// the session for the length of the completion, even if it is removed from the manager meanwhile.
// The manager is bound as a raw pointer and must outlive the outstanding handlers.
bool FindSession(StreamingManager* manager, int id, boost::shared_ptr<OutgoingSession>& out) {
    if (manager->GetClientSessionInfo(id, out)) return true;
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS, "Client %d not found", id);
    return false;
}

// The session's callbacks count in unsigned int. With a 64-bit size_t, 5000000000 becomes
// 4294967295 here, where a plain cast would wrap to 705032704.
unsigned int ClampBytes(std::size_t bytes) {
    return bytes > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(bytes);
}

// True when a Connection value carries the "close" token.
bool AsksForClose(char const* connection) {
    // A null value means the request gave no Connection header, and std::string must not be built
    // from null.
    if (connection == nullptr) return false;
    return boost::algorithm::icontains(std::string(connection), "close");
}

}  // namespace

// `next` is the first address not yet tried. It travels with the handler, so the session needs no
// field for its place in the address list.
void OutgoingCallbackConnect(boost::system::error_code const& error,
                             boost::asio::ip::tcp::resolver::iterator next,
                             StreamingManager* manager, int id) {
    boost::shared_ptr<OutgoingSession> session;
    if (FindSession(manager, id, session)) session->CallbackConnect(error, next);
}

void OutgoingCallbackWrite(boost::system::error_code const& error, std::size_t bytes,
                           StreamingManager* manager, int id) {
    boost::shared_ptr<OutgoingSession> session;
    if (FindSession(manager, id, session)) session->WriteSomeDone(error, bytes, true, nullptr);
}

// The handler's own `owner` copy outlives the reset of write_owner_ in WriteSomeDone, so the
// buffers it holds are still valid while the user's sent callback runs.
void OutgoingCallbackWrite(boost::system::error_code const& error, std::size_t bytes, char* data,
                           boost::shared_ptr<WriteBuffers> const& owner, StreamingManager* manager,
                           int id) {
    (void)owner;  // frees the engine's buffers of this write when the handler goes
    boost::shared_ptr<OutgoingSession> session;
    if (FindSession(manager, id, session)) session->WriteSomeDone(error, bytes, false, data);
}

// Besides real header reads, RegisterRead posts this with no error and zero bytes to have
// leftover_ parsed.
void OutgoingCallbackRead(boost::system::error_code const& error, std::size_t bytes,
                          StreamingManager* manager, int id) {
    boost::shared_ptr<OutgoingSession> session;
    if (FindSession(manager, id, session)) session->CallbackRead(error, ClampBytes(bytes));
}

void OutgoingDataRecvdCallback(boost::system::error_code const& error, std::size_t bytes,
                               StreamingManager* manager, int id) {
    boost::shared_ptr<OutgoingSession> session;
    if (FindSession(manager, id, session)) session->DataRecvdCallback(error, ClampBytes(bytes));
}

// The session takes over `callbacks` and releases it with std::free, so the table must come from
// malloc and must not be shared with another session.
OutgoingSession::OutgoingSession(boost::asio::io_service& loop, ClientAppCallbacks* callbacks,
                                 int const& id, StreamingManager* manager)
    : callbacks_(callbacks),
      io_service_(loop),
      socket_(loop),
      strand_(loop),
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
      payload_buffer_(nullptr),
      request_formed_(false),
      header_written_(false),
      write_pending_(false),
      write_last_(false),
      request_done_(false),
      read_pending_(false),
      write_bytes_(nullptr),
      write_size_(0),
      write_done_(0),
      ended_(false) {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
            "OutgoingSession, client_handler_id_=[%d] session_id_=[%d]", client_handler_id_.load(),
            session_id_);
}

OutgoingSession::~OutgoingSession() {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
            "~OutgoingSession, client_handler_id_=[%d] session_id_=[%d]", client_handler_id_.load(),
            session_id_);
    // Closing comes first, while the members the socket code relies on are still intact. It does
    // nothing if the socket was closed earlier.
    ShutDown();
    std::free(callbacks_);
    callbacks_ = nullptr;
    manager_ = nullptr;
    // The caller's buffer of its most recent piece not marked last belongs to the session.
    std::free(payload_buffer_);
}

// Gives the host exactly as passed to Connect, which may be a name; it is not the address that was
// finally connected.
void OutgoingSession::GetOutgoingSessionIp(std::string& out) {
    boost::mutex::scoped_lock lock(mutex_);
    out = host_;
}

// Success means only that an address was found and the first attempt started. If the attempts then
// fail, the user learns it later through ExceptionNotificationClient with SOCKET_CLOSED.
int OutgoingSession::Connect(std::string const& host, int const& port) {
    {
        boost::mutex::scoped_lock lock(mutex_);
        host_ = host;
        port_ = port;
    }
    tcp::resolver::iterator endpoints;
    // The lookup runs without mutex_, so other calls on the session need not wait for it.
    int rc = ResolveHost(io_service_, host, port, endpoints);
    if (rc != QND_SUCCESS) {
        ended_ = true;  // it stays registered, but takes no request
        return rc;
    }
    // A default-constructed resolver iterator is the end marker, so this is a lookup that
    // succeeded but gave no address.
    if (endpoints == tcp::resolver::iterator()) {
        ended_ = true;
        ShutDown();
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error: connect failed for all endpoints!");
        return STREAMING_CONNECT_FAILED;
    }
    boost::mutex::scoped_lock lock(mutex_);
    // The iterator is advanced before it is bound. With addresses A and B, A is tried with `next`
    // at B; if A fails, CallbackConnect tries B with `next` at the end; if B fails too, the
    // session ends.
    tcp::endpoint endpoint = *endpoints;
    ++endpoints;
    socket_.async_connect(endpoint, strand_.wrap(boost::bind(&OutgoingCallbackConnect,
                                                             boost::asio::placeholders::error,
                                                             endpoints, manager_, session_id_)));
    return QND_SUCCESS;
}

void OutgoingSession::CallbackConnect(boost::system::error_code const& error,
                                      tcp::resolver::iterator& next) {
    if (!active_ || ended_) return;
    if (error && next != tcp::resolver::iterator()) {
        boost::mutex::scoped_lock lock(mutex_);
        boost::system::error_code ec;
        // The failed socket must be closed before the next attempt: async_connect then opens it
        // afresh for the protocol of the new endpoint, which may be IPv6 after IPv4.
        socket_.close(ec);
        if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error in closing TCP socket!");
        tcp::endpoint endpoint = *next;
        ++next;
        socket_.async_connect(endpoint, strand_.wrap(boost::bind(&OutgoingCallbackConnect,
                                                                 boost::asio::placeholders::error,
                                                                 next, manager_, session_id_)));
        return;
    }
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error: %s", error.message().c_str());
        // No address is left to try, so the failure of the last one ends the session.
        _End(SOCKET_CLOSED);
        return;
    }
    // The socket options are tuning only. A failure is logged and the connection is used all the
    // same.
    boost::mutex::scoped_lock lock(mutex_);
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Set option failed for no delay %s",
                ec.message().c_str());
    }
    socket_.set_option(boost::asio::socket_base::receive_buffer_size(kSocketBufferSize), ec);
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Set option failed for recv size: err:%s",
                ec.message().c_str());
    }
    socket_.set_option(boost::asio::socket_base::send_buffer_size(kSocketBufferSize), ec);
    if (ec) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Set option failed for send size: err:%s",
                ec.message().c_str());
    }
    connected_ = true;
    // The user may have registered the header while the connect was under way, in which case
    // RegisterWrite only formed the text. Both sides test their flags under mutex_, so the header
    // is sent once.
    if (request_formed_ && !header_written_ && !write_pending_) {
        write_bytes_ = request_text_.data();
        write_size_ = request_text_.size();
        write_done_ = 0;
        write_pending_ = true;
        _StartWriteLocked(true, nullptr);
    }
}

// Accepts one request for the life of the session. The header is formed at once but written only
// if the connection stands; otherwise CallbackConnect writes it.
int OutgoingSession::RegisterWrite(ReqHeaderInfo const*& header) {
    if (header == nullptr) return STREAMING_INVALID_PARAMS;
    boost::mutex::scoped_lock lock(mutex_);
    if (!active_ || ended_ || request_formed_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                "Session %d is closed or already carries a request.", session_id_);
        return STREAMING_ALLOC_FAILED;
    }
    request_text_.reserve(1024);
    int rc = FormReqHeader(header, request_text_);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Failed to form request header!");
        // request_formed_ is still false here, so a corrected header can be registered afterwards
        // and must start from an empty text.
        request_text_.clear();
        return rc;
    }
    request_formed_ = true;
    request_type_ = header->request_type;
    // Chunked coding exists only from HTTP/1.1 on, so for another version the pieces go out
    // unframed even when the header names it.
    chunked_ = header->http_version == HTTP_1_1 && IsChunkedCoding(header->transfer_encoding);
    // Types below POST have no body: the response is read right after the header and payload
    // pieces are refused. A POST with Expect also reads first, for the interim answer, but
    // request_done_ stays false so its pieces are still accepted. A POST without Expect has both
    // flags false, and the user is asked for the first piece.
    read_after_write_ = header->expect != nullptr || request_type_ < utils::POST;
    request_done_ = request_type_ < utils::POST;
    // A response to a request that closes its connection may run until that close.
    http_info_->SetBodyUntilClose(AsksForClose(header->connection));
    if (connected_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_PRINT, "Sending Request: [%s]", request_text_.c_str());
        write_bytes_ = request_text_.data();
        write_size_ = request_text_.size();
        write_done_ = 0;
        write_pending_ = true;
        _StartWriteLocked(true, nullptr);
    }
    return QND_SUCCESS;
}

void OutgoingSession::_SetTransferEncoding(ReqHeaderInfo const*& header) {
    if (header == nullptr) return;
    boost::mutex::scoped_lock lock(mutex_);
    chunked_ = header->http_version == HTTP_1_1 && IsChunkedCoding(header->transfer_encoding);
}

// The caller holds mutex_ and has set the write fields. The bytes are not copied, so request_text_
// or the payload buffer must stay unchanged until the completion. Each call offers only what lies
// behind write_done_.
void OutgoingSession::_StartWriteLocked(bool header, char* data) {
    if (!socket_.is_open()) return;
    boost::asio::const_buffer rest(write_bytes_ + write_done_, write_size_ - write_done_);
    if (header) {
        socket_.async_write_some(
            boost::asio::buffer(rest),
            strand_.wrap(AsContinuation(
                boost::bind(static_cast<HeaderWriteHandler>(&OutgoingCallbackWrite),
                            boost::asio::placeholders::error,
                            boost::asio::placeholders::bytes_transferred, manager_, session_id_))));
        return;
    }
    socket_.async_write_some(
        boost::asio::buffer(rest),
        strand_.wrap(AsContinuation(boost::bind(
            static_cast<BodyWriteHandler>(&OutgoingCallbackWrite), boost::asio::placeholders::error,
            boost::asio::placeholders::bytes_transferred, data, write_owner_, manager_,
            session_id_))));
}

// Gathers partial writes into one completion. If 600 of 1000 bytes go out, write_done_ becomes 600
// and the next write offers the other 400; CallbackWrite runs once, with 1000. On an error, the
// total is what went out before it.
void OutgoingSession::WriteSomeDone(boost::system::error_code const& error, std::size_t bytes,
                                    bool header, char* data) {
    std::size_t total = 0;
    {
        boost::mutex::scoped_lock lock(mutex_);
        if (!error) {
            write_done_ += bytes;
            if (write_done_ < write_size_ && socket_.is_open() && active_ && !ended_) {
                _StartWriteLocked(header, data);
                return;
            }
        }
        total = write_done_;
        // The write must be marked finished before CallbackWrite runs, because the user may hand
        // in the next piece from inside the sent callback and RegisterWrite refuses it while
        // write_pending_ is set.
        write_pending_ = false;
        write_owner_.reset();
        if (header) header_written_ = true;
    }
    if (header) {
        CallbackWrite(error, ClampBytes(total));
    } else {
        CallbackWrite(error, ClampBytes(total), data);
    }
}

void OutgoingSession::CallbackWrite(boost::system::error_code const& error,
                                    unsigned int const& bytes) {
    (void)bytes;
    if (!active_ || ended_) return;
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error: %s", error.message().c_str());
        _End(SOCKET_CLOSED);
        return;
    }
    bool read_now = false;
    {
        boost::mutex::scoped_lock lock(mutex_);
        read_now = read_after_write_;
    }
    if (read_now) {
        RegisterRead();
        return;
    }
    // A sent report of 0 bytes tells the user that the header is out and the first body piece can
    // be handed in.
    callbacks_->POSTClientPayloadSent(client_handler_id_, session_id_, 0);
}

// Takes one piece at a time, only after the header is written and before the last piece has
// completed. A refused piece is not stored anywhere, so it remains the caller's.
int OutgoingSession::RegisterWrite(void* data, unsigned int const& length, bool const& last) {
    boost::mutex::scoped_lock lock(mutex_);
    if (!active_ || ended_ || !header_written_ || write_pending_ || request_done_) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Payload piece not expected on client %d.",
                session_id_);
        return STREAMING_ALLOC_FAILED;
    }
    read_after_write_ = last;
    char* framed = nullptr;
    char const* bytes = static_cast<char const*>(data);
    std::size_t size = length;
    if (chunked_) {
        unsigned long long framed_length = 0;
        framed = FormChunkedPayload(static_cast<char const*>(data), length, last, framed_length);
        if (framed == nullptr) {
            // ShutDown locks mutex_ itself, and boost::mutex is not recursive, so keeping the lock
            // here would deadlock. The caller learns of this failure from the return value, not
            // from an exception notification.
            lock.unlock();
            ShutDown();
            ended_ = true;
            manager_->ClientSessionCompleted(session_id_);
            return STREAMING_ALLOC_FAILED;
        }
        bytes = framed;
        size = static_cast<std::size_t>(framed_length);
    } else if (!last) {
        // The most recent unchunked piece not marked last stays with the session until the
        // next one (the caller may reuse it); the session frees what it holds at the end.
        payload_buffer_ = static_cast<char*>(data);
    }
    // The user may send the last piece from the same buffer as the one before. Without this, both
    // the write's owner and the destructor would free it.
    if (last && payload_buffer_ == data) payload_buffer_ = nullptr;  // it passes to the write
    // Only the last piece passes to the write. An earlier one gets nullptr here, because the
    // caller may reuse that buffer.
    write_owner_.reset(new WriteBuffers(framed, last ? data : nullptr));
    // Whether this piece is the last is kept with the write: the user hands in the next piece
    // from inside the sent callback, which must not make this completion read a second time.
    write_last_ = last;
    write_bytes_ = bytes;
    write_size_ = size;
    write_done_ = 0;
    write_pending_ = true;
    // An empty unchunked piece has nothing to write, yet its completion must still come, above all
    // for an empty last piece, which starts the response read. Posting it keeps the user's
    // callback out of this call, where mutex_ is held.
    if (size == 0) {
        io_service_.post(strand_.wrap(boost::bind(
            static_cast<BodyWriteHandler>(&OutgoingCallbackWrite), boost::system::error_code(),
            std::size_t(0), static_cast<char*>(data), write_owner_, manager_, session_id_)));
        return QND_SUCCESS;
    }
    _StartWriteLocked(false, static_cast<char*>(data));
    return QND_SUCCESS;
}

void OutgoingSession::CallbackWrite(boost::system::error_code const& error,
                                    unsigned int const& bytes, char*& data) {
    (void)data;
    bool was_last = false;
    {
        boost::mutex::scoped_lock lock(mutex_);
        was_last = write_last_;
        // Set before the sent callback, so a further piece handed in from there is refused.
        if (was_last) request_done_ = true;
    }
    if (!active_ || ended_) return;
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error: %s", error.message().c_str());
        _End(SOCKET_CLOSED);
        return;
    }
    // The count is of bytes written to the socket, so for a chunked request it includes the
    // framing.
    callbacks_->POSTClientPayloadSent(client_handler_id_, session_id_, bytes);
    // The response is read once the last piece is out (a read already outstanding, for an
    // answer that came early, is not doubled).
    if (was_last) RegisterRead();
}

// Starts at most one read at a time and does nothing on a session that is over. The caller must
// not hold mutex_.
void OutgoingSession::RegisterRead() {
    boost::mutex::scoped_lock lock(mutex_);
    if (read_pending_ || !active_ || ended_ || !socket_.is_open()) return;
    // An interim response has been delivered, so the parser state is wiped for the next message
    // and header_received_ falls back, which sends the coming bytes to CallbackRead again.
    if (interim_received_) {
        header_received_ = false;
        interim_received_ = false;
        http_info_->CleanInfo();
    }
    if (!read_buffer_.Ready()) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Alloc Failure!");
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        // _End calls ShutDown, which takes mutex_ again, so the lock has to go first.
        lock.unlock();
        _End(ALLOC_FAILED);
        return;
    }
    read_pending_ = true;
    if (!leftover_.empty()) {
        // Bytes that came behind an interim response are parsed before anything is read.
        io_service_.post(
            strand_.wrap(boost::bind(&OutgoingCallbackRead, boost::system::error_code(),
                                     std::size_t(0), manager_, session_id_)));
        return;
    }
    // Before the header is complete, bytes go to CallbackRead, which forms the response record;
    // afterwards they go to DataRecvdCallback as body.
    if (header_received_) {
        socket_.async_read_some(
            boost::asio::buffer(read_buffer_.Data(), read_buffer_.Capacity()),
            strand_.wrap(AsContinuation(
                boost::bind(&OutgoingDataRecvdCallback, boost::asio::placeholders::error,
                            boost::asio::placeholders::bytes_transferred, manager_, session_id_))));
    } else {
        socket_.async_read_some(
            boost::asio::buffer(read_buffer_.Data(), read_buffer_.Capacity()),
            strand_.wrap(AsContinuation(
                boost::bind(&OutgoingCallbackRead, boost::asio::placeholders::error,
                            boost::asio::placeholders::bytes_transferred, manager_, session_id_))));
    }
}

bool OutgoingSession::_RescueRead(unsigned int& count) {
    // A read that failed with nothing in hand: whatever the socket still holds is taken
    // without waiting (a blocking read here could hold the worker forever).
    boost::mutex::scoped_lock lock(mutex_);
    // Both callers enter without mutex_. `count` is reset first, so a false return leaves it at 0.
    count = 0;
    if (!socket_.is_open() || read_buffer_.Data() == nullptr) return false;
    boost::system::error_code ec;
    // In non-blocking mode read_some returns at once with 0 bytes when nothing is there, and the
    // caller takes that as a closed connection.
    socket_.non_blocking(true, ec);
    std::size_t n =
        socket_.read_some(boost::asio::buffer(read_buffer_.Data(), read_buffer_.Capacity()), ec);
    count = ClampBytes(n);
    return n > 0;
}

// These responses carry no body whatever their headers say. A HEAD answer with Content-Length 5000
// is complete at its header, and waiting for those 5000 bytes would stall the session.
bool OutgoingSession::_CompleteAtHeader(unsigned status) const {
    return request_type_ == utils::HEAD || status == 204 || status == 304 ||
           (status >= 100 && status < 200);
}

// Feeds header bytes to the parser until a response can be formed, then either waits for the final
// response behind an interim one, goes on to the body, or ends the session.
void OutgoingSession::CallbackRead(boost::system::error_code const& error,
                                   unsigned int const& bytes) {
    {
        boost::mutex::scoped_lock lock(mutex_);
        read_pending_ = false;
    }
    if (!active_ || ended_) return;
    bool closed = false;
    unsigned int count = bytes;
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        if (bytes == 0) {
            if (!_RescueRead(count)) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception 1: SOCKET_CLOSED");
                _End(SOCKET_CLOSED);
                return;
            }
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR,
                    "Error in socket but data size = [%d] is available", count);
        }
        // The socket is done for, but bytes are in hand. They are parsed below, and `closed` stops
        // any further read.
        ShutDown();
        closed = true;
    }
    std::string pending;
    {
        boost::mutex::scoped_lock lock(mutex_);
        pending.swap(leftover_);
    }
    int rc = 0;
    if (!pending.empty()) {
        rc = utils::HTTPParser::Parse(pending.data(), static_cast<unsigned>(pending.size()),
                                      http_info_);
        http_info_->SetParsingStatus(utils::PARSING_CONTINUE);
    }
    // When leftover_ bytes were posted, `count` is 0 and read_buffer_ holds nothing new, so only
    // `pending` is parsed.
    if (rc == 0 && count > 0) rc = utils::HTTPParser::Parse(read_buffer_.Data(), count, http_info_);
    if (rc != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Parsing Failure!");
        _End(PARSE_FAILED);
        return;
    }
    http_info_->SetParsingStatus(utils::PARSING_CONTINUE);
    // Below 2 the header is not finished yet. The parser keeps its state in http_info_, so the
    // next read continues where this one stopped.
    if (http_info_->GetStatus() < 2) {
        if (closed) {
            _End(SOCKET_CLOSED);
            return;
        }
        {
            boost::mutex::scoped_lock lock(mutex_);
            read_buffer_.GrowAfter(count);
        }
        RegisterRead();
        return;
    }
    ResHeaderInfo* record = FormResponseHeaderInfo(http_info_);
    if (record == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Alloc Failure!");
        _End(ALLOC_FAILED);
        return;
    }
    unsigned status = record->status_code;
    // 100 or 103 announces a later final response. 101 does not: it takes the final path below,
    // where _CompleteAtHeader makes it complete and the session ends.
    bool interim = status >= 100 && status < 200 && status != 101;
    bool request_done = false;
    {
        boost::mutex::scoped_lock lock(mutex_);
        header_received_ = true;
        if (interim) {
            interim_received_ = true;
            // A final response that came in the same read as the interim one is kept for the
            // next message.
            std::string seen = pending;
            if (count > 0) seen.append(read_buffer_.Data(), count);
            std::size_t end = seen.find("\r\n\r\n");
            // For a read holding "HTTP/1.1 100 Continue", its blank line and then a 200 response,
            // `end` is 21 and leftover_ starts at byte 25. With nothing behind the blank line, end
            // + 4 equals the size and leftover_ stays empty.
            if (end != std::string::npos && end + 4 < seen.size()) leftover_ = seen.substr(end + 4);
        }
        request_done = request_done_;
    }
    if (interim) {
        callbacks_->HTTPResponseReceived(client_handler_id_, session_id_, record, nullptr, 0, true);
        if (!active_ || ended_) return;
        if (closed) {
            ShutDown();
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception 2: SOCKET_CLOSED");
            _End(SOCKET_CLOSED);
            return;
        }
        // The final response follows: read it now when the request is written out, otherwise
        // once its last piece is.
        if (request_done) RegisterRead();
        return;
    }
    bool complete = http_info_->GetState() == 1 || _CompleteAtHeader(status);
    unsigned int length = 0;
    void* body = http_info_->GetBody(length);
    callbacks_->HTTPResponseReceived(client_handler_id_, session_id_, record, body, length,
                                     complete);
    // The user may have closed the session from inside the callback, so the flags are tested again
    // before anything more is started.
    if (!active_ || ended_) return;
    if (!complete && !closed) {
        {
            boost::mutex::scoped_lock lock(mutex_);
            read_buffer_.GrowAfter(count);
        }
        RegisterRead();
        return;
    }
    // The body had no stated end and ran until the close. Its bytes already went out with the
    // header callback, so an empty piece marked complete tells the user that it is over.
    if (!complete && closed && utils::HTTPParser::CompleteAtEndOfStream(http_info_) == 0) {
        _EndWithPiece(nullptr, 0, true);
        return;
    }
    // Reached both by a response complete in this callback and by one cut short. Both get
    // SOCKET_CLOSED; the `complete` flag given to HTTPResponseReceived tells them apart.
    ShutDown();
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception 3: SOCKET_CLOSED");
    _End(SOCKET_CLOSED);
}

// Handles body bytes once the header was delivered: each read is parsed and passed on as one
// piece, until the parser reports the end or the connection closes.
void OutgoingSession::DataRecvdCallback(boost::system::error_code const& error,
                                        unsigned int const& bytes) {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "received data bytes_read = [%d]", bytes);
    {
        boost::mutex::scoped_lock lock(mutex_);
        read_pending_ = false;
    }
    if (!active_ || ended_) return;
    bool closed = false;
    unsigned int count = bytes;
    if (error) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        if (bytes == 0) {
            bool found = _RescueRead(count);
            // Only an orderly end of stream may complete a body that runs until the close. Any
            // other error with nothing left to read ends the session with SOCKET_CLOSED.
            if (!found && error == boost::asio::error::eof &&
                utils::HTTPParser::CompleteAtEndOfStream(http_info_) == 0) {
                // A body that runs until the close has ended.
                unsigned int length = 0;
                void* data = http_info_->GetBody(length);
                _EndWithPiece(data, length, true);
                return;
            }
            if (!found) {
                QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception 1: SOCKET_CLOSED");
                _End(SOCKET_CLOSED);
                return;
            }
        }
        ShutDown();
        closed = true;
    }
    if (utils::HTTPParser::Parse(read_buffer_.Data(), count, http_info_) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Parsing Failure!");
        _End(PARSE_FAILED);
        return;
    }
    http_info_->SetParsingStatus(utils::PARSING_CONTINUE);
    // Must come before GetState is read below: the close may itself be the end of the body, and
    // then the piece is reported as complete.
    if (closed && http_info_->GetState() != 1) utils::HTTPParser::CompleteAtEndOfStream(http_info_);
    unsigned int length = 0;
    void* data = http_info_->GetBody(length);
    bool complete = http_info_->GetState() == 1;
    if (!active_ || ended_) {
        // The session can be closed from another thread while the bytes are parsed. The piece from
        // GetBody then reaches no callback and has to be freed here.
        std::free(data);
        return;
    }
    if (complete || closed) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception 2: SOCKET_CLOSED");
        _EndWithPiece(data, length, complete);
        return;
    }
    callbacks_->ClientPayloadReceived(client_handler_id_, session_id_, data, length, false);
    if (!active_ || ended_) return;
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "registering for async_read");
    {
        boost::mutex::scoped_lock lock(mutex_);
        read_buffer_.GrowAfter(count);
    }
    // Completes on whatever has arrived, so the tail of a body never waits for a full buffer.
    RegisterRead();
}

void OutgoingSession::_EndWithPiece(void* data, unsigned int length, bool complete) {
    // The last body piece ends the exchange: complete (no further report), or cut short by the
    // close (SOCKET_CLOSED follows it).
    if (ended_.exchange(true)) {
        // Another path has already ended the session, so no callback takes this piece.
        std::free(data);
        return;
    }
    // The socket closes before the user hears of the end, and the manager is told last, so both
    // callbacks run while the session is still registered by this path.
    ShutDown();
    callbacks_->ClientPayloadReceived(client_handler_id_, session_id_, data, length, complete);
    if (!complete) {
        callbacks_->ExceptionNotificationClient(client_handler_id_, session_id_, SOCKET_CLOSED);
    }
    manager_->ClientSessionCompleted(session_id_);
}

// Ends the session with a notification and no data. Of several failures arriving together, only
// the first to set ended_ is reported. Call it without mutex_, since ShutDown locks it.
void OutgoingSession::_End(HTTPException event) {
    if (ended_.exchange(true)) return;
    ShutDown();
    callbacks_->ExceptionNotificationClient(client_handler_id_, session_id_, event);
    manager_->ClientSessionCompleted(session_id_);
}

// Can be called repeatedly, as a closed socket returns at once. Closing cancels outstanding
// operations, whose handlers still run, with an error. It changes neither active_ nor ended_; that
// is left to the callers.
void OutgoingSession::ShutDown() {
    boost::mutex::scoped_lock lock(mutex_);
    try {
        if (!socket_.is_open()) return;
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        // not_connected is expected when the connect never finished or the peer has already gone,
        // so it is not logged.
        if (ec && ec != boost::asio::error::not_connected) {
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_INFO, "Error in shutting down TCP socket!");
        }
        socket_.close(ec);
        if (ec) QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Error in closing TCP socket!");
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

// Closes without notifying the user or the manager itself. Once active_ is false, completions that
// still arrive return early and new requests, pieces and reads are refused.
void OutgoingSession::CloseConnection() {
    QND_LOG(QND_MOD_STREAMING, QND_LEVEL_STATUS,
            "Closing outgoing session, client_handler_id_=[%d] session_id_=[%d]",
            client_handler_id_.load(), session_id_);
    ShutDown();
    active_ = false;
}

void OutgoingSession::CompleteSession() {
    // After CloseConnection this does nothing, because active_ is already false.
    if (active_ && manager_) manager_->ClientSessionCompleted(session_id_);
}

}  // namespace streaming
}  // namespace qnd_upnp
