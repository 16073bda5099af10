/*
 * Checks the HTTP message object on its own: its tables, rendering, field lookup, body storage,
 * cleaning and copying. Most messages are made by feeding text through the parser and are then
 * read with the getters, while others are filled by hand to reach cases no parsed text gives. In
 * the state checks 0 is a message still waiting for data and 1 a complete one. The lookups return
 * 0 when they succeed and another number when they fail. Tests that look for a log line clear the
 * captured log first, so that the line comes from the call under test.
 */
#include "utils/HTTPInfo.h"

#include "platform/LogCapture.h"
#include "tests/utils/HttpFeed.h"
#include "utils/HTTPParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qnd_upnp::utils;

namespace {

typedef boost::shared_ptr<HTTPInfo> InfoPtr;

// Feeds the text uncut and does not look at the parse result, so tests can also get a message that
// stops in the middle, such as inside a chunk-size line.
InfoPtr Parsed(const std::string& text) {
    InfoPtr info(new HTTPInfo);
    qnd_test::FeedInto(text, {}, info);
    return info;
}

TEST(HTTPTables, StatusReasons) {
    // A code missing from the table takes the reason of its hundred: 399 gives that of 300,
    // "Multiple Choices". The codes 99 and 600 lie just outside the classes 100 to 599.
    struct {
        unsigned code;
        const char* reason;
    } rows[] = {
        {100, "Continue"},
        {122, "Request-URI too long"},
        {200, "OK"},
        {226, "IM Used"},
        {308, "Resume Incomplete"},
        {404, "Not Found"},
        {416, "Requested Range Not Satisfiable"},
        {505, "HTTP Version not supported"},
        // Not in the table: the reason of the class.
        {154, "Continue"},
        {299, "OK"},
        {399, "Multiple Choices"},
        {418, "Bad Request"},
        {599, "Internal Server Error"},
        {0, "UNKNOWN"},
        {99, "UNKNOWN"},
        {600, "UNKNOWN"},
        {4294967295u, "UNKNOWN"},
    };
    for (const auto& row : rows) EXPECT_STREQ(row.reason, GetStatusString(row.code)) << row.code;
}

TEST(HTTPTables, Methods) {
    struct {
        const char* text;
        HTTPRequest type;
    } rows[] = {
        {"GET", GET},           {"HEAD", HEAD},           {"POST", POST},
        {"NOTIFY", NOTIFY},     {"SUBSCRIBE", SUBSCRIBE}, {"UNSUBSCRIBE", UNSUBSCRIBE},
        {"M-SEARCH", M_SEARCH},
    };
    // Both directions are checked, so a method whose text and value disagree in one of the two
    // tables is found.
    for (const auto& row : rows) {
        EXPECT_EQ(row.type, GetRequestType(row.text));
        EXPECT_STREQ(row.text, GetRequestString(row.type));
    }
    // The match is exact: lower case or a trailing blank makes the method unknown.
    EXPECT_EQ(UNKNOWN_METHOD, GetRequestType("get"));
    EXPECT_EQ(UNKNOWN_METHOD, GetRequestType("GET "));
    EXPECT_EQ(UNKNOWN_METHOD, GetRequestType(""));
    EXPECT_STREQ("UNKNOWN", GetRequestString(UNKNOWN_METHOD));
    // A value that is no enumerator still gives a string, not a null pointer.
    EXPECT_STREQ("UNKNOWN", GetRequestString(static_cast<HTTPRequest>(42)));
}

TEST(HTTPInfo, NewMessageIsEmpty) {
    qnd_platform::LogCaptureScope capture;
    HTTPInfo info;
    std::string text = "kept";
    EXPECT_EQ(UNKNOWN_METHOD, info.GetRequestType());
    EXPECT_EQ(0, info.GetStatus());
    EXPECT_EQ(0, info.GetState());
    EXPECT_FALSE(info.IsRequest());
    qnd_platform::ClearCapturedLog();
    // On failure the caller's string keeps its old content, which is why it starts as "kept".
    EXPECT_EQ(1, info.GetStartLine(text));
    EXPECT_EQ("kept", text);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Empty start line"));
    EXPECT_EQ(3002, info.GetURI(text));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("Uri value empty"));
}

