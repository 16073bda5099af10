/*
 * Checks URI joining and parsing, escaping, trimming, bounded search, string copies and a hash,
 * mostly with tables of inputs and expected results. Return codes differ: 0 is success for
 * GetAbsoluteUri and ParseRelayURI, while 1 is success for ParseURI and GetHashValue. Some outputs
 * are filled with a marker such as "unchanged" first, so that a refused call that writes to them
 * is noticed. What StrDup and GetValue return belongs to the caller, who releases it with free.
 */
#include "utils/StringUtils.h"

#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using qnd_upnp::utils::StringUtils;

namespace {

TEST(StringUtils, GetAbsoluteUri) {
    // A url that already starts with the http scheme, in either letter case, comes back as it is.
    // One with a leading slash is put after host and port, which is why an empty host is refused
    // even though a base is given. Other relative forms are joined with a slash to base, or to
    // fallback when base is empty. An empty url gives 3001.
    struct {
        const char* url;
        const char* base;
        const char* host;
        int port;
        const char* fallback;
        int rc;
        const char* out;
    } rows[] = {
        {"/desc.xml", "http://10.0.0.2:80/", "10.0.0.2", 80, "", 0, "http://10.0.0.2:80/desc.xml"},
        {"/desc.xml", "http://10.0.0.2:80", "10.0.0.2", 80, "", 0, "http://10.0.0.2:80/desc.xml"},
        {"/desc.xml", "", "10.0.0.2", 49152, "http://x", 0, "http://10.0.0.2:49152/desc.xml"},
        {"HTTP://Other:1/a", "http://b/", "h", 1, "", 0, "HTTP://Other:1/a"},
        {"http://o/a", "", "h", 1, "f", 0, "http://o/a"},
        {"icon.png", "http://b/", "h", 1, "f", 0, "http://b//icon.png"},
        {"icon.png", "http://b", "h", 1, "f", 0, "http://b/icon.png"},
        {"icon.png", "", "h", 1, "http://f:2/dev", 0, "http://f:2/dev/icon.png"},
        // Other forms are not recognised and are joined as relative paths.
        {"https://o/a", "http://b", "h", 1, "", 0, "http://b/https://o/a"},
        {"//o/a", "", "h", 1, "http://f", 0, "http://h:1//o/a"},
        {"./a/../b", "", "h", 1, "http://f", 0, "http://f/./a/../b"},
        {"", "http://b", "h", 1, "", 3001, "unchanged"},
        {"/a", "http://b", "", 1, "", 3001, "unchanged"},
    };
    for (const auto& row : rows) {
        std::string out = "unchanged";
        EXPECT_EQ(row.rc, StringUtils::GetAbsoluteUri(row.url, row.base, row.host, row.port,
                                                      row.fallback, out))
            << row.url << " on " << row.base;
        EXPECT_EQ(row.out, out) << row.url << " on " << row.base;
    }
}

TEST(StringUtils, ParseURI) {
    // The port is required and must be 1 to 65535, digits only; a missing path becomes a single
    // slash. Without a port host stays empty, but with a bad one host is already set, so callers
    // must go by the return code.
    struct {
        const char* uri;
        int rc;
        const char* host;
        int port;
        const char* path;
    } rows[] = {
        {"http://192.168.1.20:49152/desc.xml", 1, "192.168.1.20", 49152, "/desc.xml"},
        {"http://192.168.1.20:8080", 1, "192.168.1.20", 8080, "/"},
        {"http://h:1/a:b/c?d=e:f", 1, "h", 1, "/a:b/c?d=e:f"},
        {"http://h:65535/", 1, "h", 65535, "/"},
        {"http://192.168.1.20/desc.xml", 0, "", 0, ""},
        // A colon after the authority is not a port.
        {"http://192.168.1.20/desc:8080/x", 0, "", 0, ""},
        {"http://h/a?x=1:2", 0, "", 0, ""},
        {"192.168.1.20:80/desc.xml", 0, "", 0, ""},
        {"http://h:0/", 0, "h", 0, ""},
        {"http://h:65536/", 0, "h", 0, ""},
        {"http://h:-80/", 0, "h", 0, ""},
        {"http://h:99999999999/", 0, "h", 0, ""},
        {"http://h:/", 0, "h", 0, ""},
        {"http://h:80x/", 0, "h", 0, ""},
        {"", 0, "", 0, ""},
    };
    for (const auto& row : rows) {
        std::string host;
        std::string path;
        int port = 0;
        EXPECT_EQ(row.rc, StringUtils::ParseURI(row.uri, host, port, path)) << row.uri;
        EXPECT_EQ(row.host, host) << row.uri;
        // After a refusal port and path are not compared; their values in those rows are filler.
        if (row.rc == 1) {
            EXPECT_EQ(row.port, port) << row.uri;
            EXPECT_EQ(row.path, path) << row.uri;
        }
    }
}

TEST(StringUtils, ParseRelayURI) {
    // Unlike in ParseURI, scheme and port may be left out, and the port is text with 80 as
    // default.
    struct {
        const char* uri;
        int rc;
        const char* host;
        const char* port;
        const char* path;
    } rows[] = {
        {"example.com/media/a.mp3", 0, "example.com", "80", "/media/a.mp3"},
        {"http://example.com:8080/a", 0, "example.com", "8080", "/a"},
        {"http://example.com", 0, "example.com", "80", "/"},
        {"example.com:81", 0, "example.com", "81", "/"},
        // The scheme is skipped in lower case only: the host then ends at "HTTP:".
        {"HTTP://example.com/a", 0, "HTTP", "", "//example.com/a"},
        {"", 1, "", "", ""},
    };
    for (const auto& row : rows) {
        std::string host;
        std::string port;
        std::string path;
        EXPECT_EQ(row.rc, StringUtils::ParseRelayURI(row.uri, host, port, path)) << row.uri;
        EXPECT_EQ(row.host, host) << row.uri;
        EXPECT_EQ(row.port, port) << row.uri;
        EXPECT_EQ(row.path, path) << row.uri;
    }
}

TEST(StringUtils, EscapeURI) {
    qnd_platform::LogCaptureScope capture;
    // Punctuation is escaped, the slash and the marks - . _ ~ included, and so is 0x7F, while 0x1F
    // and the two bytes above 0x7F pass unchanged. The four characters in the last row sit right
    // beside A, Z, a and z in ASCII, so they catch a range check that is off by one.
    struct {
        std::string in;
        std::string out;
    } rows[] = {
        {"a b", "a%20b"},         {"/music/x.mp3", "%2Fmusic%2Fx%2Emp3"},
        {"\xC3\xA9", "\xC3\xA9"}, {"-._~", "%2D%2E%5F%7E"},
        {"Az09", "Az09"},         {"\x7F\x1F", "%7F\x1F"},
        {"@[`{", "%40%5B%60%7B"},
    };
    for (const auto& row : rows) {
        std::string out = "old";
        StringUtils::EscapeURI(row.in, out);
        EXPECT_EQ(row.out, out) << row.in;
    }
    std::string out = "old";
    qnd_platform::ClearCapturedLog();
    StringUtils::EscapeURI("", out);
    EXPECT_EQ("old", out);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Empty String"));
}

TEST(StringUtils, Trimming) {
    // A zero byte is kept like a letter. That row needs the constructor with a length, as a bare
    // literal would end at its first byte.
    struct {
        std::string in;
        std::string both;
        std::string left;
        std::string right;
    } rows[] = {
        {"   ", "", "", ""},
        {"", "", "", ""},
        {" \t\f\va b\n\r", "a b", "a b\n\r", " \t\f\va b"},
        {"x", "x", "x", "x"},
        {std::string("\0x\0", 3), std::string("\0x\0", 3), std::string("\0x\0", 3),
         std::string("\0x\0", 3)},
    };
    for (const auto& row : rows) {
        std::string both = row.in;
        std::string left = row.in;
        std::string right = row.in;
        StringUtils::TrimString(both);
        StringUtils::TrimStringOnLeft(left);
        StringUtils::TrimStringOnRight(right);
        EXPECT_EQ(row.both, both);
        EXPECT_EQ(row.left, left);
        EXPECT_EQ(row.right, right);
    }
}

TEST(StringUtils, StrNStrStaysWithinLength) {
    // The haystack sits at the end of its own allocation, so a read past `length` would be seen
    // by the address sanitizer.
    const char bytes[] = {'\r', '\r', '\n', '\r', '\n'};
    std::vector<char> tail(bytes, bytes + sizeof bytes);
    const char* hay = tail.data();
    // The search has to start again after the first byte fails to lead to a match, and the hit
    // uses bytes 1 to 4. With length 4 the last of them is out of reach, and with 3 the needle is
    // longer than the haystack, so both give NULL.
    EXPECT_EQ(hay + 1, StringUtils::StrNStr(hay, 5, "\r\n\r\n"));
    EXPECT_EQ(nullptr, StringUtils::StrNStr(hay, 4, "\r\n\r\n"));
    EXPECT_EQ(nullptr, StringUtils::StrNStr(hay, 3, "\r\n\r\n"));
    EXPECT_EQ(hay, StringUtils::StrNStr(hay, 1, "\r"));
    EXPECT_EQ(nullptr, StringUtils::StrNStr(hay, 0, "\r"));
    EXPECT_EQ(nullptr, StringUtils::StrNStr(hay, 5, ""));
    EXPECT_EQ(nullptr, StringUtils::StrNStr(hay, 5, nullptr));
    EXPECT_EQ(nullptr, StringUtils::StrNStr(nullptr, 5, "\r"));
    // Length alone ends the search; strstr would stop at the zero byte.
    const char with_zero[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(with_zero + 2, StringUtils::StrNStr(with_zero, 4, "bc"));
}

TEST(StringUtils, Copies) {
    qnd_platform::LogCaptureScope capture;
    char* copy = StringUtils::StrDup("text");
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("text", copy);
    std::free(copy);
    qnd_platform::ClearCapturedLog();
    EXPECT_EQ(nullptr, StringUtils::StrDup(""));
    EXPECT_EQ(nullptr, StringUtils::StrDup(nullptr));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Invalid input"));

    char* value = StringUtils::GetValue(std::string("ab\0cd", 5));
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("ab", value);
    std::free(value);
    EXPECT_EQ(nullptr, StringUtils::GetValue(""));
}

TEST(StringUtils, GetHashValue) {
    // The expected values fit a hash that starts at 0 and, for each byte, multiplies by 33 and
    // XORs the byte in. For abc: 97; 97 * 33 = 3201, XOR 98 = 3299; 3299 * 33 = 108867, XOR 99 =
    // 108832. As signed chars 0xC3 and 0xA9 are -61 and -87: -61 * 33 = -2013, XOR -87 = 1930,
    // where unsigned ones would give 6538.
    struct {
        std::string in;
        int rc;
        std::string out;
    } rows[] = {
        {"abc", 1, "108832"},
        // Bytes above 0x7F count as negative (signed chars).
        {"\xC3\xA9", 1, "1930"},
        {"a", 1, "97"},
        {"/sdcard/Music/song.mp3", 1, "2566199992"},
        {"", 0, "untouched"},
        // A hash of 0 (a single zero byte) counts as no hash.
        {std::string(1, '\0'), 0, "untouched"},
    };
    for (const auto& row : rows) {
        std::string out = "untouched";
        EXPECT_EQ(row.rc, StringUtils::GetHashValue(row.in, out)) << row.in;
        EXPECT_EQ(row.out, out) << row.in;
    }
}

}  // namespace
