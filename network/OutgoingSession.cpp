/*
 * Carries one outgoing exchange: an asynchronous HTTP request, a blocking one, a bare connection
 * attempt or a single datagram. A TCP Connect begins on the caller's thread and goes on through
 * handle_connect, CallbackWrite and CallbackRead on the loop; the answer or a canned failure goes
 * to CallBackHandler under the handler id, and then the owner is notified. SyncRequest shares the
 * parsing but stays on its caller's thread. mutex_ keeps stop from closing the socket while
 * another thread starts an operation on it, and it must be free when a method that locks it is
 * called. Set the handler id and body limit before connecting.
 */
#include "network/OutgoingSession.h"

#include "network/CallBackHandler.h"
#include "network/CannedReplies.h"
#include "network/NetworkSettings.h"
#include "network/ServerManager.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <list>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using boost::asio::ip::tcp;
using boost::asio::ip::udp;
using qnd_upnp::utils::HTTPInfo;
using qnd_upnp::utils::HTTPParser;

namespace {

// Source ports that UDPBind tries in turn when no UDP server is configured for the local address:
// 4004 - 3955 + 1 = 50 candidates.
constexpr int kFirstMulticastSourcePort = 3955;
constexpr int kLastMulticastSourcePort = 4004;

// True when the request's header asks the peer to close the connection after its answer.
bool AsksToClose(std::string const& request) {
    // Cuts the body off, so that a matching line in it cannot count. Without an empty line find
    // gives npos and the whole text is taken.
    std::string header = request.substr(0, request.find("\r\n\r\n"));
    // Header names and the word close may come in any case. The unsigned char parameter keeps
    // tolower defined for bytes above 127.
    std::transform(header.begin(), header.end(), header.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading newline ties the match to the start of a line, so "Proxy-Connection: close" is
    // not taken for it.
    std::string::size_type at = header.find("\nconnection:");
    if (at == std::string::npos) return false;
    // Starting at at + 1 skips the newline that the match itself begins with. The last header line
    // has no newline after it, since the cut above removed it; npos then means up to the end.
    std::string::size_type end = header.find('\n', at + 1);
    return header.substr(at, end == std::string::npos ? std::string::npos : end - at)
               .find("close") != std::string::npos;
}

}  // namespace

// The body limit is read from the settings once, here, so a later SetNetworkSettings affects only
// sessions made afterwards. notify may be null; __End tests for it.
OutgoingSession::OutgoingSession(boost::asio::io_service& loop, Notify* notify,
                                 qnd_upnp::utils::Protocol const& protocol)
    : socket_(loop),
      notify_(notify),
      io_service_(loop),
      protocol_(protocol),
      handler_id_(0),
      response_(new HTTPInfo()),
      remote_address_valid_(false),
      stopped_(false),
      until_close_(false),
      max_body_bytes_(GetNetworkSettings().max_response_body_bytes),
      sync_fd_(-1) {
    std::memset(receive_buffer_, 0, sizeof receive_buffer_);
    SetProtocol(protocol);
}

// stop leaves the socket open for a protocol other than TCP and during a blocking exchange, so
// whatever is still open is closed here. No asynchronous handler can be pending, as each one bound
// in this code holds a shared pointer to the session.
OutgoingSession::~OutgoingSession() {
    stop();
    boost::system::error_code ignored;
    if (socket_.is_open()) socket_.close(ignored);
}

// Switching to TCP leaves an open socket alone. Any other protocol closes it, because datagrams
// leave through the UDP server or through a socket of their own.
void OutgoingSession::SetProtocol(qnd_upnp::utils::Protocol const& protocol) {
    protocol_ = protocol;
    if (protocol == qnd_upnp::utils::TCP) return;
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!socket_.is_open()) return;
    boost::system::error_code error;
    socket_.close(error);
    if (error) QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Error in closing TCP socket!");
}

int OutgoingSession::GetSessionType() { return 2; }

void OutgoingSession::set_handler_id(int const& id) { handler_id_ = id; }

void OutgoingSession::set_max_body_bytes(std::size_t bytes) {
    // The limit can only go down: with 32 MiB in force, 1 MiB takes effect and 64 MiB is ignored.
    // Zero would be accepted and refuse every non-empty body, so a caller without a limit of its
    // own must not pass it.
    if (bytes < max_body_bytes_) max_body_bytes_ = bytes;
}

