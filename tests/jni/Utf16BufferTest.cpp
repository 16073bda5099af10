// UTF-8 texts to the UTF-16 units of Java strings: the thread's kept buffer, the ASCII runs it
// widens eight bytes at a time, and the bytes it leaves to the Java decoder.

#include "jni/Utf16Buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Quendali::Utf16Buffer;

namespace {

std::vector<jchar> Units(const Utf16Buffer& buffer) {
    return std::vector<jchar>(buffer.data(), buffer.data() + buffer.size());
}

std::vector<jchar> Ascii(const std::string& text) {
    return std::vector<jchar>(text.begin(), text.end());
}

}  // namespace

// Rows: the bytes, and their units (none: not well-formed, left to the Java decoder). The
// ASCII rows put the end of a run before, on and after each eight-byte step.
TEST(Utf16Buffer, DecodesWellFormedTextAndRefusesTheRest) {
    struct Row {
        std::string bytes;
        bool decoded;
        std::vector<jchar> units;
    } rows[] = {
        {"", true, {}},
        {"abcdefg", true, Ascii("abcdefg")},
        {"abcdefgh", true, Ascii("abcdefgh")},
        {"abcdefghi", true, Ascii("abcdefghi")},
        {"Tide Song 1000 & Co", true, Ascii("Tide Song 1000 & Co")},
        {std::string("a\0b", 3), true, {'a', 0, 'b'}},
        {"1234567\xC3\xA9", true, {'1', '2', '3', '4', '5', '6', '7', 0xE9}},
        {"12345678\xC3\xA9xyzxyzxy",
         true,
         {'1', '2', '3', '4', '5', '6', '7', '8', 0xE9, 'x', 'y', 'z', 'x', 'y', 'z', 'x', 'y'}},
        {"\xE2\x80\x94 Fjord", true, {0x2014, ' ', 'F', 'j', 'o', 'r', 'd'}},
        {"\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", true, {0x7FF, 0x800, 0xFFFF}},
        {"Kitchen \xF0\x9F\x8E\xB5",
         true,
         {'K', 'i', 't', 'c', 'h', 'e', 'n', ' ', 0xD83C, 0xDFB5}},
        {"\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},  // the last code point
        {"\xFFx", false, {}},
        {"a\xE2\x82", false, {}},             // cut at the end
        {"abcdefgh\xE2\x82z", false, {}},     // cut inside, after a full ASCII step
        {"\xC0\x80", false, {}},              // overlong U+0000
        {"\xE0\x9F\xBF", false, {}},          // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false, {}},      // overlong four-byte form
        {"\xED\xA0\xBDz", false, {}},         // a surrogate written as three bytes
        {"\xF4\x90\x80\x80", false, {}},      // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, {}},  // a five-byte lead
        {"ab\x80", false, {}},                // a continuation byte alone
    };
    Utf16Buffer& buffer = Utf16Buffer::ofThisThread();
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "row of " << row.bytes.size() << " bytes");
        ASSERT_EQ(row.decoded, buffer.decode(row.bytes.data(), row.bytes.size()));
        if (row.decoded) {
            EXPECT_EQ(row.units, Units(buffer));
        }
    }
}

// One buffer for texts of every length in turn: past the size a thread keeps, and back.
TEST(Utf16Buffer, KeepsNoUnitsOfAnEarlierText) {
    Utf16Buffer buffer;
    const std::string huge(200 * 1024, 'h');
    const std::string longer(300, 'l');
    for (const std::string* text : {&longer, &huge, &longer}) {
        ASSERT_TRUE(buffer.decode(text->data(), text->size()));
        EXPECT_EQ(Ascii(*text), Units(buffer));
    }
    ASSERT_TRUE(buffer.decode("ok", 2));
    EXPECT_EQ(Ascii("ok"), Units(buffer));
}
