/*
 * Builds small JPEG, MP3 and WAV files byte by byte in memory, without a codec, and writes byte
 * strings to disk. The helpers encode lengths and numbers in the byte order of each format, and
 * the Make functions join the pieces into complete files. MakeMp3 takes its cover as ready image
 * bytes, so the result of MakeJpeg can be passed to it.
 */
#include "tests/support/MediaFiles.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace qnd_test {

namespace {

std::string Segment(unsigned char marker, std::string const& payload) {
    // A JPEG segment length counts its own two bytes but not the marker: a payload of 14 bytes
    // gives 16, written as 00 10. The payload can be at most 65533 bytes.
    const std::size_t length = payload.size() + 2;
    std::string out;
    out += '\xff';
    out += static_cast<char>(marker);
    out += static_cast<char>((length >> 8) & 0xff);
    out += static_cast<char>(length & 0xff);
    return out + payload;
}

std::string Be16(int value) {
    return std::string{static_cast<char>((value >> 8) & 0xff), static_cast<char>(value & 0xff)};
}

std::string Le16(uint32_t value) {
    return std::string{static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}

std::string Le32(uint32_t value) {
    return Le16(value & 0xffff) + Le16(value >> 16);
}

// Seven bits go into each byte, leaving the top bit clear so that a size cannot look like an MPEG
// sync: 300 becomes 00 00 02 2C. Sizes must stay below 2^28.
std::string Syncsafe(std::size_t n) {
    return std::string{static_cast<char>((n >> 21) & 0x7f), static_cast<char>((n >> 14) & 0x7f),
                       static_cast<char>((n >> 7) & 0x7f), static_cast<char>(n & 0x7f)};
}

// The size covers the body alone, not the ten-byte frame header; the two zero bytes are the
// frame's flags.
std::string Id3Frame(std::string const& id, std::string const& body) {
    return id + Syncsafe(body.size()) + std::string(2, '\0') + body;
}

std::string Id3Text(std::string const& id, std::string const& text) {
    return Id3Frame(id, std::string(1, '\x03') + text);
}

// An EXIF segment whose IFD1 holds `thumbnail` as its JPEG thumbnail.
std::string ExifThumbnail(std::string const& thumbnail) {
    // Offsets count from the "II" of the TIFF header. Eight header bytes and an empty IFD0 of six
    // (entry count and next-IFD link) put IFD1 at 14.
    const uint32_t ifd1 = 8 + 6;
    // IFD1 takes a 2-byte count, three 12-byte entries and a 4-byte link, so the thumbnail starts
    // at 14 + 2 + 36 + 4 = 56.
    const uint32_t at = ifd1 + 2 + 3 * 12 + 4;
    std::string tiff = std::string("II*\0", 4) + Le32(8);
    tiff += Le16(0) + Le32(ifd1);
    tiff += Le16(3);
    // The value 6 (JPEG compression) is a 16-bit one in a four-byte field; in little-endian order
    // Le32 puts it in the first two bytes, as TIFF wants.
    tiff += Le16(0x0103) + Le16(3) + Le32(1) + Le32(6);
    tiff += Le16(0x0201) + Le16(4) + Le32(1) + Le32(at);
    tiff += Le16(0x0202) + Le16(4) + Le32(1) + Le32(static_cast<uint32_t>(thumbnail.size()));
    tiff += Le32(0);
    return Segment(0xE1, std::string("Exif\0\0", 6) + tiff + thumbnail);
}

}  // namespace

std::string MakeJpeg(int width, int height, bool exifThumbnail) {
    std::string out("\xff\xd8", 2);
    out += Segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    // The inner call leaves exifThumbnail false, so the recursion ends after one level.
    if (exifThumbnail) out += ExifThumbnail(MakeJpeg(160, 120));
    out += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    out += Segment(0xC0, std::string(1, '\x08') + Be16(height) + Be16(width) +
                             std::string("\x01\x01\x11\x00", 4));
    // One code of length 1 in each table: DC category 0 and the AC end of block.
    const std::string table = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    out += Segment(0xC4, std::string(1, '\x00') + table);
    out += Segment(0xC4, std::string(1, '\x10') + table);
    out += Segment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6));
    const long blocks = static_cast<long>((width + 7) / 8) * ((height + 7) / 8);
    // Every 8x8 block costs two zero bits, one for "no DC change" and one for end of block.
    // 160x120 has 20 * 15 = 300 blocks, hence 600 bits or 75 full bytes.
    const long bits = 2 * blocks;
    out += std::string(static_cast<std::size_t>(bits / 8), '\0');
    // The last byte is filled up with ones: a single block leaves 2 bits, giving 0xff >> 2 = 0x3f.
    // Its top bit stays zero, so the scan never holds an 0xff that would need stuffing.
    if (bits % 8) out += static_cast<char>(0xff >> (bits % 8));
    return out + std::string("\xff\xd9", 2);
}

std::string MakeMp3(std::string const& title, std::string const& artist, std::string const& album,
                    int track, std::string const& cover, int frames) {
    std::string tags = Id3Text("TIT2", title) + Id3Text("TPE1", artist) + Id3Text("TALB", album) +
                       Id3Text("TRCK", std::to_string(track)) + Id3Text("TCON", "Chamber");
    // The explicit length keeps the embedded NULs: text encoding, MIME type, picture type 3 (front
    // cover) and an empty description.
    if (!cover.empty()) tags += Id3Frame("APIC", std::string("\0image/jpeg\0\x03\0", 14) + cover);
    std::string out = std::string("ID3\x04\0\0", 6) + Syncsafe(tags.size()) + tags;
    for (int frame = 0; frame < frames; ++frame)
        out += std::string("\xff\xfb\x90\x64", 4) + std::string(413, '\0');
    return out;
}

bool WriteFile(std::string const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

std::string MakeWav(int seconds, int rate, int amplitude) {
    std::string data;
    for (int i = 0; i < seconds * rate; ++i) {
        int16_t sample =
            static_cast<int16_t>(amplitude * std::sin(i * 2 * 3.14159265 * 440 / rate));
        data.push_back(static_cast<char>(sample & 0xFF));
        data.push_back(static_cast<char>((sample >> 8) & 0xFF));
    }
    auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto le16 = [](uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // data: one second at 8000 Hz has 16000 data bytes and gives 16036.
    return "RIFF" + le32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + le32(16) +
           le16(1) + le16(1) + le32(static_cast<uint32_t>(rate)) +
           le32(static_cast<uint32_t>(rate * 2)) + le16(2) + le16(16) + "data" +
           le32(static_cast<uint32_t>(data.size())) + data;
}

}  // namespace qnd_test
