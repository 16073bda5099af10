/*
 * Converts HTTP headers between parsed messages, flat C records and wire text, and frames bodies
 * as chunks. On the way in, the known headers move from the message's list into record fields and
 * the rest become a linked list of additional headers. On the way out, FormReqHeader and
 * FormResHeader refuse texts with line breaks, then write the fields in a fixed order and close
 * with an empty line. Records and their texts live on the C heap and are released by the matching
 * Free function, so a text stored in a record must come from malloc or a relative.
 */
#include "streaming/HeaderInfo.h"

#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_STREAMING;

namespace qnd_upnp {
namespace streaming {
namespace {

// A text that would end a header line early or start a new one (header injection).
bool BreaksLine(char const* text) {
    // Either character alone is enough to refuse a text. Null counts as harmless because an unset
    // field is never written.
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

bool ListBreaksLine(stArgument const* list) {
    for (; list != nullptr; list = list->next) {
        // AppendHeader writes nothing for an entry without a value, so its name need not be
        // tested.
        if (list->value == nullptr) continue;
        if (BreaksLine(list->name) || BreaksLine(list->value)) return true;
    }
    return false;
}

// The array has to name each text that FormReqHeader writes; a field added there and not here
// would go out untested. A negative length is refused because the writer leaves out only 0 and
// would print the minus sign.
bool RequestIsSafe(ReqHeaderInfo const* r) {
    char const* texts[] = {
        r->uri,  r->accept, r->connection,    r->content_type,      r->date,      r->expect,
        r->from, r->host,   r->last_modified, r->transfer_encoding, r->user_agent};
    for (char const* t : texts) {
        if (BreaksLine(t)) return false;
    }
    return r->content_length >= 0 && !ListBreaksLine(r->additional_headers);
}

// The counterpart for FormResHeader, with the same duty to keep the array in step with the fields
// written there.
bool ResponseIsSafe(ResHeaderInfo const* r) {
    char const* texts[] = {r->accept_ranges,     r->connection, r->content_language,
                           r->content_type,      r->date,       r->last_modified,
                           r->transfer_encoding, r->server};
    for (char const* t : texts) {
        if (BreaksLine(t)) return false;
    }
    return r->content_length >= 0 && !ListBreaksLine(r->additional_headers);
}

// Replaces a text field of a record with a fresh copy of a header value (NULL when empty).
void ReplaceField(char*& field, std::string const& value) {
    // Freeing first makes a repeated header harmless: the last value wins and the earlier copy
    // does not leak. The field must therefore be null or hold heap memory.
    std::free(field);
    field = utils::StringUtils::GetValue(value);
}

// A Content-Length value converted as a whole: digits only, optional sign. A negative value
// or one that does not convert gives 0.
long long ConvertLength(std::string const& text) {
    char const* begin = text.c_str();
    // strtoll would skip leading white space by itself, so it is ruled out here along with the
    // empty text.
    if (*begin == '\0' || std::isspace(static_cast<unsigned char>(*begin))) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "bad conversion.. making length 0!");
        return 0;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise spoil a good value.
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    // The whole text must be used up: "15" and "+15" give 15, while "15 ", "15abc", "-5" and a
    // number too large for long long all give 0.
    if (errno != 0 || end == begin || *end != '\0' || value < 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "bad conversion.. making length 0!");
        return 0;
    }
    return value;
}

// Pairs a header name with the case number of its field in RequestField or ResponseField. The
// table and its switch must be changed together.
struct FieldName {
    const char* name;
    int index;
};

// Returns the address of the field, so that ReplaceField can free the old text and store the new
// one. Index 2 has no case because the length is a number and is handled by the caller.
char** RequestField(ReqHeaderInfo* r, int index) {
    switch (index) {
        case 0:
            return &r->accept;
        case 1:
            return &r->connection;
        case 3:
            return &r->content_type;
        case 4:
            return &r->date;
        case 5:
            return &r->host;
        case 6:
            return &r->transfer_encoding;
        case 7:
            return &r->expect;
        case 8:
            return &r->last_modified;
        case 9:
            return &r->from;
        case 10:
            return &r->user_agent;
        default:
            return nullptr;
    }
}

char** ResponseField(ResHeaderInfo* r, int index) {
    switch (index) {
        case 0:
            return &r->connection;
        case 1:
            return &r->content_language;
        case 3:
            return &r->content_type;
        case 4:
            return &r->date;
        case 5:
            return &r->transfer_encoding;
        case 6:
            return &r->accept_ranges;
        case 7:
            return &r->last_modified;
        case 8:
            return &r->server;
        default:
            return nullptr;
    }
}

// Index 2 is Content-Length in both orders.
constexpr FieldName kRequestNames[] = {
    {"Accept", 0},        {"Connection", 1}, {"Content-Length", 2},    {"Content-Type", 3},
    {"Date", 4},          {"Host", 5},       {"Transfer-Encoding", 6}, {"Expect", 7},
    {"Last-Modified", 8}, {"From", 9},       {"User-Agent", 10},
};

// The numbering is not that of requests: Transfer-Encoding is 5 here and 6 there. This table works
// only with ResponseField.
constexpr FieldName kResponseNames[] = {
    {"Connection", 0}, {"Content-Language", 1},  {"Content-Length", 2}, {"Content-Type", 3},
    {"Date", 4},       {"Transfer-Encoding", 5}, {"Accept-Ranges", 6},  {"Last-Modified", 7},
    {"Server", 8},
};

// Moves the headers named in the table into the record and removes them from the vector, so what
// remains is what FormAdditionalHeaders should list. From Host, X-A, Date a request record takes
// Host and Date, and X-A stays. Names compare without regard to case.
template <typename Record, std::size_t N, typename FieldOf>
void TakeCommonHeaders(std::vector<utils::NameValue*>& headers, Record* record,
                       FieldName const (&names)[N], FieldOf fieldOf) {
    for (std::size_t i = 0; i < headers.size();) {
        utils::NameValue* nv = headers[i];
        int match = -1;
        if (nv != nullptr) {
            for (FieldName const& f : names) {
                if (::strcasecmp(nv->name.c_str(), f.name) == 0) {
                    match = f.index;
                    break;
                }
            }
        }
        // Null entries and unknown names stay in place for the next step.
        if (match < 0) {
            ++i;
            continue;
        }
        if (match == 2) {
            record->content_length = ConvertLength(nv->value);
        } else {
            // The result is dereferenced unchecked, which holds as long as each index in the
            // table, apart from 2, has a case in the switch.
            ReplaceField(*fieldOf(record, match), nv->value);
        }
        // The next entry slides into position i, so i must not advance here. Only the pointer
        // leaves the vector; the NameValue itself is not deleted.
        headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void FreeText(char* text) {
    std::free(text);
}

}  // namespace

// Overwrites without freeing, so it is meant for fresh memory; on a filled record the texts would
// leak.
void InitializeRequestHeaderInfo(ReqHeaderInfo* record) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    // GetRequest knows no method for 7, so FormReqHeader refuses the record until a real type is
    // set.
    record->request_type = 7;  // no method
    record->http_version = HTTP_1_0;
}

void InitializeResponseInfo(ResHeaderInfo* record) {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->http_version = HTTP_1_0;
}

const char* GetStatusString(unsigned const& code) {
    // The same 46 rows as the message model's table, but an unlisted code has no reason here:
    // no fallback by class.
    for (utils::StatusEntry const& row : utils::status) {
        if (row.code == code) return row.reason;
    }
    // A null result makes FormResHeader refuse the response.
    return nullptr;
}

// The trailing space is part of the result because the URI is appended directly: "GET " and "/a"
// become "GET /a".
const char* GetRequest(utils::HTTPRequest const& type) {
    switch (type) {
        case 0:
            return "GET ";
        case 1:
            return "HEAD ";
        case 2:
            return "POST ";
        default:
            return nullptr;
    }
}

// Matches the value as a whole in any letter case, so a list such as "gzip, chunked" does not
// count.
bool IsChunkedCoding(char const* transferEncoding) {
    return transferEncoding != nullptr && ::strcasecmp(transferEncoding, "chunked") == 0;
}

void GetContentLengthHeader(long long const& length, char const* transferEncoding,
                            std::string& out) {
    // A length of 0 is treated as not given, so no "Content-Length: 0" is ever written. A chunked
    // body carries its own sizes, and the two headers must not appear together.
    if (length == 0 || IsChunkedCoding(transferEncoding)) return;
    // The longest line, with a sign and 19 digits, needs 39 bytes including the terminator.
    char line[64];
    std::snprintf(line, sizeof line, "Content-Length: %lld\r\n", length);
    out += line;
}

void GetTransferEncodingHeader(char const* transferEncoding, HTTPVersion const& version,
                               std::string& out) {
    // HTTP/1.0 has no transfer codings, so the line is written for 1.1 only.
    if (version != HTTP_1_1 || transferEncoding == nullptr) return;
    AppendHeader("Transfer-Encoding", transferEncoding, out);
}

void AppendHeader(char const* name, char const* value, std::string& out) {
    // A null value drops the whole line, while an empty text still gives a line with a name and
    // nothing after the colon.
    if (name == nullptr || value == nullptr) return;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

void AppendHeader(stArgument const* list, std::string& out) {
    for (; list != nullptr; list = list->next) {
        AppendHeader(list->name, list->value, out);
    }
}

// Appends to out instead of replacing it. A null record, unknown method or refused text leaves out
// as it was, but a bad version is found after the method and URI were added, so the result must be
// checked before out is used.
int FormReqHeader(ReqHeaderInfo const*& record, std::string& out) {
    if (record == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid request type!");
        return QND_FAILURE;
    }
    const char* method = GetRequest(static_cast<utils::HTTPRequest>(record->request_type));
    if (method == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid request type!");
        return QND_FAILURE;
    }
    if (!RequestIsSafe(record)) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid header text refused!");
        return QND_FAILURE;
    }
    out += method;
    if (record->uri != nullptr) out += record->uri;
    switch (record->http_version) {
        case HTTP_1_0:
            out += " HTTP/1.0\r\n";
            break;
        case HTTP_1_1:
            out += " HTTP/1.1\r\n";
            break;
        default:
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid http version!");
            return QND_FAILURE;
    }
    std::string lines;
    lines.reserve(1024);
    AppendHeader("Accept", record->accept, lines);
    // Sent with each request and not taken from the record.
    lines += "Accept-Language: en-us\r\n";
    AppendHeader("Connection", record->connection, lines);
    GetContentLengthHeader(record->content_length, record->transfer_encoding, lines);
    AppendHeader("Content-Type", record->content_type, lines);
    AppendHeader("Date", record->date, lines);
    AppendHeader("Expect", record->expect, lines);
    AppendHeader("From", record->from, lines);
    AppendHeader("Host", record->host, lines);
    AppendHeader("Last-Modified", record->last_modified, lines);
    GetTransferEncodingHeader(record->transfer_encoding, record->http_version, lines);
    AppendHeader("User-Agent", record->user_agent, lines);
    AppendHeader(record->additional_headers, lines);
    out += lines;
    // The empty line ends the header; the body has to follow it directly.
    out += "\r\n";
    return QND_SUCCESS;
}

// Unlike FormReqHeader this replaces what out held. The version is written first, so after a later
// refusal out holds just the start of a status line and must not be sent.
int FormResHeader(ResHeaderInfo const*& record, std::string& out) {
    if (record == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid params.");
        return STREAMING_INVALID_PARAMS;
    }
    switch (record->http_version) {
        case HTTP_1_0:
            out = "HTTP/1.0 ";
            break;
        case HTTP_1_1:
            out = "HTTP/1.1 ";
            break;
        default:
            QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid params.");
            return STREAMING_INVALID_PARAMS;
    }
    const char* reason = GetStatusString(record->status_code);
    if (reason == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Status string is null.");
        return STREAMING_INVALID_PARAMS;
    }
    if (!ResponseIsSafe(record)) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "Invalid header text refused!");
        return STREAMING_INVALID_PARAMS;
    }
    char status[64];
    std::snprintf(status, sizeof status, "%u %s\r\n", record->status_code, reason);
    out += status;
    std::string lines;
    lines.reserve(1024);
    AppendHeader("Accept-Ranges", record->accept_ranges, lines);
    AppendHeader("Connection", record->connection, lines);
    AppendHeader("Content-Language", record->content_language, lines);
    GetContentLengthHeader(record->content_length, record->transfer_encoding, lines);
    AppendHeader("Content-Type", record->content_type, lines);
    AppendHeader("Date", record->date, lines);
    AppendHeader("Last-Modified", record->last_modified, lines);
    GetTransferEncodingHeader(record->transfer_encoding, record->http_version, lines);
    AppendHeader("Server", record->server, lines);
    AppendHeader(record->additional_headers, lines);
    out += lines;
    out += "\r\n";
    return QND_SUCCESS;
}

