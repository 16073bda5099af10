/*
 * Answers one renderer request for relayed content, from the cache file as far as it reaches and
 * from the web source after that. HandleHeader validates the request, probes an incomplete record
 * and sends the response header; the engine then calls SendResponse once per piece. range_.start
 * is the shared position: each piece sent moves it on, so the web fetch begins exactly where the
 * cache stopped, and there is no way back to the cache. Web pieces also go to RelayCacheWriter.
 * CloseSession may arrive from another thread, hence the mutex around client_ and the atomic
 * flags.
 */
#include "content_server/RelayServerSession.h"

#include "content_server/ContentHeaders.h"
#include "content_server/ContentServerSettings.h"
#include "content_server/RelayCacheWriter.h"
#include "content_server/RelayHandler.h"
#include "content_server/RelaySessionManager.h"
#include "streaming/StreamingInterface.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

using qnd_upnp::streaming::ReqHeaderInfo;
using qnd_upnp::streaming::ResHeaderInfo;
using qnd_upnp::utils::StringUtils;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_DMS;
using qnd_utils::log::QND_MOD_MRCP;

namespace lontavo {
namespace mrcp {
namespace {

// Counts the slots held by all sessions of the process. TakeSlot raises it, and _ReleaseSlot
// lowers it once per slot.
std::atomic<int> g_active_relay_sessions{0};

// Sizes of the pieces gathered from the web: the first small, the rest larger.
std::size_t const kFirstWebPiece = 64 * 1024;
std::size_t const kWebPiece = 1024 * 1024;

// Reads that bring no byte and no end are retried; a source that keeps doing so is dropped.
int const kMaxEmptyReads = 10000;

}  // namespace

// Starts without a slot, a client or a buffer: TakeSlot, HandleHeader and the first cache read
// from memory provide them. The zero range is a placeholder until SendResponseHeader has worked
// out the real one.
RelayServerSession::RelayServerSession(int server_id, int session_id, std::string const& address,
                                       int port, boost::shared_ptr<ContentInfo> const& record)
    : server_id_(server_id),
      session_id_(session_id),
      address_(address),
      port_(port),
      buffer_(nullptr),
      piece_size_(kPieceSize),
      bytes_read_(0),
      last_(false),
      range_{0, 0, 0, 0},
      record_(record),
      request_(nullptr),
      web_chunk_(nullptr),
      web_chunk_length_(0),
      web_chunk_offset_(0),
      web_current_(0),
      web_pieces_(0),
      web_complete_(false),
      web_started_(false),
      skip_(0),
      source_port_(0),
      closed_(false),
      slot_(false),
      chunked_(false),
      finished_(false),
      caching_(true),
      end_pending_(false) {}

RelayServerSession::~RelayServerSession() {
    qnd_upnp::streaming::FreeRequestHeader(request_);
    std::free(buffer_);
    qnd_upnp::streaming::Free(web_chunk_);
    boost::shared_ptr<RelayClient> client;
    {
        // The client is moved out under the lock but destroyed after it, because its destructor
        // stops the engine's transfer and the mutex should not be held meanwhile.
        boost::mutex::scoped_lock lock(client_mutex_);
        client.swap(client_);
    }
    client.reset();
    _ReleaseSlot();
}

// Claims a slot without a lock. When another thread changes the count first, the failed exchange
// loads the new value into now and the limit is tested again, so the count cannot pass the limit.
// With a limit of 4 and a count of 3, two racing sessions end with one slot granted and one
// refused.
bool RelayServerSession::TakeSlot() {
    int limit = GetContentServerSettings().max_relay_sessions;
    int now = g_active_relay_sessions.load();
    do {
        if (now >= limit) return false;
    } while (!g_active_relay_sessions.compare_exchange_weak(now, now + 1));
    slot_ = true;
    return true;
}

int RelayServerSession::ActiveSessions() {
    return g_active_relay_sessions.load();
}

void RelayServerSession::_ReleaseSlot() {
    // _Finish, CloseSession and the destructor all come through here, possibly from two threads.
    // The exchange lets just one of them see true, so a slot is given back once, and a session
    // that never had one changes nothing.
    if (slot_.exchange(false)) --g_active_relay_sessions;
}

// Always returns false, so that a caller can refuse and leave in one statement. The request goes
// to SendErrorResponse, and clearing request_ keeps the destructor from touching it again.
bool RelayServerSession::_Refuse(unsigned status, char const* content_range) {
    lontavo::mrcp::SendErrorResponse(request_, server_id_, session_id_, status, content_range);
    request_ = nullptr;
    _Finish();
    return false;
}

// Ends the session's work but not the object: the source connection and the slot are given up at
// once, while buffers the engine may still be writing from stay until destruction. Repeated calls
// do no harm.
void RelayServerSession::_Finish() {
    finished_ = true;
    boost::shared_ptr<RelayClient> client;
    {
        boost::mutex::scoped_lock lock(client_mutex_);
        // Copying the pointer keeps the client alive for the close below, which runs without the
        // mutex so that CloseSession is not held up by it.
        client = client_;
    }
    if (client && client->GetState() > 0) client->CloseClient();
    _ReleaseSlot();
}

// An empty payload flagged as last tells the engine that no more bytes follow. It fits only when
// no piece is still being written; otherwise end_pending_ postpones the end.
void RelayServerSession::_EndTransfer() {
    if (qnd_upnp::streaming::SendHTTPPayload(server_id_, session_id_, nullptr, 0, true) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send HTTP Payload failed.");
    }
    _Finish();
}

// Takes over the request, which is later freed by _SendHeader, passed on by _Refuse or freed by
// the destructor. Returns false when an error answer was sent instead of the content header.
bool RelayServerSession::HandleHeader(ReqHeaderInfo* request) {
    request_ = request;
    int status = 200;
    if (!ValidateHeader(request_, status)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "ValidateHeader failed!");
        return _Refuse(static_cast<unsigned>(status));
    }
    // Everything below works on this copy, so a record changed by another thread cannot alter type
    // or length halfway through an answer.
    RelaySessionManager::Snapshot(record_, snapshot_);
    if (IsUnsetRelayMime(snapshot_.mime_type) || snapshot_.content_length <= 0) {
        std::string relay_id;
        if (!GetRelayId(request_->uri, relay_id)) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Extracting relayId failed!");
            return _Refuse(400);
        }
        int probe = RelayHandler::GetInstance()->UpdateRelaySessionInfo(
            snapshot_.web_uri, relay_id, snapshot_.request_headers, 0);
        if (probe != RELAY_PROBE_OK) {
            // The record stays, unprobed: a later request asks the source again.
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Update Relay Content Info Failed");
            // A source that answered without content gives the renderer a 404; one that could not
            // be asked gives a 400.
            return _Refuse(probe == RELAY_PROBE_NO_CONTENT ? 404 : 400);
        }
        // The probe wrote to the shared record and not to the copy, so the copy has to be taken
        // again to see the type and length.
        RelaySessionManager::Snapshot(record_, snapshot_);
    }
    // Going straight to the stored redirect target saves the transfer from walking the redirects
    // again, which ReadContentFromWeb does not do.
    source_uri_ = !snapshot_.redirect_uri.empty() ? snapshot_.redirect_uri : snapshot_.web_uri;
    if (source_uri_.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Not a Valid Content URI !");
        return _Refuse(400);
    }
    if (!GetDnsFromWebUri(source_uri_, source_host_, &source_port_)) {
        // No reason to refuse yet: the whole answer may come from the cache, and the host matters
        // only once the web is needed.
        source_host_.clear();
        source_port_ = 0;
    }
    {
        boost::mutex::scoped_lock lock(client_mutex_);
        // Only creates the object. The connect waits until ReadContentFromWeb, so a HEAD request
        // or a fully cached play never contacts the source from here.
        client_ = boost::make_shared<RelayClient>(source_host_, source_port_);
    }
    if (request_->request_type == 1) return SendResponseForHeadRequest();
    return SendResponseHeader();
}

