#ifndef QND_STREAMING_OUTGOINGSYNCSESSION_H
#define QND_STREAMING_OUTGOINGSYNCSESSION_H

#include "streaming/HeaderInfo.h"
#include "streaming/ReadBuffer.h"
#include "utils/HTTPInfo.h"

#include <boost/asio.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <chrono>
#include <string>

namespace qnd_upnp {
namespace streaming {

class StreamingManager;

/// The engine's blocking HTTP client: every operation runs to its end on the caller's thread,
/// within the deadlines of the settings. Another thread may end it (CloseConnection): the
/// socket is then shut down, which wakes a blocked reader, and closed once the reader has let
/// go of the session.
class OutgoingSyncSession : public boost::enable_shared_from_this<OutgoingSyncSession> {
  public:
    /// A session whose socket lives on the engine's loop.
    OutgoingSyncSession(boost::asio::io_service& loop, int const& id, StreamingManager* manager);
    ~OutgoingSyncSession();
    OutgoingSyncSession(OutgoingSyncSession const&) = delete;
    OutgoingSyncSession& operator=(OutgoingSyncSession const&) = delete;

    /// Sets the client handler id (100).
    void SetClientHandlerId(int const& id) { client_handler_id_ = id; }
    /// Replaces the deadlines of the settings (0 keeps a deadline as it is); before Connect.
    void SetTimeouts(unsigned connect_ms, unsigned io_ms) {
        if (connect_ms != 0) connect_timeout_ms_ = connect_ms;
        if (io_ms != 0) io_timeout_ms_ = io_ms;
    }
    /// Sets the client id.
    void SetSessionId(int const& id) { session_id_ = id; }
    /// The client id.
    int GetSessionId() const { return session_id_; }
    /// Connects to the first endpoint of host and port; 0, 1006 (also on the deadline) or 1009.
    int Connect(std::string const& host, int const& port);
    /// Forms and writes the request header; 0, the forming failure, 1012 when the session is
    /// closed or already carries a request, 2004 when the write fails.
    int Write(ReqHeaderInfo const*& header);
    /// Writes one body piece; 0, 1012 (no framing buffer), 2004 (write failed). The caller's
    /// buffer stays the caller's.
    int Write(void* data, unsigned int const& length, bool const& last);
    /// Reads until the response header is parsed; 0, 1012, 2004 (receive failed, the stream
    /// ended or the deadline passed) or 2009.
    int ReadHeader(ResHeaderInfo** header, void** body, unsigned int& length, bool& complete);
    /// Reads the next body bytes; 0, 2004 or 2009.
    int ReadData(void** body, unsigned int& length, bool& complete);
    /// Closes the socket (the session's own thread).
    void ShutDown();
    /// Ends the session from any thread: shuts the socket down; it is closed when the session
    /// goes.
    void CloseConnection();
    /// Asks the manager to forget the session while it is active.
    void CompleteSession();
    /// Applies the chunked rule to a record.
    void _SetTransferEncoding(ReqHeaderInfo const*& header);

  private:
    enum IoResult { kIoDone, kIoEnd, kIoFailed, kIoTimeout, kIoWoken };

    IoResult _Wait(short events, unsigned timeout_ms);
    IoResult _WriteAll(char const* data, std::size_t size, std::string& error);
    IoResult _ReadSome(char* into, std::size_t capacity, std::size_t& count,
                       std::chrono::steady_clock::time_point deadline);
    int _Fail(int code);
    int _ReadFailed(IoResult got);
    bool _CompleteAtHeader(unsigned status) const;
    int _ParseRead(std::size_t count);
    void _BeginDirectBody(unsigned already);
    int _ReadDirect(void** body, unsigned int& length, bool& complete);

    boost::asio::io_service& io_service_;
    boost::asio::ip::tcp::socket socket_;  // opened and closed under close_mutex_
    // Used by the one thread that reads. It grows after each read that filled it (up to the
    // settings' max_read_buffer), so a fast download is read in pieces as large as a
    // command-line client's, while a short answer costs a small buffer.
    ReadBuffer read_buffer_;
    std::string host_;
    int port_;
    int request_type_;
    std::atomic<int> client_handler_id_;
    std::atomic<int> session_id_;
    StreamingManager* manager_;
    std::string request_text_;  // guarded by mutex_
    boost::shared_ptr<utils::HTTPInfo> http_info_;
    bool interim_received_;
    bool chunked_;
    bool read_after_write_;
    bool header_received_;
    std::atomic<bool> active_;
    bool connected_;
    boost::mutex mutex_;           // held while the request header is formed and written
    boost::mutex close_mutex_;     // guards opening, shutting down and closing the socket
    bool request_formed_;          // guarded by mutex_
    std::string leftover_;         // bytes after an interim response
    unsigned connect_timeout_ms_;  // settings, read at construction
    unsigned io_timeout_ms_;
    // A body delimited by its length or by the close is received straight into the pieces
    // handed out (no parser pass, no copy); a chunked one goes through the parser. Used by the
    // one thread that reads.
    bool direct_;
    bool direct_until_close_;
    unsigned long long direct_left_;  // bytes of a length-delimited body still to come
    std::size_t direct_size_;         // size of the next piece; grows like read_buffer_
    std::size_t direct_max_;          // the settings' max_read_buffer
};

}  // namespace streaming
}  // namespace qnd_upnp

#endif
