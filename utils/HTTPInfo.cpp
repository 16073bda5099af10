/*
 * Holds one HTTP message, request or response, as a start line, a list of heap-allocated header
 * fields and a body kept as separate malloc'd pieces, together with the counters and status values
 * of its parsing. Body bytes enter through StoreData, which appends a piece per call, and leave
 * through GetBody or ReadBody, both of which empty the piece list. For sending, the string form of
 * GetHeader rebuilds the start line from the stored method, URI, version and status, then writes
 * the fields in list order. The object owns its fields and pieces: CleanInfo releases them, and
 * the destructor runs it too.
 */
#include "utils/HTTPInfo.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <strings.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qnd_upnp {
namespace utils {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_UTILS;

// Read in both directions: GetRequestString goes from type to text, GetRequestType from text to
// type. The text is what appears on the wire, so M_SEARCH is spelled with a hyphen.
const RequestEntry request[kRequestTableSize] = {
    {GET, "GET"},           {HEAD, "HEAD"},           {POST, "POST"},
    {NOTIFY, "NOTIFY"},     {SUBSCRIBE, "SUBSCRIBE"}, {UNSUBSCRIBE, "UNSUBSCRIBE"},
    {M_SEARCH, "M-SEARCH"},
};

// Scanned from the top, so the first row with a matching code wins. The array has a fixed bound,
// and rows beyond kStatusTableSize do not compile.
const StatusEntry status[kStatusTableSize] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Checkpoint"},
    {122, "Request-URI too long"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "Switch Proxy"},
    {307, "Temporary Redirect"},
    {308, "Resume Incomplete"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

// Looks for an exact row first and otherwise falls back on the class of the code, so the result is
// never null. The returned text is a literal and must not be freed.
const char* GetStatusString(unsigned code) {
    for (const StatusEntry& row : status) {
        if (row.code == code) return row.reason;
    }
    // Integer division leaves the class digit: 299 has no row, gives 2 and yields "OK", while 600
    // gives 6 and yields "UNKNOWN".
    switch (code / 100) {
        case 1:
            return "Continue";
        case 2:
            return "OK";
        case 3:
            return "Multiple Choices";
        case 4:
            return "Bad Request";
        case 5:
            return "Internal Server Error";
        default:
            return "UNKNOWN";
    }
}

const char* GetRequestString(HTTPRequest type) {
    for (const RequestEntry& row : request) {
        if (row.type == type) return row.text;
    }
    return "UNKNOWN";
}

// The comparison is exact and case-sensitive: "GET" matches, but "get" gives UNKNOWN_METHOD.
HTTPRequest GetRequestType(const std::string& text) {
    for (const RequestEntry& row : request) {
        if (text == row.text) return row.type;
    }
    return UNKNOWN_METHOD;
}

// Makes a deep copy: scalars and strings are copied in the initializer list, fields and body
// pieces are allocated anew in the body. Sharing the pointers would make both destructors free the
// same records. The base is default-constructed rather than copied.
HTTPInfo::HTTPInfo(const HTTPInfo& other)
    : QNDUncopyable(),
      header_text_(other.header_text_),
      start_line_(other.start_line_),
      uri_(other.uri_),
      request_type_(other.request_type_),
      status_code_(other.status_code_),
      major_version_(other.major_version_),
      minor_version_(other.minor_version_),
      is_request_(other.is_request_),
      processed_bytes_(other.processed_bytes_),
      content_length_(other.content_length_),
      header_bytes_in_packet_(other.header_bytes_in_packet_),
      encoding_type_(other.encoding_type_),
      crlf_to_skip_(other.crlf_to_skip_),
      chunk_bytes_left_(other.chunk_bytes_left_),
      chunk_size_line_(other.chunk_size_line_),
      parse_stage_(other.parse_stage_),
      state_(other.state_),
      parsing_status_(other.parsing_status_),
      client_ip_(other.client_ip_),
      my_ip_(other.my_ip_),
      client_port_(other.client_port_),
      header_end_(other.header_end_),
      body_until_close_(other.body_until_close_) {
    // With the room reserved up front, push_back does not reallocate, so it cannot throw and lose
    // the field just allocated.
    headers_.reserve(other.headers_.size());
    for (const NameValue* field : other.headers_) {
        if (field != nullptr) headers_.push_back(new NameValue(*field));
    }
    for (const DataLengthPair* piece : other.body_chunks_) {
        if (piece == nullptr || piece->length == 0) continue;
        // Body bytes come from malloc because FreeBody releases them with free; the record around
        // them uses new and delete. Both halves of that pairing must be kept wherever pieces are
        // made.
        char* copy = static_cast<char*>(std::malloc(piece->length));
        if (copy == nullptr) continue;
        std::memcpy(copy, piece->data, piece->length);
        body_chunks_.push_back(new DataLengthPair{copy, piece->length});
    }
}

HTTPInfo::~HTTPInfo() {
    CleanInfo();
}

void HTTPInfo::FreeHeaders() {
    for (NameValue* field : headers_) delete field;
    headers_.clear();
}

// Releases the bytes before the record, since the pointer to them lives in the record.
void HTTPInfo::FreeBody() {
    for (DataLengthPair* piece : body_chunks_) {
        if (piece == nullptr) continue;
        std::free(piece->data);
        delete piece;
    }
    body_chunks_.clear();
}

// Frees the owned records and resets the parse state. Field pointers handed out earlier by
// GetHeader dangle after this call. The lists end up empty, so a repeated call frees nothing
// twice.
void HTTPInfo::CleanInfo() {
    FreeHeaders();
    FreeBody();
    header_text_.clear();
    start_line_.clear();
    uri_.clear();
    chunk_size_line_.clear();
    request_type_ = UNKNOWN_METHOD;
    status_code_ = 0;
    major_version_ = 0;
    minor_version_ = 0;
    is_request_ = false;
    processed_bytes_ = 0;
    content_length_ = 0;
    header_bytes_in_packet_ = 0;
    encoding_type_ = BODY_INVALID;
    crlf_to_skip_ = 0;
    chunk_bytes_left_ = 0;
    parse_stage_ = 0;
    state_ = 0;
    parsing_status_ = PARSING_CONTINUE;
    client_port_ = 0;
    header_end_ = 0;
}

int HTTPInfo::GetStartLine(std::string& out) const {
    if (start_line_.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Empty start line");
        return QND_FAILURE;
    }
    out = start_line_;
    return QND_SUCCESS;
}

// Copies the pointers, not the fields: they still belong to this object, and the caller must
// neither delete them nor use them after CleanInfo or destruction.
int HTTPInfo::GetHeader(std::vector<NameValue*>& out) const {
    out = headers_;
    return QND_SUCCESS;
}

// Serializes the whole header block. It is not const because it overwrites start_line_, so a later
// GetStartLine returns the rebuilt line, including its CRLF.
int HTTPInfo::GetHeader(std::string& out) {
    FormatStartLine();
    out = start_line_;
    for (const NameValue* field : headers_) {
        if (field == nullptr || field->name.empty()) continue;
        out += field->name;
        out += ": ";
        out += field->value;
        out += "\r\n";
    }
    // The empty line ends the header block and is written even when there are no fields.
    out += "\r\n";
    return QND_SUCCESS;
}

// Returns the value of the first field whose name matches without regard to case; later duplicates
// are not reached. On failure `out` keeps its old content.
int HTTPInfo::GetHeaderValue(const char* name, std::string& out) const {
    if (name == nullptr || name[0] == '\0') {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid input");
        return QND_FAILURE;
    }
    std::size_t n = std::strlen(name);
    for (const NameValue* field : headers_) {
        // The sizes are compared first because strncasecmp looks at n characters only: without
        // that, "Host" would also match a field named "Hostname".
        if (field != nullptr && field->name.size() == n &&
            strncasecmp(field->name.data(), name, n) == 0) {
            out = field->value;
            return QND_SUCCESS;
        }
    }
    return QND_FAILURE;
}

// Appends without looking for an existing field of that name, so setting a name twice keeps both,
// and GetHeaderValue goes on returning the earlier one.
int HTTPInfo::SetHeader(const std::string& name, const std::string& value) {
    if (name.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Invalid input");
        return QND_FAILURE;
    }
    NameValue* field = nullptr;
    try {
        field = new NameValue{name, value};
        headers_.push_back(field);
    } catch (const std::bad_alloc&) {
        delete field;
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Push back failed!");
    }
    return QND_SUCCESS;
}

int HTTPInfo::GetURI(std::string& out) const {
    if (uri_.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Uri value empty");
        return UTILS_EMPTY_VALUE;
    }
    // Assigning through c_str() cuts the copy at the first embedded zero byte, if there is one.
    out.assign(uri_.c_str());
    return QND_SUCCESS;
}

void HTTPInfo::GetHTTPVersion(int& major, int& minor) const {
    major = major_version_;
    minor = minor_version_;
}

// Copies the bytes into a new piece, so the caller keeps its own buffer. Under BODY_CONTENT_LENGTH
// the input is clipped to what the body still lacks; for other encodings it is stored whole and
// processed_bytes_ is left alone.
int HTTPInfo::StoreData(const char* data, const unsigned& length) {
    unsigned stored = length;
    if (encoding_type_ == BODY_CONTENT_LENGTH) {
        parsing_status_ = PARSING_DONE;
        // The test before subtracting keeps the unsigned difference from wrapping. With
        // content_length_ 10, processed_bytes_ 7 and 5 bytes offered, remaining is 3, so 3 are
        // stored, the count reaches 10 and state_ becomes 1.
        std::uint64_t remaining =
            content_length_ > processed_bytes_ ? content_length_ - processed_bytes_ : 0;
        if (remaining < stored) stored = static_cast<unsigned>(remaining);
        processed_bytes_ += stored;
        if (processed_bytes_ >= content_length_) state_ = 1;
    }
    // An empty piece would hold nothing (and malloc(0) may return null): store none.
    if (stored == 0) return QND_SUCCESS;
    char* buffer = static_cast<char*>(std::malloc(stored));
    DataLengthPair* piece = nullptr;
    if (buffer != nullptr) {
        std::memcpy(buffer, data, stored);
        try {
            piece = new DataLengthPair{buffer, stored};
            body_chunks_.push_back(piece);
            return QND_SUCCESS;
        } catch (const std::bad_alloc&) {
            // Covers a failure of either the record or the push_back: piece is still null in the
            // first case, and deleting null does nothing.
            delete piece;
            std::free(buffer);
        }
    }
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "malloc failed!");
    parsing_status_ = PARSING_DONE;
    state_ = 2;
    return QND_FAILURE;
}

// Hands the body over as one malloc'd block that the caller must release with free. The pieces are
// gone afterwards, so a second call returns null with size 0.
char* HTTPInfo::GetBody(unsigned& size) {
    size = 0;
    if (body_chunks_.empty()) return nullptr;
    // A lone piece is passed on without copying: only its record is deleted, while its bytes
    // become the caller's.
    if (body_chunks_.size() == 1 && body_chunks_[0] != nullptr) {
        DataLengthPair* piece = body_chunks_[0];
        char* data = piece->data;
        size = piece->length;
        delete piece;
        body_chunks_.clear();
        return data;
    }
    // Summed in 64 bits: the pieces of a long body may together exceed 32 bits.
    std::uint64_t total = GetProcessedBodySize();
    if (total == 0) return nullptr;
    // `size` is unsigned and could not report a larger total. The pieces stay in the list here, so
    // the body is not lost.
    if (total > UINT_MAX) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation failed");
        return nullptr;
    }
    size = static_cast<unsigned>(total);
    char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(total)));
    if (buffer == nullptr) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation failed");
        return nullptr;
    }
    std::size_t offset = 0;
    for (DataLengthPair* piece : body_chunks_) {
        if (piece == nullptr) continue;
        std::memcpy(buffer + offset, piece->data, piece->length);
        offset += piece->length;
        std::free(piece->data);
        delete piece;
    }
    body_chunks_.clear();
    return buffer;
}