int OutgoingSession::get_handler_id() { return handler_id_; }

bool OutgoingSession::IsRemoteAddressValid() { return remote_address_valid_; }

// With the list empty, a connection attempt that fails afterwards finds no further endpoint to
// try.
void OutgoingSession::reset() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    endpoints_.clear();
}

void OutgoingSession::stop() {
    // Set before the lock is taken. SyncRequest tests the flag under the lock after publishing its
    // descriptor, so either it sees the flag there or the shutdown below finds the descriptor.
    stopped_ = true;
    try {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (sync_fd_ >= 0) {
            // A blocking exchange runs on its caller's thread, inside a system call on this
            // socket: only wake it, as its time-out does; the caller closes the socket itself.
            ::shutdown(sync_fd_, SHUT_RDWR);
            return;
        }
        if (!socket_.is_open() || protocol_ != qnd_upnp::utils::TCP) return;
        boost::system::error_code error;
        // Linger with a time of 0 makes the close discard unsent data instead of sending it in the
        // background. If the option cannot be set, that is only logged and the close goes on.
        socket_.set_option(boost::asio::socket_base::linger(true, 0), error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO,
                    "socket set_option failed for linger, [%s]!", error.message().c_str());
        }
        socket_.shutdown(tcp::socket::shutdown_both, error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "TCP Socket shutdown error, possibly shutdown already!");
        }
        // Closing makes pending asynchronous operations finish with an error. Their handlers still
        // run on the loop, and through them a stopped request reaches its failure reply and __End.
        socket_.close(error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "TCP Socket close error, possibly closed already!");
        }
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
}

// The session arrives as a bare pointer with no share in its ownership, so whoever arms the timer
// has to keep the session alive until the timer has fired or been cancelled.
void OutgoingSession::OnSyncRequestTimeOut(int, void* session) {
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "sync request timed out!");
    OutgoingSession* self = static_cast<OutgoingSession*>(session);
    if (self == nullptr) return;
    // Only wake the blocked caller: it closes the socket itself.
    self->stopped_ = true;
    // The lock keeps SyncRequest from closing the descriptor between the test and the shutdown. A
    // number closed and reused in between would belong to some other socket.
    boost::lock_guard<boost::mutex> lock(self->mutex_);
    if (self->sync_fd_ >= 0) ::shutdown(self->sync_fd_, SHUT_RDWR);
}

bool OutgoingSession::__Resolve(std::string const& host, int const& port,
                                std::vector<tcp::endpoint>& endpoints,
                                boost::system::error_code& error) {
    endpoints.clear();
    if (port < 1 || port > 65535) {
        error = boost::asio::error::invalid_argument;
        return false;
    }
    unsigned short number = static_cast<unsigned short>(port);
    // A numeric address is used as it is; only names go through the resolver.
    boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(host, error);
    if (!error) {
        endpoints.push_back(tcp::endpoint(address, number));
        return true;
    }
    tcp::resolver resolver(io_service_);
    // Only IPv4 is asked for, to match the IPv4 sockets used here.
    tcp::resolver::query query(tcp::v4(), host, std::to_string(port),
                               tcp::resolver::query::address_configured);
    // Clears what the failed numeric parse left behind.
    error = boost::system::error_code();
    tcp::resolver::iterator it = resolver.resolve(query, error);
    if (error) return false;
    for (; it != tcp::resolver::iterator(); ++it) endpoints.push_back(it->endpoint());
    // True guarantees at least one endpoint, which __ConnectFirst relies on when it takes the
    // first element.
    return !endpoints.empty();
}

int OutgoingSession::Connect(std::string const& local, std::string const& remote,
                             int const& port, std::string const& data) {
    if (protocol_ == qnd_upnp::utils::UDP) return __SendDatagram(local, remote, port, data);
    if (protocol_ != qnd_upnp::utils::TCP) return QND_SUCCESS;
    // The request is copied into a member because the asynchronous write goes on after this call
    // has returned and data may be gone.
    std::ostream stream(&request_buffer_);
    stream << data;
    until_close_ = AsksToClose(data);
    // Set before connecting, so that it is in place when the first bytes of the answer are parsed.
    response_->SetBodyUntilClose(until_close_);
    return TCPConnect(remote, port);
}

