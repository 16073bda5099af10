#include "utils/XmlEscape.h"

#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/XmlCharset.h"

#include <array>
#include <cstdint>
#include <cstring>

using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {
namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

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

// The four bytes at `p` as one number (the byte order is the machine's, as for the constants).
inline uint32_t Four(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr uint32_t Four(char a, char b, char c, char d) {
    return kLittleEndian ? (uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 |
                            uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24)
                         : (uint32_t(uint8_t(d)) | uint32_t(uint8_t(c)) << 8 |
                            uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(a)) << 24);
}

// Decodes the named entity that begins at `p` ("&"): the bytes it takes, or 0. Most of the
// Result of an answer is made of these, so each is told by one or two word compares.
size_t DecodeNamed(const char* p, const char* end, char*& w) {
    const size_t left = static_cast<size_t>(end - p);
    if (left < 4) return 0;
    const uint32_t head = Four(p);
    char c;
    size_t length;
    if (head == Four('&', 'l', 't', ';')) {
        c = '<';
        length = 4;
    } else if (head == Four('&', 'g', 't', ';')) {
        c = '>';
        length = 4;
    } else if (head == Four('&', 'a', 'm', 'p') && left >= 5 && p[4] == ';') {
        c = '&';
        length = 5;
    } else if (left < 6 || p[5] != ';') {
        return 0;
    } else if (head == Four('&', 'q', 'u', 'o') && p[4] == 't') {
        c = '"';
        length = 6;
    } else if (head == Four('&', 'a', 'p', 'o') && p[4] == 's') {
        c = '\'';
        length = 6;
    } else if (head == Four('&', 'n', 'b', 's') && p[4] == 'p') {
        c = ' ';
        length = 6;
    } else {
        return 0;
    }
    *w++ = c;
    return length;
}

// The high bit of each byte of `word` that is "&" (a byte above one may be marked too; the
// lowest mark is always exact). Zero when none is.
inline uint64_t AmpersandMarks(uint64_t word) {
    const uint64_t x = word ^ 0x2626262626262626ULL;
    return (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
}

// The index in memory order of the first marked byte of a non-zero mark word.
inline unsigned FirstMarked(uint64_t marks) {
    return kLittleEndian ? static_cast<unsigned>(__builtin_ctzll(marks)) / 8
                         : static_cast<unsigned>(__builtin_clzll(marks)) / 8;
}

// Decodes [p, end) into `w` and returns the output's end: `w` is `p` itself (`inPlace`; the
// output never runs ahead of the input) or room of at least end - p bytes elsewhere. Every "&"
// is looked at once, so the time is linear. With kCheckUtf8, the bytes beyond ASCII are
// checked on the way, and *utf8 cleared at the first that is not part of a well-formed UTF-8
// sequence.
template <bool kCheckUtf8>
char* Decode(const char* p, const char* end, char* w, bool named, bool* utf8, bool inPlace) {
    for (;;) {
        // Bytes move eight at a time, up to the first "&" (or byte beyond ASCII) of a word;
        // each word is loaded before it is stored. In place, a whole word goes back only where
        // it cannot overwrite input not read yet: at its own place, or eight or more bytes
        // behind it.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            uint64_t marks = AmpersandMarks(word);
            if (kCheckUtf8) marks |= word & 0x8080808080808080ULL;
            if (marks == 0) {
                std::memcpy(w, &word, 8);
                p += 8;
                w += 8;
                continue;
            }
            const unsigned plain = FirstMarked(marks);
            if (!inPlace || p == w || p - w >= 8) {
                std::memcpy(w, &word, 8);
                p += plain;
                w += plain;
            } else {
                for (unsigned i = 0; i < plain; ++i) *w++ = *p++;
            }
            break;
        }
        while (p < end && *p != '&' && !(kCheckUtf8 && static_cast<unsigned char>(*p) >= 0x80))
            *w++ = *p++;
        if (p == end) return w;
        if (kCheckUtf8 && *p != '&') {
            std::size_t n = Utf8SequenceLength(p, static_cast<std::size_t>(end - p));
            if (n == 0) {
                *utf8 = false;
                n = 1;
            }
            for (; n > 0; --n) *w++ = *p++;
            continue;
        }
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

// XmlUnescapeInPlace, with or without the UTF-8 check.
template <bool kCheckUtf8>
int UnescapeInPlace(std::string& text, bool* utf8) {
    if (text.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Empty string");
        return UTILS_EMPTY_VALUE;
    }
    text.resize(std::strlen(text.c_str()));
    if (!text.empty()) {
        char* p = &text[0];
        text.resize(
            static_cast<size_t>(Decode<kCheckUtf8>(p, p + text.size(), p, true, utf8, true) - p));
    }
    return QND_SUCCESS;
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

int XmlUnescapeInPlace(std::string& text) { return UnescapeInPlace<false>(text, nullptr); }

int XmlUnescapeInPlace(std::string& text, bool* utf8) {
    *utf8 = true;
    return UnescapeInPlace<true>(text, utf8);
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
    out.resize(
        at + static_cast<std::size_t>(Decode<false>(amp, amp + rest, w, true, nullptr, false) - w));
}

void ConvertSpecialNumbers(std::string& text) {
    if (text.empty()) return;
    char* p = &text[0];
    text.resize(
        static_cast<size_t>(Decode<false>(p, p + text.size(), p, false, nullptr, true) - p));
}

}  // namespace utils
}  // namespace qnd_upnp