// Used for both GET and HEAD so that the two describe the resource alike. It reads request_, so it
// has to run before _SendHeader, which frees the request. A header that cannot be added is logged
// and the answer goes out without it.
void RelayServerSession::_FillCommonFields(ResHeaderInfo* response) {
    AddConnectionInResponseHeader(response);
    if (!AddAdditionalHeaderInResponse("contentFeatures.dlna.org", kRelayContentFeatures,
                                       response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Adding addtional header in response failed!");
    }
    // The caption header reads a copy of the record, so that no field is read unlocked.
    boost::shared_ptr<ContentInfo> copy = boost::make_shared<ContentInfo>(
        snapshot_.mime_type, MRCP_RELAY_CONTENT, snapshot_.item_type);
    copy->caption_list_ = snapshot_.captions;
    if (!AddCaptionInfoInResponseHeader(address_, port_, copy, request_, response)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "AddCaptionInfoInResponseHeader Failed!");
    }
    response->content_type = StringUtils::StrDup(snapshot_.mime_type.c_str());
    response->accept_ranges = StringUtils::StrDup("bytes");
}

// Consumes both structures: the request is freed before sending and the response after it, so a
// caller must have copied what it needs from either. A failed send is only logged.
void RelayServerSession::_SendHeader(ResHeaderInfo* response, bool headerOnly) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Response status code: %u with content-type: %s",
            response->status_code, snapshot_.mime_type.c_str());
    qnd_upnp::streaming::FreeRequestHeader(request_);
    request_ = nullptr;
    if (qnd_upnp::streaming::SendHTTPResponse(server_id_, session_id_, response, headerOnly) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPResponse failed for HEAD/GET request!");
    }
    qnd_upnp::streaming::FreeResponseHeader(response);
}

