/*
 * Receives the datagrams of one multicast group on one interface and hands them up. Start opens,
 * binds and joins, then __ArmReceive waits for the socket to become readable; __OnReadable reads
 * the datagram, drops those of other interfaces and passes the rest to receive_handler, which arms
 * the next wait. self_ keeps a started server alive until a cancelled wait or Reset drops it.
 * mutex_ is not recursive, so it is released before one locking method calls another.
 */
#include "network/MulticastServer.h"

#include "network/DatagramHandOver.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>
#include <boost/thread/locks.hpp>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace qnd_upnp {
namespace network_layer {

using namespace qnd_utils::log;
using boost::asio::ip::udp;

namespace {

const DatagramLogTexts kTexts = {"PARSER FAILURE Status %d and Buffer: %s",
                                 "Exception in receive_handler %s",
                                 "Unknown Exception in receive_handler"};

}  // namespace

MulticastServer::MulticastServer(std::string const& ip, std::string const& interface_name,
                                 std::string const& multicast_ip, int port,
                                 boost::asio::io_service& loop)
    : port_(port),
      ip_address_(ip),
      interface_name_(interface_name),
      multicast_address_(multicast_ip),
      socket_(loop),
      generation_(0),
      interface_index_(0) {
    std::memset(data_, 0, sizeof data_);
}

// Runs only once no wait is pending, as each wait holds a reference. The socket can still be open
// here, for instance after a Start that failed past the open.
MulticastServer::~MulticastServer() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    __StopLocked();
}

void MulticastServer::SessionCompleted(int const&) {}

int MulticastServer::Start() {
    int port;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        port = port_;
    }
    return Start(port);
}

// Opening fails on a socket that is already open, so Stop must come before a second Start, also
// after a Start that failed in a later step, since that return leaves the socket open.
int MulticastServer::Start(int& port) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    port_ = port;
    boost::system::error_code error;
    socket_.open(udp::v4(), error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "MulticastServer::Start:UDP Socket Open error, [%s]", error.message().c_str());
        return NETWORK_SOCKET_FAILED;
    }
    // Set before the bind, since the servers of several interfaces bind the same wildcard address
    // and port; without it the second bind would fail.
    socket_.set_option(udp::socket::reuse_address(true), error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "MulticastServer::Start:UDP Socket reuse_address set_option error, [%s]",
                error.message().c_str());
        return NETWORK_SERVER_SOCKET_FAILED;
    }
    // Only the groups this socket joined itself, and (below) only datagrams of its own
    // interface: with several interfaces every group datagram is handed up once.
    int off = 0;
    ::setsockopt(socket_.native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    // Asks for the arrival interface with each datagram. The result is not checked: without this
    // data arrived_on stays 0 and the interface filter lets the datagram through.
    int on = 1;
    ::setsockopt(socket_.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    SetDatagramReceiveBuffer(socket_.native_handle());
    socket_.bind(
        udp::endpoint(boost::asio::ip::address_v4::any(), static_cast<unsigned short>(port_)),
        error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "MulticastServer::Start:UDP Socket bind error, [%s]", error.message().c_str());
        return NETWORK_SERVER_START_FAILED;
    }
    boost::asio::ip::address_v4 group = boost::asio::ip::make_address_v4(multicast_address_, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid multicast ip, error [%s]",
                error.message().c_str());
        return NETWORK_SERVER_START_FAILED;
    }
    boost::asio::ip::address_v4 local = boost::asio::ip::make_address_v4(ip_address_, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid local ip, error [%s]",
                error.message().c_str());
        return NETWORK_SERVER_START_FAILED;
    }
    socket_.set_option(boost::asio::ip::multicast::join_group(group, local), error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "MulticastServer::Start:UDP Socket joingroup set_option error, [%s]",
                error.message().c_str());
        return NETWORK_SERVER_SOCKET_FAILED;
    }
    interface_index_ = ::if_nametoindex(interface_name_.c_str());
    self_ = shared_from_this();
    // The new number makes waits of earlier starts stale. After Start (1), Stop and Start (2), the
    // cancelled wait of run 1 returns at the generation test; otherwise it would drop the self_
    // that run 2 has set.
    __ArmReceive(++generation_);
    QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_STATUS, "New MulticastServer::Start() : %s:%d Started",
            multicast_address_.c_str(), port_);
    return QND_SUCCESS;
}

// The caller holds mutex_.
void MulticastServer::__ArmReceive(unsigned generation) {
    // Waits for readiness instead of receiving, because the arrival interface comes as control
    // data, which needs recvmsg.
    socket_.async_wait(udp::socket::wait_read,
                       boost::bind(&MulticastServer::__OnReadable, shared_from_this(), generation,
                                   boost::asio::placeholders::error));
}