void GetHeaderValues(std::vector<utils::NameValue*>& headers, ReqHeaderInfo* record) {
    if (record == nullptr) return;
    TakeCommonHeaders(headers, record, kRequestNames, RequestField);
}

void GetHeaderValues(std::vector<utils::NameValue*>& headers, ResHeaderInfo* record) {
    if (record == nullptr) return;
    TakeCommonHeaders(headers, record, kResponseNames, ResponseField);
}

// Appends copies of the remaining headers to the list, behind entries already there and in their
// order. The vector is emptied in each case, but its NameValue objects are not deleted here.
void FormAdditionalHeaders(std::vector<utils::NameValue*>& headers, stArgument** list) {
    if (list == nullptr) {
        headers.clear();
        return;
    }
    stArgument** tail = list;
    while (*tail != nullptr) tail = &(*tail)->next;
    for (utils::NameValue* nv : headers) {
        if (nv == nullptr) continue;
        stArgument* node = static_cast<stArgument*>(std::calloc(1, sizeof(stArgument)));
        // Running out of memory costs this one header, not the whole list.
        if (node == nullptr) continue;
        node->name = static_cast<char*>(std::malloc(nv->name.size() + 1));
        if (node->name == nullptr) {
            std::free(node);
            continue;
        }
        std::memcpy(node->name, nv->name.c_str(), nv->name.size() + 1);
        // An empty value is stored as null, so AppendHeader will leave this header out if the list
        // is written again.
        node->value = utils::StringUtils::GetValue(nv->value);
        *tail = node;
        // calloc left next null, so the list is properly ended after each step.
        tail = &node->next;
    }
    headers.clear();
}