bool RelayServerSession::SendResponseHeader() {
    if (IsUnsetRelayMime(snapshot_.mime_type) || snapshot_.content_length <= 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Content!");
        return _Refuse(404);
    }
    std::list<stRangeInfo> ranges;
    GetRequestRanges(request_, ranges);
    ResHeaderInfo* response = static_cast<ResHeaderInfo*>(std::malloc(sizeof(ResHeaderInfo)));
    if (response == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation Failed!");
        return _Refuse(500);
    }
    // Has to precede any use of the fields, since malloc leaves them undefined and
    // FreeResponseHeader looks at them on the error path.
    qnd_upnp::streaming::InitializeResponseInfo(response);
    range_.answer_kind = FindResponseByRangeList(ranges);
    _FillCommonFields(response);
    long long const length = snapshot_.content_length;
    if (!FillRangeAnswer(ranges, length, request_->http_version, response, range_)) {
        qnd_upnp::streaming::FreeResponseHeader(response);
        // The temporary string lives until the end of the full expression, so its pointer stays
        // valid for the whole of _Refuse.
        return _Refuse(416, UnsatisfiedRangeValue(length).c_str());
    }
    // Remembered for SendResponse, which then keeps cached pieces away from the direct file path.
    if (SetChunkedResponseIfAsked(request_, response)) chunked_ = true;
    _SendHeader(response, false);
    return true;
}

// Reports status 200 with the full length and does not look at a Range header. As no body follows,
// the session finishes here and frees its slot, and a later SendResponse returns false.
bool RelayServerSession::SendResponseForHeadRequest() {
    if (IsUnsetRelayMime(snapshot_.mime_type) || snapshot_.content_length <= 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Invalid Content!");
        return _Refuse(404);
    }
    ResHeaderInfo* response = static_cast<ResHeaderInfo*>(std::malloc(sizeof(ResHeaderInfo)));
    if (response == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation Failed!");
        return _Refuse(500);
    }
    qnd_upnp::streaming::InitializeResponseInfo(response);
    _FillCommonFields(response);
    response->status_code = 200;
    response->http_version = request_->http_version;
    response->content_length = snapshot_.content_length;
    if (SetChunkedResponseIfAsked(request_, response)) chunked_ = true;
    _SendHeader(response, true);
    _Finish();
    return true;
}

