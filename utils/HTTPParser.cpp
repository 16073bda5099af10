/*
 * Reads HTTP/1.x messages out of packets that may split them at any byte, and keeps the progress
 * in the HTTPInfo, so that a later call resumes where the last one stopped. Parse gathers the
 * header text until its empty line has come, then splits it into fields and decides how the body
 * is delimited. The rest of that packet and the later packets go to the body step, which stores
 * plain bytes or decodes chunks. PARSING_DONE ends the work on one packet, while state 1 or 2 ends
 * the message. ParseDatagram and CompleteAtEndOfStream supply the end that the bytes themselves do
 * not show.
 */
#include "utils/HTTPParser.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <strings.h>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace qnd_upnp {
namespace utils {

using qnd_utils::log::QND_LEVEL_ALL;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_UTILS;

namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
// A real result is at least 1, because the end lies past at least one byte of the current packet,
// so this value cannot be mistaken for an offset.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Offset just past the first CR LF CR LF of the stream `before` + `data`, counted in `data`;
// kNotFound when it is not there. `before` holds no whole CR LF CR LF, so only its last three
// bytes can start one: the search never looks at earlier packets again.
std::size_t FindHeaderEnd(const std::string& before, const char* data, std::size_t length) {
    std::size_t n = before.size();
    // Tries the longest split first, since it gives the earliest end. If `before` ends in CR LF CR
    // and `data` starts with LF, k = 3 matches and the result is 1. A split match also lies before
    // any match wholly inside `data`, so this loop has to run ahead of memmem.
    for (std::size_t k = 3; k >= 1; --k) {
        if (n >= k && length >= 4 - k && std::memcmp(before.data() + n - k, kHeaderEnd, k) == 0 &&
            std::memcmp(data, kHeaderEnd + k, 4 - k) == 0) {
            return 4 - k;
        }
    }
    const void* hit = memmem(data, length, kHeaderEnd, 4);
    if (hit == nullptr) return kNotFound;
    return static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 4;
}

// First CR that is followed by LF within [p, end); null when there is none.
const char* FindCRLF(const char* p, const char* end) {
    while (end - p >= 2) {
        // The search leaves out the last byte, so cr[1] is always inside the range. A CR that is
        // the very last byte therefore counts as not found, and the caller has to wait for its LF.
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p - 1));
        if (cr == nullptr) return nullptr;
        if (cr[1] == '\n') return cr;
        p = cr + 1;
    }
    return nullptr;
}

// Moves both ends inwards without copying. A range of blanks only ends up empty, with begin ==
// end, which StoreHeader uses to detect a missing field name.
void TrimRange(const char*& begin, const char*& end) {
    while (begin < end && StringUtils::IsWhiteSpace(*begin)) ++begin;
    while (end > begin && StringUtils::IsWhiteSpace(end[-1])) --end;
}

// Decimal digits with an optional sign, within int.
bool ToInt(const std::string& text, std::size_t pos, std::size_t count, int& out) {
    if (pos > text.size()) return false;
    // Cuts the count to what the text holds, so a caller may pass npos for "up to the end", as the
    // request line does for the minor version.
    if (count > text.size() - pos) count = text.size() - pos;
    const char* p = text.data() + pos;
    const char* end = p + count;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end) return false;
    long long value = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // One more than INT_MAX is let through here because the sign is applied later:
        // "-2147483648" is valid, while "2147483648" fails the range test below. Stopping inside
        // the loop also keeps a long run of digits from overflowing `value`.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<int>(value);
    return true;
}

// Decimal digits (a "+" allowed, no "-"), within unsigned.
bool ToUnsigned(const std::string& text, std::size_t pos, std::size_t count, unsigned& out) {
    // Unlike ToInt, this does not cut the range to the text: the caller must pass a position and
    // count that lie inside it. The output is written only on success.
    const char* p = text.data() + pos;
    const char* end = p + count;
    if (p < end && *p == '+') ++p;
    if (p == end) return false;
    unsigned long long value = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > UINT_MAX) return false;
    }
    out = static_cast<unsigned>(value);
    return true;
}