ReqHeaderInfo* FormRequestHeaderInfo(boost::shared_ptr<utils::HTTPInfo> const& message) {
    ReqHeaderInfo* record = static_cast<ReqHeaderInfo*>(std::malloc(sizeof(ReqHeaderInfo)));
    if (record == nullptr || !message) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "ALLOC FAILURE!");
        // Reached with either one missing; free accepts the null record.
        std::free(record);
        return nullptr;
    }
    // Has to precede the error exits below: FreeRequestHeader would otherwise free the random
    // pointers malloc left behind.
    InitializeRequestHeaderInfo(record);
    record->request_type = message->GetRequestType();
    std::string uri;
    if (message->GetURI(uri) != 0) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "GetURI failed");
        FreeRequestHeader(record);
        return nullptr;
    }
    record->uri = static_cast<char*>(std::malloc(uri.size() + 1));
    if (record->uri == nullptr) {
        QND_LOG(QND_MOD_STREAMING, QND_LEVEL_ERROR, "ALLOC FAILURE!");
        FreeRequestHeader(record);
        return nullptr;
    }
    std::memcpy(record->uri, uri.c_str(), uri.size() + 1);
    int major = 0;
    int minor = 0;
    message->GetHTTPVersion(major, minor);
    // Only an exact 1.0 is kept as 1.0, and any other version counts as 1.1. Responses do the
    // reverse: there only an exact 1.1 gives 1.1.
    record->http_version = (major == 1 && minor == 0) ? HTTP_1_0 : HTTP_1_1;
    std::vector<utils::NameValue*> headers;
    message->GetHeader(headers);
    // The known headers must be taken out first, or they would turn up a second time in the
    // additional list.
    GetHeaderValues(headers, record);
    FormAdditionalHeaders(headers, &record->additional_headers);
    return record;
}