// Leaves the end open: a position of 500 gives "bytes=500-" even if the renderer asked for less.
// _SendWebPiece cuts the data off at range_.end.
bool RelayServerSession::GetRequestRangeValue(std::string& range) {
    range = (boost::format("bytes=%lld-") % range_.start).str();
    return true;
}

// Reads the next piece into memory for the engine to send. One buffer is allocated on first use
// and serves every piece. A read of zero bytes counts as a miss, because the caller would
// otherwise send empty pieces without moving forward.
bool RelayServerSession::ReadContentFromCache() {
    if (!snapshot_.cache) return false;
    if (buffer_ == nullptr) {
        buffer_ = static_cast<char*>(std::malloc(static_cast<std::size_t>(piece_size_) + 1));
        if (buffer_ == nullptr) return false;
    }
    bytes_read_ = 0;
    // The end is inclusive, hence the + 1: positions 0 to 99 are 100 bytes. The last piece is
    // shortened to what remains.
    long long wanted = std::min(piece_size_, range_.end - range_.start + 1);
    return snapshot_.cache->ReadFromCache(range_.start, wanted, buffer_, &bytes_read_) &&
           bytes_read_ > 0;
}

// Becomes the owner of data and overwrites web_chunk_, so the previous chunk must have been freed
// or handed on before. While skip_ is above 0 the leading bytes are dropped. With skip_ at 100000
// and chunks of 65536 bytes, the first is freed and leaves 34464 to skip; the second is kept with
// its offset at 34464, which makes 31072 bytes usable.
bool RelayServerSession::_TakeChunk(void* data, unsigned int length, bool complete) {
    web_complete_ = complete;
    web_chunk_ = static_cast<char*>(data);
    web_chunk_length_ = data != nullptr ? length : 0;
    web_chunk_offset_ = 0;
    if (skip_ > 0 && web_chunk_ != nullptr) {
        // Bytes before the position, from a source that ignored the Range header.
        if (static_cast<long long>(web_chunk_length_) <= skip_) {
            skip_ -= web_chunk_length_;
            qnd_upnp::streaming::Free(web_chunk_);
            web_chunk_ = nullptr;
            web_chunk_length_ = 0;
        } else {
            web_chunk_offset_ = static_cast<unsigned int>(skip_);
            skip_ = 0;
        }
    }
    return true;
}

// Reads until there is a usable chunk or the source ends. Must be entered with web_chunk_ null.
// The result is always true, also after a read error, a close or too many empty reads, so callers
// judge the outcome by web_chunk_ and web_complete_.
bool RelayServerSession::_ReadMore() {
    boost::shared_ptr<RelayClient> client;
    {
        boost::mutex::scoped_lock lock(client_mutex_);
        client = client_;
    }
    // closed_ is tested on each turn so that a session closed from another thread leaves the loop
    // as soon as its blocked read returns.
    for (int i = 0; i < kMaxEmptyReads && !closed_; ++i) {
        if (web_complete_) return true;
        void* data = nullptr;
        unsigned int length = 0;
        bool complete = false;
        if (!client || client->ReadData(&data, length, complete) != 0) return true;
        if (length == 0) {
            qnd_upnp::streaming::Free(data);
            data = nullptr;
        }
        _TakeChunk(data, length, complete);
        if (web_chunk_ != nullptr || web_complete_) return true;
    }
    return true;
}