// Resolves `host` and starts connecting to its first endpoint; `connected` continues with the
// rest. A failed resolve stops the session; an exception is logged with the caller's `name`.
int OutgoingSession::__ConnectFirst(std::string const& host, int const& port,
                                    ConnectHandler connected, const char* name) {
    try {
        boost::system::error_code error;
        std::vector<tcp::endpoint> endpoints;
        if (!__Resolve(host, port, endpoints, error)) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
            stop();
            return NETWORK_OUTGOING_FAILED;
        }
        // Taken only after resolving: a name lookup can block for long, and stop must be able to
        // get the lock meanwhile.
        boost::lock_guard<boost::mutex> lock(mutex_);
        endpoints_ = endpoints;
        // The bound 1 is the index of the endpoint to try if this one fails. With three endpoints
        // the handlers get 1, 2 and 3, and 3 ends the attempts because it is no longer below the
        // list's size.
        socket_.async_connect(endpoints_[0],
                              boost::bind(connected, shared_from_this(),
                                          boost::asio::placeholders::error, std::size_t(1)));
        return QND_SUCCESS;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception:%s", e.what());
    } catch (...) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Unknown Exception in %s", name);
    }
    return NETWORK_OUTGOING_FAILED;
}

int OutgoingSession::TCPConnect(std::string const& host, int const& port) {
    response_->SetClientPort(port);
    // A host name, a port out of range, a stopped session, an already open socket or a failed
    // system call leads on to the resolver path below.
    if (__StartOnCallersThread(host, port)) return QND_SUCCESS;
    return __ConnectFirst(host, port, &OutgoingSession::handle_connect, "TCPConnect");
}

// A numeric address is connected to and the request written on the caller's thread, without
// waiting: on a near device the handshake is done by the time connect returns, and the whole
// request fits the socket buffer, so the loop's thread is woken only by the answer. Whatever
// does not go at once (a handshake still on its way, a partial write) continues on the loop;
// whatever fails here is tried again the ordinary way, so that the failure is reported from
// the loop and never on the caller's thread. False when nothing was started.
bool OutgoingSession::__StartOnCallersThread(std::string const& host, int const& port) {
    boost::system::error_code error;
    boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(host, error);
    if (error || port < 1 || port > 65535) return false;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    bool written = false;
    try {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (stopped_ || socket_.is_open()) return false;
        // Connecting before the loop sees the socket: a socket not yet connecting reads as hung
        // up, and registering it then would wake the loop's thread for nothing.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        int one = 1;
        // EINPROGRESS is the normal answer of a non-blocking connect whose handshake is still
        // running, so it does not count as a failure.
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
            (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0 &&
             errno != EINPROGRESS)) {
            ::close(fd);
            return false;
        }
        // From a successful assign on, socket_ owns the descriptor. Until then each way out has to
        // close it by hand.
        socket_.assign(tcp::v4(), fd, error);
        if (error) {
            ::close(fd);
            return false;
        }
        // With a single endpoint in the list, handle_connect called with index 1 finds nothing
        // more to try and reports a refused connection at once.
        endpoints_.assign(1, endpoint);
        boost::asio::streambuf::const_buffers_type pending = request_buffer_.data();
        // MSG_NOSIGNAL turns a write to a closed connection into an error code. Without it the
        // system would raise SIGPIPE, which ends the process by default.
        ssize_t sent = ::send(fd, boost::asio::buffer_cast<char const*>(pending),
                              boost::asio::buffer_size(pending), MSG_NOSIGNAL);
        if (sent < 0) {
            // These three codes mean that nothing could be sent yet, so the buffer is still whole
            // for the loop. Any other error closes the socket and lets TCPConnect begin again the
            // ordinary way.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
                boost::system::error_code ignored;
                socket_.close(ignored);
                return false;
            }
            // Still connecting: the loop goes on once the socket is writable.
            socket_.async_wait(tcp::socket::wait_write,
                               boost::bind(&OutgoingSession::__Writable, shared_from_this(),
                                           boost::asio::placeholders::error));
            return true;
        }
        // Drops only what the kernel took: of 900 pending bytes with 600 sent, the asynchronous
        // write goes on with the last 300.
        request_buffer_.consume(static_cast<std::size_t>(sent));
        boost::system::error_code peer;
        tcp::endpoint remote = socket_.remote_endpoint(peer);
        if (!peer) response_->SetClientIpAddress(remote.address().to_string());
        if (request_buffer_.size() > 0) {
            boost::asio::async_write(socket_, request_buffer_,
                                     boost::bind(&OutgoingSession::CallbackWrite,
                                                 shared_from_this(),
                                                 boost::asio::placeholders::error));
            return true;
        }
        tcp::endpoint local = socket_.local_endpoint(error);
        if (!error) response_->SetMyIpAddress(local.address().to_string());
        written = !error;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception:%s", e.what());
        // The lock of the try block was released during unwinding, so taking it again here does
        // not deadlock.
        boost::lock_guard<boost::mutex> lock(mutex_);
        boost::system::error_code ignored;
        if (socket_.is_open()) socket_.close(ignored);
        return false;
    }
    if (!written) {
        // The request is gone already: the failure must reach the listener from the loop.
        io_service_.post(boost::bind(&OutgoingSession::CallbackWrite, shared_from_this(),
                                     boost::system::error_code(boost::asio::error::not_connected)));
        return true;
    }
    // __ArmRead takes mutex_ itself, which is why it waits until the locked block above is over.
    __ArmRead();
    return true;
}

