#ifndef QND_CONTENT_SERVER_RELAYSERVERSESSION_H
#define QND_CONTENT_SERVER_RELAYSERVERSESSION_H

#include "content_server/ContentInfo.h"
#include "content_server/ContentRange.h"
#include "content_server/HTTPGetSessionInterface.h"
#include "content_server/RelayClient.h"
#include "content_server/RelaySessionInfo.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <string>
#include <vector>

// One renderer request for relayed web content. The header is answered from the relay record
// (probing the source first when the record has not been probed); the body comes from the
// relay's cache file as far as it holds the bytes at the current position, in pieces of
// 8 MiB sent by the system from the file, and then from one blocking request to the source on the
// same worker thread, each piece passed on and queued for the relay's cache writer (its buffer,
// not a copy; a large chunk of the source is itself the piece). A renderer never waits for the
// cache: when the writer is behind, the rest of that play is not cached. A HEAD is answered from
// the record alone. At most a setting's number of relay sessions run at once.

namespace lontavo {
namespace mrcp {

/// The session of one relay request.
class RelayServerSession : public HTTPGetSessionInterface, private QNDUncopyable {
  public:
    /// Bytes of one piece read from the cache.
    static constexpr long long kPieceSize = 0x800000;

    /// A session of the listener (id, address, port) for the relay record.
    RelayServerSession(int server_id, int session_id, std::string const& address, int port,
                       boost::shared_ptr<ContentInfo> const& record);
    /// Releases the request, the buffers, the client (stopping its transfer) and the slot.
    ~RelayServerSession() override;

    /// Counts the session against the limit of relay sessions; false when the limit is
    /// reached (the caller answers 503).
    bool TakeSlot();
    /// Relay sessions holding a slot now.
    static int ActiveSessions();

    /// Validates, probes when needed, chooses the source and answers the header.
    bool HandleHeader(qnd_upnp::streaming::ReqHeaderInfo* request) override;
    /// Sends the next piece, from the cache or from the web.
    bool SendResponse() override;
    /// Stops the web client when one runs; true.
    bool CloseSession() override;

    /// Answers a GET; the result of HandleHeader.
    bool SendResponseHeader();
    /// Answers a HEAD from the record; the result of HandleHeader.
    bool SendResponseForHeadRequest();
    /// Starts the web fetch (the first chunk then waits), or reads the next chunk; true when a
    /// chunk or the end of the body is there.
    bool ReadContentFromWeb();
    /// Reads the next piece from the cache into the piece buffer; true when bytes were read.
    bool ReadContentFromCache();
    /// "bytes=%lld-" from the current position; true.
    bool GetRequestRangeValue(std::string& range);

  private:
    bool _Refuse(unsigned status, char const* content_range = nullptr);
    void _ReleaseSlot();
    void _EndTransfer();
    void _Finish();
    bool _TakeChunk(void* data, unsigned int length, bool complete);
    bool _ReadMore();
    char* _FreeWebBuffer();
    bool _SendWebPiece();
    bool _SendCachePiece(bool& sent);
    void _FillCommonFields(qnd_upnp::streaming::ResHeaderInfo* response);
    /// Sends the answer's header (and nothing after it when `headerOnly`), then frees the
    /// request and the response records.
    void _SendHeader(qnd_upnp::streaming::ResHeaderInfo* response, bool headerOnly);

    int const server_id_;
    int const session_id_;
    std::string const address_;
    int const port_;
    char* buffer_;  // malloc'd cache piece buffer; null until the first cache piece
    long long const piece_size_;
    long long bytes_read_;
    bool last_;
    ResponseRangeInfo range_;  // start is the position of the next byte
    boost::shared_ptr<ContentInfo> const record_;
    RelaySnapshot snapshot_;                       // the record's fields as last read
    qnd_upnp::streaming::ReqHeaderInfo* request_;  // owned until the header is answered
    boost::mutex client_mutex_;                    // guards client_; a leaf lock
    boost::shared_ptr<RelayClient> client_;        // guarded by client_mutex_
    char* web_chunk_;  // the chunk last handed out by the client (engine-allocated)
    unsigned int web_chunk_length_;
    unsigned int web_chunk_offset_;  // bytes of web_chunk_ already copied into a piece
    // Buffers of the pieces gathered from the web chunks; the one in use is web_current_. A
    // buffer the cache writer still holds is not written into until the writer lets it go.
    std::vector<boost::shared_ptr<char> > web_buffers_;
    std::size_t web_current_;
    // A chunk sent as it came (not gathered): kept until the engine has written it.
    boost::shared_ptr<char> web_in_flight_;
    int web_pieces_;  // web pieces sent so far
    bool web_complete_;
    bool web_started_;
    long long skip_;  // bytes still to drop from a source that ignored the Range header
    std::string source_uri_;
    std::string source_host_;
    int source_port_;
    std::atomic<bool> closed_;
    std::atomic<bool> slot_;
    bool chunked_;  // the answer is chunked; set with the header
    bool finished_;
    bool caching_;      // this play's web pieces go to the cache (until the writer falls behind)
    bool end_pending_;  // the last web piece went out; the end of the answer follows it
};

}  // namespace mrcp
}  // namespace lontavo

#endif