// Content-Length: digits only (no sign, no blanks inside), within 64 bits.
bool ToLength(const std::string& text, std::uint64_t& out) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, so the 64-bit value cannot wrap. With 1844674407370955161 so
        // far, a next digit 5 gives exactly UINT64_MAX and passes, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Returns the value 0 to 15, or -1 for any other character; FindChunkLength relies on the -1 to
// find where the digits of a chunk size end.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The fields named `name` (without regard to case), in order.
std::vector<const NameValue*> FindFields(const std::vector<NameValue*>& fields, const char* name,
                                         std::size_t length) {
    // The result holds borrowed pointers into the message, valid only while its fields live.
    // Comparing the sizes first makes the case-blind comparison cover the whole name, so a longer
    // name with the same beginning does not match.
    std::vector<const NameValue*> found;
    for (const NameValue* field : fields) {
        if (field != nullptr && field->name.size() == length &&
            strncasecmp(field->name.data(), name, length) == 0) {
            found.push_back(field);
        }
    }
    return found;
}

// HTTP gives these responses no body, so they end at their header even on a connection that closes
// afterwards. GetEncodingType asks this only when neither Content-Length nor Transfer-Encoding is
// present.
bool HasNoBodyByStatus(unsigned code) {
    return (code >= 100 && code <= 199) || code == 204 || code == 304;
}

}  // namespace

// Logs why the message is refused (level 4, under the calling step's name) and fails it.
#define QND_HTTP_REJECT(info, reason) \
    (QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "%s", reason), Fail(info))

// Marks the message as failed for good and ends the current packet. Parse refuses further packets
// while the state is 2. The return value lets a step report and leave in one statement.
int HTTPParser::Fail(HTTPInfo& info) {
    info.parsing_status_ = PARSING_DONE;
    info.state_ = 2;
    return QND_FAILURE;
}

// Takes one packet and moves the message on. Null or empty input is refused without touching the
// message. A return of QND_SUCCESS means only that the packet was accepted; whether the message is
// complete is told by its state.
int HTTPParser::Parse(const void* data, const unsigned& length, boost::shared_ptr<HTTPInfo>& info) {
    if (!info || data == nullptr || length == 0) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "Invalid params!!!");
        return QND_FAILURE;
    }
    HTTPInfo& m = *info;
    // The verdict is per call: a receiver that does not reset it still gets every packet parsed.
    m.parsing_status_ = PARSING_CONTINUE;
    if (m.state_ == 2) {
        m.parsing_status_ = PARSING_DONE;
        return QND_FAILURE;
    }
    if (m.state_ == 1) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "Message complete, %u bytes after it ignored",
                length);
        m.parsing_status_ = PARSING_DONE;
        return QND_SUCCESS;
    }
    const char* bytes = static_cast<const char*>(data);
    try {
        // One packet can hold the end of the header and the start of the body. HandleHeader then
        // leaves the verdict at PARSING_CONTINUE and control falls through to HandleBody with the
        // same bytes; PARSING_DONE means nothing in this packet is left to read.
        if (m.parse_stage_ < 2) {
            int rc = HandleHeader(bytes, length, m);
            if (m.parsing_status_ == PARSING_DONE) return rc;
        }
        return HandleBody(bytes, length, m);
    } catch (const std::bad_alloc&) {
        // The strings and lists filled on the way may throw. The message may be half updated by
        // then, so it is failed rather than resumed, and the caller gets a code that differs from
        // a syntax failure.
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Memory allocation failed");
        Fail(m);
        return UTILS_ALLOC_FAILED;
    }
}