// The connection started on the caller's thread is settled: on with the ordinary exchange.
void OutgoingSession::__Writable(boost::system::error_code const& error) {
    boost::system::error_code result = error;
    if (!result) {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Writable only says that the connection attempt has ended, not that it worked. SO_ERROR
        // holds the outcome, 0 for success or a code such as ECONNREFUSED, and reading it clears
        // it.
        int code = 0;
        socklen_t size = sizeof code;
        // stop may have closed the socket after the wait finished but before this handler ran, and
        // then there is no descriptor to ask.
        if (!socket_.is_open()) {
            result = boost::asio::error::operation_aborted;
        } else if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_ERROR, &code, &size) != 0) {
            result = boost::system::error_code(errno, boost::system::system_category());
        } else if (code != 0) {
            result = boost::system::error_code(code, boost::system::system_category());
        }
    }
    // Outside the locked block, because handle_connect takes the same mutex. The request has not
    // been sent at this point, so it is written from its first byte there.
    handle_connect(result, 1);
}

void OutgoingSession::handle_connect(boost::system::error_code const& error, std::size_t next) {
    if (error) {
        {
            boost::lock_guard<boost::mutex> lock(mutex_);
            // Once the session is stopped no further address is tried, and the error goes on to
            // the failure path below.
            if (!stopped_ && next < endpoints_.size()) {
                boost::system::error_code closed;
                // The failed socket is closed so that async_connect opens a fresh one for the next
                // address.
                socket_.close(closed);
                if (closed) QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Error TCP close socket failed!");
                socket_.async_connect(endpoints_[next],
                                      boost::bind(&OutgoingSession::handle_connect,
                                                  shared_from_this(),
                                                  boost::asio::placeholders::error, next + 1));
                return;
            }
        }
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "handle_connect exception: %s",
                error.message().c_str());
        // The lock is free again here: with kReadingThread delivery the listener runs on this very
        // thread, and mutex_ should not be held across outside code. The listener is told before
        // __End, which lets the owner forget the session.
        __DeliverFailure();
        __End();
        return;
    }
    boost::lock_guard<boost::mutex> lock(mutex_);
    boost::system::error_code option;
    socket_.set_option(tcp::no_delay(true), option);
    if (option) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "socket set_option failed for tcp::no_delay, [%s]!", option.message().c_str());
    }
    boost::system::error_code peer;
    tcp::endpoint remote = socket_.remote_endpoint(peer);
    // A peer address that cannot be read is only logged, since a connection that is already dead
    // shows itself in the write below.
    if (peer) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception in handle_connect: %s",
                peer.message().c_str());
    } else {
        response_->SetClientIpAddress(remote.address().to_string());
    }
    // Calls back once, after the last byte or at the first error, and consumes the buffer as it
    // goes.
    boost::asio::async_write(socket_, request_buffer_,
                             boost::bind(&OutgoingSession::CallbackWrite, shared_from_this(),
                                         boost::asio::placeholders::error));
}

