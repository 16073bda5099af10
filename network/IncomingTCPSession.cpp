/*
 * Carries one accepted connection from its first read to its close. RegisterRead starts the
 * deadline and the first read; CallbackRead feeds each piece to HTTPParser and reads on until the
 * request is complete, and __HandUp passes it to CallBackHandler with a heap-allocated shared
 * pointer as context. The reply comes back through a RegisterWrite overload or Write, after which
 * the socket is closed and the owner told once. Pending reads and writes hold shared_from_this, so
 * a boost::shared_ptr must own the session before RegisterRead. mutex_ is not recursive: ShutDown
 * and __EndSession must be called without it.
 */
#include "network/IncomingTCPSession.h"

#include "network/CallBackHandler.h"
#include "network/CannedReplies.h"
#include "network/NetworkSettings.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPInfo.h"
#include "utils/HTTPParser.h"
#include "utils/QNDLog.h"

#include <boost/asio/placeholders.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <exception>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using qnd_upnp::utils::HTTPInfo;
using qnd_upnp::utils::HTTPParser;

namespace {

// Holds the session weakly, so a waiting timer does not keep a finished session alive. It only
// closes the socket: the pending read then completes with an error, and CallbackRead ends the
// session and tells the owner.
void DeadlineExpired(boost::weak_ptr<IncomingTCPSession> weak,
                     boost::system::error_code const& error) {
    if (error == boost::asio::error::operation_aborted) return;
    boost::shared_ptr<IncomingTCPSession> session = weak.lock();
    if (!session) return;
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "request read deadline passed, closing");
    session->ShutDown();
}

}  // namespace

IncomingTCPSession::IncomingTCPSession(boost::asio::io_service& loop,
                                       boost::shared_ptr<Notify> owner, int handler_id)
    : socket_(loop),
      handler_id_(handler_id),
      response_buffer_(nullptr),
      notify_(owner),
      http_info_(new HTTPInfo()),
      response_string_(nullptr),
      deadline_(loop),
      owner_told_(false) {
    std::memset(buffer_, 0, sizeof buffer_);
    NetworkSettings settings = GetNetworkSettings();
    read_deadline_ms_ = settings.request_read_deadline_ms;
    max_body_bytes_ = settings.max_request_body_bytes;
}

IncomingTCPSession::~IncomingTCPSession() {
    ShutDown();
    delete response_string_;
    delete[] response_buffer_;
}

boost::asio::ip::tcp::socket& IncomingTCPSession::socket() {
    return socket_;
}

int IncomingTCPSession::get_handler_id_() {
    return handler_id_;
}

// Asks the socket while it is connected and keeps the text, so GetPeer can still answer after the
// close. When the lookup fails, peer_ keeps its earlier value.
std::string IncomingTCPSession::TakePeer() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    boost::system::error_code error;
    boost::asio::ip::tcp::endpoint remote = socket_.remote_endpoint(error);
    if (!error) peer_ = remote.address().to_string(error);
    return peer_;
}

std::string IncomingTCPSession::GetPeer() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return peer_;
}

void IncomingTCPSession::__TellOwner() {
    // exchange returns the old value, so of several endings, even on different threads, just the
    // first reaches SessionCompleted.
    if (owner_told_.exchange(true)) return;
    if (notify_) notify_->SessionCompleted(handler_id_);
}

void IncomingTCPSession::__EndSession() {
    ShutDown();
    __TellOwner();
}

void IncomingTCPSession::RegisterRead() {
    boost::system::error_code error;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        socket_.non_blocking(true, error);
    }
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "[IncomingTCPSession::RegisterRead] Socket set non_blocking_io failed");
        __EndSession();
        return;
    }
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        boost::system::error_code ignored;
        // One deadline covers the whole request: __ArmRead does not restart it, so a request that
        // arrives in many small pieces gets no extra time.
        deadline_.expires_from_now(boost::posix_time::milliseconds(read_deadline_ms_), ignored);
        deadline_.async_wait(boost::bind(&DeadlineExpired,
                                         boost::weak_ptr<IncomingTCPSession>(shared_from_this()),
                                         boost::asio::placeholders::error));
    }
    __ArmRead();
}

// If ShutDown closed the socket between two reads, the new read completes with an error, so the
// session still ends through CallbackRead.
void IncomingTCPSession::__ArmRead() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    socket_.async_read_some(boost::asio::buffer(buffer_, sizeof buffer_),
                            boost::bind(&IncomingTCPSession::CallbackRead, shared_from_this(),
                                        boost::asio::placeholders::error,
                                        boost::asio::placeholders::bytes_transferred));
}

void IncomingTCPSession::CallbackRead(boost::system::error_code const& error, unsigned int bytes) {
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "CallbackRead] Socket Error: %s",
                error.message().c_str());
        __EndSession();
        return;
    }
    if (bytes == 0) {
        std::memset(buffer_, 0, sizeof buffer_);
        __ArmRead();
        return;
    }
    int rc = HTTPParser::Parse(buffer_, bytes, http_info_);
    if (rc != 0) {
        // A read that fills all 8192 bytes leaves no terminator in buffer_, so the log gets a copy
        // cut to the bytes received.
        std::string text(buffer_, std::min<std::size_t>(bytes, sizeof buffer_));
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "PARSER FAILURE Status: %d and Buffer : %s",
                http_info_->GetStatus(), text.c_str());
        __EndSession();
        return;
    }
    http_info_->SetParsingStatus(qnd_upnp::utils::PARSING_CONTINUE);
    // A declared length above the limit ends the session without waiting for the body; the
    // processed size is checked too, after each piece. With a limit of 1000, a value of 1000
    // passes and 1001 is refused.
    if (http_info_->GetContentLength() > max_body_bytes_ ||
        http_info_->GetProcessedBodySize() > max_body_bytes_) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "request body above %u bytes refused, closing",
                static_cast<unsigned>(max_body_bytes_));
        __EndSession();
        return;
    }
    // Only state 1 lets the request go up; in any other state the next piece is read, into the
    // same http_info_.
    if (http_info_->GetState() != 1) {
        std::memset(buffer_, 0, sizeof buffer_);
        __ArmRead();
        return;
    }
    __HandUp();
}

