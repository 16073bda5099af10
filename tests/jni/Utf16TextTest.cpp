// Java's UTF-16 texts to the standard UTF-8 the system works in.

#include "jni/JNIUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Quendali::JNIUtil;

TEST(Utf16ToUtf8, EncodesEveryRangeAndReplacesUnpairedSurrogates) {
    struct Row {
        std::vector<jchar> units;
        std::string utf8;
    } rows[] = {
        {{}, ""},
        {{'a', 'b'}, "ab"},
        {{0x00}, std::string(1, '\0')},            // one zero byte, not C0 80
        {{0x7F, 0x80}, "\x7F\xC2\x80"},            // edge of one and two bytes
        {{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},  // edge of two and three bytes
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0xD83C, 0xDF89}, "\xF0\x9F\x8E\x89"},          // a pair: four bytes
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},          // the last code point
        {{0xD83C, 'x'}, "\xEF\xBF\xBDx"},                // high surrogate alone
        {{'x', 0xDF89}, "x\xEF\xBF\xBD"},                // low surrogate alone
        {{0xDF89, 0xD83C}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
        {{0xD83C}, "\xEF\xBF\xBD"},                      // high surrogate at the end
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.utf8, JNIUtil::utf16ToUtf8(row.units.data(), row.units.size()))
            << "row of " << row.units.size() << " units";
    }
}
