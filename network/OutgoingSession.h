#ifndef QND_NETWORK_OUTGOINGSESSION_H
#define QND_NETWORK_OUTGOINGSESSION_H

#include "network/Notify.h"
#include "network/Protocol.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// One outgoing exchange: an asynchronous HTTP request over TCP, a blocking one, a datagram,
/// or a reachability probe. Always owned by a shared pointer.
class OutgoingSession : public boost::enable_shared_from_this<OutgoingSession> {
public:
    /// A session on `loop` whose end is told to `notify` (null for datagrams).
    OutgoingSession(boost::asio::io_service& loop, Notify* notify,
                    qnd_upnp::utils::Protocol const& protocol);
    /// Stops the session.
    ~OutgoingSession();
    OutgoingSession(OutgoingSession const&) = delete;
    OutgoingSession& operator=(OutgoingSession const&) = delete;

    /// Stores the transport; anything but TCP closes an open TCP socket.
    void SetProtocol(qnd_upnp::utils::Protocol const& protocol);
    /// Always 2.
    int GetSessionType();
    /// Sets the handler id (before the session is shared with other threads).
    void set_handler_id(int const& id);
    /// Lowers the largest response body accepted (before the session is shared with other
    /// threads); a larger value than the layer's cap changes nothing.
    void set_max_body_bytes(std::size_t bytes);
    /// The handler id (0 for datagrams and probes).
    int get_handler_id();
    /// True once a probe's connection was accepted.
    bool IsRemoteAddressValid();
    /// Releases what the session holds for its pending work (after the loop has stopped).
    void reset();
    /// Closes the TCP socket at once (with a reset); a pending operation ends cancelled. A
    /// blocking exchange in progress is only woken (its caller closes the socket).
    void stop();
    /// Timer callback of the blocking exchange: stops the session.
    static void OnSyncRequestTimeOut(int id, void* session);

    /// TCP: starts the asynchronous exchange (0 when the connection is under way).
    /// UDP: sends `data` as one datagram from `local` ("INADDR_ANY": unbound) and returns.
    int Connect(std::string const& local, std::string const& remote, int const& port,
                std::string const& data);
    /// Starts a reachability probe: 0 when the attempt is under way, else 2000.
    int InitiateConnection(std::string const& host, int const& port);
    /// The whole blocking exchange on the calling thread: 0 with the complete response, or
    /// 2000 (connect), 2004 (write, read, time-out), 2009 (unparsable, truncated, too large).
    int SyncRequest(std::string const& host, int const& port, std::string const& request,
                    boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& response);

private:
    enum PieceResult { kIncomplete, kComplete, kFailed };

    int TCPConnect(std::string const& host, int const& port);
    bool __StartOnCallersThread(std::string const& host, int const& port);
    void __Writable(boost::system::error_code const& error);
    typedef void (OutgoingSession::*ConnectHandler)(boost::system::error_code const&, std::size_t);
    int __ConnectFirst(std::string const& host, int const& port, ConnectHandler connected,
                       const char* name);
    bool __Resolve(std::string const& host, int const& port,
                   std::vector<boost::asio::ip::tcp::endpoint>& endpoints,
                   boost::system::error_code& error);
    void handle_connect(boost::system::error_code const& error, std::size_t next);
    void connect_callback(boost::system::error_code const& error, std::size_t next);
    void CallbackWrite(boost::system::error_code const& error);
    void CallbackRead(boost::system::error_code const& error, unsigned int bytes);
    int SendAndRecv(std::string const& request,
                    boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& response);
    int UDPBind(boost::asio::ip::udp::socket& socket, std::string const& local);
    int __SendDatagram(std::string const& local, std::string const& remote, int const& port,
                       std::string const& data);
    PieceResult __ConsumePiece(char const* data, std::size_t bytes,
                               boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& message);
    PieceResult __AtEndOfStream(boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& message);
    void __Deliver(boost::shared_ptr<qnd_upnp::utils::HTTPInfo>& message);
    void __DeliverFailure();
    void __End();
    void __ArmRead();

    char receive_buffer_[8192];
    boost::asio::streambuf request_buffer_;
    boost::mutex mutex_;  // guards opening, connecting, writing, reading and closing socket_
    boost::asio::ip::tcp::socket socket_;
    Notify* notify_;
    boost::asio::io_service& io_service_;
    qnd_upnp::utils::Protocol protocol_;
    int handler_id_;
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> response_;  // used by the exchange's handlers
    std::atomic<bool> remote_address_valid_;
    std::atomic<bool> stopped_;
    bool until_close_;          // the request asked the peer to close after its answer
    std::string header_bytes_;  // bytes of the current message while its header is incomplete
    std::vector<boost::asio::ip::tcp::endpoint> endpoints_;  // used by the connect handlers
    std::size_t max_body_bytes_;
    int sync_fd_;  // guarded by mutex_: the blocking exchange's descriptor, -1 when none
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