int HTTPParser::ParseDatagram(const void* data, const unsigned& length,
                              boost::shared_ptr<HTTPInfo>& info) {
    // Must be set before Parse, because the delimitation is fixed as soon as the header ends. The
    // setting stays on the message afterwards.
    if (info) info->body_until_close_ = true;
    int rc = Parse(data, length, info);
    if (rc != QND_SUCCESS) return rc;
    HTTPInfo& m = *info;
    if (m.state_ == 1) return QND_SUCCESS;
    // A response without a stated length ends with its datagram, so the bytes stored so far are
    // the whole body. Anything else still in progress is cut short and fails, for example a
    // Content-Length of 10 with only 4 body bytes.
    if (m.parse_stage_ == 2 && m.encoding_type_ == BODY_UNTIL_CLOSE) {
        m.state_ = 1;
        m.parsing_status_ = PARSING_DONE;
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Datagram ends before its message!");
    return Fail(m);
}

int HTTPParser::CompleteAtEndOfStream(boost::shared_ptr<HTTPInfo>& info) {
    if (!info) return QND_FAILURE;
    HTTPInfo& m = *info;
    if (m.state_ == 1) return QND_SUCCESS;
    // The end of the connection is a valid end only for a body delimited by it. A message stopped
    // in its header, in a Content-Length body or between chunks returns failure, but its state is
    // left as it was.
    if (m.state_ == 0 && m.parse_stage_ == 2 && m.encoding_type_ == BODY_UNTIL_CLOSE) {
        m.state_ = 1;
        m.parsing_status_ = PARSING_DONE;
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "Stream ended before the message was complete");
    return QND_FAILURE;
}

int HTTPParser::HandleHeader(const char* data, unsigned length, HTTPInfo& m) {
    std::size_t end_in_packet = FindHeaderEnd(m.header_text_, data, length);
    std::size_t have = m.header_text_.size();
    // An unfinished header is refused once it reaches the limit, since it needs at least one more
    // byte and would exceed it. A finished header may be exactly as long as the limit.
    if (end_in_packet == kNotFound ? have + length >= kMaxHeaderBytes
                                   : have + end_in_packet > kMaxHeaderBytes) {
        return QND_HTTP_REJECT(m, "Header too long!");
    }
    if (end_in_packet == kNotFound) {
        m.header_text_.append(data, length);
    } else {
        // Only bytes through the empty line are kept here, so body bytes never enter the header
        // text. A nonzero header_end_ is what tells ParseHTTPHeader that the header is complete,
        // so it has to be set before that call.
        m.header_text_.append(data, end_in_packet);
        m.header_end_ = m.header_text_.size();
    }
    if (m.parse_stage_ == 0) {
        int rc = HandleFirstLine(data, length, m);
        if (m.parsing_status_ == PARSING_DONE) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "parsing completed!");
            return rc;
        }
    }
    return ParseHTTPHeader(length, m);
}

int HTTPParser::HandleFirstLine(const char* data, unsigned length, HTTPInfo& m) {
    const char* cr = static_cast<const char*>(std::memchr(data, '\r', length));
    // Without a CR the whole packet belongs to the start line and is appended to what came before.
    // PARSING_DONE then makes HandleHeader return before ParseHTTPHeader, which would otherwise
    // add the same packet to processed_bytes_ a second time.
    if (cr == nullptr) {
        // The packet is not zero-terminated: print at most what the log line can hold.
        int shown = length > 511 ? 511 : static_cast<int>(length);
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "parsing completed for data %.*s!", shown, data);
        m.start_line_.append(data, length);
        m.processed_bytes_ += length;
        m.parsing_status_ = PARSING_DONE;
        return QND_SUCCESS;
    }
    // Set before the line is judged, so the start line is interpreted once and later header
    // packets go straight to ParseHTTPHeader.
    m.parse_stage_ = 1;
    m.start_line_.append(data, static_cast<std::size_t>(cr - data));
    StringUtils::TrimString(m.start_line_);
    // A line that begins with "HTTP/", in exactly this case, is a status line; everything else is
    // taken as a request line and has to pass its checks.
    if (m.start_line_.compare(0, 5, "HTTP/") == 0) return ParseHTTPStatusLine(m);
    m.is_request_ = true;
    return ParseHTTPRequestLine(m);
}