void OutgoingSession::CallbackWrite(boost::system::error_code const& error) {
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        __DeliverFailure();
        __End();
        return;
    }
    boost::system::error_code local_error;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A socket closed by stop is passed over here; the read armed below then fails at once,
        // and CallbackRead ends the session.
        if (socket_.is_open()) {
            tcp::endpoint local = socket_.local_endpoint(local_error);
            if (!local_error) response_->SetMyIpAddress(local.address().to_string());
        }
    }
    if (local_error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s",
                local_error.message().c_str());
        __DeliverFailure();
        __End();
        return;
    }
    __ArmRead();
}

// At most one read is outstanding, because the next is armed only from the handler of the one
// before. That gives receive_buffer_ a single user at a time. Callers must not hold mutex_.
void OutgoingSession::__ArmRead() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    socket_.async_read_some(boost::asio::buffer(receive_buffer_, sizeof receive_buffer_),
                            boost::bind(&OutgoingSession::CallbackRead, shared_from_this(),
                                        boost::asio::placeholders::error,
                                        boost::asio::placeholders::bytes_transferred));
}

// Feeds the bytes of one read to the parser and judges the message. kIncomplete asks for another
// read, kComplete means the whole response is there, and kFailed covers text that does not parse
// and a body above the limit. The loop repeats only when an interim answer is followed by more
// bytes in the same piece.
OutgoingSession::PieceResult OutgoingSession::__ConsumePiece(
    char const* data, std::size_t bytes, boost::shared_ptr<HTTPInfo>& message) {
    std::string piece(data, bytes);
    for (;;) {
        // The raw bytes are kept until the header is complete, and they include the piece that
        // completes it. Whatever followed an interim answer is recovered from them below.
        if (message->GetStatus() < 2) header_bytes_.append(piece);
        unsigned length = static_cast<unsigned>(piece.size());
        int rc = HTTPParser::Parse(piece.data(), length, message);
        message->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
        if (rc != 0) {
            std::string start;
            message->GetStartLine(start);
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "PARSER FAILURE for data %s and start line is %s", piece.c_str(),
                    start.empty() ? "\"\"" : start.c_str());
            return kFailed;
        }
        // Both sizes are tested. The declared length refuses a large body before it arrives, and
        // the processed size catches one that declares no length. A body of exactly the limit
        // passes.
        if (message->GetContentLength() > max_body_bytes_ ||
            message->GetProcessedBodySize() > max_body_bytes_) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "response body above %u bytes refused",
                    static_cast<unsigned>(max_body_bytes_));
            return kFailed;
        }
        if (message->GetStatus() < 2) return kIncomplete;
        unsigned code = message->GetStatusCode();
        if (!message->IsRequest() && code >= 100 && code <= 199) {
            // An interim answer: drop it; the final response may follow in the same bytes.
            std::string::size_type end = header_bytes_.find("\r\n\r\n");
            // For "HTTP/1.1 100 Continue", an empty line and then "HTTP/1.1 200 OK", the rest
            // begins at the second "HTTP/1.1" and becomes the next piece. The four skipped
            // characters are the two line ends.
            std::string rest =
                end == std::string::npos ? std::string() : header_bytes_.substr(end + 4);
            header_bytes_.clear();
            // Both the kept bytes and the message are emptied, so that the final response starts
            // from nothing.
            message->CleanInfo();
            if (rest.empty()) return kIncomplete;
            piece.swap(rest);
            continue;
        }
        header_bytes_.clear();
        return message->GetState() == 1 ? kComplete : kIncomplete;
    }
}

OutgoingSession::PieceResult OutgoingSession::__AtEndOfStream(
    boost::shared_ptr<HTTPInfo>& message) {
    if (message->GetState() == 1) return kComplete;
    // A body without a declared length may end with the connection. The parser decides whether
    // what has arrived can stand as a whole response, and 0 means that it can.
    if (HTTPParser::CompleteAtEndOfStream(message) == 0) return kComplete;
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "connection closed before a complete response");
    return kFailed;
}