// Appends to what `out` already holds, then frees the pieces.
void HTTPInfo::ReadBody(std::string& out) {
    std::uint64_t total = GetProcessedBodySize();
    // reserve throws when asked for more than max_size(). Comparing with the room left, rather
    // than adding first, avoids overflow in the sum.
    if (total <= out.max_size() - out.size()) out.reserve(out.size() + total);
    for (const DataLengthPair* piece : body_chunks_) {
        if (piece != nullptr) out.append(piece->data, piece->length);
    }
    FreeBody();
}

std::uint64_t HTTPInfo::GetProcessedBodySize() const {
    std::uint64_t total = 0;
    for (const DataLengthPair* piece : body_chunks_) {
        if (piece != nullptr) total += piece->length;
    }
    return total;
}

// Gives, for example, "GET /a HTTP/1.1" for a request and "HTTP/1.1 404 Not Found" for a response,
// each with a CRLF. The line is built aside and swapped in last, so an exception while building
// leaves the old one intact.
void HTTPInfo::FormatStartLine() {
    std::string version =
        "HTTP/" + std::to_string(major_version_) + "." + std::to_string(minor_version_);
    std::string line;
    if (is_request_) {
        line = std::string(GetRequestString(request_type_)) + " " + uri_ + " " + version;
    } else {
        line = version + " " + std::to_string(status_code_) + " " + GetStatusString(status_code_);
    }
    line += "\r\n";
    start_line_.swap(line);
}