// Splits at the first two spaces. In "GET /a HTTP/1.1" they are at 3 and 6, which makes "/a" the
// target; the slash at 11 and the dot at 13 then enclose major version 1, and minor version 1
// follows. A method that is not in the table does not fail the line, it is recorded as
// UNKNOWN_METHOD.
int HTTPParser::ParseHTTPRequestLine(HTTPInfo& m) {
    const std::string& line = m.start_line_;
    std::size_t space1 = line.find(' ');
    if (space1 == std::string::npos) return QND_HTTP_REJECT(m, "Space not found : 1!");
    m.request_type_ = utils::GetRequestType(line.substr(0, space1));
    std::size_t space2 = line.find(' ', space1 + 1);
    if (space2 == std::string::npos) return QND_HTTP_REJECT(m, "Space not found : 2!");
    m.uri_.assign(line, space1 + 1, space2 - space1 - 1);
    // The version: the digits around the first "." after the first "/" (the protocol name
    // before the "/" is not checked).
    std::size_t slash = line.find('/', space2 + 1);
    if (slash == std::string::npos) return QND_HTTP_REJECT(m, "Slash not found!");
    std::size_t dot = line.find('.', slash + 1);
    if (dot == std::string::npos) return QND_HTTP_REJECT(m, "Dot not found!");
    if (!ToInt(line, slash + 1, dot - slash - 1, m.major_version_) ||
        !ToInt(line, dot + 1, std::string::npos, m.minor_version_)) {
        return QND_HTTP_REJECT(m, "Invalid Val, can not convert to int");
    }
    return QND_SUCCESS;
}

int HTTPParser::ParseHTTPStatusLine(HTTPInfo& m) {
    const std::string& line = m.start_line_;
    std::size_t slash = line.find('/');
    if (slash == std::string::npos) return QND_HTTP_REJECT(m, "Slash not found!");
    std::size_t dot = line.find('.', slash + 1);
    if (dot == std::string::npos) return QND_HTTP_REJECT(m, "Dot not found!");
    if (!ToInt(line, slash + 1, dot - slash - 1, m.major_version_)) {
        return QND_HTTP_REJECT(m, "Invalid Val, can not convert to int");
    }
    std::size_t space = line.find(' ', dot + 1);
    if (space == std::string::npos) return QND_HTTP_REJECT(m, "Space not found!");
    if (!ToInt(line, dot + 1, space - dot - 1, m.minor_version_)) {
        return QND_HTTP_REJECT(m, "Invalid Val, can not convert to int");
    }
    std::size_t code_begin = line.find_first_not_of(' ', space + 1);
    if (code_begin == std::string::npos) return QND_HTTP_REJECT(m, "Status code not found!");
    // A status line needs a reason phrase after its code.
    std::size_t code_end = line.find(' ', code_begin);
    if (code_end == std::string::npos) return QND_HTTP_REJECT(m, "Reason phrase not found!");
    if (!ToUnsigned(line, code_begin, code_end - code_begin, m.status_code_)) {
        return QND_HTTP_REJECT(m, "Invalid Val, can not convert to unsigned");
    }
    return QND_SUCCESS;
}

