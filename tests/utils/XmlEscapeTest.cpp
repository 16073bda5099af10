/*
 * Checks XML escaping and unescaping with tables of inputs and expected outputs, then with random
 * round trips. Output strings in the tables start as "old", so a pass shows that a result replaces
 * earlier content and that empty input leaves it alone. Empty input also has its own return code
 * and a single verbose log line. The round trip sends the escaped bytes through the parser too, as
 * an attribute and as element text, to show that they cannot break the markup around them.
 */
#include "utils/ErrorCodes.h"
#include "utils/XmlEscape.h"
#include "utils/XmlParser.h"

#include "platform/AndroidLog.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qnd_upnp::utils;
using qnd_platform::CapturedLogLines;
using qnd_platform::ClearCapturedLog;

namespace {

TEST(XmlEscape, Table) {
    qnd_platform::LogCaptureScope capture;
    // The pairs hold std::string because a string built from a plain literal ends at its first
    // zero byte; the row with a zero inside passes its length, 3, to keep it. Literals such as
    // "A\x01" "B" are split because B and C are hex digits and would otherwise become part of the
    // escape before them.
    const std::pair<std::string, std::string> rows[] = {
        {"a<b & 'c'\t", "a&lt;b &amp; &apos;c&apos;&#9;"},
        {"\"x\" > y", "&quot;x&quot; &gt; y"},
        // the control characters XML does not allow are left out
        {"\n\r\x01\x1F", "&#10;&#13;"},
        {"A\x01" "B\x08\x0B\x0C\x1F" "C", "ABC"},
        {"\x01\x02", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // the whole length, zero byte copied
        {" \x7F\xC3\xA9\xFF", " \x7F\xC3\xA9\xFF"},
        {"C:\\Music\\", "C:\\Music\\"},
    };
    for (const auto& row : rows) {
        std::string out = "old";
        EXPECT_EQ(QND_SUCCESS, XmlEscapeValue(row.first, out));
        EXPECT_EQ(row.second, out);
    }
    std::string out = "old";
    // Drops anything the rows above logged, so the count of one line belongs to the empty input
    // alone.
    ClearCapturedLog();
    EXPECT_EQ(UTILS_EMPTY_VALUE, XmlEscapeValue("", out));
    EXPECT_EQ("old", out);
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find("XmlEscapeValue: "));
    EXPECT_NE(std::string::npos, lines[0].text.find(": Empty String\n"));
    EXPECT_EQ(qnd_platform::kLogPriorityVerbose, lines[0].priority);
}

TEST(XmlUnescape, Table) {
    qnd_platform::LogCaptureScope capture;
    // The numeric rows sit on the borders of UTF-8 lengths: 2047 is the last two-byte character
    // (DF BF), 2048 the first of three bytes (E0 A0 80) and 65536 the first of four. 1114111 is
    // the highest code point, so 0x110000 stays as text, as do the surrogates D800 and 57343
    // (DFFF).
    const std::pair<std::string, std::string> rows[] = {
        {"&lt;x&gt;&nbsp;&#65;&#x42;&amp;", "<x> AB&"},
        {"&apos;&quot;", "'\""},
        // each entity is decoded once: an escaped entity stays an entity
        {"&amp;amp;", "&amp;"},
        {"&amp;lt;", "&lt;"},
        {"&amp;#65;", "&#65;"},
        {"&#38;lt;", "&lt;"},
        {"&#38;amp;", "&amp;"},
        // numeric references give UTF-8
        {"&#233;", "\xC3\xA9"},
        {"&#x4E2D;&#x4e2d;", "\xE4\xB8\xAD\xE4\xB8\xAD"},
        {"&#8217;", "\xE2\x80\x99"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#127;&#128;&#2047;&#2048;&#65535;&#65536;",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"},
        {"&#x0041;&#000066;&#10;", "AB\n"},
        // not a reference, or one to no character: left as it stands, nothing lost
        {"&#0;", "&#0;"},
        {"&#x0;", "&#x0;"},
        {"&#X41;", "&#X41;"},
        {"&#xD800;&#57343;", "&#xD800;&#57343;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#65abc; x;", "&#65abc; x;"},
        {"&# 65;&#-65;&#+65;&#;&#x;&#xG;", "&# 65;&#-65;&#+65;&#;&#x;&#xG;"},
        {"&#65", "&#65"},
        {"&#x41", "&#x41"},
        {"&#", "&#"},
        {"&", "&"},
        {"a & b; &unknown; &lt &AMP; &LT;", "a & b; &unknown; &lt &AMP; &LT;"},
        {"&&lt;;", "&<;"},
        {"&#65;&#65", "A&#65"},
        // up to the first zero byte
        {std::string("a&lt;\0&gt;", 10), "a<"},
        {"C:\\Music\\&amp;", "C:\\Music\\&"},
    };
    for (const auto& row : rows) {
        std::string out = "old";
        EXPECT_EQ(QND_SUCCESS, XmlUnescapeValue(row.first, out)) << row.first;
        EXPECT_EQ(row.second, out) << row.first;
    }
    // Input and output may be the same string, so the input must not be lost before it is read.
    std::string same = "&lt;a&gt;";
    EXPECT_EQ(QND_SUCCESS, XmlUnescapeValue(same, same));
    EXPECT_EQ("<a>", same);

    std::string out = "old";
    ClearCapturedLog();
    EXPECT_EQ(UTILS_EMPTY_VALUE, XmlUnescapeValue("", out));
    EXPECT_EQ("old", out);
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find(": Empty string\n"));
    EXPECT_EQ(qnd_platform::kLogPriorityVerbose, lines[0].priority);
}

TEST(XmlUnescape, ConvertSpecialNumbersTouchesOnlyNumericReferences) {
    // "&amp;#66;" must survive here: its "#66;" follows a semicolon, not an ampersand, so it is no
    // numeric reference until &amp; is decoded.
    std::string text = "&lt;&#65;&amp;#66;&#x4E2D;&#0;";
    ConvertSpecialNumbers(text);
    EXPECT_EQ("&lt;A&amp;#66;\xE4\xB8\xAD&#0;", text);
    std::string empty;
    ConvertSpecialNumbers(empty);
    EXPECT_EQ("", empty);
}

// A text of 100,000 entities in a megabyte decodes to the expected result in one pass.
TEST(XmlUnescape, ManyEntities) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        text += (i % 2) ? "&amp;lt;" : "&#x4E2D;";
        expected += (i % 2) ? "&lt;" : "\xE4\xB8\xAD";
    }
    // The long plain tail makes repeated shifting costly: a decoder that moved the rest of the
    // text for each entity would move this megabyte 100,000 times.
    text += std::string(1 << 20, 'x');
    expected += std::string(1 << 20, 'x');
    std::string out;
    ASSERT_EQ(QND_SUCCESS, XmlUnescapeValue(text, out));
    EXPECT_EQ(expected, out);
}

