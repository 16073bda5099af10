/*
 * Checks that the HTTP parser gives the same message however its bytes are cut into packets, and
 * that it refuses malformed or oversized input. The parser keeps its progress in the message
 * object, so a test creates a message, feeds it packet by packet and reads the outcome from it. In
 * those outcomes state 0 means more data is awaited, 1 that the message is complete and 2 that it
 * failed. Many tests are tables whose rows are fed in several packet sizes. The later tests cover
 * limits and memory use, then bodies ended by the close of the connection, and messages in a
 * single datagram.
 */
#include "utils/HTTPParser.h"

#include "platform/AndroidLog.h"
#include "platform/LogCapture.h"
#include "tests/utils/HttpFeed.h"
#include "utils/HTTPInfo.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own allocator statistics (their runtimes export it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <string>
#include <vector>

using namespace qnd_upnp::utils;
using qnd_test::EveryNBytes;
using qnd_test::Feed;
using qnd_test::FeedInto;
using qnd_test::Parsed;
using qnd_test::ReadDataFile;

namespace {

typedef boost::shared_ptr<HTTPInfo> InfoPtr;

// A new message is needed for each parse, because the progress of an earlier one would be carried
// on.
InfoPtr NewInfo() {
    return InfoPtr(new HTTPInfo);
}

// ---------------------------------------------------------------------------------------------
// Split-point sweep: every fixture gives the same message whole, cut in two at every offset and
// one byte per packet.

struct SweepRow {
    // The file name below http/, which also gives the test its name.
    const char* fixture;
    const char* body_file;  // expected body, or "" for none
    const char* start_line;
    // Counts fields with an empty value too.
    std::size_t field_count;
    int encoding;
};

// GoogleTest finds this function through the type of its argument and prints the fixture name,
// where it would otherwise dump the bytes of the row.
void PrintTo(const SweepRow& row, std::ostream* os) {
    *os << row.fixture;
}

class SplitSweep : public ::testing::TestWithParam<SweepRow> {};

TEST_P(SplitSweep, SameMessageWhateverThePackets) {
    const SweepRow& row = GetParam();
    std::string bytes = ReadDataFile(std::string("http/") + row.fixture);
    // A fixture that could not be read would leave the loops below nothing to cut.
    ASSERT_FALSE(bytes.empty()) << row.fixture;
    // The uncut result is checked against the row first and then serves as the reference for the
    // cut ones.
    Parsed whole = Feed(bytes);
    EXPECT_EQ(0, whole.rc);
    EXPECT_EQ(1, whole.state);
    EXPECT_EQ(2, whole.stage);
    EXPECT_EQ(row.start_line, whole.start_line);
    EXPECT_EQ(row.field_count, whole.fields.size());
    EXPECT_EQ(row.encoding, whole.encoding);
    // With an empty name the path would be the directory itself, so nothing is read and the
    // expected body is empty.
    std::string body = row.body_file[0] ? ReadDataFile(std::string("http/") + row.body_file) : "";
    EXPECT_EQ(body, whole.body);

    // The cuts run from 1 to size - 1, so both packets have at least one byte and some cut falls
    // inside each CR LF. The assertion stops at the first difference, which keeps a broken parser
    // from printing hundreds of them.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        ASSERT_EQ(whole, Feed(bytes, {cut})) << row.fixture << " cut at " << cut;
    }
    for (std::size_t size : {1u, 2u, 3u, 7u}) {
        ASSERT_EQ(whole, Feed(bytes, EveryNBytes(bytes.size(), size)))
            << row.fixture << " in packets of " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SplitSweep,
    ::testing::Values(SweepRow{"request_content_length.http", "request_content_length.body",
                               "POST /upnp/control/ContentDirectory HTTP/1.1", 6,
                               BODY_CONTENT_LENGTH},
                      SweepRow{"response_chunked_ext.http", "response_chunked_ext.body",
                               "HTTP/1.1 200 OK", 4, BODY_CHUNKED},
                      SweepRow{"response_header_only.http", "", "HTTP/1.1 200 OK", 7, BODY_NONE},
                      SweepRow{"notify_body.http", "notify_body.body",
                               "NOTIFY /event/AVTransport/1 HTTP/1.1", 7, BODY_CONTENT_LENGTH},
                      SweepRow{"ssdp_alive.http", "", "NOTIFY * HTTP/1.1", 7, BODY_NONE}),
    [](const ::testing::TestParamInfo<SweepRow>& info) {
        // Test names may hold only letters, digits and underscores, so the part from the dot on is
        // cut off: "ssdp_alive.http" becomes "ssdp_alive".
        std::string name = info.param.fixture;
        return name.substr(0, name.find('.'));
    });

TEST(HTTPParser, FixtureFieldsAndLineParts) {
    Parsed p = Feed(ReadDataFile("http/request_content_length.http"));
    EXPECT_TRUE(p.is_request);
    EXPECT_EQ(POST, p.method);
    EXPECT_EQ("/upnp/control/ContentDirectory", p.uri);
    EXPECT_EQ(1, p.major);
    EXPECT_EQ(1, p.minor);
    ASSERT_EQ(6u, p.fields.size());
    // The name keeps the case it was sent in, although lookups ignore case.
    EXPECT_EQ("HOST", p.fields[0].first);
    EXPECT_EQ("192.168.1.20:49152", p.fields[0].second);
    // The quotes belong to the value and are not stripped.
    EXPECT_EQ("\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"", p.fields[3].second);
    EXPECT_EQ(p.body.size(), p.content_length);

    Parsed r = Feed(ReadDataFile("http/response_header_only.http"));
    EXPECT_FALSE(r.is_request);
    // A response has no method, so it reads the same as a request with an unknown one. The
    // is_request flag tells them apart.
    EXPECT_EQ(UNKNOWN_METHOD, r.method);
    EXPECT_EQ(200u, r.status_code);
    EXPECT_EQ("EXT", r.fields[2].first);
    EXPECT_EQ("", r.fields[2].second);
}

// ---------------------------------------------------------------------------------------------
// Edge cases, each a small message.

TEST(HTTPParser, HeaderInThreePacketsWithBodyInTheLast) {
    // The text stops at the CR of the empty line, so the last packet brings the missing LF
    // together with the body.
    std::string head = "POST /x HTTP/1.1\r\nContent-Length: 4\r\nA: b\r\n\r";
    InfoPtr info = NewInfo();
    // The start line takes 16 + 2 bytes, so the first 20 end with "Co", in the middle of a field
    // name.
    ASSERT_EQ(0, FeedInto(head.substr(0, 20), {}, info));
    EXPECT_EQ(1, info->GetStatus());
    ASSERT_EQ(0, FeedInto(head.substr(20), {}, info));
    // One byte is still missing from the end of the header, so the status has not moved on.
    EXPECT_EQ(1, info->GetStatus());
    EXPECT_EQ(0, info->GetState());
    ASSERT_EQ(0, FeedInto("\nbody", {}, info));
    Parsed p = qnd_test::Snapshot(0, info);
    EXPECT_EQ(1, p.state);
    EXPECT_EQ("body", p.body);
    ASSERT_EQ(2u, p.fields.size());
    EXPECT_EQ("b", p.fields[1].second);
}

TEST(HTTPParser, WhereMessagesEnd) {
    // A last chunk ends the message with its size line, so "0;last" is enough without the empty
    // line after it. The size 1a is 16 + 10 = 26, the length of the alphabet. An empty
    // Content-Length counts as no body, and blanks between a chunk size and its semicolon are
    // accepted.
    struct {
        const char* text;
        int state;
        int encoding;
        const char* body;
    } rows[] = {
        // A response without length ends with its header (its connection is not known to close).
        {"HTTP/1.1 200 OK\r\nServer: s\r\n\r\nignored", 1, BODY_NONE, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, BODY_NONE, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", 1, BODY_NONE, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345678", 1, BODY_CONTENT_LENGTH, "12345"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n123", 0, BODY_CONTENT_LENGTH, "123"},
        // The same length twice says nothing else than once.
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab", 1,
         BODY_CONTENT_LENGTH, "ab"},
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", 1, BODY_NONE, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz"
         "\r\n0\r\n\r\n",
         1, BODY_CHUNKED, "abcdefghijklmnopqrstuvwxyz"},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3\r\nabc\r\n0;last\r\n", 1,
         BODY_CHUNKED, "abc"},
        // Hex digits of either case.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", 1,
         BODY_CHUNKED, "0123456789"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3 ; x\r\nabc\r\n", 0, BODY_CHUNKED,
         "abc"},
        // Trailer fields after the last chunk are not read.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\r\n\r\n", 1,
         BODY_CHUNKED, ""},
    };
    for (const auto& row : rows) {
        std::string text = row.text;
        // The text is fed uncut and then one byte per packet. The list of both cuts lives as long
        // as the loop, so the reference into it stays valid.
        for (const std::vector<std::size_t>& cuts :
             {std::vector<std::size_t>{}, EveryNBytes(text.size(), 1)}) {
            Parsed p = Feed(text, cuts);
            // The result is 0 for unfinished messages too: a missing rest is no error, and the
            // state tells whether more is needed.
            EXPECT_EQ(0, p.rc) << text;
            EXPECT_EQ(row.state, p.state) << text;
            EXPECT_EQ(row.encoding, p.encoding) << text;
            EXPECT_EQ(row.body, p.body) << text;
        }
    }
}

