#include "utils/XmlCharset.h"

#include <cstdint>
#include <cstring>

namespace qnd_upnp {
namespace utils {
namespace {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Names of the two encodings read here, as the registry and common practice write them.
const char* const kUtf8Names[] = {"UTF-8", "UTF8", "US-ASCII", "ASCII"};
const char* const kLatin1Names[] = {"ISO-8859-1", "ISO_8859-1", "ISO8859-1", "LATIN1",
                                    "LATIN-1",    "L1",         "CP819",     "IBM819",
                                    "ISO-IR-100", "CSISOLATIN1"};

// Bytes of the well-formed UTF-8 sequence that begins at `p` (at most `left` bytes there), or
// 0 when none begins there. `*broken` is the length of the broken piece to replace then: the
// lead byte and the continuation bytes that could still have belonged to it.
std::size_t SequenceAt(const unsigned char* p, std::size_t left, std::size_t* broken) {
    const unsigned char c = p[0];
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong form
        if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) low = 0x90;   // no overlong form
        if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        *broken = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < need && i < left; ++i) {
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (p[i] < lo || p[i] > hi) break;
    }
    if (i == need) return need;
    *broken = i;
    return 0;
}

inline bool AllAscii(uint64_t word) {
    return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t Utf8SequenceLength(const char* p, std::size_t left) {
    if (left == 0) return 0;
    std::size_t broken = 0;
    return SequenceAt(reinterpret_cast<const unsigned char*>(p), left, &broken);
}

XmlCharset XmlDeclaredCharset(const char* text, std::size_t length, std::string* name) {
    if (name) name->clear();
    const char* p = text;
    const char* end = text + length;
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p < end && IsBlank(*p)) ++p;
    if (end - p < 6 || std::memcmp(p, "<?xml", 5) != 0 || !IsBlank(p[5])) return XmlCharset::kUtf8;
    const char* close = p;
    while (close + 1 < end && !(close[0] == '?' && close[1] == '>')) ++close;
    if (close + 1 >= end) return XmlCharset::kUtf8;
    // The pseudo-attribute "encoding", wherever it stands in the declaration.
    static const char kKey[] = "encoding";
    for (const char* q = p + 5; q + sizeof kKey - 1 < close; ++q) {
        if (std::memcmp(q, kKey, sizeof kKey - 1) != 0 || !IsBlank(q[-1])) continue;
        const char* r = q + sizeof kKey - 1;
        while (r < close && IsBlank(*r)) ++r;
        if (r >= close || *r != '=') continue;
        ++r;
        while (r < close && IsBlank(*r)) ++r;
        if (r >= close || (*r != '"' && *r != '\'')) continue;
        const char quote = *r++;
        const char* value = r;
        while (r < close && *r != quote) ++r;
        if (r >= close) break;
        std::string found(value, static_cast<std::size_t>(r - value));
        if (name) *name = found;
        for (const char* known : kUtf8Names)
            if (SameNoCase(found, known)) return XmlCharset::kUtf8;
        for (const char* known : kLatin1Names)
            if (SameNoCase(found, known)) return XmlCharset::kLatin1;
        return XmlCharset::kOther;
    }
    return XmlCharset::kUtf8;
}

void XmlLatin1ToUtf8(std::string& text) {
    std::size_t high = 0;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) ++high;
    if (high == 0) return;
    // Widened from the end, in place: each high byte becomes two.
    const std::size_t old = text.size();
    text.resize(old + high);
    std::size_t w = text.size();
    for (std::size_t r = old; r-- > 0;) {
        const unsigned char c = static_cast<unsigned char>(text[r]);
        if (c < 0x80) {
            text[--w] = static_cast<char>(c);
        } else {
            text[--w] = static_cast<char>(0x80 | (c & 0x3F));
            text[--w] = static_cast<char>(0xC0 | (c >> 6));
        }
    }
}

std::size_t XmlRepairUtf8(std::string& text) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    // The first broken byte, if any: most texts are whole and are only read.
    for (;;) {
        while (size - i >= 8) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (!AllAscii(word)) break;
            i += 8;
        }
        if (i >= size) return 0;
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t broken = 0;
        const std::size_t n = SequenceAt(data + i, size - i, &broken);
        if (n == 0) break;
        i += n;
    }
    std::string repaired;
    repaired.reserve(size + 16);
    repaired.append(text, 0, i);
    std::size_t replaced = 0;
    while (i < size) {
        if (data[i] < 0x80) {
            repaired.push_back(static_cast<char>(data[i++]));
            continue;
        }
        std::size_t broken = 0;
        const std::size_t n = SequenceAt(data + i, size - i, &broken);
        if (n > 0) {
            repaired.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
        } else {
            repaired.append("\xEF\xBF\xBD", 3);
            ++replaced;
            i += broken;
        }
    }
    text.swap(repaired);
    return replaced;
}

}  // namespace utils
}  // namespace qnd_upnp