void MulticastServer::__OnReadable(unsigned generation, boost::system::error_code const& error) {
    unsigned arrived_on = 0;
    std::size_t bytes = 0;
    boost::system::error_code result = error;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (generation != generation_) return;
        // Stop can close the socket after a successful wait was queued; the substitute error sends
        // that case into receive_handler's cancel branch.
        if (!result && !socket_.is_open()) result = boost::asio::error::bad_descriptor;
        if (!result) {
            sockaddr_in sender;
            std::memset(&sender, 0, sizeof sender);
            // One byte stays free for the terminator that receive_handler writes, so the largest
            // datagram accepted has 8191 bytes.
            iovec piece{data_, sizeof data_ - 1};
            char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr header;
            std::memset(&header, 0, sizeof header);
            header.msg_name = &sender;
            header.msg_namelen = sizeof sender;
            header.msg_iov = &piece;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            // Readiness can turn out false, and a blocking call here would hold up mutex_ and the
            // loop's thread; MSG_DONTWAIT fails with EAGAIN instead, and the wait is armed again.
            ssize_t got = ::recvmsg(socket_.native_handle(), &header, MSG_DONTWAIT);
            if (got >= 0 && (header.msg_flags & MSG_TRUNC) != 0) {
                // Cut by the system: what arrived is not the datagram that was sent.
                QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                        "datagram of more than %u bytes dropped",
                        static_cast<unsigned>(sizeof data_ - 1));
                std::memset(data_, 0, sizeof data_);
                __ArmReceive(generation_);
                return;
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    __ArmReceive(generation_);
                    return;
                }
                result = boost::system::error_code(errno, boost::system::system_category());
            } else {
                bytes = static_cast<std::size_t>(got);
                for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr;
                     c = CMSG_NXTHDR(&header, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                        in_pktinfo info;
                        std::memcpy(&info, CMSG_DATA(c), sizeof info);
                        arrived_on = static_cast<unsigned>(info.ipi_ifindex);
                    }
                }
                // address_v4 takes the number in host byte order, while the socket structure holds
                // it in network order.
                remote_endpoint_ =
                    udp::endpoint(boost::asio::ip::address_v4(ntohl(sender.sin_addr.s_addr)),
                                  ntohs(sender.sin_port));
                // With interface_index_ 2, a datagram that arrived on 3 is dropped and one on 2
                // passes. A 0 on either side means unknown, and the datagram is taken.
                if (interface_index_ != 0 && arrived_on != 0 && arrived_on != interface_index_) {
                    // Another interface's copy: that interface's server takes it.
                    std::memset(data_, 0, sizeof data_);
                    __ArmReceive(generation_);
                    return;
                }
            }
        }
    }
    // Called without mutex_: receive_handler locks it itself, and Stop need not wait for the
    // hand-over.
    receive_handler(result, bytes);
}

// An empty datagram without an error takes the last branch: it is logged and the next wait is
// armed, as after an ordinary receive error.
void MulticastServer::receive_handler(boost::system::error_code const& error, std::size_t bytes) {
    if (!error && bytes > 0) {
        // 300 bytes put the terminator at index 300; a count of 8192 or more is held to the last
        // index, 8191.
        data_[bytes < sizeof data_ ? bytes : sizeof data_ - 1] = '\0';
        HandDatagramUp(data_, bytes, remote_endpoint_, ip_address_, true, kTexts);
    } else if (error == boost::asio::error::operation_aborted ||
               error == boost::asio::error::bad_descriptor) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "[Multicast Server::receive_handler] Canceled [%s]", error.message().c_str());
        // Declared before the lock and so destroyed after it: if this were the last reference, the
        // destructor would lock mutex_ again and then destroy it.
        boost::shared_ptr<MulticastServer> last;
        boost::lock_guard<boost::mutex> lock(mutex_);
        last.swap(self_);
        return;
    } else {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "[Multicast Server::receive_handler] Error [%s]", error.message().c_str());
    }
    std::memset(data_, 0, sizeof data_);
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Stop may have run during the hand-over; then no further wait is armed, and Reset is what
    // drops self_.
    if (socket_.is_open()) __ArmReceive(generation_);
}

// Failing to parse an address or to leave the group is only logged, because the close must follow
// anyway and ends the membership too. The close completes an armed wait with operation_aborted,
// and receive_handler then drops self_. Stopping a closed server succeeds and changes nothing.
int MulticastServer::__StopLocked() {
    if (!socket_.is_open()) return QND_SUCCESS;
    boost::system::error_code error;
    boost::asio::ip::address_v4 group = boost::asio::ip::make_address_v4(multicast_address_, error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid multicast ip, error [%s]",
                error.message().c_str());
    }
    boost::system::error_code local_error;
    boost::asio::ip::address_v4 local = boost::asio::ip::make_address_v4(ip_address_, local_error);
    if (local_error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR, "Invalid local ip, error [%s]",
                local_error.message().c_str());
    }
    socket_.set_option(boost::asio::ip::multicast::leave_group(group, local), error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "MulticastServer::Stop failure in leaving multicast group, error [%s]",
                error.message().c_str());
    }
    socket_.close(error);
    if (error) {
        QND_LOG(QND_MOD_NETWORK_LAYER, QND_LEVEL_ERROR,
                "Failed to close multicast socket!, error [%s]", error.message().c_str());
        return NETWORK_SOCKET_FAILED;
    }
    return QND_SUCCESS;
}

int MulticastServer::Stop() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return __StopLocked();
}

std::size_t MulticastServer::ReceiveBufferBytes() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return socket_.is_open() ? DatagramReceiveBuffer(socket_.native_handle()) : 0;
}

// last outlives the lock, so a destructor started here finds mutex_ free. An armed wait still
// holds the server, so it is Stop that ends receiving.
void MulticastServer::Reset() {
    boost::shared_ptr<MulticastServer> last;
    boost::lock_guard<boost::mutex> lock(mutex_);
    last.swap(self_);
}

// No lock is needed: the address and the interface name are not changed after the constructor,
// unlike port_, which Start writes.
std::string MulticastServer::GetIP() {
    return ip_address_;
}

std::string MulticastServer::GetInterfaceName() {
    return interface_name_;
}

int MulticastServer::GetPort() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return port_;
}

}  // namespace network_layer
}  // namespace qnd_upnp
