#ifndef QND_UTILS_HTTPINFO_H
#define QND_UTILS_HTTPINFO_H

#include "utils/QNDUncopyable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One HTTP/1.x message as the system receives it (request, response or SSDP datagram), filled
// packet by packet by HTTPParser, plus the method and status tables with their lookups.
//
// Receive loop of every receiver, per packet:
//     int rc = HTTPParser::Parse(data, length, info);   // ParseDatagram for a datagram
//     info->SetParsingStatus(PARSING_CONTINUE);
//     rc != 0                -> failure: log it, drop or CleanInfo the message
//     info->GetState() == 1  -> complete: hand it on
//     otherwise              -> read the next packet into the same message
// A TCP receiver that reads a response to its own "Connection: close" request calls
// SetBodyUntilClose(true) before the first packet, and HTTPParser::CompleteAtEndOfStream when the
// peer closes (see HTTPParser.h).

namespace qnd_upnp {
namespace utils {

/// One header field; allocated with new and owned by the message that holds it.
struct NameValue {
    std::string name;   ///< field name as received (trimmed)
    std::string value;  ///< field value as received (trimmed)
};

/// The request method of a request line.
enum HTTPRequest {
    GET = 0,
    HEAD = 1,
    POST = 2,
    NOTIFY = 3,
    SUBSCRIBE = 4,
    UNSUBSCRIBE = 5,
    M_SEARCH = 6,
    UNKNOWN_METHOD = 7,  ///< any method not in the request table, or not a request
};

/// One row of the request table.
struct RequestEntry {
    HTTPRequest type;  ///< the method
    const char* text;  ///< its text on the wire
};

/// Number of rows of the request table.
constexpr std::size_t kRequestTableSize = 7;

/// The request table: GET, HEAD, POST, NOTIFY, SUBSCRIBE, UNSUBSCRIBE, M-SEARCH, in that order.
extern const RequestEntry request[kRequestTableSize];

/// One row of the status reason table.
struct StatusEntry {
    unsigned code;       ///< status code
    const char* reason;  ///< reason phrase the system renders for it
};

/// Number of rows of the status reason table.
constexpr std::size_t kStatusTableSize = 46;

/// The status reason table, searched from its first row.
extern const StatusEntry status[kStatusTableSize];

/// Per-packet verdict of the parser; receivers set it back to PARSING_CONTINUE after every packet.
enum ParsingStatus {
    PARSING_CONTINUE = 0,  ///< go on with the rest of this packet
    PARSING_DONE = 1,      ///< this packet is done (consumed, waiting for more, complete or failed)
};

/// How the body of a message is delimited (the value of GetEncodingType()).
enum BodyDelimitation {
    BODY_INVALID = 0,         ///< contradictory or unusable delimitation (the parse failed)
    BODY_NONE = 1,            ///< no body: the message ends with its header
    BODY_CONTENT_LENGTH = 2,  ///< Content-Length bytes
    BODY_CHUNKED = 3,         ///< chunked transfer coding
    BODY_UNTIL_CLOSE = 4,     ///< a response body that ends when the connection or datagram ends
};

/// Reason text of a status code: the table's row, else the class's reason by code / 100
/// ("Continue", "OK", "Multiple Choices", "Bad Request", "Internal Server Error"), else "UNKNOWN".
const char* GetStatusString(unsigned code);

/// Method text of the request table; "UNKNOWN" for UNKNOWN_METHOD or any value outside it.
const char* GetRequestString(HTTPRequest type);

/// The method whose text equals `text` exactly (case matters); UNKNOWN_METHOD when none does.
HTTPRequest GetRequestType(const std::string& text);

class HTTPParser;

/// One HTTP/1.x message: start line, header fields, body pieces, parse progress and the two
/// endpoint addresses. Always created with new and held by boost::shared_ptr. Not locked: it is
/// filled by one thread and then handed on to one reader at a time.
class HTTPInfo : private QNDUncopyable {
  public:
    /// One stored piece of body: a malloc'd buffer and its length.
    struct DataLengthPair {
        char* data;       ///< buffer from malloc, freed by the message with free
        unsigned length;  ///< bytes in it
    };

    /// Empty message: no texts, fields or body; all numbers 0; method UNKNOWN_METHOD.
    HTTPInfo() = default;
    /// Deep copy of texts, numbers, fields and non-empty body pieces (a piece that cannot be
    /// allocated is left out).
    HTTPInfo(const HTTPInfo& other);
    /// Frees every field and body piece.
    ~HTTPInfo() override;

    /// Resets the message for the next one. The two address texts and the until-close setting
    /// (which describe the connection, not the message) are kept; the peer port becomes 0.
    void CleanInfo();

    /// 0 and the start line (as received and trimmed, or as rendered by FormatStartLine);
    /// 1 when there is none.
    int GetStartLine(std::string& out) const;
    /// Copies the list of field pointers; they stay owned by the message. Always 0.
    int GetHeader(std::vector<NameValue*>& out) const;
    /// Renders start line, fields and the empty line, each ending in CR LF. Always 0.
    int GetHeader(std::string& out);
    /// 0 and the value of the first field named `name` (ignoring case); 1 when there is none or
    /// `name` is null or empty.
    int GetHeaderValue(const char* name, std::string& out) const;
    /// Appends a field; 1 when `name` is empty, else 0.
    int SetHeader(const std::string& name, const std::string& value);
    /// 0 and the request target (up to its first zero character); 3002 when there is none.
    int GetURI(std::string& out) const;
    /// HTTP version of the start line.
    void GetHTTPVersion(int& major, int& minor) const;