TEST(HTTPParser, StartLines) {
    Parsed p = Feed("HTTP/1.1 404 Not Found\r\n\r\n");
    EXPECT_EQ(0, p.rc);
    EXPECT_EQ(404u, p.status_code);
    EXPECT_EQ(1, p.major);
    EXPECT_EQ(1, p.minor);

    // An unknown method does not fail the message, and the query stays part of the URI.
    Parsed foo = Feed("FOO /a/b?c=d HTTP/1.0\r\n\r\n");
    EXPECT_EQ(0, foo.rc);
    EXPECT_EQ(1, foo.state);
    EXPECT_TRUE(foo.is_request);
    EXPECT_EQ(UNKNOWN_METHOD, foo.method);
    EXPECT_EQ("/a/b?c=d", foo.uri);
    EXPECT_EQ(0, foo.minor);

    // The start line is trimmed; the protocol name of a request line is not checked.
    Parsed m = Feed("  M-SEARCH * XTTP/1.1 \t\r\nMAN: \"ssdp:discover\"\r\n\r\n");
    EXPECT_EQ(0, m.rc);
    EXPECT_EQ(M_SEARCH, m.method);
    // The blanks and the tab at both ends are gone, while the text between them is kept as sent.
    EXPECT_EQ("M-SEARCH * XTTP/1.1", m.start_line);
    EXPECT_EQ("*", m.uri);
}

