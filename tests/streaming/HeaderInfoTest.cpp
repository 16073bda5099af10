/*
 * Checks, without opening a connection, how header records turn into wire text and back, how
 * payload is framed into chunks, and how callback tables and server lists are copied. The small
 * helpers form a record into a string or parse a literal message, and the tests compare the result
 * byte for byte, so field order and line ends count as part of the contract. Records hold plain
 * char pointers: those filled by hand point at local arrays or at copies the test frees itself,
 * while those built from a parsed message go back through their own free functions. Tests that
 * look for a log message hold a capture scope and clear it before the step that matters.
 */
#include "platform/LogCapture.h"
#include "streaming/HeaderInfo.h"
#include "utils/HTTPParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace qnd_upnp::streaming;
using qnd_upnp::utils::HTTPInfo;
using qnd_upnp::utils::HTTPParser;

namespace {

// A field value with a carriage return alone, which would end the line for some readers.
char g_lone_cr[] = "a\rEvil: 1";

// A heap copy that must be released with std::free. Null stays null, which lets a header node be
// given a name and no value.
char* Dup(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Returns whatever text was written even when forming fails, so a test can see how far it got; the
// result code is stored only if the caller asks for it.
std::string FormRequest(ReqHeaderInfo const& record, int* rc = nullptr) {
    std::string out;
    ReqHeaderInfo const* p = &record;
    int result = FormReqHeader(p, out);
    if (rc) *rc = result;
    return out;
}

std::string FormResponse(ResHeaderInfo const& record, int* rc = nullptr) {
    std::string out;
    ResHeaderInfo const* p = &record;
    int result = FormResHeader(p, out);
    if (rc) *rc = result;
    return out;
}

// A parse failure is recorded by EXPECT and the info is still returned, because the fatal ASSERT
// macros cannot be used in a function that returns a value.
boost::shared_ptr<HTTPInfo> Parsed(std::string const& text) {
    boost::shared_ptr<HTTPInfo> info(new HTTPInfo());
    EXPECT_EQ(0, HTTPParser::Parse(text.data(), static_cast<unsigned>(text.size()), info)) << text;
    return info;
}

TEST(FormReqHeader, FixedOrderAndAlwaysAcceptLanguage) {
    ReqHeaderInfo r;
    InitializeRequestHeaderInfo(&r);
    // A fresh record starts at 7, which is no method that can be written: forming it without
    // setting request_type is refused, as the next test shows.
    EXPECT_EQ(7, r.request_type);
    r.request_type = 0;
    char uri[] = "/a", host[] = "10.0.0.1:3434", connection[] = "close";
    r.uri = uri;
    r.http_version = HTTP_1_1;
    r.host = host;
    r.connection = connection;
    EXPECT_EQ(
        "GET /a HTTP/1.1\r\nAccept-Language: en-us\r\nConnection: close\r\n"
        "Host: 10.0.0.1:3434\r\n\r\n",
        FormRequest(r));

    // The coding is spelled with a capital C to show that it is recognised in any case, yet copied
    // to the wire as given.
    char type[] = "video/mp4", agent[] = "DLNA-Host", expect[] = "100-continue", te[] = "Chunked";
    char accept[] = "*/*";
    stArgument range{Dup("Range"), Dup("bytes=5-"), nullptr};
    // The node without a value comes first in the list, so the output also proves that leaving out
    // its line does not stop the walk to Range.
    stArgument skipped{Dup("X-Empty"), nullptr, &range};
    r.request_type = 2;
    r.accept = accept;
    r.content_type = type;
    r.user_agent = agent;
    r.expect = expect;
    r.transfer_encoding = te;
    r.content_length = 1234;  // not written beside chunked coding
    r.additional_headers = &skipped;
    EXPECT_EQ(
        "POST /a HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\nConnection: close\r\n"
        "Content-Type: video/mp4\r\nExpect: 100-continue\r\nHost: 10.0.0.1:3434\r\n"
        "Transfer-Encoding: Chunked\r\nUser-Agent: DLNA-Host\r\nRange: bytes=5-\r\n\r\n",
        FormRequest(r));
    // Dropping the coding while the version stays 1.0 brings the length back: it was the coding
    // that held it back, not the version.
    r.http_version = HTTP_1_0;  // neither a length nor a coding line toward HTTP/1.0
    std::string old = FormRequest(r);
    EXPECT_EQ(std::string::npos, old.find("Transfer-Encoding"));
    EXPECT_EQ(std::string::npos, old.find("Content-Length"));
    r.transfer_encoding = nullptr;
    EXPECT_NE(std::string::npos, FormRequest(r).find("Content-Length: 1234\r\n"));
    // The nodes themselves are on the stack, so only their strings are freed; the value of the
    // skipped node is null.
    std::free(skipped.name);
    std::free(range.name);
    std::free(range.value);

    // The fields between Content-Type and Last-Modified keep their fixed order too.
    ReqHeaderInfo fields;
    // The fields are set in the reverse of the order expected on the wire, so the order of
    // assignment cannot be what produces it.
    InitializeRequestHeaderInfo(&fields);
    fields.request_type = 0;
    fields.uri = uri;
    fields.http_version = HTTP_1_1;
    char date[] = "Sat, 27 Dec 2025 12:00:00 GMT", from[] = "user@example.com";
    char modified[] = "Fri, 26 Dec 2025 08:00:00 GMT";
    fields.last_modified = modified;
    fields.from = from;
    fields.date = date;
    fields.content_type = type;
    EXPECT_EQ(
        "GET /a HTTP/1.1\r\nAccept-Language: en-us\r\nContent-Type: video/mp4\r\n"
        "Date: Sat, 27 Dec 2025 12:00:00 GMT\r\nFrom: user@example.com\r\n"
        "Last-Modified: Fri, 26 Dec 2025 08:00:00 GMT\r\n\r\n",
        FormRequest(fields));
}

TEST(FormReqHeader, RefusesBadMethodVersionAndLineBreaks) {
    ReqHeaderInfo r;
    InitializeRequestHeaderInfo(&r);
    char uri[] = "/x";
    r.uri = uri;
    r.http_version = HTTP_1_1;
    int rc = 0;
    // The method is the first thing written, so a bad one leaves the text empty, while a bad
    // version is met only after "HEAD /x" is out. The text alone therefore does not tell success
    // from failure; the result code does.
    EXPECT_EQ("", FormRequest(r, &rc));  // method 7
    EXPECT_EQ(1, rc);
    r.request_type = 1;
    r.http_version = static_cast<HTTPVersion>(2);
    EXPECT_EQ("HEAD /x", FormRequest(r, &rc));
    EXPECT_EQ(1, rc);
    r.http_version = HTTP_1_1;

    // Header injection: a CR or LF anywhere in the URI, a field or a further header.
    char bad_uri[] = "/x HTTP/1.1\r\nEvil: 1\r\n";
    // Holds a bare line feed and no "Evil", so the rows that use it rest on the result code alone.
    char bad_value[] = "a\nb";
    stArgument bad_name{Dup("X\r\nEvil"), Dup("1"), nullptr};
    struct {
        const char* what;
        void (*apply)(ReqHeaderInfo&, char*, char*, stArgument*);
    } rows[] = {
        {"uri", [](ReqHeaderInfo& q, char* u, char*, stArgument*) { q.uri = u; }},
        {"host", [](ReqHeaderInfo& q, char*, char* v, stArgument*) { q.host = v; }},
        {"user agent", [](ReqHeaderInfo& q, char*, char* v, stArgument*) { q.user_agent = v; }},
        {"lone CR", [](ReqHeaderInfo& q, char*, char*, stArgument*) { q.date = g_lone_cr; }},
        {"extra name",
         [](ReqHeaderInfo& q, char*, char*, stArgument* a) { q.additional_headers = a; }},
        {"negative length",
         [](ReqHeaderInfo& q, char*, char*, stArgument*) { q.content_length = -5; }},
    };
    // Each row changes a copy of a record that is valid by now (HEAD, /x, HTTP/1.1), so the one
    // applied fault is the only reason for the refusal and no row affects the next.
    for (auto const& row : rows) {
        ReqHeaderInfo q = r;
        row.apply(q, bad_uri, bad_value, &bad_name);
        std::string out = FormRequest(q, &rc);
        EXPECT_EQ(1, rc) << row.what;
        EXPECT_EQ(std::string::npos, out.find("Evil")) << row.what;
    }
    std::free(bad_name.name);
    std::free(bad_name.value);
}

TEST(FormResHeader, StatusLinesAndRules) {
    qnd_platform::LogCaptureScope capture;
    ResHeaderInfo r;
    InitializeResponseInfo(&r);
    r.http_version = HTTP_1_1;
    r.status_code = 206;
    char ranges[] = "bytes", type[] = "audio/mpeg", server[] = "UPnP/1.0", te[] = "chunked";
    r.accept_ranges = ranges;
    r.content_type = type;
    r.server = server;
    r.content_length = 100;
    // An empty value is not the same as a null one: this line is written with nothing after the
    // colon and space, where the request test's null value dropped the whole line.
    stArgument dlna{Dup("contentFeatures.dlna.org"), Dup(""), nullptr};
    r.additional_headers = &dlna;
    EXPECT_EQ(
        "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 100\r\n"
        "Content-Type: audio/mpeg\r\nServer: UPnP/1.0\r\ncontentFeatures.dlna.org: \r\n\r\n",
        FormResponse(r));
    // content_length is still 100 here, so its absence from the text comes from the coding.
    r.transfer_encoding = te;
    std::string chunked = FormResponse(r);
    EXPECT_NE(std::string::npos, chunked.find("Transfer-Encoding: chunked\r\n"));
    EXPECT_EQ(std::string::npos, chunked.find("Content-Length"));

    // Cleared so that the message looked for below can only come from status 299, which has no
    // text in the table. The version is written before the status is looked up, hence the leftover
    // "HTTP/1.1 ".
    qnd_platform::ClearCapturedLog();
    int rc = 0;
    r.status_code = 299;
    EXPECT_EQ("HTTP/1.1 ", FormResponse(r, &rc));
    EXPECT_EQ(STREAMING_INVALID_PARAMS, rc);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Status string is null."));
    // Back to a known status, so that the version is the only thing left to refuse.
    r.status_code = 200;
    r.http_version = static_cast<HTTPVersion>(2);
    FormResponse(r, &rc);
    EXPECT_EQ(STREAMING_INVALID_PARAMS, rc);
    r.http_version = HTTP_1_0;
    r.status_code = 122;
    // Position 0 means that the status line opens the text, with nothing ahead of it.
    EXPECT_EQ(0u, FormResponse(r).find("HTTP/1.0 122 Request-URI too long\r\n"));

    char bad[] = "1\r\nSet-Cookie: x";
    r.server = bad;
    EXPECT_EQ(std::string::npos, FormResponse(r, &rc).find("Set-Cookie"));
    EXPECT_EQ(STREAMING_INVALID_PARAMS, rc);
    std::free(dlna.name);
    std::free(dlna.value);
}

// Counts the codes from 0 to 999 that have a text, so adding or removing a row means changing the
// number here. A code without a row gives null and no general text, and forming a response depends
// on that to refuse it.
TEST(StatusTable, FortySixRowsWithoutFallback) {
    int rows = 0;
    for (unsigned code = 0; code < 1000; ++code) rows += GetStatusString(code) != nullptr;
    EXPECT_EQ(46, rows);
    EXPECT_STREQ("Requested Range Not Satisfiable", GetStatusString(416));
    EXPECT_STREQ("Request URI Too Large", GetStatusString(414));
    EXPECT_EQ(nullptr, GetStatusString(418));
    // The method texts carry their trailing space, ready for the URI to follow.
    EXPECT_STREQ("GET ", GetRequest(qnd_upnp::utils::GET));
    EXPECT_STREQ("POST ", GetRequest(qnd_upnp::utils::POST));
    EXPECT_EQ(nullptr, GetRequest(qnd_upnp::utils::NOTIFY));
}

TEST(FormRequestHeaderInfo, FillsFieldsAndFurtherHeaders) {
    // The names come in mixed case and Date comes twice: fields are matched without regard to
    // case, and the later value wins.
    auto info = Parsed(
        "POST /up%20load HTTP/1.0\r\nHOST: 10.0.0.1\r\ncontent-length: 3\r\nDate: one\r\n"
        "Date: two\r\nExpect: 100-continue\r\nX-Empty:\r\nRange: bytes=0-\r\n\r\nabc");
    ReqHeaderInfo* r = FormRequestHeaderInfo(info);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(2, r->request_type);
    EXPECT_STREQ("/up%20load", r->uri);
    EXPECT_EQ(HTTP_1_0, r->http_version);
    EXPECT_STREQ("10.0.0.1", r->host);
    EXPECT_EQ(3, r->content_length);
    EXPECT_STREQ("two", r->date);
    EXPECT_STREQ("100-continue", r->expect);
    // Headers without a field of their own land in the list in the order they arrived; an empty
    // value is kept there as null.
    ASSERT_NE(nullptr, r->additional_headers);
    EXPECT_STREQ("X-Empty", r->additional_headers->name);
    EXPECT_EQ(nullptr, r->additional_headers->value);
    ASSERT_NE(nullptr, r->additional_headers->next);
    EXPECT_STREQ("Range", r->additional_headers->next->name);
    EXPECT_EQ(nullptr, r->additional_headers->next->next);
    std::string value = "unchanged";
    // The lookup ignores case but needs the whole name, so "Rang" does not find Range. A header
    // that is present with a null value counts as found and sets the string to empty.
    EXPECT_TRUE(GetResponseAdditionalHeaders(r->additional_headers, "RANGE", value));
    EXPECT_EQ("bytes=0-", value);
    EXPECT_TRUE(GetResponseAdditionalHeaders(r->additional_headers, "x-empty", value));
    EXPECT_EQ("", value);
    EXPECT_FALSE(GetResponseAdditionalHeaders(r->additional_headers, "Rang", value));
    EXPECT_FALSE(GetResponseAdditionalHeaders(nullptr, "Range", value));
    // Formed again, the header of empty value is not written.
    r->request_type = 0;
    r->content_length = 0;
    // The record owns its strings, so one taken out by hand is freed and then set to null before
    // FreeRequestHeader gets the record; a stale pointer left there would be freed twice.
    std::free(r->expect);
    r->expect = nullptr;
    ReqHeaderInfo const* formed = r;
    std::string text;
    ASSERT_EQ(0, FormReqHeader(formed, text));
    EXPECT_EQ(std::string::npos, text.find("X-Empty"));
    std::free(r->date);
    r->date = nullptr;
    FreeRequestHeader(r);
    FreeRequestHeader(nullptr);
}

// A request with a version other than 1.0 is taken as 1.1; the response test further down shows
// the opposite fallback, where 2.0 becomes 1.0.
TEST(FormRequestHeaderInfo, VersionsAndLengthConversion) {
    qnd_platform::LogCaptureScope capture;
    struct {
        const char* version;
        HTTPVersion expected;
    } versions[] = {{"1.0", HTTP_1_0}, {"1.1", HTTP_1_1}, {"0.9", HTTP_1_1}, {"2.0", HTTP_1_1}};
    for (auto const& row : versions) {
        auto info = Parsed(std::string("GET / HTTP/") + row.version + "\r\n\r\n");
        ReqHeaderInfo* r = FormRequestHeaderInfo(info);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(row.expected, r->http_version) << row.version;
        FreeRequestHeader(r);
    }
    // A request line without Content-Length is what the parser accepts here; the field itself
    // is checked through a response record, whose body the parser does not need.
    struct {
        // A value must be a plain decimal number to its end: "15x" gives 0 and not 15. As 0 could
        // also be a real length, the log message is what shows that the conversion failed.
        const char* value;
        long long expected;
        bool logged;
    } lengths[] = {
        {"15x", 0, true}, {"0x10", 0, true}, {"abc", 0, true}, {"-5", 0, true}, {"42", 42, false}};
    for (auto const& row : lengths) {
        boost::shared_ptr<HTTPInfo> info(new HTTPInfo());
        std::string head = "HTTP/1.1 200 OK\r\n\r\n";
        HTTPParser::Parse(head.data(), static_cast<unsigned>(head.size()), info);
        // Set after parsing, so the raw text reaches the conversion without the parser judging it
        // first.
        info->SetHeader("Content-Length", row.value);
        // The capture spans all rows; without this, the row for 42 would still find the message of
        // the row before it.
        qnd_platform::ClearCapturedLog();
        ResHeaderInfo* r = FormResponseHeaderInfo(info);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(row.expected, r->content_length) << row.value;
        EXPECT_EQ(row.logged,
                  qnd_platform::CapturedLogContains("bad conversion.. making length 0!"))
            << row.value;
        FreeResponseHeader(r);
    }
}

TEST(FormResponseHeaderInfo, VersionsAndCommonFields) {
    struct {
        const char* version;
        HTTPVersion expected;
    } versions[] = {{"1.1", HTTP_1_1}, {"1.0", HTTP_1_0}, {"2.0", HTTP_1_0}};
    for (auto const& row : versions) {
        auto info =
            Parsed(std::string("HTTP/") + row.version +
                   " 200 OK\r\nServer: s\r\nContent-Language: en\r\nAccept-Ranges: bytes\r\n"
                   "X-Other: o\r\n\r\n");
        ResHeaderInfo* r = FormResponseHeaderInfo(info);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(row.expected, r->http_version) << row.version;
        EXPECT_EQ(200u, r->status_code);
        EXPECT_STREQ("s", r->server);
        EXPECT_STREQ("en", r->content_language);
        EXPECT_STREQ("bytes", r->accept_ranges);
        ASSERT_NE(nullptr, r->additional_headers);
        EXPECT_STREQ("X-Other", r->additional_headers->name);
        FreeResponseHeader(r);
    }
}

TEST(ChunkFraming, BufferLengthBoundsAndWireForm) {
    // One chunk carries at most 0x80000 bytes. Its frame takes up to 9 more: five hex digits and
    // two line ends of two bytes each. The closing "0", line end and empty line add 5.
    EXPECT_EQ(0x80000ull + 9 + 5, CalculateChunkedBufferLength(0x80000, true));
    // One byte over the limit needs a second chunk, so 2 times 9 is 18, with no closing chunk.
    EXPECT_EQ(0x80001ull + 18, CalculateChunkedBufferLength(0x80001, false));
    EXPECT_EQ(5ull, CalculateChunkedBufferLength(0, true));
    EXPECT_EQ(0ull, CalculateChunkedBufferLength(0, false));
    // The largest piece does not wrap around 32 bits.
    EXPECT_GT(CalculateChunkedBufferLength(0xFFFFFFFFu, true), 0xFFFFFFFFull);

    // The last byte differs from the rest, so the comparison shows that exactly this byte moved
    // into the second chunk.
    std::string data(0x80001, 'x');
    data[0x80000] = 'y';
    unsigned long long framed = 0;
    char* buffer =
        FormChunkedPayload(data.data(), static_cast<unsigned>(data.size()), true, framed);
    ASSERT_NE(nullptr, buffer);
    std::string wire(buffer, static_cast<std::size_t>(framed));
    std::free(buffer);
    std::string expected = "80000\r\n" + data.substr(0, 0x80000) + "\r\n1\r\ny\r\n0\r\n\r\n";
    EXPECT_EQ(expected, wire);
    // The calculated length is an upper bound: the second chunk's size is one digit, not five, so
    // the frame is 4 bytes shorter than allowed for.
    EXPECT_LE(framed, CalculateChunkedBufferLength(0x80001, true));

    // The size is written in upper-case hex without leading zeros, so 10 becomes "A"; a piece that
    // is not the last gets no closing chunk.
    buffer = FormChunkedPayload("0123456789", 10, false, framed);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ("A\r\n0123456789\r\n", std::string(buffer, static_cast<std::size_t>(framed)));
    std::free(buffer);
    // A last piece without data is just the closing chunk, and a null pointer is accepted for it.
    buffer = FormChunkedPayload(nullptr, 0, true, framed);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ("0\r\n\r\n", std::string(buffer, static_cast<std::size_t>(framed)));
    std::free(buffer);
}

TEST(ManagerCopies, CallbackTablesAndServerNodes) {
    ServerAppCallbacks const* none = nullptr;
    EXPECT_EQ(nullptr, DupServerCallbacks(none));
    ServerAppCallbacks table{};
    ServerAppCallbacks const* p = &table;
    ServerAppCallbacks* copy = DupServerCallbacks(p);
    ASSERT_NE(nullptr, copy);
    std::free(copy);
    // The head must start as null, since the first call stores its node there. Later nodes go to
    // the end, so the list keeps the order of adding, and one call frees all of it.
    stServer* list = nullptr;
    AddServerInfo(1000, "10.0.0.1", "eth0", 3434, &list);
    AddServerInfo(1001, "10.0.0.2", "eth1", 3436, &list);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1000, list->serverId);
    ASSERT_NE(nullptr, list->next);
    EXPECT_EQ(1001, list->next->serverId);
    EXPECT_STREQ("eth1", list->next->interfaceName);
    EXPECT_EQ(3436, list->next->port);
    FreeServerInfoList(list);
}

}  // namespace