// Each path either arms another read or hands over one result and then ends the session, not both.
// So a request gets at most one answer from here.
void OutgoingSession::CallbackRead(boost::system::error_code const& error, unsigned int bytes) {
    if (!error && bytes > 0) {
        PieceResult result = __ConsumePiece(receive_buffer_, bytes, response_);
        if (result == kIncomplete) {
            std::memset(receive_buffer_, 0, sizeof receive_buffer_);
            __ArmRead();
            return;
        }
        if (result == kComplete) {
            __Deliver(response_);
        } else {
            __DeliverFailure();
        }
        __End();
        return;
    }
    // An end of stream after stop may come from the session's own shutdown. It must not complete a
    // body that runs to the close, so it falls through to the failure reply.
    if (error == boost::asio::error::eof && !stopped_) {
        if (__AtEndOfStream(response_) == kComplete) {
            __Deliver(response_);
        } else {
            __DeliverFailure();
        }
        __End();
        return;
    }
    if (!error) {
        __ArmRead();
        return;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "CallbackRead: %s", error.message().c_str());
    __DeliverFailure();
    __End();
}

void OutgoingSession::__Deliver(boost::shared_ptr<HTTPInfo>& message) {
    std::string header;
    if (message->GetHeader(header) != 0)
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Get Header failed.");
    // The instance is tested first, so that an answer arriving late in a shutdown does not create
    // a new callback handler.
    if (!CallBackHandler::HasInstance() ||
        CallBackHandler::GetInstance()->InvokeResponseHandler(handler_id_, message) != 0) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Invocation of Response Handler failed.");
    }
}

// Every failed exchange reaches its listener as the canned 500 reply (UPnP 501), so that
// the registration is consumed and the caller learns of the failure.
void OutgoingSession::__DeliverFailure() {
    // Uses a message of its own, since response_ may hold part of a real answer. The canned text
    // goes through the same parser, so the listener receives the same kind of object as for a real
    // response.
    boost::shared_ptr<HTTPInfo> failure(new HTTPInfo());
    std::string reply = ReadFailureReply();
    unsigned length = static_cast<unsigned>(reply.size());
    int rc = HTTPParser::Parse(reply.data(), length, failure);
    failure->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
    if (rc == 0 && failure->GetState() == 1) __Deliver(failure);
}

void OutgoingSession::__End() {
    // The last step of an exchange. The owner may drop its reference in this call, but the pointer
    // bound into the running handler keeps the session alive until that handler returns.
    if (notify_ != nullptr) notify_->SessionCompleted(handler_id_);
}

// Opens a connection and sends nothing. Success means only that the attempt has started; its
// outcome shows later through IsRemoteAddressValid.
int OutgoingSession::InitiateConnection(std::string const& host, int const& port) {
    const int result =
        __ConnectFirst(host, port, &OutgoingSession::connect_callback, "InitiateConnection");
    // A failed resolve has stopped the session already. The repeated call is there for the
    // exception paths, which have not.
    if (result != QND_SUCCESS) stop();
    return result;
}

void OutgoingSession::connect_callback(boost::system::error_code const& error, std::size_t next) {
    if (!error) {
        // This is where the flag becomes true, so an attempt still running and one that failed
        // look alike to IsRemoteAddressValid.
        remote_address_valid_ = true;
        return;
    }
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!stopped_ && next < endpoints_.size()) {
        boost::system::error_code closed;
        socket_.close(closed);
        if (closed) QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Error TCP close socket failed!");
        socket_.async_connect(endpoints_[next],
                              boost::bind(&OutgoingSession::connect_callback, shared_from_this(),
                                          boost::asio::placeholders::error, next + 1));
        return;
    }
    // With no address left the failure is only logged; neither a listener nor the owner is told
    // from here.
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "connect_callback: %s", error.message().c_str());
}