TEST(HTTPInfo, RendersWithTheTableReason) {
    // The reason "Okay" is not kept: rendering takes "OK" from the table by the code 200. An empty
    // field value is written with the blank after its colon.
    InfoPtr info = Parsed("HTTP/1.1 200 Okay\r\nServer: Linux UPnP/1.0\r\nExt:\r\n\r\n");
    std::string header;
    EXPECT_EQ(0, info->GetHeader(header));
    EXPECT_EQ("HTTP/1.1 200 OK\r\nServer: Linux UPnP/1.0\r\nExt: \r\n\r\n", header);
    std::string line;
    info->GetStartLine(line);
    EXPECT_EQ("HTTP/1.1 200 OK\r\n", line);

    // The text of an unknown method is lost as well, so FOO is written as UNKNOWN.
    InfoPtr request = Parsed("FOO /x HTTP/1.0\r\n\r\n");
    // The string still holds the response rendered above, so this also shows that GetHeader
    // replaces the content and does not append.
    request->GetHeader(header);
    EXPECT_EQ("UNKNOWN /x HTTP/1.0\r\n\r\n", header);

    // A message without a start line renders as a response with version 0.0 and status 0. The
    // field refused for its empty name does not show up.
    HTTPInfo built;
    EXPECT_EQ(1, built.SetHeader("", "v"));
    EXPECT_EQ(0, built.SetHeader("Content-Length", "0"));
    built.GetHeader(header);
    EXPECT_EQ("HTTP/0.0 0 UNKNOWN\r\nContent-Length: 0\r\n\r\n", header);
}

TEST(HTTPInfo, HeaderValueIgnoresCaseAndTakesTheFirst) {
    InfoPtr info =
        Parsed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\ncontent-length: 7\r\nX: \r\n\r\n");
    std::string value;
    EXPECT_EQ(0, info->GetHeaderValue("content-length", value));
    EXPECT_EQ("0", value);
    // A field that is present but empty returns 0 with an empty value, which tells it apart from a
    // missing one, which returns 1.
    EXPECT_EQ(0, info->GetHeaderValue("x", value));
    EXPECT_EQ("", value);
    // One letter short is no match: names are compared whole, not by prefix.
    EXPECT_EQ(1, info->GetHeaderValue("Content-Lengt", value));
    EXPECT_EQ(1, info->GetHeaderValue("", value));
    EXPECT_EQ(1, info->GetHeaderValue(nullptr, value));
    std::vector<NameValue*> fields;
    // Lookup stops at the first of two equal names, but the list keeps both, in the order they
    // arrived.
    info->GetHeader(fields);
    ASSERT_EQ(3u, fields.size());
    EXPECT_EQ("content-length", fields[1]->name);
}

TEST(HTTPInfo, GetBody) {
    HTTPInfo empty;
    // The odd start value shows that the size is set to 0 even when there is no body.
    unsigned size = 99;
    EXPECT_EQ(nullptr, empty.GetBody(size));
    EXPECT_EQ(0u, size);

    HTTPInfo one;
    ASSERT_EQ(0, one.StoreData("abc", 3));
    // The call takes the body out of the message: the processed size falls to 0 and a second call
    // gives null. The caller owns the buffer and releases it with free.
    char* whole = one.GetBody(size);
    ASSERT_NE(nullptr, whole);
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, std::memcmp(whole, "abc", 3));
    EXPECT_EQ(0u, one.GetProcessedBodySize());
    EXPECT_EQ(nullptr, one.GetBody(size));
    std::free(whole);

    HTTPInfo two;
    two.StoreData("abc", 3);
    // The two pieces come back as one buffer of 3 + 4 = 7 bytes, in the order they were stored.
    two.StoreData("defg", 4);
    EXPECT_EQ(7u, two.GetProcessedBodySize());
    char* joined = two.GetBody(size);
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ(7u, size);
    EXPECT_EQ(0, std::memcmp(joined, "abcdefg", 7));
    EXPECT_EQ(0u, two.GetProcessedBodySize());
    std::free(joined);

    // Nothing to store: no piece is made.
    HTTPInfo nothing;
    EXPECT_EQ(0, nothing.StoreData("", 0));
    EXPECT_EQ(nullptr, nothing.GetBody(size));
}