int HTTPParser::ParseHTTPHeader(unsigned length, HTTPInfo& m) {
    // No field is parsed until the empty line has come; the text only accumulates. Fields are thus
    // never stored twice or cut at a packet border. processed_bytes_ counts the header bytes of
    // the packets already used up.
    if (m.header_end_ == 0) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "CRLF not yet received !");
        m.processed_bytes_ += length;
        m.parsing_status_ = PARSING_DONE;
        return QND_SUCCESS;
    }
    const char* text = m.header_text_.data();
    const char* end = text + m.header_end_;
    const char* line_end = FindCRLF(text, end);
    if (line_end == nullptr) return QND_HTTP_REJECT(m, "String cant find CRLF !");
    // Lines after the start line, up to the empty one.
    for (const char* pos = line_end + 2; pos < end && *pos != '\r';) {
        line_end = FindCRLF(pos, end);
        if (line_end == nullptr) return QND_HTTP_REJECT(m, "Invalid Header!");
        if (StoreHeader(pos, line_end, m) != QND_SUCCESS) {
            return QND_HTTP_REJECT(m, "StoreHeader failed!");
        }
        pos = line_end + 2;
    }
    if (GetEncodingType(m) == BODY_INVALID) {
        // A body whose end is unclear fails the message: a receiver that looked at the state
        // alone would otherwise wait for it, or read it by another length than the record says.
        return QND_HTTP_REJECT(m, "UNIDENTIFIED encoding type!");
    }
    // From here on Parse skips HandleHeader, so fields and delimitation must be final by now.
    m.parse_stage_ = 2;
    // The message completes at its header. Bytes that follow it in this packet are not stored.
    if (m.encoding_type_ == BODY_NONE) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ALL, "Only header available! [%s]",
                m.header_text_.c_str());
        m.parsing_status_ = PARSING_DONE;
        m.state_ = 1;
        return QND_SUCCESS;
    }
    // Tells HandleBody where the body starts in this packet. With a header of 120 bytes, 100 of
    // them from earlier packets, the result is 20, and a packet of 50 bytes has 30 body bytes. The
    // subtraction must come before processed_bytes_ is set to 0, because from then on that field
    // counts body bytes.
    m.header_bytes_in_packet_ = static_cast<unsigned>(m.header_end_ - m.processed_bytes_);
    m.processed_bytes_ = 0;
    if (m.header_bytes_in_packet_ == length) {
        m.parsing_status_ = PARSING_DONE;
        // The packet ends exactly with the header, so HandleBody is not called for it. The offset
        // must be 0 again, or the next packet would lose that many bytes at its start.
        m.header_bytes_in_packet_ = 0;
    }
    return QND_SUCCESS;
}

int HTTPParser::StoreHeader(const char* begin, const char* end, HTTPInfo& m) {
    const char* colon = static_cast<const char*>(std::memchr(begin, ':', end - begin));
    if (colon != nullptr) {
        const char* name_begin = begin;
        const char* name_end = colon;
        const char* value_begin = colon + 1;
        const char* value_end = end;
        TrimRange(name_begin, name_end);
        TrimRange(value_begin, value_end);
        if (name_begin == name_end) return QND_FAILURE;
        NameValue* field =
            new NameValue{std::string(name_begin, name_end), std::string(value_begin, value_end)};
        // The list owns the field only after push_back has succeeded. If growing the list throws,
        // the field is freed here and the exception goes on to Parse.
        try {
            m.headers_.push_back(field);
        } catch (...) {
            delete field;
            throw;
        }
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "colon not found in header");
    // A continuation line: joined to the previous field's value as it stands.
    for (auto it = m.headers_.rbegin(); it != m.headers_.rend(); ++it) {
        if (*it != nullptr) {
            (*it)->value.append(begin, end);
            return QND_SUCCESS;
        }
    }
    // A line without a colon and with no field before it has nothing to continue, which fails the
    // message.
    return QND_FAILURE;
}