TEST(HTTPParser, HeaderLinesWithoutColon) {
    qnd_platform::LogCaptureScope capture;
    // A line without a colon continues the value before it. The line end is dropped but the two
    // leading blanks are kept, which gives "upnp:event  more".
    Parsed joined = Feed("NOTIFY * HTTP/1.1\r\nNT: upnp:event\r\n  more\r\n\r\n");
    EXPECT_EQ(0, joined.rc);
    ASSERT_EQ(1u, joined.fields.size());
    EXPECT_EQ("upnp:event  more", joined.fields[0].second);

    qnd_platform::ClearCapturedLog();
    // The same kind of line directly after the start line has no value to continue, so the message
    // fails.
    Parsed first = Feed("NOTIFY * HTTP/1.1\r\nno colon here\r\nNT: a\r\n\r\n");
    EXPECT_EQ(1, first.rc);
    EXPECT_EQ(2, first.state);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("colon not found in header"));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("StoreHeader failed!"));
}

// ---------------------------------------------------------------------------------------------
// Rejections: result, state and the log line, fed whole and one byte per packet.

struct RejectRow {
    // Appears only in failure messages, to tell which row broke.
    const char* name;
    // A std::string, because some rows are put together by the helpers below.
    std::string text;
    int rc;
    int state;
    // Has to be found in the captured log, so that a row cannot pass by being refused for another
    // reason.
    const char* log;
};

// The body is raw chunk text. The caller writes size lines and line ends, so it can also write
// wrong ones.
std::string Chunked(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body;
}

// The value is text and not a number, so that signs, blanks and numbers that overflow can be sent.
// Five body bytes follow whatever the value says.
std::string WithLength(const std::string& value) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + value + "\r\n\r\nabcde";
}

