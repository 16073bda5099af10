/*
 * Receives datagrams on one IPv4 address and passes them to HandDatagramUp, one at a time through
 * a single buffer. Start binds the socket and arms a receive; __OnReceive drops completions of
 * older starts, and read_handler deals with the datagram and arms the next receive. Closing the
 * socket in Stop ends the chain, and self_ keeps the server alive until then. SendDatagram uses
 * the same socket, so answers come back to this server. mutex_ is not recursive and must be free
 * when a method that locks it is called.
 */
#include "network/UDPServer.h"

#include "network/DatagramHandOver.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>

#include <cstring>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using boost::asio::ip::udp;

namespace {

// The texts are log formats: the first takes a number and a string, the second a string, the third
// nothing. Changed texts must keep these placeholders.
const DatagramLogTexts kTexts = {"PARSER FAILURE Status:%d and Buffer :%s",
                                 "Exception in read_handler %s",
                                 "Unknown Exception in read_handler"};

}  // namespace

UDPServer::UDPServer(std::string const& ip, std::string const& interface_name, int port,
                     boost::asio::io_service& loop)
    : socket_(loop), ip_address_(ip), interface_name_(interface_name), port_(port), generation_(0) {
    std::memset(data_, 0, sizeof data_);
}

// A pending receive holds a shared pointer to the server, so none is left here and no lock is
// needed.
UDPServer::~UDPServer() {
    boost::system::error_code error;
    if (socket_.is_open()) {
        socket_.close(error);
        if (error) QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Error in closing UDP socket!");
    }
}

void UDPServer::SessionCompleted(int const&) {}

int UDPServer::Start() {
    int port;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // The port is copied and the lock released first, because the other Start locks mutex_
        // itself. That one also stores the port it bound: if 6000 is taken and 6001 is free, the
        // next call begins at 6001.
        port = port_;
    }
    return Start(port);
}

int UDPServer::Start(int& port) {
    boost::system::error_code error;
    // Numeric IPv4 text is required here. A host name or an IPv6 address ends the start before
    // `port` or the socket is touched.
    boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(ip_address_, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid local ip");
        return NETWORK_SERVER_START_FAILED;
    }
    boost::lock_guard<boost::mutex> lock(mutex_);
    bool bound = false;
    for (int attempt = 0; attempt < 100 && !bound && port <= 65535; ++attempt) {
        // A failed open uses up an attempt but keeps the port. Opening a socket that is already
        // open fails too, so Stop has to come before another Start.
        socket_.open(udp::v4(), error);
        if (error) {
            QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                    "UDPServer::Start:UDP Socket open error");
            continue;
        }
        boost::system::error_code ignored;
        // Address reuse stays off during the bind, so that a port in use makes the bind fail and
        // the loop moves on instead of sharing it. It is turned on after the bind.
        socket_.set_option(udp::socket::reuse_address(false), ignored);
        socket_.bind(udp::endpoint(address, static_cast<unsigned short>(port)), error);
        if (!error) {
            bound = true;
            break;
        }
        socket_.close(ignored);
        ++port;
    }
    if (!bound) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Start Failed!");
        return NETWORK_SERVER_START_FAILED;
    }
    boost::system::error_code ignored;
    socket_.set_option(udp::socket::reuse_address(true), ignored);
    SetDatagramReceiveBuffer(socket_.native_handle());
    port_ = port;
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "UDPServer Started:%s:%d", ip_address_.c_str(),
            port_);
    self_ = shared_from_this();
    // The new number makes receives of earlier starts stale. After Start, Stop and Start the
    // aborted receive carries 1 while generation_ is 2, so it returns without clearing the self_
    // that the second start has set.
    __ArmReceive(++generation_);
    return QND_SUCCESS;
}

