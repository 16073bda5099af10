/*
 * Turns UTF-8 text into UTF-16 units held in a buffer that belongs to the calling thread. A decode
 * first has reserve make room, then walks the bytes once and sets the unit count only after the
 * last byte has passed. The units last until the same thread decodes again, so a caller must
 * finish with them first.
 */
#include "jni/Utf16Buffer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace Quendali {

namespace {

// A thread keeps up to this many units between texts; a longer text gets a buffer for itself,
// dropped at the next text that fits the kept size.
constexpr std::size_t kKeptUnits = 64 * 1024;
constexpr std::size_t kFirstUnits = 256;

thread_local Utf16Buffer t_buffer;

}  // namespace

Utf16Buffer& Utf16Buffer::ofThisThread() {
    return t_buffer;
}

bool Utf16Buffer::reserve(std::size_t units) {
    const bool fits = units <= capacity_;
    const bool oversized = capacity_ > kKeptUnits && units <= kKeptUnits;
    if (fits && !oversized) return true;
    // Old units are not carried over, since decode writes from the start. A need of 1000 units
    // gives 1024; one of 70000 gives exactly 70000.
    std::size_t want = units <= kKeptUnits ? kFirstUnits : units;
    while (want < units) want *= 2;
    if (want > kKeptUnits && units <= kKeptUnits) want = kKeptUnits;
    units_.reset(new (std::nothrow) jchar[want]);
    capacity_ = units_ != nullptr ? want : 0;
    return units_ != nullptr;
}

bool Utf16Buffer::decode(const char* text, std::size_t length) {
    size_ = 0;
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    if (!reserve(length > 0 ? length : 1)) return false;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    jchar* out = units_.get();
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < length) {
        // ASCII, eight bytes at a time.
        while (i + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, in + i, sizeof(word));
            // A set top bit in any of the eight bytes sends the text to the single-character path
            // below; the test does not depend on byte order.
            if ((word & 0x8080808080808080ULL) != 0) break;
            for (int k = 0; k < 8; ++k) out[n + k] = in[i + k];
            i += 8;
            n += 8;
        }
        if (i >= length) break;
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            out[n++] = lead;
            ++i;
            continue;
        }
        std::size_t extra;
        char32_t c;
        char32_t least;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must lie inside the text.
        if (i + extra >= length) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = in[i + k];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // `least` catches overlong forms: C0 80 decodes to 0, below 0x80.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // U+1F600 becomes 0xF600 here, which splits into D83D and DE00.
            c -= 0x10000;
            out[n++] = static_cast<jchar>(0xD800 + (c >> 10));
            out[n++] = static_cast<jchar>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<jchar>(c);
        }
        i += extra + 1;
    }
    size_ = n;
    return true;
}

}  // namespace Quendali