int HTTPParser::GetEncodingType(HTTPInfo& m) {
    static const char kContentLength[] = "Content-Length";
    static const char kTransferEncoding[] = "Transfer-Encoding";
    m.encoding_type_ = BODY_NONE;
    std::vector<const NameValue*> lengths =
        FindFields(m.headers_, kContentLength, sizeof kContentLength - 1);
    std::vector<const NameValue*> codings =
        FindFields(m.headers_, kTransferEncoding, sizeof kTransferEncoding - 1);
    const NameValue* length = lengths.empty() ? nullptr : lengths.front();
    const NameValue* coding = codings.empty() ? nullptr : codings.front();
    bool lengths_differ = false;
    // Repeated lengths are accepted when their texts are equal. The comparison is on text, so "5"
    // and "05" count as a conflict.
    for (const NameValue* other : lengths) lengths_differ |= other->value != length->value;
    if (length != nullptr && coding != nullptr) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR,
                "Invalid header that has both Content-Length & Transfer-Encoding!");
        m.encoding_type_ = BODY_INVALID;
        m.parsing_status_ = PARSING_DONE;
    } else if (lengths_differ || codings.size() > 1) {
        // The body would be split by one line while the message's reader takes another.
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR,
                lengths_differ ? "Conflicting Content-Length values!"
                               : "More than one Transfer-Encoding!");
        m.encoding_type_ = BODY_INVALID;
        m.parsing_status_ = PARSING_DONE;
    } else if (coding != nullptr) {
        // Exactly "chunked": the system's peers write it so, and "Chunked" is refused.
        if (coding->value == "chunked") {
            m.encoding_type_ = BODY_CHUNKED;
        } else {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid Transfer-Encoding value!");
            m.encoding_type_ = BODY_INVALID;
            m.parsing_status_ = PARSING_DONE;
        }
    } else if (length != nullptr) {
        std::uint64_t value = 0;
        // An empty value, like a value of 0 below, leaves BODY_NONE, so the message completes at
        // its header. This also holds for a response with the until-close setting, since that
        // branch is reached only without a Content-Length field.
        if (length->value.empty()) {
            m.encoding_type_ = BODY_NONE;
        } else if (!ToLength(length->value, value)) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid Val, can not convert to int");
            m.encoding_type_ = BODY_INVALID;
            m.parsing_status_ = PARSING_DONE;
        } else if (value > static_cast<std::uint64_t>(INT64_MAX)) {
            // The header records carry the length as a signed 64-bit number.
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Content-Length too large!");
            m.encoding_type_ = BODY_INVALID;
            m.parsing_status_ = PARSING_DONE;
        } else if (value != 0) {
            m.content_length_ = value;
            m.encoding_type_ = BODY_CONTENT_LENGTH;
        }
    } else if (!m.is_request_ && m.body_until_close_ && !HasNoBodyByStatus(m.status_code_)) {
        // Reached only for a response with neither field. Without the setting the same response
        // keeps BODY_NONE and completes at its header.
        m.encoding_type_ = BODY_UNTIL_CLOSE;
    }
    return m.encoding_type_;
}

int HTTPParser::HandleBody(const char* data, unsigned length, HTTPInfo& m) {
    // Steps over the header bytes at the front of the packet. The offset is then cleared because
    // it is valid for this one packet; later packets are body from their first byte.
    unsigned skip = m.header_bytes_in_packet_ < length ? m.header_bytes_in_packet_ : length;
    m.header_bytes_in_packet_ = 0;
    const char* body = data + skip;
    unsigned available = length - skip;
    if (m.encoding_type_ == BODY_CHUNKED) return ParseChunkedHTTPBody(body, available, m);
    // StoreData keeps the count against the content length and completes the message when it is
    // reached, so no state is set here. An until-close body stays in progress until the datagram
    // or connection ends.
    int rc = m.StoreData(body, available);
    m.parsing_status_ = PARSING_DONE;
    return rc;
}

int HTTPParser::ParseChunkedHTTPBody(const char* data, unsigned length, HTTPInfo& m) {
    const char* pos = data;
    const char* end = data + length;
    // The line end after a chunk's data and the rest of a chunk, each possibly begun in an
    // earlier packet.
    int rc = SkipChunkLineEnd(pos, end, m);
    if (rc != QND_SUCCESS) return rc;
    if (m.chunk_bytes_left_ > 0 && pos < end) {
        rc = CopyRemainingData(pos, end, m);
        if (rc != QND_SUCCESS) return rc;
        if (m.chunk_bytes_left_ == 0) {
            // The chunk's data is now whole, so its CR LF is due. What this packet does not hold
            // of it stays counted in crlf_to_skip_ for the next one.
            m.crlf_to_skip_ = 2;
            rc = SkipChunkLineEnd(pos, end, m);
            if (rc != QND_SUCCESS) return rc;
        }
    }
    if (pos == end || m.chunk_bytes_left_ > 0) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ALL, "End of current packet!");
        m.parsing_status_ = PARSING_DONE;
        return QND_SUCCESS;
    }
    return StoreChunkedData(pos, end, m);
}