void IncomingTCPSession::__HandUp() {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        boost::system::error_code ignored;
        // The deadline covers reading alone; left running, it could close the socket while the
        // reply is still being prepared.
        deadline_.cancel(ignored);
        // The endpoint calls throw when the peer is already gone. The request is handed up all the
        // same, without the addresses that were not reached.
        try {
            http_info_->SetMyIpAddress(socket_.local_endpoint().address().to_string());
            boost::asio::ip::tcp::endpoint peer = socket_.remote_endpoint();
            http_info_->SetClientIpAddress(peer.address().to_string());
            http_info_->SetClientPort(peer.port());
        } catch (boost::system::system_error const& e) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Exception in CallbackRead: %s",
                    e.what());
        } catch (...) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Unknown Exception in CallbackRead");
        }
    }
    // The context owns one reference to the session. A result of 0 leaves it with the handler
    // side, to be freed later, for instance by ReleaseContext; on any other result it is deleted
    // here and the failure reply is written instead.
    boost::shared_ptr<IncomingTCPSession>* context =
        new boost::shared_ptr<IncomingTCPSession>(shared_from_this());
    if (CallBackHandler::GetInstance()->InvokeTCPRequestHandler(http_info_, context) == 0) return;
    delete context;
    std::string* reply = new std::string(HandUpFailureReply());
    int length = static_cast<int>(reply->size());
    RegisterWrite(reply, length);
}

// The pointer is stored first, so the session owns the reply on both paths: it is freed below when
// the socket is closed, otherwise in CallbackWrite.
int IncomingTCPSession::RegisterWrite(std::string* reply, int const& length) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    response_string_ = reply;
    if (!socket_.is_open() || reply == nullptr) {
        lock.unlock();
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Socket Closed resetting self ref ");
        delete response_string_;
        response_string_ = nullptr;
        __TellOwner();
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Async RegisterWrite Write");
    // length is held between 0 and the text's size: with a reply of 120 characters, 500 writes 120
    // and -1 writes nothing.
    std::size_t size = std::min<std::size_t>(std::max(length, 0), reply->size());
    boost::asio::async_write(socket_, boost::asio::buffer(reply->data(), size),
                             boost::bind(&IncomingTCPSession::CallbackWrite, shared_from_this(),
                                         boost::asio::placeholders::error,
                                         boost::asio::placeholders::bytes_transferred));
    return QND_SUCCESS;
}

// The array carries no size to check against, so length must not exceed what was allocated; a
// negative length writes nothing.
int IncomingTCPSession::RegisterWrite(char* reply, int const& length) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    response_buffer_ = reply;
    if (!socket_.is_open() || reply == nullptr) {
        lock.unlock();
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Socket Closed resetting self ref ");
        delete[] response_buffer_;
        response_buffer_ = nullptr;
        __TellOwner();
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_DEBUG, "Async RegisterWrite Write");
    boost::asio::async_write(
        socket_, boost::asio::buffer(reply, static_cast<std::size_t>(std::max(length, 0))),
        boost::bind(&IncomingTCPSession::CallbackWrite, shared_from_this(),
                    boost::asio::placeholders::error,
                    boost::asio::placeholders::bytes_transferred));
    return QND_SUCCESS;
}

// The result of the write is ignored because the session ends either way. Deleting both pointers
// serves both RegisterWrite overloads, and the lock is released before __EndSession, which takes
// it again.
void IncomingTCPSession::CallbackWrite(boost::system::error_code const&, unsigned int) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        delete response_string_;
        response_string_ = nullptr;
        delete[] response_buffer_;
        response_buffer_ = nullptr;
    }
    __EndSession();
}

// A failed write arrives as an exception and becomes the return code; the session ends in both
// cases. mutex_ is held during the write, so a ShutDown from another thread waits for it.
int IncomingTCPSession::Write(std::string const& reply, int const& length) {
    int result = QND_SUCCESS;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        try {
            std::size_t size = std::min<std::size_t>(std::max(length, 0), reply.size());
            boost::asio::write(socket_, boost::asio::buffer(reply.data(), size));
        } catch (std::exception const& e) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Write to socket failed! Error: [%s]",
                    e.what());
            result = NETWORK_SOCKET_FAILED;
        }
    }
    __EndSession();
    return result;
}

// Closing also completes pending reads and writes with an error. The is_open test allows repeated
// calls, which matters because __EndSession, the deadline and the destructor all come here.
void IncomingTCPSession::ShutDown() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    boost::system::error_code error;
    deadline_.cancel(error);
    if (!socket_.is_open()) return;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "TCP Socket shutdown error, possibly shutdown already!");
    }
    socket_.close(error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "TCP Socket close error, possibly closed already!");
    }
}

// context must be the pointer that __HandUp created; null is accepted. Other references may keep
// the session alive after this one is deleted.
void IncomingTCPSession::ReleaseContext(void* context) {
    boost::shared_ptr<IncomingTCPSession>* session =
        static_cast<boost::shared_ptr<IncomingTCPSession>*>(context);
    if (session == nullptr) return;
    if (*session) (*session)->__EndSession();
    delete session;
}

}  // namespace network_layer
}  // namespace qnd_upnp
