#include "utils/XmlEscape.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <array>
#include <cstdint>
#include <cstring>

using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {
namespace {

constexpr std::array<bool, 256> MakeEscapeTable() {
    std::array<bool, 256> table{};
    for (int c = 1; c < 32; ++c) table[c] = true;
    for (unsigned char c : {'"', '&', '\'', '<', '>'}) table[c] = true;
    return table;
}

// The control characters that XML 1.0 allows: tab, line feed, carriage return. Any other
// (as a byte or as a reference) makes a document ill-formed, so it is left out.
constexpr bool IsAllowedControl(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

constexpr std::array<bool, 256> kEscaped = MakeEscapeTable();

void AppendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out.append("&quot;", 6);
            return;
        case '&':
            out.append("&amp;", 5);
            return;
        case '\'':
            out.append("&apos;", 6);
            return;
        case '<':
            out.append("&lt;", 4);
            return;
        case '>':
            out.append("&gt;", 4);
            return;
        default: {
            if (!IsAllowedControl(c)) return;
            char reference[6] = {'&', '#'};
            size_t n = 2;
            if (c >= 10) reference[n++] = static_cast<char>('0' + c / 10);
            reference[n++] = static_cast<char>('0' + c % 10);
            reference[n++] = ';';
            out.append(reference, n);
        }
    }
}

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline char* PutUtf8(char* w, uint32_t cp) {
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

// Decodes the numeric reference that begins at `p` ("&#"): the bytes it takes, its UTF-8 form
// written at `w`; 0 when it is not "&#" digits ";" or "&#x" hex digits ";" or names 0, a
// surrogate or a value beyond Unicode. The UTF-8 form is never longer than the reference.
size_t DecodeNumeric(const char* p, const char* end, char*& w) {
    const char* q = p + 2;
    uint32_t cp = 0;
    bool tooBig = false;
    const char* digits;
    if (q < end && *q == 'x') {
        digits = ++q;
        for (int v; q < end && (v = HexValue(*q)) >= 0; ++q) {
            cp = cp * 16 + static_cast<uint32_t>(v);
            if (cp > 0x10FFFF) {
                tooBig = true;
                cp = 0x110000;
            }
        }
    } else {
        digits = q;
        for (; q < end && *q >= '0' && *q <= '9'; ++q) {
            cp = cp * 10 + static_cast<uint32_t>(*q - '0');
            if (cp > 0x10FFFF) {
                tooBig = true;
                cp = 0x110000;
            }
        }
    }
    if (q == digits || q >= end || *q != ';') return 0;
    if (tooBig || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    w = PutUtf8(w, cp);
    return static_cast<size_t>(q + 1 - p);
}

inline bool Named(const char* p, const char* end, const char* entity, size_t length) {
    return static_cast<size_t>(end - p) >= length && std::memcmp(p, entity, length) == 0;
}

// Decodes the named entity that begins at `p` ("&"): the bytes it takes, or 0.
size_t DecodeNamed(const char* p, const char* end, char*& w) {
    char c;
    size_t length;
    switch (p[1]) {
        case 'l':
            if (!Named(p, end, "&lt;", 4)) return 0;
            c = '<';
            length = 4;
            break;
        case 'g':
            if (!Named(p, end, "&gt;", 4)) return 0;
            c = '>';
            length = 4;
            break;
        case 'a':
            if (Named(p, end, "&amp;", 5)) {
                c = '&';
                length = 5;
            } else if (Named(p, end, "&apos;", 6)) {
                c = '\'';
                length = 6;
            } else {
                return 0;
            }
            break;
        case 'q':
            if (!Named(p, end, "&quot;", 6)) return 0;
            c = '"';
            length = 6;
            break;
        case 'n':
            if (!Named(p, end, "&nbsp;", 6)) return 0;
            c = ' ';
            length = 6;
            break;
        default:
            return 0;
    }
    *w++ = c;
    return length;
}

// True when one of the eight bytes of `word` is "&".
inline bool HasAmpersand(uint64_t word) {
    const uint64_t x = word ^ 0x2626262626262626ULL;
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// Decodes [p, end) into `w` (which may be `p` itself: the output never runs ahead of the
// input) and returns the output's end. Every "&" is looked at once, so the time is linear.
char* Decode(const char* p, const char* end, char* w, bool named) {
    for (;;) {
        // Bytes without a reference move eight at a time; each word is loaded before it is
        // stored, so decoding in place is safe.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (HasAmpersand(word)) break;
            std::memcpy(w, &word, 8);
            p += 8;
            w += 8;
        }
        while (p < end && *p != '&') *w++ = *p++;
        if (p == end) return w;
        size_t taken = 0;
        if (p + 1 < end) {
            if (p[1] == '#') taken = DecodeNumeric(p, end, w);
            else if (named) taken = DecodeNamed(p, end, w);
        }
        if (taken == 0) {
            *w++ = '&';
            taken = 1;
        }
        p += taken;
    }
}

}  // namespace

int XmlEscapeValue(const std::string& in, std::string& out) {
    if (in.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Empty String");
        return UTILS_EMPTY_VALUE;
    }
    std::string result;
    result.reserve(in.size() + in.size() / 4);
    const char* p = in.data();
    const char* end = p + in.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !kEscaped[static_cast<unsigned char>(*p)]) ++p;
        result.append(run, static_cast<size_t>(p - run));
        if (p < end) AppendEscaped(result, static_cast<unsigned char>(*p++));
    }
    out.swap(result);
    return QND_SUCCESS;
}

int XmlUnescapeValue(const std::string& in, std::string& out) {
    if (in.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Empty string");
        return UTILS_EMPTY_VALUE;
    }
    // Copied, then decoded in place (the output never runs ahead of the input).
    std::string result(in.c_str(), std::strlen(in.c_str()));
    XmlUnescapeInPlace(result);
    out.swap(result);
    return QND_SUCCESS;
}

int XmlUnescapeInPlace(std::string& text) {
    if (text.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Empty string");
        return UTILS_EMPTY_VALUE;
    }
    text.resize(std::strlen(text.c_str()));
    if (!text.empty()) {
        char* p = &text[0];
        text.resize(static_cast<size_t>(Decode(p, p + text.size(), p, true) - p));
    }
    return QND_SUCCESS;
}

void XmlUnescapeAppend(const char* text, std::size_t length, std::string& out) {
    const char* amp = static_cast<const char*>(std::memchr(text, '&', length));
    if (!amp) {
        out.append(text, length);
        return;
    }
    // The bytes before the first reference go as they are; the rest is decoded in place.
    out.append(text, static_cast<std::size_t>(amp - text));
    const std::size_t at = out.size();
    const std::size_t rest = length - static_cast<std::size_t>(amp - text);
    out.resize(at + rest);
    char* w = &out[at];
    out.resize(at + static_cast<std::size_t>(Decode(amp, amp + rest, w, true) - w));
}

void ConvertSpecialNumbers(std::string& text) {
    if (text.empty()) return;
    char* p = &text[0];
    text.resize(static_cast<size_t>(Decode(p, p + text.size(), p, false) - p));
}

}  // namespace utils
}  // namespace qnd_upnp