// The counter also says which byte comes next: CR at 2, LF at 1. `pos` moves with it, and running
// out of bytes is success, with the remainder kept for the next packet.
int HTTPParser::SkipChunkLineEnd(const char*& pos, const char* end, HTTPInfo& m) {
    while (m.crlf_to_skip_ > 0 && pos < end) {
        char expected = m.crlf_to_skip_ == 2 ? '\r' : '\n';
        if (*pos != expected) return QND_HTTP_REJECT(m, "Invalid CRLF after chunk data!");
        ++pos;
        --m.crlf_to_skip_;
    }
    return QND_SUCCESS;
}

// Reads chunk after chunk, starting at a size line. In "5 CR LF hello CR LF 0 CR LF" the first
// round stores "hello" and steps over its line end, and the second finds size 0, which completes
// the message.
int HTTPParser::StoreChunkedData(const char* pos, const char* end, HTTPInfo& m) {
    for (;;) {
        if (pos == end) {
            m.parsing_status_ = PARSING_DONE;
            return QND_SUCCESS;
        }
        unsigned consumed = 0;
        std::uint64_t size = 0;
        bool line_complete = false;
        int rc = FindChunkLength(pos, end, m, consumed, size, line_complete);
        if (rc != QND_SUCCESS) return rc;
        pos += consumed;
        if (!line_complete) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_DEBUG, "Did not receive enough data!");
            m.parsing_status_ = PARSING_DONE;
            return QND_SUCCESS;
        }
        if (size == 0) {
            // The final line end and any trailer fields are not read.
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "End of chunked encoded data!");
            m.parsing_status_ = PARSING_DONE;
            m.state_ = 1;
            return QND_SUCCESS;
        }
        unsigned available = static_cast<unsigned>(end - pos);
        // Past this test the packet holds the data and both line-end bytes, so the size fits in
        // `unsigned` and pos[0] and pos[1] can be read after the data.
        if (available < size + 2) return CheckEndOfData(pos, size, available, m);
        // The whole chunk and its line end are in this packet.
        rc = m.StoreData(pos, static_cast<unsigned>(size));
        if (rc != QND_SUCCESS) return rc;
        pos += size;
        if (pos[0] != '\r' || pos[1] != '\n') {
            return QND_HTTP_REJECT(m, "Invalid CRLF after chunk data!");
        }
        pos += 2;
    }
}

// Expects available < size + 2. For a size of 10: 4 bytes are stored and 6 stay in
// chunk_bytes_left_; with 10 the data is whole and both line-end bytes are due; with 11 the last
// byte must be CR and only LF is due.
int HTTPParser::CheckEndOfData(const char* pos, std::uint64_t size, unsigned available,
                               HTTPInfo& m) {
    int rc = QND_SUCCESS;
    if (available < size) {
        // The chunk goes on in the next packet.
        if (available > 0) rc = m.StoreData(pos, available);
        m.chunk_bytes_left_ = size - available;
    } else {
        // The chunk ends here, its line end (or the rest of it) comes in the next packet.
        rc = m.StoreData(pos, static_cast<unsigned>(size));
        m.crlf_to_skip_ = 2;
        if (available == size + 1) {
            if (pos[size] != '\r') return QND_HTTP_REJECT(m, "Invalid CRLF after chunk data!");
            m.crlf_to_skip_ = 1;
        }
    }
    QND_LOG(QND_MOD_UTILS, QND_LEVEL_ALL, "End of current packet!");
    m.parsing_status_ = PARSING_DONE;
    return rc;
}

