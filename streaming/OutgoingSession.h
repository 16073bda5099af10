#ifndef QND_STREAMING_OUTGOINGSESSION_H
#define QND_STREAMING_OUTGOINGSESSION_H

#include "streaming/HeaderInfo.h"
#include "streaming/ReadBuffer.h"
#include "streaming/StreamingRecords.h"
#include "streaming/WriteBuffers.h"
#include "utils/HTTPInfo.h"

#include <boost/asio.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <string>

namespace qnd_upnp {
namespace streaming {

class StreamingManager;

/// The engine's asynchronous HTTP client: one request and its response over one connection,
/// driven by completions on the engine's workers (one at a time, through the session's strand)
/// and reported through the user's ClientAppCallbacks. Completion handlers find the session
/// again by its id through the manager.
class OutgoingSession {
  public:
    /// A session with its own copy of the table (freed by the destructor) and its client id.
    OutgoingSession(boost::asio::io_service& loop, ClientAppCallbacks* callbacks, int const& id,
                    StreamingManager* manager);
    ~OutgoingSession();
    OutgoingSession(OutgoingSession const&) = delete;
    OutgoingSession& operator=(OutgoingSession const&) = delete;

    /// Sets the first argument of every later callback (100).
    void SetClientHandlerId(int const& id) { client_handler_id_ = id; }
    /// The client id.
    int GetSessionId() const { return session_id_; }
    /// The host text given to Connect.
    void GetOutgoingSessionIp(std::string& out);
    /// Resolves (on the caller's thread) and starts connecting to the first endpoint; 0, 1006
    /// or 1009.
    int Connect(std::string const& host, int const& port);
    /// Forms the request header and writes it (once connected); 0, the forming failure, or 1012
    /// when the session is closed or already carries a request.
    int RegisterWrite(ReqHeaderInfo const*& header);
    /// Writes one request body piece; 0, or 1012 when the piece is not expected now or its
    /// framing buffer cannot be allocated (the session then ends without a callback).
    int RegisterWrite(void* data, unsigned int const& length, bool const& last);
    /// Starts the next read, unless one is outstanding.
    void RegisterRead();
    /// Applies the chunked rule to a record.
    void _SetTransferEncoding(ReqHeaderInfo const*& header);
    /// Shuts the connection down and closes it.
    void ShutDown();
    /// ShutDown; every later completion does nothing (writes still free their buffers).
    void CloseConnection();
    /// Asks the manager to forget the session while it is active.
    void CompleteSession();

    /// A connection attempt finished.
    void CallbackConnect(boost::system::error_code const& error,
                         boost::asio::ip::tcp::resolver::iterator& next);
    /// The request header was written.
    void CallbackWrite(boost::system::error_code const& error, unsigned int const& bytes);
    /// A request body piece was written.
    void CallbackWrite(boost::system::error_code const& error, unsigned int const& bytes,
                       char*& data);
    /// A read before the response header was complete finished.
    void CallbackRead(boost::system::error_code const& error, unsigned int const& bytes);
    /// A read of the response body finished.
    void DataRecvdCallback(boost::system::error_code const& error, unsigned int const& bytes);
    /// Continues or completes a write after part of it went out (completion entry).
    void WriteSomeDone(boost::system::error_code const& error, std::size_t bytes, bool header,
                       char* data);

  private:
    void _StartWriteLocked(bool header, char* data);
    void _End(HTTPException event);
    void _EndWithPiece(void* data, unsigned int length, bool complete);
    bool _RescueRead(unsigned int& count);
    bool _CompleteAtHeader(unsigned status) const;

    ClientAppCallbacks* callbacks_;  // own copy, set at construction
    boost::asio::io_service& io_service_;
    boost::mutex mutex_;  // guards the socket operations and every field below
    boost::asio::ip::tcp::socket socket_;
    boost::asio::io_service::strand strand_;
    ReadBuffer read_buffer_;  // allocated at the first read, grows on demand
    std::string host_;
    int port_;
    int request_type_;
    std::atomic<int> client_handler_id_;
    int const session_id_;
    StreamingManager* manager_;
    std::string request_text_;
    boost::shared_ptr<utils::HTTPInfo> http_info_;  // used only by the read completions
    bool interim_received_;
    bool chunked_;
    bool read_after_write_;
    bool header_received_;
    std::atomic<bool> active_;
    bool connected_;
    char* payload_buffer_;  // the caller's most recent unchunked piece not last

    bool request_formed_;      // a request header was formed
    bool header_written_;      // it has been written
    bool write_pending_;       // a write is outstanding
    bool write_last_;          // the body write in flight carries the last piece
    bool request_done_;        // the whole request has been written
    bool read_pending_;        // a read is outstanding
    char const* write_bytes_;  // the write in progress
    std::size_t write_size_;
    std::size_t write_done_;
    boost::shared_ptr<WriteBuffers> write_owner_;
    std::string leftover_;     // bytes after an interim response, for the next one
    std::atomic<bool> ended_;  // the session has taken its one way out
};

/// Completion of a connection attempt, found again by id.
void OutgoingCallbackConnect(boost::system::error_code const& error,
                             boost::asio::ip::tcp::resolver::iterator next,
                             StreamingManager* manager, int id);
/// Completion of (part of) the header write, found again by id.
void OutgoingCallbackWrite(boost::system::error_code const& error, std::size_t bytes,
                           StreamingManager* manager, int id);
/// Completion of (part of) a body write, found again by id; `owner` frees the engine's
/// buffers of the write whether or not the session is still there.
void OutgoingCallbackWrite(boost::system::error_code const& error, std::size_t bytes, char* data,
                           boost::shared_ptr<WriteBuffers> const& owner, StreamingManager* manager,
                           int id);
/// Completion of a read before the header was complete, found again by id.
void OutgoingCallbackRead(boost::system::error_code const& error, std::size_t bytes,
                          StreamingManager* manager, int id);
/// Completion of a body read, found again by id.
void OutgoingDataRecvdCallback(boost::system::error_code const& error, std::size_t bytes,
                               StreamingManager* manager, int id);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