// Random bytes (without zero) survive escaping and unescaping, alone and as element text
// carried through the parser.
TEST(XmlEscape, RoundTripOnRandomBytes) {
    // The fixed seed makes a failing round repeatable. Bytes start at 1 because unescaping and
    // parsing both end at the first zero byte.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(1, 300);
    for (int round = 0; round < 2000; ++round) {
        std::string original(static_cast<size_t>(length(random)), 'x');
        for (char& c : original) {
            // Bias toward the bytes that matter.
            const int pick = byte(random);
            // The size less one leaves out the closing zero, so 12 characters remain; pick 26
            // gives 26 % 12 = 2, the ampersand. Since every pick below 64 is replaced, no control
            // character but newline and tab occurs. The others would be dropped by escaping and
            // could not come back.
            const char specials[] = "<>&'\";#x\n\t\\ ";
            c = pick < 64 ? specials[pick % (sizeof specials - 1)] : static_cast<char>(pick);
        }
        std::string escaped;
        ASSERT_EQ(QND_SUCCESS, XmlEscapeValue(original, escaped));
        for (char c : escaped) {
            ASSERT_TRUE(c != '<' && c != '>' && c != '"' && c != '\'') << escaped;
            // The test for c > 0 lets bytes from 0x80 up pass where char is signed and they are
            // negative.
            ASSERT_FALSE(c > 0 && c < 32) << escaped;
        }
        std::string back;
        ASSERT_EQ(QND_SUCCESS, XmlUnescapeValue(escaped, back));
        ASSERT_EQ(original, back);

        XmlParser parser;
        // The leading x keeps the text from being all blanks, which the parser does not keep as a
        // child between elements.
        ASSERT_EQ(1, XmlParserGetDomMA("<v a=\"" + escaped + "\">x" + escaped + "</v>", parser));
        NodeXml* node = nullptr;
        ASSERT_TRUE(XmlParserGetFirstNode(parser, node));
        ASSERT_EQ(QND_SUCCESS, XmlUnescapeValue(node->m_value, back));
        EXPECT_EQ("x" + original, back);
        XmlParserFreeNode(node);
        XmlParserDestroy(parser);
    }
}

}  // namespace
