// Document encodings: the declaration's name, ISO-8859-1 widened to UTF-8, and bytes that are
// not UTF-8 replaced, one broken character at a time.
#include "utils/XmlCharset.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using qnd_upnp::utils::XmlCharset;

// Checks three steps of preparing XML text: finding the declared encoding, widening ISO-8859-1 to
// UTF-8, and replacing bytes that are not valid UTF-8. The two converters change the string in
// place, so the tests compare the same variable afterwards, and the repair also returns how many
// replacements it made. Fixed tables cover the edge cases, and a generated text of valid
// characters checks that the repair alters nothing it should keep.
TEST(XmlCharset, DeclarationNamesTheEncoding) {
    struct Row {
        const char* text;
        XmlCharset charset;
        const char* name;
    } rows[] = {
        {"<DIDL-Lite/>", XmlCharset::kUtf8, ""},
        {"<?xml version=\"1.0\"?><a/>", XmlCharset::kUtf8, ""},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", XmlCharset::kUtf8, "utf-8"},
        {"\xEF\xBB\xBF\n<?xml version='1.0' encoding = 'US-ASCII' ?>", XmlCharset::kUtf8,
         "US-ASCII"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", XmlCharset::kLatin1, "ISO-8859-1"},
        {"<?xml encoding=\"latin1\" version=\"1.0\"?>", XmlCharset::kLatin1, "latin1"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", XmlCharset::kOther, "windows-1252"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", XmlCharset::kOther, "UTF-16"},
        // Not a declaration: the name appears elsewhere, or the declaration never ends.
        {"<a encoding=\"ISO-8859-1\"/>", XmlCharset::kUtf8, ""},
        {"<?xml-stylesheet encoding=\"ISO-8859-1\"?>", XmlCharset::kUtf8, ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", XmlCharset::kUtf8, ""},
        {"<?xml version=\"1.0\" myencoding=\"ISO-8859-1\"?>", XmlCharset::kUtf8, ""},
    };
    for (const Row& row : rows) {
        // Preset so that rows with an empty name prove the function clears it when no encoding is
        // declared.
        std::string name = "left over";
        const std::string text = row.text;
        EXPECT_EQ(row.charset, qnd_upnp::utils::XmlDeclaredCharset(text.data(), text.size(), &name))
            << row.text;
        EXPECT_EQ(row.name, name) << row.text;
    }
}

TEST(XmlCharset, Latin1BytesBecomeTheirCodePoints) {
    // 0xE9 splits into 0xC0 | 3 and 0x80 | 0x29, giving C3 A9. 0x80 becomes the code point U+0080,
    // C2 80, and not a windows-1252 character.
    std::string text = "Caf\xE9 \x80\xFF ok";
    qnd_upnp::utils::XmlLatin1ToUtf8(text);
    EXPECT_EQ("Caf\xC3\xA9 \xC2\x80\xC3\xBF ok", text);
    std::string ascii = "plain";
    qnd_upnp::utils::XmlLatin1ToUtf8(ascii);
    EXPECT_EQ("plain", ascii);
}

TEST(XmlCharset, BrokenSequencesAreReplacedWholeOnesKept) {
    // U+FFFD in UTF-8. It takes three bytes, so a repair can lengthen the text: "a\x80z" grows
    // from three bytes to five.
    const std::string bad = "\xEF\xBF\xBD";
    // The count follows how far a sequence was valid. E2 82 is a good start that lacks its last
    // byte, so it becomes one mark; in E0 80 80 the second byte is already not allowed after E0,
    // so each of the three bytes gets its own.
    struct Row {
        std::string in, out;
        std::size_t replaced;
    } rows[] = {
        {"ascii only, longer than a word", "ascii only, longer than a word", 0},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF", 0},
        {"a\x80z", "a" + bad + "z", 1},                      // stray continuation byte
        {"\xC0\x80", bad + bad, 2},                           // overlong forms
        {"\xE0\x80\x80", bad + bad + bad, 3},
        {"\xED\xA0\x80", bad + bad + bad, 3},                 // a surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad, 4},       // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", bad + bad + bad + bad + bad, 5},
        {"x\xE2\x82", "x" + bad, 1},                          // cut short at the end
        {"\xE2\x82x\xF0\x9F\x8E", bad + "x" + bad, 2},
        {"12345678\xE9", "12345678" + bad, 1},                // after a whole word of ASCII
    };
    for (Row& row : rows) {
        std::string text = row.in;
        EXPECT_EQ(row.replaced, qnd_upnp::utils::XmlRepairUtf8(text)) << row.in;
        EXPECT_EQ(row.out, text) << row.in;
    }
}

TEST(XmlCharset, EveryCodePointSurvivesRepair) {
    // The fixed seed repeats the same text on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned> pick(1, 0x10FFFF);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        unsigned cp = pick(random);
        // Surrogates have no valid UTF-8 form and the repair would replace them, so these draws
        // are skipped.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp < 0x80) {
            text.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // For example 0x1F3B5 gives F0, 9F, 8E, B5. About 94 in 100 draws are above 0xFFFF and
            // end up here.
            text.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    const std::string before = text;
    EXPECT_EQ(0u, qnd_upnp::utils::XmlRepairUtf8(text));
    // A plain comparison keeps a failure from printing both long binary strings.
    EXPECT_TRUE(before == text);
}

}  // namespace
