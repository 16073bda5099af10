/*
 * Runs tables of input strings through the protocolInfo splitter, the XML unescaper and the reader
 * of a URL's host. Each table feeds one parameterized test, which presets the outputs with a
 * marker and so also sees which of them a call left alone. Mind the result codes:
 * ParseProtocolInfo returns 1 when it succeeds, whereas UnescapeXmlValue and GetIPFromResource
 * return 0.
 */
#include "control/CPValueUtils.h"

#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace qnd_upnp::cp_utils;

namespace {

// ---------------------------------------------------------------------------------------------
// protocolInfo: both forms on one table; "-" marks a field the call leaves untouched.

struct ProtocolInfoRow {
    const char* text;
    // 1 when all three ':' were found, 0 otherwise.
    int result;
    const char* protocol;
    const char* network;
    const char* format;
    const char* info;
};

void PrintTo(const ProtocolInfoRow& row, std::ostream* os) {
    *os << '"' << row.text << '"';
}

class ProtocolInfo : public ::testing::TestWithParam<ProtocolInfoRow> {};

TEST_P(ProtocolInfo, FieldsAndResult) {
    const ProtocolInfoRow& row = GetParam();
    std::string protocol = "-", network = "-", format = "-", info = "-";
    // The fields are written from left to right, each once the ':' behind it is found, so a failed
    // call can leave some of them set. "http-get:*" sets the protocol, but the network stays "-"
    // because no second ':' ends it.
    EXPECT_EQ(row.result, ParseProtocolInfo(row.text, protocol, network, format, info));
    EXPECT_EQ(row.protocol, protocol);
    EXPECT_EQ(row.network, network);
    EXPECT_EQ(row.format, format);
    EXPECT_EQ(row.info, info);

    // The three-field form gives the same fields without the network.
    std::string protocol3 = "-", format3 = "-", info3 = "-";
    // The network is still parsed, just not handed out: "http-get:*:audio/L16" fails here too,
    // with only the protocol set.
    EXPECT_EQ(row.result, ParseProtocolInfo(row.text, protocol3, format3, info3));
    EXPECT_EQ(row.protocol, protocol3);
    EXPECT_EQ(row.format, format3);
    EXPECT_EQ(row.info, info3);
}

// Empty fields are valid as long as the separators are there, so ":::" succeeds with four empty
// strings. The last field needs no end mark and may be empty as well.
INSTANTIATE_TEST_SUITE_P(
    Strings, ProtocolInfo,
    ::testing::Values(
        ProtocolInfoRow{"http-get:*:audio/mpeg:*", 1, "http-get", "*", "audio/mpeg", "*"},
        ProtocolInfoRow{"http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;"
                        "DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000",
                        1, "http-get", "*", "video/mp4",
                        "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;"
                        "DLNA.ORG_FLAGS=01700000000000000000000000000000"},
        // Additional info that holds ':' itself stays whole behind the third ':'.
        ProtocolInfoRow{"rtsp-rtp-udp:*:video/x-ms-wmv:urn:x-vendor:flags", 1, "rtsp-rtp-udp", "*",
                        "video/x-ms-wmv", "urn:x-vendor:flags"},
        ProtocolInfoRow{"internal:10.60.0.2:image/jpeg:", 1, "internal", "10.60.0.2", "image/jpeg",
                        ""},
        ProtocolInfoRow{":::", 1, "", "", "", ""},
        ProtocolInfoRow{"http-get:*", 0, "http-get", "-", "-", "-"},
        ProtocolInfoRow{"http-get:*:audio/L16", 0, "http-get", "*", "-", "-"},
        ProtocolInfoRow{"http-get", 0, "-", "-", "-", "-"},
        ProtocolInfoRow{"", 0, "-", "-", "-", "-"}));

// ---------------------------------------------------------------------------------------------
// Unescaping: appends, decodes each reference once, numeric references as UTF-8.

struct UnescapeRow {
    // A std::string rather than a plain pointer, because one row has a zero byte in the middle.
    std::string in;
    const char* out;  // appended to "prefix|"
};

void PrintTo(const UnescapeRow& row, std::ostream* os) {
    *os << '"' << row.in << '"';
}

class Unescape : public ::testing::TestWithParam<UnescapeRow> {};

TEST_P(Unescape, AppendsTheDecodedText) {
    // Text already in the output must stay in front of the decoded text, which shows that the call
    // appends.
    std::string out = "prefix|";
    EXPECT_EQ(0, UnescapeXmlValue(GetParam().in, out));
    EXPECT_EQ(std::string("prefix|") + GetParam().out, out);
}

// Decoded text is not scanned again: "&amp;lt;" gives "&lt;" and not "<". Hexadecimal D55C and
// decimal 54620 are the same character and give the same three bytes. Whatever is no complete,
// valid reference is copied as it stands, such as "&#65" without its semicolon. In the last row
// the length 14 takes in the zero byte and the "&amp;c" behind it, which must not appear in the
// result.
INSTANTIATE_TEST_SUITE_P(
    Texts, Unescape,
    ::testing::Values(
        UnescapeRow{"&amp;lt;", "&lt;"}, UnescapeRow{"&#65;&#x41;", "AA"},
        UnescapeRow{"AT&T", "AT&T"},
        UnescapeRow{"Tom &amp; Jerry &quot;Live&quot; &apos;92&nbsp;&gt;&lt;",
                    "Tom & Jerry \"Live\" '92 ><"},
        // An "&" followed by other letters earlier, a real entity later.
        UnescapeRow{"R&B &apos;x&apos;", "R&B 'x'"},
        // Numeric references become UTF-8, also past one byte.
        UnescapeRow{"&#xE9;t&#233;", "\xC3\xA9t\xC3\xA9"},
        UnescapeRow{"&#xD55C;&#54620;", "\xED\x95\x9C\xED\x95\x9C"},
        UnescapeRow{"&#x1F600;", "\xF0\x9F\x98\x80"},
        // References to 0, surrogates and past Unicode stay as they stand; so does "&#X41;".
        UnescapeRow{"&#0;&#xD800;&#1234567;&#x110000;&#X41;",
                    "&#0;&#xD800;&#1234567;&#x110000;&#X41;"},
        UnescapeRow{"&#65", "&#65"},
        UnescapeRow{"&lt;DIDL-Lite&gt;&lt;item id=&quot;1&quot;/&gt;&lt;/DIDL-Lite&gt;",
                    "<DIDL-Lite><item id=\"1\"/></DIDL-Lite>"},
        // The walk ends at a first zero byte.
        UnescapeRow{std::string("a&amp;b\0&amp;c", 14), "a&b"}));

// Empty input counts as a failure, so a caller that treats an empty value as normal has to handle
// the 1 itself.
TEST(UnescapeXmlValue, EmptyInputLeavesTheOutput) {
    std::string out = "kept";
    EXPECT_EQ(1, UnescapeXmlValue("", out));
    EXPECT_EQ("kept", out);
}

// ---------------------------------------------------------------------------------------------
// Host of a resource URL.

struct HostRow {
    const char* url;
    int result;
    const char* address;  // "-" when left untouched
    const char* logged;   // "" when nothing is logged
};

void PrintTo(const HostRow& row, std::ostream* os) {
    *os << '"' << row.url << '"';
}

class ResourceHost : public ::testing::TestWithParam<HostRow> {};

// The address is written only on success; after a refusal it still holds the marker.
TEST_P(ResourceHost, AddressOrRefusal) {
    const HostRow& row = GetParam();
    qnd_platform::LogCaptureScope capture;
    std::string address = "-";
    EXPECT_EQ(row.result, GetIPFromResource(row.url, address));
    EXPECT_EQ(row.address, address);
    EXPECT_TRUE(!*row.logged || qnd_platform::CapturedLogContains(row.logged));
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ResourceHost,
    ::testing::Values(HostRow{"http://10.60.0.2:8200/MediaItems/22.mp3", 0, "10.60.0.2", ""},
                      HostRow{"http://10.60.0.2:8200", 0, "10.60.0.2", ""},
                      HostRow{"http://media.local:49152/content/media/object_id/7/res_id/0", 0,
                              "media.local", ""},
                      HostRow{"HTTP://10.60.0.2:8200/a.mp3", 1, "-", "URI empty!!!"},
                      HostRow{"rtsp://10.60.0.2:554/a", 1, "-", "URI empty!!!"},
                      HostRow{"", 1, "-", "URI empty!!!"},
                      HostRow{"http://10.60.0.2/a.mp3", 1, "-", "Error in the URL"},
                      // A ':' in the path or query is no port.
                      HostRow{"http://10.60.0.2/a:b.mp3", 1, "-", "Error in the URL"},
                      HostRow{"http://10.60.0.2?t=1:2", 1, "-", "Error in the URL"}));

}  // namespace
