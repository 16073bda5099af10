#ifndef QND_STREAMING_HEADERINFO_H
#define QND_STREAMING_HEADERINFO_H

#include "streaming/StreamingRecords.h"
#include "utils/HTTPInfo.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

// Request and response headers as plain heap records (every text malloc'd, NULL when absent),
// the forming of header text from them, their filling from parsed messages, chunk framing, and
// the small copies the manager makes of callback tables and listener records.

namespace qnd_upnp {
namespace streaming {

/// Version of a request or status line (an int: records may carry other values, which forming
/// refuses).
enum HTTPVersion : int {
    HTTP_1_0 = 0,  ///< "HTTP/1.0"
    HTTP_1_1 = 1,  ///< "HTTP/1.1"
};

/// One further header, singly linked.
struct stArgument {
    char* name;        ///< header name as received or set
    char* value;       ///< header value; NULL skips the node when forming
    stArgument* next;  ///< next node, NULL at the end
};

/// A request header.
struct ReqHeaderInfo {
    int request_type;                ///< 0 GET, 1 HEAD, 2 POST; 7 after initialisation
    char* uri;                       ///< request target
    HTTPVersion http_version;        ///< version of the request line
    char* accept;                    ///< "Accept"
    char* connection;                ///< "Connection"
    long long content_length;        ///< "Content-Length"; 0 means not set
    char* content_type;              ///< "Content-Type"
    char* date;                      ///< "Date"
    char* expect;                    ///< "Expect"
    char* from;                      ///< "From"
    char* host;                      ///< "Host"
    char* last_modified;             ///< "Last-Modified"
    char* transfer_encoding;         ///< "Transfer-Encoding"
    char* user_agent;                ///< "User-Agent"
    stArgument* additional_headers;  ///< every further header, in order
};

/// A response header.
struct ResHeaderInfo {
    HTTPVersion http_version;        ///< version of the status line
    unsigned int status_code;        ///< status code
    char* accept_ranges;             ///< "Accept-Ranges"
    char* connection;                ///< "Connection"
    char* content_language;          ///< "Content-Language"
    long long content_length;        ///< "Content-Length"; 0 means not set
    char* content_type;              ///< "Content-Type"
    char* date;                      ///< "Date"
    char* last_modified;             ///< "Last-Modified"
    char* transfer_encoding;         ///< "Transfer-Encoding"
    char* server;                    ///< "Server"
    stArgument* additional_headers;  ///< every further header, in order
};

/// Largest piece of one chunk: payloads are framed in chunks of at most this many bytes.
constexpr unsigned kChunkPieceSize = 0x80000;

/// The last-chunk marker.
constexpr char kLastChunk[] = "0\r\n\r\n";

/// Sets request_type 7 and every other field to zero or NULL.
void InitializeRequestHeaderInfo(ReqHeaderInfo* record);

/// Sets every field to zero or NULL.
void InitializeResponseInfo(ResHeaderInfo* record);

/// Appends the request line and headers to `out`; 0, or 1 for a method or version outside the
/// accepted values or a text that would break the header (CR or LF, a negative length).
int FormReqHeader(ReqHeaderInfo const*& record, std::string& out);

/// Replaces `out` with the status line and headers; 0, or 1003 for an invalid version, a code
/// without reason or a text that would break the header.
int FormResHeader(ResHeaderInfo const*& record, std::string& out);

/// New request record filled from a parsed request, or NULL.
ReqHeaderInfo* FormRequestHeaderInfo(boost::shared_ptr<utils::HTTPInfo> const& message);

/// New response record filled from a parsed response, or NULL when it cannot be allocated.
ResHeaderInfo* FormResponseHeaderInfo(boost::shared_ptr<utils::HTTPInfo> const& message);

/// Moves the request's common headers into the record and removes them from the vector.
void GetHeaderValues(std::vector<utils::NameValue*>& headers, ReqHeaderInfo* record);

/// Moves the response's common headers into the record and removes them from the vector.
void GetHeaderValues(std::vector<utils::NameValue*>& headers, ResHeaderInfo* record);

/// Moves every remaining header into new list nodes appended to *list, emptying the vector.
void FormAdditionalHeaders(std::vector<utils::NameValue*>& headers, stArgument** list);

/// Reason phrase of the engine's status table, or NULL.
const char* GetStatusString(unsigned const& code);

/// "GET ", "HEAD " or "POST " for 0, 1, 2; NULL otherwise.
const char* GetRequest(utils::HTTPRequest const& type);

/// Appends "Content-Length: %lld" unless the length is 0 or the coding is chunked.
void GetContentLengthHeader(long long const& length, char const* transferEncoding,
                            std::string& out);

/// Appends "Transfer-Encoding: %s" for HTTP/1.1 when the coding is set.
void GetTransferEncodingHeader(char const* transferEncoding, HTTPVersion const& version,
                               std::string& out);

/// Appends "name: value" when both are non-NULL.
void AppendHeader(char const* name, char const* value, std::string& out);

/// Appends "name: value" for each node whose value is non-NULL.
void AppendHeader(stArgument const* list, std::string& out);

/// Upper bound of the framed size of a payload (64-bit, so it cannot wrap).
unsigned long long CalculateChunkedBufferLength(unsigned const& length, bool const& last);

/// Writes one chunk (size line, data, line end) at `out` and adds its size to outLength.
void FormChunkedPacket(char* out, char const* data, unsigned const& length,
                       unsigned long long& outLength);

/// Frames a whole payload into one new malloc'd buffer (pieces of at most kChunkPieceSize,
/// the last-chunk marker when last); NULL when it cannot be allocated. framedLength receives
/// the framed size.
char* FormChunkedPayload(char const* data, unsigned length, bool last,
                         unsigned long long& framedLength);

/// True when a Transfer-Encoding value names the chunked coding (compared without case).
bool IsChunkedCoding(char const* transferEncoding);

/// malloc'd copy of the five server callback pointers, or NULL.
ServerAppCallbacks* DupServerCallbacks(ServerAppCallbacks const*& table);

/// malloc'd copy of the four client callback pointers, or NULL.
ClientAppCallbacks* DupClientCallbacks(ClientAppCallbacks const*& table);

/// Appends one stServer node to the list.
void AddServerInfo(int const& serverId, std::string const& ip, std::string const& interfaceName,
                   int const& port, stServer** list);

/// Frees a list of further headers; NULL allowed.
void FreeAdditionalHeaders(stArgument* list);

/// Frees a request record and everything it owns; NULL allowed.
void FreeRequestHeader(ReqHeaderInfo* record);

/// Frees a response record and everything it owns; NULL allowed.
void FreeResponseHeader(ResHeaderInfo* record);

/// True when a node of that name (compared without case) was found; its value (empty for a
/// NULL value) is copied into `value`.
bool GetResponseAdditionalHeaders(stArgument const* list, std::string const& name,
                                  std::string& value);

}  // namespace streaming
}  // namespace qnd_upnp

#endif
