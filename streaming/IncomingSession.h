#ifndef QND_STREAMING_INCOMINGSESSION_H
#define QND_STREAMING_INCOMINGSESSION_H

#include "streaming/HeaderInfo.h"
#include "streaming/ReadBuffer.h"
#include "streaming/StreamingRecords.h"
#include "streaming/WriteBuffers.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDUncopyable.h"

#include <boost/asio.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qnd_upnp {
namespace streaming {

class TCPServer;

/// One accepted connection of a streaming listener: reads one request, hands it to the user
/// through the listener's ServerAppCallbacks, writes the response header and the payload
/// pieces the user hands in, then closes. Held by shared pointers (the listener's list and
/// every lookup in progress); completion handlers find it again by listener and session id.
class IncomingSession : private QNDUncopyable,
                        public boost::enable_shared_from_this<IncomingSession> {
  public:
    /// A session on the loop, waiting for its connection (session id 0 until AssignId).
    IncomingSession(boost::asio::io_service& loop, ServerAppCallbacks const* callbacks,
                    boost::shared_ptr<TCPServer> server, int const& serverId, int const& sessionId);
    ~IncomingSession() override;

    /// Prepares the socket and starts reading the request; with `continuation` the accepting
    /// worker goes on with the request itself when it has come already.
    void RegisterRead(bool continuation = false);
    /// A read of the request header completed.
    void CallbackRead(boost::system::error_code const& error, unsigned int const& bytes);
    /// A read of the request body completed.
    void DataRecvdCallback(boost::system::error_code const& error, unsigned int const& bytes);
    /// Forms the response header; 0, 1003 when it cannot be formed (a 500 goes out instead),
    /// 1012 when the session does not await a response.
    int RegisterWrite(ResHeaderInfo const* response, bool const& close);
    /// Forms and writes an error response of that status; the connection closes after it.
    void RegisterWriteWithErrorCode(unsigned int const& status);
    /// Writes one payload piece; 0, or 1012 when the piece is not expected now or its framing
    /// buffer cannot be allocated. A refused piece stays the caller's.
    int RegisterWrite(void* data, unsigned int const& length, bool const& last);
    /// Writes one payload piece of `length` bytes of the file `fd` from `offset`, sent by the
    /// system from the file without passing through user memory; otherwise as the piece of
    /// RegisterWrite. The descriptor stays the caller's (the write uses a duplicate). 0, 1003
    /// (not a regular file), or 1012 (the piece is not expected now, the response is chunked,
    /// or no duplicate can be had).
    int RegisterFileWrite(int fd, long long offset, unsigned int length, bool last);
    /// The response header was written.
    void CallbackWrite(boost::system::error_code const& error, unsigned int const& bytes);
    /// A payload piece was written.
    void CallbackWrite(boost::system::error_code const& error, unsigned int const& bytes,
                       char* data);
    /// Shuts the socket down and closes it.
    void ShutDown();
    /// ShutDown, then every later completion of the session does nothing.
    void CloseConnection();
    /// Asks the listener to remove the session while it is active.
    void CompleteSession();
    /// 0 with the peer's address recorded from the request (empty before one was read).
    int GetConnectedDeviceInfo(std::string& ip);
    /// Applies the chunk-framing rule of RegisterWrite to a response record.
    void _SetTransferEncoding(ResHeaderInfo const*& response);

    /// The socket the listener accepts into.
    boost::asio::ip::tcp::socket& Socket() { return socket_; }
    /// Where the accept stores the peer's address.
    boost::asio::ip::tcp::endpoint& PeerEndpoint() { return peer_endpoint_; }
    /// The event loop the session's socket and completions belong to.
    boost::asio::io_service& Loop() { return io_service_; }
    /// First steps of an accepted connection, on its own loop: the 503 answer of a connection
    /// beyond the limits, or ConnectNotificationCallback and the first read.
    void Begin(bool busy, bool continuation);
    /// The session id.
    int GetSessionId() const { return session_id_; }
    /// Gives the accepted connection its id; called once, by the listener, before the session
    /// is shared with any other thread.
    void AssignId(int sessionId) { session_id_ = sessionId; }
    /// Answers a connection beyond the listener's session limit with 503 and closes it.
    void RejectBusy();
    /// Marks the session as accepted and counted against its listener's limits, as one of
    /// the sessions of `peer`.
    void MarkAccepted(std::string const& peer);
    /// Tells the user of the accepted connection (ConnectNotificationCallback); from then on
    /// the session's end is reported to it once, with SOCKET_CLOSED.
    void NotifyConnected();
    /// True while the session counts against its listener's limit (accepted, not closing).
    bool CountsAgainstLimit() const { return counted_.load(); }

    /// Continues or completes a write after part of it went out (completion entry).
    void WriteSomeDone(boost::system::error_code const& error, std::size_t bytes, bool header,
                       char* data);
    /// Ends the session when its request header did not arrive in time, or its body or its
    /// response made no progress for too long.
    void DeadlineMissed();
    /// The lingering after the response has lasted its longest: closes and removes the session.
    void LingerDone();
    /// True when, at `now`, the request header or the next piece of the body is overdue, or
    /// the response write in progress has let no byte leave for too long.
    bool Overdue(boost::posix_time::ptime const& now);
    /// True while the session waits under a deadline: for its request header or body, or for
    /// a response write to make progress.
    bool UnderDeadline();

  private:
    void _StartReadLocked(bool body, bool continuation = true);
    boost::weak_ptr<IncomingSession> Self() { return shared_from_this(); }
    void _StartHeaderWriteLocked();
    int _RegisterPiece(void* data, unsigned int length, bool last, int fd, long long offset);
    void _StartPayloadWriteLocked(char const* bytes, std::size_t size, char* data,
                                  boost::shared_ptr<WriteBuffers> const& owner, int fd = -1,
                                  long long offset = 0);
    void _ContinueWriteLocked(bool header, char* data);
    void _ContinueFileWriteLocked(char* data);
    void _FormErrorResponseLocked(unsigned int status);
    bool _ParseRead(boost::system::error_code const& error, unsigned int bytes);
    void _CloseOrLingerLocked(boost::mutex::scoped_lock& lock);
    bool _PeerMaySendLocked();
    void _NoteRequestEndLocked();
    void _StartLingerLocked();
    bool _PayloadFollowsLocked() const;
    void _DropQueuedLocked();
    bool _LingerRead(boost::system::error_code const& error, unsigned int bytes);
    void _EndSession();
    void _FinishEnd();
    bool _EnterCallbackLocked();
    void _LeaveCallback();
    void _ReportEnd();
    void _LeaveLimit();
    void _AfterReadCallback(bool header);
    void _SendProgressLocked();
    bool _PeerAcknowledgedMoreLocked();

    int session_id_;  // set by the constructor or by AssignId before the session is shared
    boost::asio::io_service& io_service_;
    boost::mutex session_mutex_;           // guards the socket operations and every field below
    boost::asio::ip::tcp::socket socket_;  // guarded by session_mutex_
    boost::asio::ip::tcp::endpoint peer_endpoint_;  // written by the accept, before Begin
    ReadBuffer read_buffer_;                        // guarded by session_mutex_
    ServerAppCallbacks const* callbacks_;           // set at construction
    boost::shared_ptr<TCPServer> server_;           // set at construction
    int request_type_;                              // guarded by session_mutex_
    HTTPVersion request_version_;                   // guarded by session_mutex_
    int const server_id_;
    boost::shared_ptr<utils::HTTPInfo> http_info_;  // used only by the read completions
    std::string response_header_;                   // guarded by session_mutex_
    bool continue_pending_;                         // guarded by session_mutex_
    bool chunked_;                                  // guarded by session_mutex_
    bool reading_body_;                             // guarded by session_mutex_
    bool close_after_write_;                        // guarded by session_mutex_
    std::atomic<bool> active_;
    char* payload_;  // guarded by session_mutex_; never owned here

    // Where the exchange stands; all guarded by session_mutex_.
    int header_state_;       // 0 none, 1 formed, 2 being written, 3 written
    bool request_read_;      // the request header was handed to the user
    bool request_complete_;  // the whole request has arrived
    bool in_read_callback_;  // HTTPRequestReceived or PayloadReceived is running
    bool payload_pending_;   // a payload write is outstanding
    bool read_pending_;      // a read is outstanding
    bool last_queued_;       // the piece marked last was handed in
    bool closing_;           // the session is on its way to the close
    bool rejecting_;         // the 503 answer of RejectBusy is on its way
    bool expect_;            // the request carries an Expect header
    std::string peer_ip_;
    bool zero_offered_;  // PayloadSent(0) came before the header was written
    // The socket ends with a close alone: its FIN has gone (lingering close), or nothing of
    // the peer's is unread and none is due, so the close sends no reset.
    bool plain_close_;
    std::size_t bytes_in_;     // request bytes read (before any linger)
    bool pipelined_;           // bytes came after the end of the request
    char const* write_bytes_;  // the payload of the write in progress (or the header alone)
    std::size_t write_size_;
    std::size_t write_prefix_;  // bytes of the held header written in front of the payload
    std::size_t write_done_;    // of write_prefix_ + write_size_
    int write_fd_;              // the engine's descriptor of a file piece (-1: from memory)
    long long write_offset_;    // where the file piece starts in its file
    boost::shared_ptr<WriteBuffers> write_owner_;
    // A piece handed in while the header was being written on its own.
    bool queued_;
    char const* queued_bytes_;
    std::size_t queued_size_;
    char* queued_data_;
    int queued_fd_;
    long long queued_offset_;
    boost::shared_ptr<WriteBuffers> queued_owner_;
    unsigned header_timeout_ms_;                // settings, read at construction
    unsigned body_stall_timeout_ms_;            // settings, read at construction
    unsigned send_stall_timeout_ms_;            // settings, read at construction
    unsigned linger_max_bytes_;                 // settings, read at construction
    bool header_done_;                          // guarded by session_mutex_
    boost::posix_time::ptime header_deadline_;  // guarded by session_mutex_
    // When the body read outstanding must have delivered (not a date: none is watched).
    boost::posix_time::ptime body_deadline_;  // guarded by session_mutex_
    // When the response write in progress must have let its next bytes leave (not a date: no
    // write is outstanding).
    boost::posix_time::ptime send_deadline_;  // guarded by session_mutex_
    // Bytes the socket has taken, and how many of them the peer had acknowledged at the last
    // deadline check: a peer that reads slowly frees the send buffer little by little, which
    // lets no new write in for long, and is still making progress. session_mutex_.
    std::uint64_t sent_total_;
    std::uint64_t acked_mark_;
    bool acked_mark_valid_;
    bool lingering_;                          // guarded by session_mutex_
    std::size_t discarded_;                   // bytes read while lingering; session_mutex_
    std::string limit_peer_;                  // the peer counted against; set at accept

    // The one end report (SOCKET_CLOSED) comes after every other callback of the session has
    // returned, and never once the listener or the user closed the session. All guarded by
    // session_mutex_.
    int callbacks_running_;  // callbacks of this session in progress
    bool announced_;         // the user heard of the connection
    bool report_due_;        // the session ended while callbacks ran: the last one reports
    bool cancelled_;         // closed by the listener's stop or by the user: no report

    std::atomic<bool> ended_;    // the session has taken its one way out
    std::atomic<bool> counted_;  // counts against the listener's session limit
};

// Completions reach their session through a weak reference: a session that is gone drops them
// (logged with its ids), and none takes an engine lock to find its session.

/// Completion of a header read.
void IncomingCallbackRead(boost::system::error_code const& error, std::size_t bytes,
                          boost::weak_ptr<IncomingSession> const& ref, int serverId, int sessionId);
/// Completion of a body read.
void IncomingDataRecvdCallback(boost::system::error_code const& error, std::size_t bytes,
                               boost::weak_ptr<IncomingSession> const& ref, int serverId,
                               int sessionId);
/// Completion of (part of) the response header write.
void IncomingCallbackWrite(boost::system::error_code const& error, std::size_t bytes,
                           boost::weak_ptr<IncomingSession> const& ref, int serverId,
                           int sessionId);
/// The socket of a file piece's write can take more (or failed); `owner` as below.
void IncomingFileWriteReady(boost::system::error_code const& error, char* data,
                            boost::shared_ptr<WriteBuffers> const& owner,
                            boost::weak_ptr<IncomingSession> const& ref, int serverId,
                            int sessionId);
/// Completion of (part of) a payload write; `owner` frees the engine's
/// buffers of the write whether or not the session is still there.
void IncomingCallbackWrite(boost::system::error_code const& error, std::size_t bytes, char* data,
                           boost::shared_ptr<WriteBuffers> const& owner,
                           boost::weak_ptr<IncomingSession> const& ref, int serverId,
                           int sessionId);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
