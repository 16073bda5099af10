#ifndef QND_UTILS_HTTPPARSER_H
#define QND_UTILS_HTTPPARSER_H

#include "utils/HTTPInfo.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>

// Incremental HTTP/1.x parser: turns received packets into an HTTPInfo. The start line, the
// header and the body may be cut at any byte between packets; everything kept between packets
// lives in the message, so the parser has no state of its own and is reentrant.
//
// Outcome of one Parse call:
//     result 0,        state 0   the packet was taken; more are needed
//     result 0,        state 1   the message is complete
//     result non-zero            the message cannot be parsed; drop or clean it (state is 2,
//                                or 0 after an invalid body delimitation)
//
// Where a message ends:
//     request                          at the end of its header, unless it has Content-Length
//                                      or chunked coding
//     response with Content-Length     after that many body bytes
//     chunked message                  at its last (zero-size) chunk
//     response without either          1xx, 204 and 304 at the header; any other at the header
//                                      too, unless the message was told that its connection
//                                      ends with it (HTTPInfo::SetBodyUntilClose(true)): then
//                                      its body is kept as it comes (BODY_UNTIL_CLOSE) and the
//                                      receiver completes it with CompleteAtEndOfStream when the
//                                      peer closes the connection
//     datagram (ParseDatagram)         at the end of the datagram; a response without length
//                                      takes the rest of the datagram as its body
//
// Limits against peers that never end: the start line plus header may take kMaxHeaderBytes
// bytes (through the empty line), a chunk-size line kMaxChunkSizeLineBytes (without its CR LF);
// beyond them the parse fails (state 2). A chunk size has at most kMaxChunkSizeBits bits.

namespace qnd_upnp {
namespace utils {

class HTTPParser {
  public:
    /// Longest start line plus header, through the empty line.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    /// Longest chunk-size line (size and extensions, without CR LF).
    static constexpr std::size_t kMaxChunkSizeLineBytes = 1024;
    /// Chunk sizes must be below 2 to this power.
    static constexpr unsigned kMaxChunkSizeBits = 60;

    /// Adds one packet to the message. 0 when the packet was taken (the message may or may not
    /// be complete: see GetState), non-zero on failure: 1 for a malformed message, 3000 when out
    /// of memory. Bytes after a complete message are ignored (0); a failed message takes no more
    /// (1). Null message, null data or length 0: 1, nothing changes.
    static int Parse(const void* data, const unsigned& length, boost::shared_ptr<HTTPInfo>& info);

    /// Parses one whole datagram into an empty message: afterwards the message is complete, or
    /// the result is non-zero (state 2). A response without Content-Length or chunked coding
    /// takes the rest of the datagram as its body; a datagram that ends before its message
    /// (header, Content-Length body or last chunk) fails.
    static int ParseDatagram(const void* data, const unsigned& length,
                             boost::shared_ptr<HTTPInfo>& info);

    /// Tells the message that its connection has ended (the peer closed it). A response whose
    /// body runs until close (BODY_UNTIL_CLOSE) becomes complete with the body received so far.
    /// 0 when the message is complete afterwards; 1 when it is not (an unfinished header or
    /// body, or a failed message), and its state is left as it was, so that a receiver can still
    /// hand on or drop what it has.
    static int CompleteAtEndOfStream(boost::shared_ptr<HTTPInfo>& info);

  private:
    // The steps of Parse; each returns 0 or a failure code and sets the message's parsing
    // status to PARSING_DONE when the packet is done.
    static int HandleHeader(const char* data, unsigned length, HTTPInfo& info);
    static int HandleFirstLine(const char* data, unsigned length, HTTPInfo& info);
    static int ParseHTTPRequestLine(HTTPInfo& info);
    static int ParseHTTPStatusLine(HTTPInfo& info);
    static int ParseHTTPHeader(unsigned length, HTTPInfo& info);
    static int StoreHeader(const char* begin, const char* end, HTTPInfo& info);
    static int GetEncodingType(HTTPInfo& info);
    static int HandleBody(const char* data, unsigned length, HTTPInfo& info);
    // The chunked body: ParseChunkedHTTPBody finishes what an earlier packet began (a chunk's
    // line end, the rest of a chunk), StoreChunkedData walks the whole chunks that follow
    // (size line, data, line end), and CheckEndOfData stores a chunk that ends at or beyond
    // the end of the packet.
    static int ParseChunkedHTTPBody(const char* data, unsigned length, HTTPInfo& info);
    static int SkipChunkLineEnd(const char*& pos, const char* end, HTTPInfo& info);
    static int CopyRemainingData(const char*& pos, const char* end, HTTPInfo& info);
    static int StoreChunkedData(const char* pos, const char* end, HTTPInfo& info);
    static int CheckEndOfData(const char* pos, std::uint64_t size, unsigned available,
                              HTTPInfo& info);
    static int FindChunkLength(const char* begin, const char* end, HTTPInfo& info,
                               unsigned& consumed, std::uint64_t& size, bool& line_complete);
    static int Fail(HTTPInfo& info);
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