int OutgoingSession::SyncRequest(std::string const& host, int const& port,
                                 std::string const& request,
                                 boost::shared_ptr<HTTPInfo>& response) {
    int result = NETWORK_OUTGOING_FAILED;
    try {
        boost::system::error_code error;
        std::vector<tcp::endpoint> endpoints;
        if (!__Resolve(host, port, endpoints, error)) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
            return NETWORK_OUTGOING_FAILED;
        }
        bool connected = false;
        for (tcp::endpoint const& endpoint : endpoints) {
            if (stopped_) break;
            {
                boost::lock_guard<boost::mutex> lock(mutex_);
                boost::system::error_code ignored;
                // The old descriptor is withdrawn before its socket is closed, and the new one is
                // published only once it is open, all under the lock. So stop and the time-out do
                // not shut down a number that has been closed.
                sync_fd_ = -1;
                if (socket_.is_open()) socket_.close(ignored);
                socket_.open(tcp::v4(), error);
                if (!error) sync_fd_ = socket_.native_handle();
                // A stop that came before the descriptor was published found nothing to wake.
                if (stopped_) break;
            }
            if (error) continue;
            // Blocking connect without the lock: the time-out's shutdown must be able to end it.
            socket_.connect(endpoint, error);
            // The flag is tested as well, because stop may come just as the connection succeeds.
            // The loop then goes round and leaves at its first test.
            if (!error && !stopped_) {
                connected = true;
                break;
            }
        }
        if (!connected) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_INFO, "network layer connect failed.");
            result = NETWORK_OUTGOING_FAILED;
        } else {
            if (response) response->SetBodyUntilClose(AsksToClose(request));
            result = SendAndRecv(request, response);
        }
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
        result = NETWORK_OUTGOING_FAILED;
    } catch (...) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Unknown exception caught!");
        result = NETWORK_OUTGOING_FAILED;
    }
    // Success, a failed connect and caught exceptions all come through here. The descriptor is
    // withdrawn under the lock before the close, so a late time-out finds nothing to shut down.
    boost::lock_guard<boost::mutex> lock(mutex_);
    boost::system::error_code ignored;
    sync_fd_ = -1;
    if (socket_.is_open()) socket_.close(ignored);
    return result;
}

int OutgoingSession::SendAndRecv(std::string const& request, boost::shared_ptr<HTTPInfo>& response) {
    if (!response) response.reset(new HTTPInfo());
    boost::system::error_code error;
    boost::asio::write(socket_, boost::asio::buffer(request), error);
    if (error || stopped_) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception:%s", error.message().c_str());
        return NETWORK_SOCKET_FAILED;
    }
    for (;;) {
        std::memset(receive_buffer_, 0, sizeof receive_buffer_);
        std::size_t bytes = socket_.read_some(boost::asio::buffer(receive_buffer_), error);
        // Tested before the error code: the shutdown that wakes a blocked read makes it look like
        // an ordinary end of stream, which could otherwise complete a body that runs to the close.
        if (stopped_) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Failed to read sync tcp response");
            return NETWORK_SOCKET_FAILED;
        }
        if (error && error != boost::asio::error::eof) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Failed to read sync tcp response");
            return NETWORK_SOCKET_FAILED;
        }
        if (bytes > 0) {
            PieceResult result = __ConsumePiece(receive_buffer_, bytes, response);
            if (result == kFailed) {
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "HTTP Parsing failed");
                return NETWORK_HTTP_PARSE_FAILED;
            }
            if (result == kComplete) return QND_SUCCESS;
        }
        // The peer has closed, so no more bytes will come and the response is judged as it stands.
        if (error == boost::asio::error::eof) {
            if (__AtEndOfStream(response) == kComplete) return QND_SUCCESS;
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "HTTP Parsing failed");
            return NETWORK_HTTP_PARSE_FAILED;
        }
    }
}