// Opens the source at the current position and takes in the first chunk. It stops after the
// response header and whatever body bytes came with it; _SendWebPiece reads the rest.
bool RelayServerSession::ReadContentFromWeb() {
    boost::shared_ptr<RelayClient> client;
    {
        boost::mutex::scoped_lock lock(client_mutex_);
        client = client_;
    }
    if (!client || closed_) return false;
    if (web_started_) {
        int state = client->GetState();
        if (state != RELAY_CLIENT_HEADER_READ && state != RELAY_CLIENT_DATA_READ) return false;
        return _ReadMore();
    }
    // Set before the connect, so a failed attempt is not repeated, and from here on SendResponse
    // no longer turns to the cache.
    web_started_ = true;
    // The cache writer's thread gets going while the source is asked.
    if (snapshot_.cache) RelayCacheWriter::Instance().Prepare();
    if (client->StartClient() != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "StartClient failed!");
        SendStatusResponse(server_id_, session_id_, 500);
        return false;
    }
    std::string range;
    // At position 0 no Range header is sent and a plain 200 is the expected answer.
    if (range_.start > 0) {
        GetRequestRangeValue(range);
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "range_header:%s", range.c_str());
    }
    if (client->SendRequest(source_uri_, snapshot_.request_headers, range) != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPRequest failed!");
        client->CloseClient();
        SendStatusResponse(server_id_, session_id_, 500);
        return false;
    }
    ResHeaderInfo* header = nullptr;
    void* body = nullptr;
    unsigned int length = 0;
    bool complete = false;
    if (client->ReadHeader(&header, &body, length, complete) != 0 || header == nullptr) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Read Header failed!");
        qnd_upnp::streaming::FreeResponseHeader(header);
        qnd_upnp::streaming::Free(body);
        client->CloseClient();
        SendStatusResponse(server_id_, session_id_, 500);
        return false;
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Response Received: Content-type:%s",
            header->content_type != nullptr ? header->content_type : "");
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Response Received: content_length:%lld",
            header->content_length);
    unsigned status = header->status_code;
    qnd_upnp::streaming::FreeResponseHeader(header);
    // Only the resource's own bytes are passed on and cached: an error answer ends the
    // transfer, and a source that ignored the Range header is read up to the position.
    if (status != 200 && status != 206) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Source answered %u, transfer ended", status);
        qnd_upnp::streaming::Free(body);
        client->CloseClient();
        return false;
    }
    // A 206 begins at the requested position, whereas a 200 begins at byte 0, so that many bytes
    // have to be thrown away before the first useful one.
    skip_ = (status == 200 && range_.start > 0) ? range_.start : 0;
    if (length == 0) {
        qnd_upnp::streaming::Free(body);
        body = nullptr;
    }
    if (!_TakeChunk(body, length, complete)) return false;
    // Either the header came without body bytes or all of them were skipped, so the first usable
    // chunk still has to be read.
    if (web_chunk_length_ == 0) return _ReadMore();
    return true;
}

char* RelayServerSession::_FreeWebBuffer() {
    // The engine is done with the last piece (it asked for the next); the cache writer may
    // still hold it, and then another buffer is taken.
    for (std::size_t i = 0; i < web_buffers_.size(); ++i) {
        // A count of 1 means that only web_buffers_ refers to the buffer, so it can be
        // overwritten. The pool grows only when every buffer in it is still held elsewhere.
        if (web_buffers_[i].use_count() == 1) {
            web_current_ = i;
            return web_buffers_[i].get();
        }
    }
    // Allocated at the larger size even for the small first piece, so that every buffer fits every
    // later piece.
    char* bytes = static_cast<char*>(std::malloc(kWebPiece));
    if (bytes == nullptr) return nullptr;
    web_buffers_.push_back(boost::shared_ptr<char>(bytes, &std::free));
    web_current_ = web_buffers_.size() - 1;
    return bytes;
}