TEST(HTTPParser, Rejections) {
    qnd_platform::LogCaptureScope capture;
    // The value "chunked" is compared with its case, unlike field names. A length of 2^63 is one
    // more than a signed 64-bit number holds and is refused as too large, while 2^64 already fails
    // the conversion, so the two log different lines. Repeating the transfer coding is refused
    // even when both lines agree, unlike a repeated equal length.
    const RejectRow rows[] = {
        {"capital Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n", 1, 2,
         "Invalid Transfer-Encoding value!"},
        {"gzip coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 1, 2,
         "Invalid Transfer-Encoding value!"},
        {"length and chunked",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 1, 2,
         "Invalid header that has both Content-Length & Transfer-Encoding!"},
        {"two different lengths",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 10\r\n\r\nabcdefghij", 1, 2,
         "Conflicting Content-Length values!"},
        {"length then chunked in the second line",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\nX: y\r\nTransfer-Encoding: chunked\r\n\r\n", 1, 2,
         "Invalid header that has both Content-Length & Transfer-Encoding!"},
        {"two transfer codings",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", 1, 2,
         "More than one Transfer-Encoding!"},
        {"two chunked lines",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 1,
         2, "More than one Transfer-Encoding!"},
        {"length of 2^63", WithLength("9223372036854775808"), 1, 2, "Content-Length too large!"},
        {"length -1", WithLength("-1"), 1, 2, "Invalid Val, can not convert to int"},
        {"length +5", WithLength("+5"), 1, 2, "Invalid Val, can not convert to int"},
        {"length abc", WithLength("abc"), 1, 2, "Invalid Val, can not convert to int"},
        {"length 5 5", WithLength("5 5"), 1, 2, "Invalid Val, can not convert to int"},
        {"length 0x5", WithLength("0x5"), 1, 2, "Invalid Val, can not convert to int"},
        {"length beyond 64 bits", WithLength("18446744073709551616"), 1, 2,
         "Invalid Val, can not convert to int"},
        {"status without reason", "HTTP/1.1 200\r\n\r\n", 1, 2, "Reason phrase not found!"},
        {"status without code", "HTTP/1.1 \r\n\r\n", 1, 2, "Space not found!"},
        {"status code not a number", "HTTP/1.1 2x0 OK\r\n\r\n", 1, 2,
         "Invalid Val, can not convert to unsigned"},
        {"negative status code", "HTTP/1.1 -200 OK\r\n\r\n", 1, 2,
         "Invalid Val, can not convert to unsigned"},
        {"status without dot", "HTTP/11 200 OK\r\n\r\n", 1, 2, "Dot not found!"},
        {"status minor not a number", "HTTP/1.x 200 OK\r\n\r\n", 1, 2,
         "Invalid Val, can not convert to int"},
        {"request with one space", "GET /\r\n\r\n", 1, 2, "Space not found : 2!"},
        {"request without space", "GET\r\n\r\n", 1, 2, "Space not found : 1!"},
        {"leading CR LF", "\r\nGET / HTTP/1.1\r\n\r\n", 1, 2, "Space not found : 1!"},
        {"request without slash", "GET / HTTP\r\n\r\n", 1, 2, "Slash not found!"},
        {"request without dot", "GET / HTTP/1\r\n\r\n", 1, 2, "Dot not found!"},
        {"request major not a number", "GET / HTTP/a.1\r\n\r\n", 1, 2,
         "Invalid Val, can not convert to int"},
        {"header line without colon first", "GET / HTTP/1.1\r\nHost\r\n\r\n", 1, 2,
         "StoreHeader failed!"},
        {"header line with empty name", "GET / HTTP/1.1\r\n: value\r\n\r\n", 1, 2,
         "StoreHeader failed!"},
        {"blank field name", "GET / HTTP/1.1\r\n \t: value\r\n\r\n", 1, 2, "StoreHeader failed!"},
        {"chunk size zz", Chunked("zz\r\nab\r\n0\r\n\r\n"), 1, 2, "Invalid chunk size!"},
        {"chunk size -2", Chunked("-2\r\nab\r\n0\r\n\r\n"), 1, 2, "Invalid chunk size!"},
        {"chunk size +2", Chunked("+2\r\nab\r\n0\r\n\r\n"), 1, 2, "Invalid chunk size!"},
        {"chunk size with leading blank", Chunked(" 2\r\nab\r\n0\r\n\r\n"), 1, 2,
         "Invalid chunk size!"},
        {"chunk size 0x2", Chunked("0x2\r\nab\r\n0\r\n\r\n"), 1, 2, "Invalid chunk size!"},
        {"chunk size followed by junk", Chunked("2zz\r\nab\r\n0\r\n\r\n"), 1, 2,
         "Invalid chunk size!"},
        {"chunk size of 72 bits", Chunked("ffffffffffffffffff\r\nab\r\n"), 1, 2,
         "Chunk size too large!"},
        {"empty chunk-size line", Chunked("\r\n2\r\nab\r\n0\r\n\r\n"), 1, 2, "Invalid CRLF!"},
        {"chunk data without CR LF", Chunked("2\r\nabXY0\r\n\r\n"), 1, 2,
         "Invalid CRLF after chunk data!"},
        {"chunk data with LF only", Chunked("2\r\nab\n0\r\n\r\n"), 1, 2,
         "Invalid CRLF after chunk data!"},
        {"chunk data followed by CR only", Chunked("2\r\nab\r0\r\n\r\n"), 1, 2,
         "Invalid CRLF after chunk data!"},
    };
    for (const RejectRow& row : rows) {
        // The size of the whole text as packet size means a single packet. Both entries have to be
        // of type size_t, as the list takes one element type.
        for (std::size_t packet : {row.text.size(), std::size_t{1}}) {
            // Cleared before each feed, or the line logged for the whole text would also satisfy
            // the check for single bytes.
            qnd_platform::ClearCapturedLog();
            Parsed p = Feed(row.text, EveryNBytes(row.text.size(), packet));
            EXPECT_EQ(row.rc, p.rc) << row.name << ", packets of " << packet;
            EXPECT_EQ(row.state, p.state) << row.name << ", packets of " << packet;
            EXPECT_TRUE(qnd_platform::CapturedLogContains(row.log))
                << row.name << ": no \"" << row.log << "\"";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Hostile lengths: huge declared sizes allocate nothing ahead, sizes that do not fit fail, and
// the caps on header and chunk-size line hold at their exact edges.

TEST(HTTPParser, HostileLengths) {
    // One such line has 10 + 80 + 2 = 92 bytes.
    const std::string filler = "X-Filler: " + std::string(80, 'f') + "\r\n";
    // Builds a valid header of exactly total bytes, line ends included. Whole filler lines are
    // added while at least 200 bytes stay free, so for large totals the last field is left with
    // 189 to 280 bytes of padding.
    auto header_of = [&](std::size_t total) {
        std::string text = "GET / HTTP/1.1\r\n";
        while (text.size() + filler.size() + 200 <= total) text += filler;
        text += "X-Pad: ";
        // The size already includes "X-Pad: ", and the 4 stands for the two line ends added next.
        // Together they bring the text to exactly total bytes.
        text += std::string(total - text.size() - 4, 'p');
        text += "\r\n\r\n";
        return text;
    };
    const std::size_t cap = HTTPParser::kMaxHeaderBytes;
    // One byte short of the cap: with "3" in front the line is exactly at the cap, with "3 " it is
    // one over. The CR LF does not count.
    const std::string size_line_ok(HTTPParser::kMaxChunkSizeLineBytes - 1, ' ');
    // A huge declared size is no error as long as it fits: 2^60-1 is accepted and the message
    // waits with its 5 bytes, while 2^60 is refused. Leading zeros do not count against the range.
    // A header that has used up the cap without its empty line is refused at once: the 16 bytes of
    // the start line plus cap - 16 letters are enough.
    struct Row {
        const char* name;
        std::string text;
        int rc;
        int state;
        std::size_t body;
    } rows[] = {
        {"largest content length", WithLength("9223372036854775807"), 0, 0, 5},
        {"content length of 2^63", WithLength("9223372036854775808"), 1, 2, 0},
        {"content length of 2^64-1", WithLength("18446744073709551615"), 1, 2, 0},
        {"content length with leading zeros", WithLength("0000000000000000000000005"), 0, 1, 5},
        {"chunk of 2^60-1 bytes", Chunked("fffffffffffffff\r\nabcde"), 0, 0, 5},
        {"chunk of 2^60 bytes", Chunked("1000000000000000\r\nabcde"), 1, 2, 0},
        {"chunk of 2^32 bytes", Chunked("100000000\r\nabcde"), 0, 0, 5},
        {"chunk size with leading zeros", Chunked("00000000000000000000000003\r\nabc\r\n0\r\n"), 0,
         1, 3},
        {"header at the cap", header_of(cap), 0, 1, 0},
        {"header one byte over the cap", header_of(cap + 1), 1, 2, 0},
        {"header that never ends", "GET / HTTP/1.1\r\n" + std::string(cap, 'a'), 1, 2, 0},
        {"exactly the cap without the empty line",
         "GET / HTTP/1.1\r\n" + std::string(cap - 16, 'a'), 1, 2, 0},
        {"start line that never ends", std::string(cap + 10, 'G'), 1, 2, 0},
        {"chunk-size line at the cap", Chunked("3" + size_line_ok + "\r\nabc\r\n0\r\n"), 0, 1, 3},
        {"chunk-size line over the cap", Chunked("3 " + size_line_ok + "\r\nabc\r\n0\r\n"), 1, 2,
         0},
        {"chunk-size line that never ends", Chunked("3" + std::string(4000, ' ')), 1, 2, 0},
    };
    // Guards the helper itself: if it were off by a byte, the rows at the cap would no longer test
    // the edge.
    ASSERT_EQ(cap, header_of(cap).size());
    for (const Row& row : rows) {
        // A cap can be passed within one packet or be reached slowly over many, and both ways have
        // to give the same verdict. Packets of 1000 bytes also carry many lines at once.
        for (std::size_t packet : {row.text.size(), std::size_t{1000}, std::size_t{1}}) {
            Parsed p = Feed(row.text, EveryNBytes(row.text.size(), packet));
            EXPECT_EQ(row.rc, p.rc) << row.name << ", packets of " << packet;
            EXPECT_EQ(row.state, p.state) << row.name << ", packets of " << packet;
            // For a refused row this shows that none of the bytes after the header or size line
            // were stored.
            EXPECT_EQ(row.body, p.body.size()) << row.name << ", packets of " << packet;
        }
    }
}

// Bytes the heap holds for the program now.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers replace the allocator, so the statistics of the C library would not show
    // these blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // Large blocks that the C library maps separately are not part of the first number, so both
    // are added.
    return info.uordblks + info.hblkhd;
#endif
}

// A peer that sends its body in the smallest pieces it can (1-byte chunks, 1-byte segments)
// makes the message hold no more memory than a few times the body: the receivers' body caps
// count body bytes, so that is what must bound the memory.
TEST(HTTPParser, TinyBodyPiecesHoldMemoryNearTheBodySize) {
    const std::size_t body = 256 * 1024;
    std::string chunks;
    // A chunk takes 6 bytes on the wire for 1 byte of body, so this text is about 1.5 MB for a
    // body of 256 KB.
    for (std::size_t i = 0; i < body; ++i) chunks += "1\r\nx\r\n";
    struct Row {
        const char* name;
        std::string text;
        std::size_t packet;
    } rows[] = {
        {"1-byte chunks", Chunked(chunks + "0\r\n\r\n"), 8192},
        {"1-byte packets",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n" +
             std::string(body, 'x'),
         1},
    };
    for (const Row& row : rows) {
        // The cuts and the empty message are made before the first measurement, so that their
        // memory is not counted as held by the parse.
        std::vector<std::size_t> cuts = EveryNBytes(row.text.size(), row.packet);
        boost::shared_ptr<HTTPInfo> info(new HTTPInfo);
        const std::size_t before = HeapInUse();
        ASSERT_EQ(0, FeedInto(row.text, cuts, info)) << row.name;
        const std::size_t held = HeapInUse() - before;
        EXPECT_EQ(1, info->GetState()) << row.name;
        EXPECT_EQ(body, info->GetProcessedBodySize()) << row.name;
        // The limit is 3 * 262144 + 65536 = 851968 bytes. Storing each body byte in a block of its
        // own would go far beyond it: even 16 bytes per block come to 4194304.
        EXPECT_LT(held, 3 * body + 64 * 1024) << row.name;
        // Read after the measurement, because this copy of the body takes heap memory too.
        std::string text;
        info->ReadBody(text);
        EXPECT_EQ(std::string(body, 'x'), text) << row.name;
    }
}

TEST(HTTPParser, CapsFailWithAnErrorLine) {
    qnd_platform::LogCaptureScope capture;
    struct {
        std::string text;
        const char* log;
    } rows[] = {
        {"GET / HTTP/1.1\r\n" + std::string(HTTPParser::kMaxHeaderBytes, 'a'), "Header too long!"},
        {Chunked(std::string(2000, '1')), "Chunk-size line too long!"},
    };
    for (const auto& row : rows) {
        qnd_platform::ClearCapturedLog();
        // With packets of 512 bytes the cap is passed after several packets and not within the
        // first.
        EXPECT_EQ(1, Feed(row.text, EveryNBytes(row.text.size(), 512)).rc);
        // The priority is checked only on matching lines, so without this flag a log line that
        // never came would go unnoticed.
        bool found = false;
        for (const qnd_platform::LogRecord& line : qnd_platform::CapturedLogLines()) {
            if (line.text.find(row.log) != std::string::npos) {
                found = true;
                EXPECT_EQ(qnd_platform::kLogPriorityError, line.priority);
            }
        }
        EXPECT_TRUE(found) << row.log;
    }
}

// ---------------------------------------------------------------------------------------------
// Calls and verdicts.

TEST(HTTPParser, InvalidArgumentsChangeNothing) {
    // Wrong arguments return 1 like a parse error but do not set state 2, so the same message can
    // still be used for a proper packet afterwards.
    InfoPtr info = NewInfo();
    InfoPtr none;
    const char byte = 'G';
    EXPECT_EQ(1, HTTPParser::Parse(nullptr, 1, info));
    EXPECT_EQ(1, HTTPParser::Parse(&byte, 0, info));
    EXPECT_EQ(1, HTTPParser::Parse(&byte, 1, none));
    EXPECT_EQ(0, info->GetStatus());
    EXPECT_EQ(0, info->GetState());
    EXPECT_EQ(PARSING_CONTINUE, info->GetParsingStatus());
}

TEST(HTTPParser, VerdictsPerPacket) {
    // Three answers are kept apart here: the return value for errors, the parsing status for the
    // packet and the state for the message.
    InfoPtr info = NewInfo();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    // Header ends exactly with the packet: packet done, message waits.
    ASSERT_EQ(0, HTTPParser::Parse(head.data(), static_cast<unsigned>(head.size()), info));
    EXPECT_EQ(PARSING_DONE, info->GetParsingStatus());
    EXPECT_EQ(0, info->GetState());
    ASSERT_EQ(0, HTTPParser::Parse("abc", 3, info));
    // With 3 of 5 bytes stored, this packet gives "de", and "fg" is dropped.
    ASSERT_EQ(0, HTTPParser::Parse("defg", 4, info));
    EXPECT_EQ(1, info->GetState());
    // Bytes after a complete message are ignored.
    ASSERT_EQ(0, HTTPParser::Parse("more", 4, info));
    EXPECT_EQ(1, info->GetState());
    std::string body;
    info->ReadBody(body);
    EXPECT_EQ("abcde", body);

    // A receiver that never resets the verdict (the blocking exchange) still gets the body that
    // follows the header in the packet that ends it.
    InfoPtr unreset = NewInfo();
    // The first 20 bytes end with "Con", inside the second line, and the status is still
    // PARSING_DONE. So that status means the packet is used up, not that the header is complete.
    ASSERT_EQ(0, HTTPParser::Parse(head.data(), 20, unreset));
    EXPECT_EQ(PARSING_DONE, unreset->GetParsingStatus());
    std::string rest = head.substr(20) + "abcde";
    ASSERT_EQ(0, HTTPParser::Parse(rest.data(), static_cast<unsigned>(rest.size()), unreset));
    EXPECT_EQ(1, unreset->GetState());
    // ReadBody appends, so the body of the first message has to go.
    body.clear();
    unreset->ReadBody(body);
    EXPECT_EQ("abcde", body);

    // A failed message takes nothing more.
    InfoPtr bad = NewInfo();
    // The length leaves out the terminating null: 12 characters and two line ends make 16.
    EXPECT_EQ(1, HTTPParser::Parse("HTTP/1.1 200\r\n\r\n", 16, bad));
    // This text is valid by itself and is refused only because the message has already failed.
    EXPECT_EQ(1, HTTPParser::Parse("HTTP/1.1 200 OK\r\n\r\n", 19, bad));
    EXPECT_EQ(2, bad->GetState());
}

TEST(HTTPParser, ProgressIsLoggedPerPacket) {
    qnd_platform::LogCaptureScope capture;
    qnd_platform::ClearCapturedLog();
    // The numbers are offsets, so the packets are "GET", then the text up to "Host", then the
    // rest. The first log line quotes its packet, and after both cuts a line is still open.
    Feed("GET / HTTP/1.1\r\nHost: a\r\n\r\n", {3, 20});
    EXPECT_TRUE(qnd_platform::CapturedLogContains("parsing completed for data GET!"));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("CRLF not yet received !"));
}

// ---------------------------------------------------------------------------------------------
// Bodies that end with the connection or the datagram.

TEST(HTTPParser, BodyUntilCloseCompletesAtEndOfStream) {
    // The body holds an empty line of its own, which must not be taken for the end of a header or
    // of the message.
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root>\r\n\r\n</root>";
    for (std::size_t packet : {text.size(), std::size_t{1}, std::size_t{9}}) {
        InfoPtr info = NewInfo();
        info->SetBodyUntilClose(true);
        ASSERT_EQ(0, FeedInto(text, EveryNBytes(text.size(), packet), info));
        // All bytes are in, yet the message waits: without a length or chunks, only the end of the
        // connection can tell that the body is complete.
        EXPECT_EQ(0, info->GetState());
        EXPECT_EQ(BODY_UNTIL_CLOSE, info->GetEncodingType());
        EXPECT_EQ(0, HTTPParser::CompleteAtEndOfStream(info));
        EXPECT_EQ(1, info->GetState());
        std::string body;
        info->ReadBody(body);
        EXPECT_EQ("<root>\r\n\r\n</root>", body);
    }
}

TEST(HTTPParser, WhichMessagesRunUntilClose) {
    // The setting permits such a body but does not force it. Requests have none without a length,
    // and neither do responses with 100, 204 or 304, so these are complete with their header. The
    // 500 answer waits although no body byte has come, as more could follow.
    struct {
        const char* text;
        int state_after_packet;
        int encoding;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\n\r\nabc", 0, BODY_UNTIL_CLOSE},
        {"HTTP/1.0 500 Internal Server Error\r\nServer: s\r\n\r\n", 0, BODY_UNTIL_CLOSE},
        {"HTTP/1.1 100 Continue\r\n\r\n", 1, BODY_NONE},
        {"HTTP/1.1 204 No Content\r\n\r\n", 1, BODY_NONE},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", 1, BODY_NONE},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, BODY_NONE},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab", 1, BODY_CONTENT_LENGTH},
        {"NOTIFY /e HTTP/1.1\r\nSID: x\r\n\r\nabc", 1, BODY_NONE},
    };
    for (const auto& row : rows) {
        InfoPtr info = NewInfo();
        info->SetBodyUntilClose(true);
        EXPECT_EQ(0, FeedInto(row.text, {}, info)) << row.text;
        EXPECT_EQ(row.state_after_packet, info->GetState()) << row.text;
        EXPECT_EQ(row.encoding, info->GetEncodingType()) << row.text;
        // For a message that is already complete this changes nothing and returns 0 as well, so a
        // receiver may call it without asking for the state first.
        EXPECT_EQ(0, HTTPParser::CompleteAtEndOfStream(info)) << row.text;
        EXPECT_EQ(1, info->GetState()) << row.text;
    }
}