ResHeaderInfo* FormResponseHeaderInfo(boost::shared_ptr<utils::HTTPInfo> const& message) {
    ResHeaderInfo* record = static_cast<ResHeaderInfo*>(std::malloc(sizeof(ResHeaderInfo)));
    if (record == nullptr) return nullptr;
    InitializeResponseInfo(record);
    // Without a message the caller still gets a record, holding only the defaults: HTTP/1.0,
    // status code 0 and no texts.
    if (!message) return record;
    int major = 0;
    int minor = 0;
    message->GetHTTPVersion(major, minor);
    record->http_version = (major == 1 && minor == 1) ? HTTP_1_1 : HTTP_1_0;
    record->status_code = message->GetStatusCode();
    std::vector<utils::NameValue*> headers;
    message->GetHeader(headers);
    GetHeaderValues(headers, record);
    FormAdditionalHeaders(headers, &record->additional_headers);
    return record;
}

// Gives an upper bound for the framed size. Each piece is allowed 9 bytes: 4 for its two line ends
// and 5 for hex digits, so kChunkPieceSize must not exceed 0xFFFFF. Ten bytes in one final piece
// reserve 10 + 9 + 5 = 24 and use 20, as the size "A" needs a single digit.
unsigned long long CalculateChunkedBufferLength(unsigned const& length, bool const& last) {
    // Rounds up, so a partly filled piece counts in full; widening to 64 bits first keeps the sum
    // from wrapping.
    unsigned long long pieces =
        (static_cast<unsigned long long>(length) + kChunkPieceSize - 1) / kChunkPieceSize;
    return static_cast<unsigned long long>(length) + 9ULL * pieces + (last ? 5ULL : 0ULL);
}