// Builds one piece from the source, offers it to the cache writer and hands it to the engine.
// Expects at least one byte to remain, which holds because finished_ stops SendResponse after the
// last piece.
bool RelayServerSession::_SendWebPiece() {
    web_in_flight_.reset();  // the engine has written the last piece: it asked for this one
    long long remaining = range_.end - range_.start + 1;
    if (web_chunk_ == nullptr && !web_complete_) _ReadMore();
    boost::shared_ptr<char> piece;
    std::size_t filled = 0;
    // An offset above 0 rules this way out: the piece has to start at the address the engine
    // allocated, since that is also the address to be freed.
    if (web_chunk_ != nullptr && web_chunk_offset_ == 0 && web_chunk_length_ >= kFirstWebPiece) {
        // A chunk of a piece's size on its own goes out (and to the cache) as the client
        // handed it over: no copy.
        filled = std::min<std::size_t>(web_chunk_length_, static_cast<std::size_t>(remaining));
        piece.reset(web_chunk_, [](char* bytes) { qnd_upnp::streaming::Free(bytes); });
        web_chunk_ = nullptr;
        web_chunk_length_ = 0;
        // Keeps the chunk alive after this method returns, when the cache writer may already have
        // dropped it but the engine is still writing from it.
        web_in_flight_ = piece;
    } else {
        // Smaller reads are gathered into one piece (a small first one, so that the renderer
        // starts early), cached and sent together.
        std::size_t capacity = web_pieces_ == 0 ? kFirstWebPiece : kWebPiece;
        char* buffer = _FreeWebBuffer();
        if (buffer == nullptr) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation Failed!");
            _EndTransfer();
            return false;
        }
        piece = web_buffers_[web_current_];
        for (int reads = 0; reads < kMaxEmptyReads; ++reads) {
            if (web_chunk_ != nullptr && web_chunk_length_ > web_chunk_offset_) {
                // Takes the least of what the chunk holds, what fits and what the range still
                // needs. Three reads of 30000 bytes against a capacity of 65536 give 30000, 30000
                // and 5536; the 24464 bytes left in the third chunk open the next piece.
                std::size_t take = std::min<std::size_t>(
                    {static_cast<std::size_t>(web_chunk_length_ - web_chunk_offset_),
                     capacity - filled, static_cast<std::size_t>(remaining) - filled});
                std::memcpy(buffer + filled, web_chunk_ + web_chunk_offset_, take);
                filled += take;
                web_chunk_offset_ += static_cast<unsigned int>(take);
            }
            if (web_chunk_ != nullptr && web_chunk_offset_ >= web_chunk_length_) {
                qnd_upnp::streaming::Free(web_chunk_);
                web_chunk_ = nullptr;
                web_chunk_length_ = 0;
                web_chunk_offset_ = 0;
            }
            // Tested before another read, so a full piece goes out without waiting on the source,
            // and the subtractions above never start from a full buffer.
            if (static_cast<long long>(filled) == remaining || filled == capacity) break;
            if (web_chunk_ == nullptr) {
                // A failed read also ends the gathering here. Bytes collected so far are still
                // sent, and the next call, which finds none, ends the transfer.
                if (web_complete_ || !_ReadMore() || web_chunk_ == nullptr) break;
            }
        }
    }
    if (filled == 0) {
        QND_LOG(QND_MOD_DMS, QND_LEVEL_ERROR, ">>> Streaming Failed <<<");
        _EndTransfer();
        return false;
    }
    // The second case is a source that ended before the range was filled: the answer then ends
    // with what there is.
    last_ = static_cast<long long>(filled) == remaining || (web_complete_ && web_chunk_ == nullptr);
    // The piece's own buffer goes to the relay's cache writer, so that the disk write overlaps
    // the next read. A writer that is behind does not hold the renderer up: this play caches
    // no more (past a missing piece the file could not grow anyway), and nothing marks the
    // record, so a later play caches from where the file ends.
    if (caching_ && snapshot_.cache &&
        !RelayCacheWriter::Instance().Append(snapshot_.cache, range_.start, piece,
                                             static_cast<unsigned int>(filled))) {
        caching_ = false;
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO,
                "Relay cache writer behind at %lld: the rest of this play is not cached",
                range_.start);
    }
    // Moved only after Append, which needs the offset of the first byte of the piece.
    range_.start += static_cast<long long>(filled);
    ++web_pieces_;
    // Never handed over as the last piece (which the engine would free while the cache writer
    // may still hold it): the end of the answer follows on its own once the piece is written.
    int rc = qnd_upnp::streaming::SendHTTPPayload(server_id_, session_id_, piece.get(),
                                                  static_cast<unsigned int>(filled), false);
    if (rc != 0) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPPayload Failed err:%d", rc);
        _Finish();
        return false;
    }
    if (last_) {
        // The final empty payload has to wait until the engine has written this piece, so
        // SendResponse sends it on its next call. The source connection and the slot are no longer
        // needed and go now.
        end_pending_ = true;
        _Finish();
    }
    return true;
}