int HTTPParser::CopyRemainingData(const char*& pos, const char* end, HTTPInfo& m) {
    std::uint64_t available = static_cast<std::uint64_t>(end - pos);
    // Takes the smaller of the two, so bytes after the chunk stay for the caller. The result fits
    // in `unsigned` because it is at most the bytes left in the packet.
    unsigned take =
        static_cast<unsigned>(available < m.chunk_bytes_left_ ? available : m.chunk_bytes_left_);
    int rc = m.StoreData(pos, take);
    pos += take;
    m.chunk_bytes_left_ -= take;
    return rc;
}

// Reads one size line, possibly spread over packets, and needs at least one byte in the range.
// `consumed` includes the line's CR LF, so "1A CR LF" uses 4 bytes. When the line is unfinished it
// takes all the bytes, returns success and leaves line_complete false.
int HTTPParser::FindChunkLength(const char* begin, const char* end, HTTPInfo& m, unsigned& consumed,
                                std::uint64_t& size, bool& line_complete) {
    consumed = 0;
    size = 0;
    line_complete = false;
    std::string& line = m.chunk_size_line_;
    unsigned available = static_cast<unsigned>(end - begin);
    bool complete = false;
    // A line that is not empty was begun in an earlier packet. GetHex looks for its end, including
    // an LF whose CR came last time; without an end the new bytes are added and the wait goes on.
    if (!line.empty()) {
        complete = m.GetHex(begin, available, consumed) != nullptr;
        if (!complete) {
            line.append(begin, available);
            consumed = available;
        }
    } else {
        const char* crlf = FindCRLF(begin, end);
        if (crlf == begin) return QND_HTTP_REJECT(m, "Invalid CRLF!");
        if (crlf == nullptr) {
            line.assign(begin, available);
            consumed = available;
        } else {
            line.assign(begin, static_cast<std::size_t>(crlf - begin));
            consumed = static_cast<unsigned>(crlf - begin) + 2;
            complete = true;
        }
    }
    // A CR at the end of an unfinished line may be the start of its line end.
    std::size_t text_length = line.size() - (!complete && line.back() == '\r' ? 1 : 0);
    if (text_length > kMaxChunkSizeLineBytes) {
        return QND_HTTP_REJECT(m, "Chunk-size line too long!");
    }
    if (!complete) return QND_SUCCESS;
    line_complete = true;
    if (line.empty()) return QND_HTTP_REJECT(m, "Invalid CRLF!");
    // Hex digits (no sign, no blanks before them), then the end of the line or an extension.
    const char* p = line.data();
    const char* line_end = p + line.size();
    std::uint64_t value = 0;
    if (HexDigit(*p) < 0) return QND_HTTP_REJECT(m, "Invalid chunk size!");
    for (; p < line_end && HexDigit(*p) >= 0; ++p) {
        // Tests the top four bits before the shift, so the value always stays below 2 to the power
        // of kMaxChunkSizeBits. "1A" goes from 1 to 26.
        if ((value >> (kMaxChunkSizeBits - 4)) != 0) {
            return QND_HTTP_REJECT(m, "Chunk size too large!");
        }
        value = (value << 4) | static_cast<unsigned>(HexDigit(*p));
    }
    // Text after the digits is ignored when a semicolon or blank separates it, so "1A;x=1" is 26,
    // while "1G" is refused.
    if (p < line_end && *p != ';' && *p != ' ' && *p != '\t') {
        return QND_HTTP_REJECT(m, "Invalid chunk size!");
    }
    size = value;
    // An empty line is the sign that no size line is pending. Left filled, the next chunk's size
    // would be read as a continuation of this one.
    line.clear();
    return QND_SUCCESS;
}

}  // namespace utils
}  // namespace qnd_upnp