    /// Method of a request line; UNKNOWN_METHOD when unlisted or not a request.
    HTTPRequest GetRequestType() const { return request_type_; }
    /// Status code of a status line.
    unsigned GetStatusCode() const { return status_code_; }
    /// True when the start line is a request line.
    bool IsRequest() const { return is_request_; }
    /// Parse stage: 0 nothing parsed, 1 start line parsed, 2 header complete.
    int GetStatus() const { return parse_stage_; }
    /// State: 0 in progress, 1 complete, 2 failed.
    int GetState() const { return state_; }
    /// Per-packet verdict of the last Parse call.
    ParsingStatus GetParsingStatus() const { return parsing_status_; }
    /// Content-Length of a message whose body is delimited by it.
    std::uint64_t GetContentLength() const { return content_length_; }
    /// Body delimitation decided at the end of the header (BodyDelimitation).
    int GetEncodingType() const { return encoding_type_; }
    /// Bytes of the start line and header as received, through the empty line; 0 until the
    /// end of the header has come.
    std::size_t GetHeaderBytes() const { return header_end_; }
    /// Sets the per-packet verdict (receivers set PARSING_CONTINUE after every packet).
    void SetParsingStatus(const ParsingStatus& value) { parsing_status_ = value; }

    /// Says that the response read into this message ends with the connection: set it before
    /// the first packet when the request that it answers carried "Connection: close". A response
    /// without Content-Length and chunked coding that is not 1xx, 204 or 304 then keeps its body
    /// bytes (BODY_UNTIL_CLOSE) and completes at HTTPParser::CompleteAtEndOfStream instead of at
    /// its header. Requests are not affected. Kept by CleanInfo.
    void SetBodyUntilClose(bool until_close) { body_until_close_ = until_close; }
    /// The until-close setting.
    bool GetBodyUntilClose() const { return body_until_close_; }

    /// Address of the peer that sent the message.
    void SetClientIpAddress(const std::string& ip) { client_ip_ = ip; }
    /// Address of the peer that sent the message.
    std::string GetClientIpAddress() const { return client_ip_; }
    /// Local address on which the message arrived.
    void SetMyIpAddress(const std::string& ip) { my_ip_ = ip; }
    /// Local address on which the message arrived.
    std::string GetMyIpAddress() const { return my_ip_; }
    /// Port of the peer.
    void SetClientPort(int port) { client_port_ = port; }
    /// Port of the peer.
    int GetClientPort() const { return client_port_; }

    /// Appends body bytes (to the last piece while it has room); with a Content-Length body,
    /// counts them against the length, drops bytes beyond it and completes the message when it
    /// is reached. 0, or 1 when out of memory.
    int StoreData(const char* data, const unsigned& length);
    /// The whole body as one malloc'd buffer that the caller frees; the pieces are released.
    /// Null with size 0 when there is no body. When the buffer cannot be had, null with `size`
    /// set to the body length (0 when that exceeds `unsigned`), and the pieces stay (ReadBody
    /// still takes them).
    char* GetBody(unsigned& size);
    /// Appends every body piece to `out` in order and releases them.
    void ReadBody(std::string& out);
    /// Bytes held in body pieces not yet taken.
    std::uint64_t GetProcessedBodySize() const;

    /// Builds the start line from the parsed values, ending in CR LF (a response renders with
    /// the table's reason, an unlisted method as "UNKNOWN").
    void FormatStartLine();

    /// Completes a chunk-size line begun in an earlier packet from the start of `data`: returns
    /// the line without its CR LF and sets `consumed` to the bytes of `data` used (its part of
    /// the line, CR and LF). Null, with `consumed` 0, when the line is still not complete in
    /// `data` or no line was begun.
    const char* GetHex(const char* data, const unsigned& length, unsigned& consumed);

  private:
    friend class HTTPParser;

    void FreeHeaders();
    void FreeBody();

    std::string header_text_;  // start line through the empty line, as received
    std::string start_line_;   // received start line (trimmed), or the rendered one with CR LF
    std::string uri_;          // request target
    // Method; UNKNOWN_METHOD when unlisted or not a request.
    HTTPRequest request_type_ = UNKNOWN_METHOD;
    unsigned status_code_ = 0;
    int major_version_ = 0;
    int minor_version_ = 0;
    bool is_request_ = false;
    // Header incomplete: header bytes of earlier packets; after it: body bytes counted against
    // the content length.
    std::uint64_t processed_bytes_ = 0;
    std::vector<NameValue*> headers_;           // arrival order; null entries are skipped
    std::vector<DataLengthPair*> body_chunks_;  // arrival order, not yet taken
    std::uint64_t content_length_ = 0;
    unsigned header_bytes_in_packet_ = 0;  // header bytes at the start of the current packet
    int encoding_type_ = BODY_INVALID;     // BodyDelimitation
    unsigned crlf_to_skip_ = 0;            // bytes of a chunk's CR LF still to come (0..2)
    std::uint64_t chunk_bytes_left_ = 0;   // data bytes of the current chunk still to come
    std::string chunk_size_line_;          // chunk-size line begun in an earlier packet
    int parse_stage_ = 0;                  // 0 nothing, 1 start line, 2 header complete
    int state_ = 0;                        // 0 in progress, 1 complete, 2 failed
    ParsingStatus parsing_status_ = PARSING_CONTINUE;
    std::string client_ip_;
    std::string my_ip_;
    int client_port_ = 0;
    std::size_t header_end_ = 0;     // offset just past CR LF CR LF in header_text_; 0 until found
    bool body_until_close_ = false;  // see SetBodyUntilClose
    std::size_t tail_capacity_ = 0;  // bytes allocated for the last body piece's buffer
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