// Completes a chunk size line whose beginning is already in chunk_size_line_. With "1" held and
// "A\r\nxyz" arriving, the line becomes "1A" and consumed is 3, the CRLF included. Without a CRLF
// in the data it returns null, with consumed 0 and the held text unchanged. The returned pointer
// lasts only until chunk_size_line_ is next changed.
const char* HTTPInfo::GetHex(const char* data, const unsigned& length, unsigned& consumed) {
    consumed = 0;
    if (chunk_size_line_.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "No Hex value ");
        return nullptr;
    }
    if (data == nullptr || length == 0) return nullptr;
    // The previous packet ended between the CR and the LF of the line.
    if (chunk_size_line_.back() == '\r' && data[0] == '\n') {
        chunk_size_line_.pop_back();
        consumed = 1;
        return chunk_size_line_.c_str();
    }
    const char* end = data + length;
    // The search stops one byte short of the end so that cr[1] is always inside the data; a CR in
    // the last byte therefore counts as not found.
    for (const char* cr = data; cr < end - 1;) {
        cr =
            static_cast<const char*>(std::memchr(cr, '\r', static_cast<std::size_t>(end - 1 - cr)));
        if (cr == nullptr) break;
        if (cr[1] == '\n') {
            chunk_size_line_.append(data, static_cast<std::size_t>(cr - data));
            consumed = static_cast<unsigned>(cr - data) + 2;
            return chunk_size_line_.c_str();
        }
        // A CR without a following LF does not end the line, so the search resumes behind it.
        ++cr;
    }
    return nullptr;
}

}  // namespace utils
}  // namespace qnd_upnp