// Lets the engine send straight from the cache file. The result and sent together tell three cases
// apart: false is a failed send that ended the session, true with sent unset is a cache miss, and
// true with sent set is a piece on its way.
bool RelayServerSession::_SendCachePiece(bool& sent) {
    sent = false;
    int fd = -1;
    long long count = 0;
    long long wanted = std::min(piece_size_, range_.end - range_.start + 1);
    if (!snapshot_.cache || !snapshot_.cache->OpenForSending(range_.start, wanted, &fd, &count)) {
        return true;  // not cached here: the web goes on from this position
    }
    // The cache may give less than wanted, so the end is judged by the position reached: start 100
    // and count 50 against an end of 149 give 150, which is past the end. A shorter count leaves
    // the rest to the next call.
    bool last = range_.start + count > range_.end;
    int rc = qnd_upnp::streaming::SendHTTPFilePayload(server_id_, session_id_, fd, range_.start,
                                                      static_cast<unsigned int>(count), last);
    ::close(fd);  // the engine writes from a descriptor of its own
    if (rc != 0) {
        _Finish();
        return false;
    }
    sent = true;
    range_.start += count;
    last_ = last;
    if (last_) _Finish();
    return true;
}

// Called by the engine whenever it is ready for another piece; each call sends one piece or the
// end. The order tried is cache file, cache through memory, then web, and once the web has started
// the first two are passed over.
bool RelayServerSession::SendResponse() {
    // Has to come before the test of finished_, because _Finish already ran when the last web
    // piece was handed over, and the end would otherwise never be sent.
    if (end_pending_) {
        // The last web piece is written: the answer ends.
        end_pending_ = false;
        if (qnd_upnp::streaming::SendHTTPPayload(server_id_, session_id_, nullptr, 0, true) != 0) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Send HTTP Payload failed.");
        }
        return true;
    }
    if (finished_) return false;
    if (!web_started_ && !chunked_) {
        // Sent by the system straight from the cache file; a chunked answer's pieces are
        // framed by the engine from memory (below).
        bool sent = false;
        if (!_SendCachePiece(sent)) return false;
        if (sent) return true;
    }
    if (!web_started_ && ReadContentFromCache()) {
        range_.start += bytes_read_;
        // The position now points behind the piece, so with an end of 99 a position of 100 means
        // that everything was sent.
        last_ = range_.start > range_.end;
        int rc = qnd_upnp::streaming::SendHTTPPayload(
            server_id_, session_id_, buffer_, static_cast<unsigned int>(bytes_read_), last_);
        if (rc != 0) {
            _Finish();
            return false;
        }
        if (last_) {
            buffer_ = nullptr;  // the engine frees the last piece once written
            _Finish();
        }
        return true;
    }
    if (!web_started_ && !ReadContentFromWeb()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SendHTTPRequest failed!");
        _EndTransfer();
        return false;
    }
    return _SendWebPiece();
}

// Ends the session from outside, possibly while SendResponse is blocked in a read. It leaves the
// chunk and the piece buffers alone, since the other thread may be using them; the destructor
// frees them.
bool RelayServerSession::CloseSession() {
    // Set before the client is closed, so that the thread whose read is broken off finds the flag
    // and does not read again.
    closed_ = true;
    boost::shared_ptr<RelayClient> client;
    {
        boost::mutex::scoped_lock lock(client_mutex_);
        client = client_;
    }
    if (client && client->GetState() > 0) client->CloseClient();
    _ReleaseSlot();
    return true;
}

}  // namespace mrcp
}  // namespace lontavo
