#ifndef QND_NETWORK_INCOMINGTCPSESSION_H
#define QND_NETWORK_INCOMINGTCPSESSION_H

#include "network/Notify.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <string>

namespace qnd_upnp {
namespace utils {
class HTTPInfo;
}
namespace network_layer {

/// One accepted connection of the framework's HTTP server: reads exactly one request within
/// the read deadline, hands it up with a session context, writes the one reply and closes.
class IncomingTCPSession : public boost::enable_shared_from_this<IncomingTCPSession> {
  public:
    /// A session on `loop` owned by `owner`, with the server's id for it.
    IncomingTCPSession(boost::asio::io_service& loop, boost::shared_ptr<Notify> owner,
                       int handler_id);
    /// Shuts the socket down and releases the reply.
    ~IncomingTCPSession();
    IncomingTCPSession(IncomingTCPSession const&) = delete;
    IncomingTCPSession& operator=(IncomingTCPSession const&) = delete;

    /// The socket the server accepts into.
    boost::asio::ip::tcp::socket& socket();
    /// The id the server gave this session.
    int get_handler_id_();
    /// Notes the peer's address of the accepted connection and returns it ("" when unknown).
    std::string TakePeer();
    /// The peer's address noted at the accept ("" before).
    std::string GetPeer();
    /// Starts reading the request (and its deadline).
    void RegisterRead();
    /// Completion of a read.
    void CallbackRead(boost::system::error_code const& error, unsigned int bytes);
    /// Takes over the reply text, writes its first `length` bytes and closes. Always 0.
    int RegisterWrite(std::string* reply, int const& length);
    /// Takes over the reply bytes (allocated with new[]), writes them and closes. Always 0.
    int RegisterWrite(char* reply, int const& length);
    /// Writes the reply on the calling thread and closes: 0, or 2004 when the write failed.
    int Write(std::string const& reply, int const& length);
    /// Completion of an asynchronous write.
    void CallbackWrite(boost::system::error_code const& error, unsigned int bytes);
    /// Shuts the socket down in both directions and closes it; a second call does nothing.
    void ShutDown();

    /// Releases a session context that will never reach a response function: shuts the
    /// session down, tells its owner and frees the context.
    static void ReleaseContext(void* context);

  private:
    void __TellOwner();
    void __EndSession();
    void __ArmRead();
    void __OnDeadline(boost::system::error_code const& error);
    void __HandUp();

    boost::mutex mutex_;  // serialises every operation on socket_
    boost::asio::ip::tcp::socket socket_;
    int handler_id_;
    char* response_buffer_;  // owned; written by RegisterWrite(char*)
    boost::shared_ptr<Notify> notify_;
    boost::shared_ptr<qnd_upnp::utils::HTTPInfo> http_info_;  // read on the loop only
    std::string* response_string_;  // owned; written by RegisterWrite(std::string*)
    char buffer_[8192];
    boost::asio::deadline_timer deadline_;  // guarded by mutex_
    std::atomic<bool> owner_told_;
    int read_deadline_ms_;
    std::string peer_;  // guarded by mutex_
    std::size_t max_body_bytes_;
};

}  // namespace network_layer
}  // namespace qnd_upnp

#endif