TEST(HTTPParser, EndOfStreamBeforeTheEndLeavesTheMessageAsItIs) {
    // The rows stop inside a body with a length (3 of 10 bytes), inside a chunk and inside the
    // header.
    const char* rows[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
        "HTTP/1.1 200 OK\r\nServer",
    };
    for (const char* text : rows) {
        InfoPtr info = NewInfo();
        info->SetBodyUntilClose(true);
        ASSERT_EQ(0, FeedInto(text, {}, info));
        EXPECT_EQ(1, HTTPParser::CompleteAtEndOfStream(info)) << text;
        // The state stays 0 and does not become 2, so the return value is the only sign that the
        // stream ended too early.
        EXPECT_EQ(0, info->GetState()) << text;
    }
    InfoPtr failed = NewInfo();
    EXPECT_EQ(1, FeedInto("HTTP/1.1 200\r\n\r\n", {}, failed));
    EXPECT_EQ(1, HTTPParser::CompleteAtEndOfStream(failed));
    // A message that had already failed keeps its state 2.
    EXPECT_EQ(2, failed->GetState());
    InfoPtr none;
    EXPECT_EQ(1, HTTPParser::CompleteAtEndOfStream(none));
}

// An interim 100 Continue is cleaned away and the final answer read into the same message:
// the until-close setting belongs to the connection and survives the cleaning.
TEST(HTTPParser, UntilCloseSurvivesCleanInfo) {
    InfoPtr info = NewInfo();
    info->SetBodyUntilClose(true);
    ASSERT_EQ(0, FeedInto("HTTP/1.1 100 Continue\r\n\r\n", {}, info));
    // A 100 response has no body even with the setting on, so it is complete at once and can be
    // cleaned for the final one.
    EXPECT_EQ(100u, info->GetStatusCode());
    info->CleanInfo();
    EXPECT_TRUE(info->GetBodyUntilClose());
    ASSERT_EQ(0, FeedInto("HTTP/1.1 200 OK\r\n\r\n<a/>", {}, info));
    // Without the setting the header alone would have completed the message, and "<a/>" would have
    // been ignored.
    EXPECT_EQ(0, HTTPParser::CompleteAtEndOfStream(info));
    std::string body;
    info->ReadBody(body);
    EXPECT_EQ("<a/>", body);
}