// Writes the size in hex, the data and both line ends at out, and adds the bytes written to
// outLength. For 26 bytes that is "1A", the data and two line ends: 2 + 26 + 4 = 32. The caller
// provides the room. A length of 0 would produce the chunk that ends the body.
void FormChunkedPacket(char* out, char const* data, unsigned const& length,
                       unsigned long long& outLength) {
    char size_line[16];
    int digits = std::snprintf(size_line, sizeof size_line, "%X", length);
    std::memcpy(out, size_line, static_cast<std::size_t>(digits));
    out += digits;
    *out++ = '\r';
    *out++ = '\n';
    // memcpy must not be given a null pointer even for zero bytes.
    if (length != 0) std::memcpy(out, data, length);
    out += length;
    *out++ = '\r';
    *out++ = '\n';
    outLength += static_cast<unsigned long long>(digits) + length + 4;
}

// Returns a buffer the caller must free, with the used size in framedLength. Null comes back when
// memory runs out, but also when there is nothing to frame, that is, no data and not last.
char* FormChunkedPayload(char const* data, unsigned length, bool last,
                         unsigned long long& framedLength) {
    framedLength = 0;
    unsigned long long size = CalculateChunkedBufferLength(length, last);
    // The second test matters where size_t has 32 bits and the cast below would cut the size
    // short.
    if (size == 0 || size > SIZE_MAX) return nullptr;
    char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    if (buffer == nullptr) return nullptr;
    for (unsigned offset = 0; offset < length;) {
        // Comparing what is left avoids adding the piece size to offset, which could overflow near
        // the top of the range.
        unsigned piece = length - offset < kChunkPieceSize ? length - offset : kChunkPieceSize;
        // The target address is computed before the call and framedLength is advanced by it, so
        // the next piece lands right behind this one.
        FormChunkedPacket(buffer + framedLength, data + offset, piece, framedLength);
        offset += piece;
    }
    if (last) {
        std::memcpy(buffer + framedLength, kLastChunk, 5);
        framedLength += 5;
    }
    return buffer;
}