int OutgoingSession::__SendDatagram(std::string const& local, std::string const& remote,
                                    int const& port, std::string const& data) {
    boost::system::error_code error;
    boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(remote, error);
    // Only a numeric IPv4 address is accepted here; names are not resolved for datagrams.
    if (error || port < 0 || port > 65535) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid remote ip");
        return NETWORK_OUTGOING_FAILED;
    }
    udp::endpoint destination(address, static_cast<unsigned short>(port));
    // From the UDP server of the local address when one runs: a second socket bound to the
    // server's port would receive the answers that arrive while it is open (the system gives
    // unicast datagrams to the newest of such sockets), and they would be lost with it.
    int sent = QND_SUCCESS;
    // The text "INADDR_ANY" stands for no particular local address: the server lookup and the bind
    // are both skipped, and the system picks the source. When SendFromUdpServer returns true the
    // datagram has been dealt with and sent holds the outcome; on false a temporary socket is
    // used.
    if (local != "INADDR_ANY" && ServerManager::HasInstance() &&
        ServerManager::GetInstance()->SendFromUdpServer(local, destination, data, sent)) {
        if (sent != QND_SUCCESS)
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "send_to failed for session id %d",
                    handler_id_);
        return sent == QND_SUCCESS ? QND_SUCCESS : NETWORK_OUTGOING_FAILED;
    }
    try {
        udp::socket socket(io_service_, udp::v4());
        // Has to precede the bind. UDPBind may choose a port that a server's socket already holds,
        // and sharing it requires this option on both sockets.
        socket.set_option(udp::socket::reuse_address(true), error);
        if (error) {
            socket.close(error);
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "setsockopt failed for session id %d",
                    handler_id_);
            return NETWORK_OUTGOING_FAILED;
        }
        if (local != "INADDR_ANY") {
            if (UDPBind(socket, local) != QND_SUCCESS) {
                socket.close(error);
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "UDPBind failed for session id %d",
                        handler_id_);
                return NETWORK_OUTGOING_FAILED;
            }
            if (address.is_multicast()) {
                // Ties the datagram to the interface of the local address even when no port
                // of it could be bound.
                boost::asio::ip::address_v4 interface =
                    boost::asio::ip::make_address_v4(local, error);
                if (!error)
                    socket.set_option(boost::asio::ip::multicast::outbound_interface(interface),
                                      error);
            }
        }
        socket.send_to(boost::asio::buffer(data), destination, 0, error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "send_to failed for session id %d",
                    handler_id_);
            socket.close(error);
            return NETWORK_OUTGOING_FAILED;
        }
        // The datagram has been handed to the system by now, so a failing close is logged without
        // changing the result.
        socket.close(error);
        if (error)
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "close failed for session id %d",
                    handler_id_);
        return QND_SUCCESS;
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", e.what());
        return NETWORK_OUTGOING_FAILED;
    }
}

// Binds to the port of the UDP server configured for this address, or else to the first port of
// the fixed range that can be had. A missing server manager is only logged, and the range is used
// then.
int OutgoingSession::UDPBind(udp::socket& socket, std::string const& local) {
    std::list<boost::shared_ptr<IpInfo> > servers;
    if (!ServerManager::HasInstance() ||
        ServerManager::GetInstance()->GetConfiguredUdpPorts(servers) != QND_SUCCESS) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "GetConfiguredUdpPorts failed!");
    }
    int port = -1;
    for (boost::shared_ptr<IpInfo> const& server : servers) {
        // When several records carry the address, the last one decides.
        if (server->ip_address == local) port = server->port;
    }
    boost::system::error_code error;
    boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(local, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
        return NETWORK_OUTGOING_FAILED;
    }
    // A configured port has no substitute: if it cannot be bound, the send fails and the range
    // below is not tried.
    if (port >= 0) {
        socket.bind(udp::endpoint(address, static_cast<unsigned short>(port)), error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception: %s", error.message().c_str());
            return NETWORK_OUTGOING_FAILED;
        }
        return QND_SUCCESS;
    }
    // If 3955 and 3956 cannot be bound but 3957 can, the socket ends up on 3957.
    for (int candidate = kFirstMulticastSourcePort; candidate <= kLastMulticastSourcePort;
         ++candidate) {
        socket.bind(udp::endpoint(address, static_cast<unsigned short>(candidate)), error);
        if (!error) return QND_SUCCESS;
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Warning: %s", error.message().c_str());
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
            "Warning sending multicast in WiFiDirect network may be failed");
    // Still a success: the socket stays unbound and the system gives it a port when it sends. For
    // a multicast target the caller ties it to the right interface.
    return QND_SUCCESS;
}

}  // namespace network_layer
}  // namespace qnd_upnp