TEST(HTTPParser, Datagrams) {
    // A datagram is the whole message, so what a stream would wait for is an error here: a missing
    // empty line, 2 of 9 body bytes, or chunks without the last one. Bytes after a header without
    // a length become the body, as "extra" does, while a stream ignores them unless it runs until
    // close.
    struct {
        const char* text;
        int rc;
        int state;
        const char* body;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", 0, 1, ""},
        {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\nextra", 0, 1, "extra"},
        {"NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n", 0, 1, ""},
        {"M-SEARCH * HTTP/1.1\r\nMX: 3\r\nContent-Length: 2\r\n\r\nab", 0, 1, "ab"},
        {"M-SEARCH * HTTP/1.1\r\nMX: 3\r\nContent-Length: 9\r\n\r\nab", 1, 2, ""},
        {"NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n", 1, 2, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", 1, 2, ""},
        {"HTTP/1.1 200\r\n\r\n", 1, 2, ""},
    };
    for (const auto& row : rows) {
        InfoPtr info = NewInfo();
        std::string text = row.text;
        EXPECT_EQ(row.rc,
                  HTTPParser::ParseDatagram(text.data(), static_cast<unsigned>(text.size()), info))
            << text;
        EXPECT_EQ(row.state, info->GetState()) << text;
        std::string body;
        info->ReadBody(body);
        // What a failed message holds as its body is left open, so it is compared for accepted
        // rows only.
        if (row.rc == 0) {
            EXPECT_EQ(row.body, body) << text;
        }
    }
}

}  // namespace