// Makes a flat copy to be released with free; pointers inside still refer to the same things as
// the original's. Null means no table or no memory.
ServerAppCallbacks* DupServerCallbacks(ServerAppCallbacks const*& table) {
    if (table == nullptr) return nullptr;
    ServerAppCallbacks* copy =
        static_cast<ServerAppCallbacks*>(std::malloc(sizeof(ServerAppCallbacks)));
    if (copy != nullptr) *copy = *table;
    return copy;
}

ClientAppCallbacks* DupClientCallbacks(ClientAppCallbacks const*& table) {
    if (table == nullptr) return nullptr;
    ClientAppCallbacks* copy =
        static_cast<ClientAppCallbacks*>(std::malloc(sizeof(ClientAppCallbacks)));
    if (copy != nullptr) *copy = *table;
    return copy;
}

void AddServerInfo(int const& serverId, std::string const& ip, std::string const& interfaceName,
                   int const& port, stServer** list) {
    if (list == nullptr) return;
    // The node comes from new but its texts from malloc, so they are released with delete and free
    // respectively.
    stServer* node = new (std::nothrow) stServer;
    if (node == nullptr) return;
    node->serverId = serverId;
    node->ip = static_cast<char*>(std::malloc(ip.size() + 1));
    // A text that cannot be allocated stays null and the server is listed all the same, so readers
    // of the list must expect null.
    if (node->ip != nullptr) std::memcpy(node->ip, ip.c_str(), ip.size() + 1);
    node->interfaceName = static_cast<char*>(std::malloc(interfaceName.size() + 1));
    if (node->interfaceName != nullptr) {
        std::memcpy(node->interfaceName, interfaceName.c_str(), interfaceName.size() + 1);
    }
    node->port = port;
    node->next = nullptr;
    // Added at the end, so the list keeps the order of the calls; an id already present is not
    // looked for.
    stServer** tail = list;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = node;
}

void FreeAdditionalHeaders(stArgument* list) {
    while (list != nullptr) {
        // Read before the node is freed, as it cannot be touched afterwards.
        stArgument* next = list->next;
        std::free(list->name);
        std::free(list->value);
        std::free(list);
        list = next;
    }
}

// Frees the record with its texts and additional headers, so no text may be shared with another
// record. A text field added to the record must be added to this array too, or it leaks.
void FreeRequestHeader(ReqHeaderInfo* record) {
    if (record == nullptr) return;
    char* texts[] = {record->uri,           record->accept,
                     record->connection,    record->content_type,
                     record->date,          record->expect,
                     record->from,          record->host,
                     record->last_modified, record->transfer_encoding,
                     record->user_agent};
    for (char* t : texts) FreeText(t);
    FreeAdditionalHeaders(record->additional_headers);
    std::free(record);
}

void FreeResponseHeader(ResHeaderInfo* record) {
    if (record == nullptr) return;
    char* texts[] = {record->accept_ranges,     record->connection, record->content_language,
                     record->content_type,      record->date,       record->last_modified,
                     record->transfer_encoding, record->server};
    for (char* t : texts) FreeText(t);
    FreeAdditionalHeaders(record->additional_headers);
    std::free(record);
}

// Searches only the additional list, so a header that FormResponseHeaderInfo moved into a field,
// such as Content-Type, is not found here. The first match wins, and value is left alone when the
// result is false.
bool GetResponseAdditionalHeaders(stArgument const* list, std::string const& name,
                                  std::string& value) {
    if (list == nullptr || name.empty()) return false;
    for (; list != nullptr; list = list->next) {
        // Equal lengths are required first, which also keeps the loop below inside both texts.
        if (list->name == nullptr || std::strlen(list->name) != name.size()) continue;
        bool equal = true;
        for (std::size_t i = 0; i < name.size() && equal; ++i) {
            equal = std::toupper(static_cast<unsigned char>(list->name[i])) ==
                    std::toupper(static_cast<unsigned char>(name[i]));
        }
        if (equal) {
            // A header stored with a null value still counts as found and gives an empty text.
            value = list->value != nullptr ? list->value : "";
            return true;
        }
    }
    return false;
}

}  // namespace streaming
}  // namespace qnd_upnp