// The caller holds mutex_.
void UDPServer::__ArmReceive(unsigned generation) {
    // With MSG_TRUNC the size reported is the datagram's own, also when it did not fit.
    socket_.async_receive_from(boost::asio::buffer(data_, sizeof data_ - 1), remote_endpoint_,
                               MSG_TRUNC,
                               boost::bind(&UDPServer::__OnReceive, shared_from_this(), generation,
                                           boost::asio::placeholders::error,
                                           boost::asio::placeholders::bytes_transferred));
}

void UDPServer::__OnReceive(unsigned generation, boost::system::error_code const& error,
                            std::size_t bytes) {
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A receive armed by an earlier start ends quietly: the current one is armed already.
        if (generation != generation_) return;
    }
    // Called with mutex_ released, as read_handler locks it again.
    read_handler(error, bytes);
}

void UDPServer::read_handler(boost::system::error_code const& error, std::size_t const& bytes) {
    // The receive is given 8191 of the 8192 bytes, which leaves one for the terminator. A datagram
    // of 8191 bytes fits; one of 8192 is reported with its full size and dropped.
    if (!error && bytes > sizeof data_ - 1) {
        // Cut by the system: what arrived is not the datagram that was sent.
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "datagram of %u bytes from %s dropped: more than %u bytes",
                static_cast<unsigned>(bytes), remote_endpoint_.address().to_string().c_str(),
                static_cast<unsigned>(sizeof data_ - 1));
    } else if (!error && bytes > 0) {
        data_[bytes < sizeof data_ ? bytes : sizeof data_ - 1] = '\0';
        // No lock is held here, so code reached from this call may use SendDatagram. data_ and
        // remote_endpoint_ stay unchanged during the call, because the next receive is armed after
        // it.
        HandDatagramUp(data_, bytes, remote_endpoint_, ip_address_, false, kTexts);
    } else if (error == boost::asio::error::operation_aborted ||
               error == boost::asio::error::bad_descriptor) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "[UDPServer::read_handler] Canceled [%s]",
                error.message().c_str());
        boost::shared_ptr<UDPServer> last;
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Stop closed the socket: the chain ends here and the server gives up its hold on itself.
        last.swap(self_);
        return;
    } else {
        // Other errors and empty datagrams come here; they are logged and receiving goes on.
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "[UDPServer::read_handler] Error [%s]",
                error.message().c_str());
    }
    // Must come before the next receive is armed, as the buffer belongs to that receive from then
    // on.
    std::memset(data_, 0, sizeof data_);
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Stop may have closed the socket while the datagram was being handled; then nothing is armed.
    if (socket_.is_open()) __ArmReceive(generation_);
}

int UDPServer::SendDatagram(udp::endpoint const& destination, std::string const& data) {
    // The lock is held through the send, so Stop cannot close the socket in the middle of it.
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (!socket_.is_open()) return QND_FAILURE;
    boost::system::error_code error;
    socket_.send_to(boost::asio::buffer(data), destination, 0, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "send_to from UDP server %s:%d failed: %s",
                ip_address_.c_str(), port_, error.message().c_str());
        return NETWORK_OUTGOING_FAILED;
    }
    return QND_SUCCESS;
}

int UDPServer::Stop() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Stopping a closed server counts as success, so Stop can be repeated.
    if (!socket_.is_open()) return QND_SUCCESS;
    boost::system::error_code error;
    socket_.close(error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Failed to close  udp socket!");
        return NETWORK_SOCKET_FAILED;
    }
    return QND_SUCCESS;
}

std::size_t UDPServer::ReceiveBufferBytes() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return socket_.is_open() ? DatagramReceiveBuffer(socket_.native_handle()) : 0;
}

void UDPServer::Reset() {
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // server and its mutex go away once the mutex is unlocked.
    boost::shared_ptr<UDPServer> last;
    boost::lock_guard<boost::mutex> lock(mutex_);
    last.swap(self_);
}

std::string UDPServer::GetIP() {
    return ip_address_;
}

std::string UDPServer::GetInterfaceName() {
    return interface_name_;
}

int UDPServer::GetPort() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return port_;
}

}  // namespace network_layer
}  // namespace qnd_upnp