TEST(HTTPInfo, StoreDataCountsAgainstTheContentLength) {
    InfoPtr info = Parsed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(0, info->StoreData("123", 3));
    EXPECT_EQ(0, info->GetState());
    // Three of the five bytes are there, so two of these four are taken and "67" is dropped
    // without an error. That completes the message.
    EXPECT_EQ(0, info->StoreData("4567", 4));
    EXPECT_EQ(1, info->GetState());
    // ReadBody appends, so the "<" stays in front, and it empties the stored body.
    std::string body = "<";
    info->ReadBody(body);
    EXPECT_EQ("<12345", body);
    EXPECT_EQ(0u, info->GetProcessedBodySize());
}

TEST(HTTPInfo, CleanInfoKeepsTheAddresses) {
    InfoPtr info = Parsed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab");
    info->SetClientIpAddress("192.168.1.20");
    info->SetMyIpAddress("192.168.1.5");
    info->SetClientPort(1900);
    info->CleanInfo();
    EXPECT_EQ("192.168.1.20", info->GetClientIpAddress());
    EXPECT_EQ("192.168.1.5", info->GetMyIpAddress());
    // The addresses survive the cleaning, but the port does not.
    EXPECT_EQ(0, info->GetClientPort());
    EXPECT_EQ(0, info->GetStatus());
    EXPECT_EQ(0, info->GetState());
    EXPECT_EQ(0u, info->GetStatusCode());
    EXPECT_EQ(0u, info->GetContentLength());
    EXPECT_EQ(0u, info->GetProcessedBodySize());
    std::vector<NameValue*> fields;
    info->GetHeader(fields);
    EXPECT_TRUE(fields.empty());
    // The cleaned message takes the next one from scratch.
    qnd_test::FeedInto("GET /b HTTP/1.1\r\n\r\n", {}, info);
    std::string uri;
    EXPECT_EQ(0, info->GetURI(uri));
    EXPECT_EQ("/b", uri);
    EXPECT_EQ(1, info->GetState());
}

TEST(HTTPInfo, CopyIsDeep) {
    InfoPtr info = Parsed("NOTIFY /e HTTP/1.1\r\nSID: u\r\nContent-Length: 3\r\n\r\nxyz");
    info->SetClientPort(5);
    HTTPInfo copy(*info);
    // The original is cleaned before the copy is read, so fields or body pieces shared between the
    // two would be missing below.
    info->CleanInfo();
    std::string value;
    EXPECT_EQ(0, copy.GetHeaderValue("sid", value));
    EXPECT_EQ("u", value);
    EXPECT_EQ(NOTIFY, copy.GetRequestType());
    EXPECT_EQ(1, copy.GetState());
    EXPECT_EQ(5, copy.GetClientPort());
    std::string body;
    copy.ReadBody(body);
    EXPECT_EQ("xyz", body);
}

TEST(HTTPInfo, GetHexCompletesALineBegunEarlier) {
    qnd_platform::LogCaptureScope capture;
    HTTPInfo info;
    // A start value other than 0 shows that the call sets it when it returns null.
    unsigned consumed = 7;
    qnd_platform::ClearCapturedLog();
    EXPECT_EQ(nullptr, info.GetHex("a\r\n", 3, consumed));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("No Hex value "));
    EXPECT_EQ(0u, consumed);

    // A message whose chunk-size line stopped after "1": the next packet brings "a\r\n".
    InfoPtr pending = Parsed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1");
    // The stored "1" and the new "a" make the line "1a". The 3 bytes consumed are "a", CR and LF,
    // so "xyz" is left for the caller as chunk data.
    const char* line = pending->GetHex("a\r\nxyz", 6, consumed);
    ASSERT_NE(nullptr, line);
    EXPECT_STREQ("1a", line);
    EXPECT_EQ(3u, consumed);

    // The packet ended between CR and LF: only the LF is used.
    InfoPtr split = Parsed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a;x\r");
    // The CR stored from the earlier packet is not part of the returned line.
    line = split->GetHex("\nabc", 4, consumed);
    ASSERT_NE(nullptr, line);
    EXPECT_STREQ("1a;x", line);
    EXPECT_EQ(1u, consumed);

    // Still no line end: nothing is used.
    InfoPtr open = Parsed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1");
    EXPECT_EQ(nullptr, open->GetHex("a;ext", 5, consumed));
    EXPECT_EQ(0u, consumed);
}

}  // namespace
