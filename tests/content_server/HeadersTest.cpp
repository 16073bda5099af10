// The header functions of the content server's sessions: the Range grammar's refusals, the
// DLNA contentFeatures value, the caption header, the URI helpers of the relay, the fault
// bodies and the access rules.

#include "content_server/ContentAccess.h"
#include "content_server/ContentHeaders.h"
#include "content_server/ContentRange.h"
#include "content_server/SoapErrorBody.h"
#include "streaming/HeaderInfo.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

namespace content_test {
namespace {

using namespace lontavo::mrcp;
using lontavo::profile_utils::Item;
using qnd_upnp::streaming::ReqHeaderInfo;
using qnd_upnp::streaming::ResHeaderInfo;

// Calls the content server's header helpers directly, with no server running and no socket opened.
// The larger tests walk a table in which each row pairs an input with the expected answer.
// NewRequest and NewResponse build the header structs that the caption and validation tests pass
// in, and the test that asked for a struct must hand it to the matching streaming Free function. A
// function that can refuse is checked first for its result, and its output is compared only where
// the row expects success.
ReqHeaderInfo* NewRequest() {
    ReqHeaderInfo* request = static_cast<ReqHeaderInfo*>(std::malloc(sizeof(ReqHeaderInfo)));
    qnd_upnp::streaming::InitializeRequestHeaderInfo(request);
    // The text is a heap copy because RequestValidation later releases it with std::free and
    // stores null in its place.
    request->uri = strdup("/x");
    request->http_version = qnd_upnp::streaming::HTTP_1_1;
    return request;
}

// The response holds nothing but the initialiser's values, so tests can expect additional_headers
// to stay null until a header is really added.
ResHeaderInfo* NewResponse() {
    ResHeaderInfo* response = static_cast<ResHeaderInfo*>(std::malloc(sizeof(ResHeaderInfo)));
    qnd_upnp::streaming::InitializeResponseInfo(response);
    return response;
}

// Two kinds of refusal are kept apart. A wrong unit, a piece without a dash and reversed bounds
// such as 5-3 give 400. Once there is a dash, bounds that are not plain digits, are both missing
// or do not fit the number type give 416.
TEST(RangeGrammar, ParsesOrRefusesEachForm) {
    struct Row {
        char const* value;
        int result;
        std::size_t ranges;
        // Kind of the first range in the list. The zeros in the refused rows are fillers and are
        // never compared.
        int first_kind;
    } const rows[] = {
        {"bytes=0-", 200, 1, RANGE_OPEN_END},
        {"bytes=-0", 200, 1, RANGE_SUFFIX},
        {"bytes=0-0", 200, 1, RANGE_SINGLE_BYTE},
        {"bytes=5-9", 200, 1, RANGE_BOTH_BOUNDS},
        {"  bytes= 0-10,,20-30 ", 200, 2, RANGE_BOTH_BOUNDS},  // trimmed, empty piece dropped
        {"bytes=0-10,,20-30\r\n", 200, 2, RANGE_BOTH_BOUNDS},
        {"items=0-5", 400, 0, 0},
        {"xbytes=0-5", 400, 0, 0},
        {"BYTES=0-5", 200, 1, RANGE_BOTH_BOUNDS},
        {"bytes=5", 400, 0, 0},
        {"bytes=5-3", 400, 0, 0},
        {"bytes=a-3", 416, 0, 0},
        {"bytes=+1-3", 416, 0, 0},
        {"bytes=0-1, 4-5", 200, 2, RANGE_BOTH_BOUNDS},
        {"bytes=0-1,\t4-5 ,", 200, 2, RANGE_BOTH_BOUNDS},
        {"bytes=1-2-3", 416, 0, 0},
        {"bytes=-", 416, 0, 0},
        {"bytes=99999999999999999999-", 416, 0, 0},
    };
    for (Row const& row : rows) {
        std::list<stRangeInfo> ranges;
        EXPECT_EQ(row.result, GetRangeList(row.value, ranges)) << row.value;
        // What a refused value leaves in the list is not part of the check.
        if (row.result != 200) continue;
        // A wrong size has to end the test here, because front() on an empty list is undefined.
        ASSERT_EQ(row.ranges, ranges.size()) << row.value;
        EXPECT_EQ(row.first_kind, ranges.front().kind) << row.value;
    }
    // The same two ranges are tried in both orders, and the answer differs. With the open-ended
    // range last it is RANGE_ANSWER_NOT_MERGED, with it first it is RANGE_ANSWER_MERGED, so a
    // caller must keep the order in which the client sent them.
    std::list<stRangeInfo> open_later;
    GetRangeList("bytes=0-9,20-", open_later);
    EXPECT_EQ(RANGE_ANSWER_NOT_MERGED, FindResponseByRangeList(open_later));
    std::list<stRangeInfo> closed;
    GetRangeList("bytes=20-,0-9", closed);
    EXPECT_EQ(RANGE_ANSWER_MERGED, FindResponseByRangeList(closed));
    EXPECT_EQ(RANGE_ANSWER_NONE, FindResponseByRangeList(std::list<stRangeInfo>()));
}

// The text after the last colon of the protocol info wins when there is one. Without a colon,
// local content falls back to the value for its item type, while relay content passes the whole
// string on. Thus "no-colon-here" becomes "DLNA.ORG_OP=01" for a local video but stays as it is
// for a relayed one.
TEST(ContentFeatures, ValuePerKindAndProtocolInfo) {
    struct Row {
        char const* mime;
        char const* protocol_info;
        MrcpContentType kind;
        Item::ItemType type;
        char const* expected;  // null: no value
    } const rows[] = {
        {"audio/mpeg", "", MRCP_LOCAL_CONTENT, Item::AUDIO, "DLNA.ORG_OP=01"},
        {"video/mp4", "", MRCP_LOCAL_CONTENT, Item::VIDEO, "DLNA.ORG_OP=01"},
        {"image/jpeg", "", MRCP_LOCAL_CONTENT, Item::IMAGE, "*"},
        {"video/mp4", "http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_BL;DLNA.ORG_OP=01",
         MRCP_LOCAL_CONTENT, Item::VIDEO, "DLNA.ORG_PN=AVC_MP4_BL;DLNA.ORG_OP=01"},
        {"video/mp4", "no-colon-here", MRCP_LOCAL_CONTENT, Item::VIDEO, "DLNA.ORG_OP=01"},
        {"video/mp4", "no-colon-here", MRCP_RELAY_CONTENT, Item::VIDEO, "no-colon-here"},
        {"text/xml", "", MRCP_LOCAL_CONTENT, Item::IMAGE,
         "CORVANE.COM_PN=QOR_DIDL_S_IMAGE;CORVANE.COM_DIDL_S_IMAGE=1;CORVANE.COM_DIDLSIMAGE=1"},
        {"text/xml", "", MRCP_LOCAL_CONTENT, Item::AUDIO,
         "DLNA.ORG_OP=01;CORVANE.COM_PN=QOR_DIDL_S_AUDIO;CORVANE.COM_DIDL_S_AUDIO=1;"
         "CORVANE.COM_DIDLSAUDIO=1"},
        {"text/plain", "", MRCP_LOCAL_CONTENT, Item::UNKNOWN, nullptr},
    };
    for (Row const& row : rows) {
        boost::shared_ptr<ContentInfo> info =
            boost::make_shared<ContentInfo>(row.mime, row.kind, row.type);
        info->protocol_info_ = row.protocol_info;
        // The preset text makes a call that reports success without assigning anything fail the
        // comparison below.
        std::string value = "untouched";
        bool chosen = GetContentFeatures(info, row.type, value);
        EXPECT_EQ(row.expected != nullptr, chosen) << row.mime << " " << row.protocol_info;
        if (row.expected != nullptr) {
            EXPECT_EQ(row.expected, value);
        }
    }
}

// The smi subtitle is named whatever the request sent; a getCaptionInfo.qor value that is not
// a number suppresses the header.
TEST(CaptionHeader, SmiFirstAndOnlyForVideo) {
    boost::shared_ptr<ContentInfo> video =
        boost::make_shared<ContentInfo>("video/mp4", MRCP_LOCAL_CONTENT, Item::VIDEO);
    // The smi entry comes second and in upper case, so a choice by position or by a case-sensitive
    // extension would pick the wrong subtitle.
    video->caption_list_ = {"subtitle_4.srt", "subtitle_5.SMI"};
    struct Row {
        char const* asked;  // getCaptionInfo.qor value, null for none
        bool ok;
        char const* uri;  // expected header, null for none
    } const rows[] = {
        {nullptr, true, "http://10.60.0.1:3434/subtitle_5.SMI"},
        {"1", true, "http://10.60.0.1:3434/subtitle_5.SMI"},
        {"0", true, "http://10.60.0.1:3434/subtitle_5.SMI"},
        {"yes", false, nullptr},
    };
    for (Row const& row : rows) {
        ReqHeaderInfo* request = NewRequest();
        // A row without a value adds no header at all, which is a different case from a header
        // with an odd value. Both "0" and "1" count as numbers and lead to the same result as no
        // header.
        if (row.asked != nullptr)
            AddAdditionalHeaderInRequest("getcaptioninfo.qor", row.asked, request);
        ResHeaderInfo* response = NewResponse();
        EXPECT_EQ(row.ok,
                  AddCaptionInfoInResponseHeader("10.60.0.1", 3434, video, request, response));
        std::string value;
        // The lookup works on any additional header list, so it serves here to read back the
        // response's headers.
        bool present =
            GetRequestDlnaHeaders(response->additional_headers, "CaptionInfo.qor", value);
        EXPECT_EQ(row.uri != nullptr, present);
        if (row.uri != nullptr) {
            EXPECT_EQ(row.uri, value);
        }
        qnd_upnp::streaming::FreeRequestHeader(request);
        qnd_upnp::streaming::FreeResponseHeader(response);
    }
    boost::shared_ptr<ContentInfo> audio =
        boost::make_shared<ContentInfo>("audio/mpeg", MRCP_LOCAL_CONTENT, Item::AUDIO);
    // The audio item has a subtitle too, so it is the item type and not an empty list that keeps
    // the header away.
    audio->caption_list_ = {"subtitle_6.srt"};
    ReqHeaderInfo* request = NewRequest();
    ResHeaderInfo* response = NewResponse();
    // Having nothing to add for a non-video item still counts as success; the null list on the
    // next line shows that no header was written.
    EXPECT_TRUE(AddCaptionInfoInResponseHeader("10.60.0.1", 3434, audio, request, response));
    EXPECT_EQ(nullptr, response->additional_headers);
    // A null request is refused even for the audio item that has just succeeded with a real one.
    EXPECT_FALSE(AddCaptionInfoInResponseHeader("10.60.0.1", 3434, audio, nullptr, response));
    qnd_upnp::streaming::FreeRequestHeader(request);
    qnd_upnp::streaming::FreeResponseHeader(response);
}

TEST(RequestValidation, UriAndHostRules) {
    ReqHeaderInfo* request = NewRequest();
    int status = 0;
    EXPECT_FALSE(ValidateHeader(request, status));  // HTTP/1.1 without Host
    EXPECT_EQ(400, status);
    // Only the version changes between the two calls, which shows that the Host header is demanded
    // for HTTP/1.1 and not for 1.0.
    request->http_version = qnd_upnp::streaming::HTTP_1_0;
    EXPECT_TRUE(ValidateHeader(request, status));
    EXPECT_EQ(200, status);
    std::free(request->uri);
    // The version is still 1.0 here, so the 400 that follows can come only from the missing URI.
    request->uri = nullptr;
    EXPECT_FALSE(ValidateHeader(request, status));
    EXPECT_EQ(400, status);
    qnd_upnp::streaming::FreeRequestHeader(request);
    ResHeaderInfo* response = NewResponse();
    // An empty name and an empty value are each refused, and neither attempt may leave an entry in
    // the list.
    EXPECT_FALSE(AddAdditionalHeaderInResponse("", "v", response));
    EXPECT_FALSE(AddAdditionalHeaderInResponse("X-Empty", "", response));
    EXPECT_EQ(nullptr, response->additional_headers);
    qnd_upnp::streaming::FreeResponseHeader(response);
}

// A relay token is the path without its leading slash, cut at the query or fragment and
// percent-decoded: "/%31%32345" gives "12345", as %31 is '1' and %32 is '2'. Later slashes stay in
// the token, and an absolute URI gives the same token as its path alone.
TEST(UriHelpers, TokensPathsAndHosts) {
    struct TokenRow {
        char const* uri;
        bool ok;
        char const* token;
    } const tokens[] = {
        {"/12345", true, "12345"},
        {"/12345?seek=10#t", true, "12345"},
        {"/%31%32345", true, "12345"},
        {"http://10.60.0.1:3434/12345", true, "12345"},
        {"http://10.60.0.1:3434", false, ""},
        {"/", false, ""},
        {"", false, ""},
        {"/sub/dir", true, "sub/dir"},
    };
    for (TokenRow const& row : tokens) {
        // The function gets a writable heap copy, while the row's own text stays intact for the
        // failure message.
        char* uri = strdup(row.uri);
        std::string token;
        EXPECT_EQ(row.ok, GetRelayId(uri, token)) << row.uri;
        if (row.ok) {
            EXPECT_EQ(row.token, token) << row.uri;
        }
        std::free(uri);
    }
    // A URI without a port yields 80. A scheme other than http or https, a port that is not a
    // number and one above 65535, such as 70000, are refused.
    struct HostRow {
        char const* uri;
        bool ok;
        char const* host;
        int port;
    } const hosts[] = {
        {"http://media.example:8080/a/b.mp3", true, "media.example", 8080},
        {"http://abcde:81/x", true, "abcde", 81},
        {"http://cdn.example/x?y=1", true, "cdn.example", 80},
        {"https://cdn.example/x", true, "cdn.example", 80},
        {"ftp://cdn.example/x", false, "", 0},
        {"http://cdn.example:port/x", false, "", 0},
        {"http://cdn.example:70000/x", false, "", 0},
    };
    for (HostRow const& row : hosts) {
        std::string host;
        int port = 0;
        EXPECT_EQ(row.ok, GetDnsFromWebUri(row.uri, host, &port)) << row.uri;
        if (!row.ok) continue;
        EXPECT_EQ(row.host, host);
        EXPECT_EQ(row.port, port);
    }
    std::string path;
    // The query belongs to the result, so a relay that sends this path on keeps parameters such as
    // token=9.
    EXPECT_TRUE(GetPath("http://cdn.example/media/a.mp3?token=9&x", path));
    EXPECT_EQ("/media/a.mp3?token=9&x", path);
    // A URI that ends after the host is refused rather than given "/" as its path.
    EXPECT_FALSE(GetPath("http://cdn.example", path));
    EXPECT_FALSE(GetPath("", path));
}

// The pair of service and code selects the text, so 701 reads differently for the two services,
// and 401 has a row only under MRCP_COMMON_SERVICE. The result is 1 when a body was written and 0
// when there is no row, in which case the caller's string is left alone.
TEST(SoapFault, EachSelectorHasOnlyItsRows) {
    std::string body = "untouched";
    EXPECT_EQ(0, GenerateSOAPErrorBody(MRCP_CONTENT_DIRECTORY_SERVICE, 401, body));
    EXPECT_EQ("untouched", body);
    EXPECT_EQ(1, GenerateSOAPErrorBody(MRCP_CONTENT_DIRECTORY_SERVICE, 701, body));
    EXPECT_NE(std::string::npos,
              body.find("<errorCode>701</errorCode><errorDescription>No such object"));
    EXPECT_EQ(1, GenerateSOAPErrorBody(MRCP_CONNECTION_MANAGER_SERVICE, 701, body));
    EXPECT_NE(std::string::npos, body.find("Incompatible protocol info"));
    EXPECT_EQ(1, GenerateSOAPErrorBody(MRCP_COMMON_SERVICE, 401, body));
    // Position 0 means that the body starts directly with the fault element, with no envelope in
    // front of it.
    EXPECT_EQ(0, body.find("<s:Fault><faultcode>s:Client</faultcode>"));
}

TEST(Access, SubnetAndHostRules) {
    struct PeerRow {
        char const* peer;
        char const* server;
        char const* mask;
        bool allowed;
    } const peers[] = {
        {"10.60.0.2", "10.60.0.1", "255.255.255.0", true},
        {"10.60.0.1", "10.60.0.1", "255.255.255.255", true},
        {"10.61.0.2", "10.60.0.1", "255.255.255.0", false},
        {"127.0.0.1", "10.60.0.1", "255.255.255.0", false},
        {"127.0.0.1", "127.0.0.1", "255.0.0.0", true},
        {"127.5.5.5", "127.0.0.1", "", true},
        {"10.60.0.2", "127.0.0.1", "255.0.0.0", false},
        {"garbage", "10.60.0.1", "255.255.255.0", false},
    };
    for (PeerRow const& row : peers) {
        EXPECT_EQ(row.allowed, IsPeerOnServerSubnet(row.peer, row.server, row.mask))
            << row.peer << " -> " << row.server;
    }
    struct HostRow {
        // Null stands for a request without a Host header, which is allowed; an empty value is
        // not.
        char const* host;
        bool allowed;
    } const hosts[] = {
        {"10.60.0.1:3434", true},   {nullptr, true},
        {"10.60.0.1", false},       {"10.60.0.1:80", false},
        {"10.60.0.9:3434", false},  {"phone.attacker.example:3434", false},
        {"10.60.0.1:3434x", false}, {"", false},
    };
    for (HostRow const& row : hosts) {
        // The null host is replaced in the message because streaming a null char pointer is
        // undefined.
        EXPECT_EQ(row.allowed, IsHostOfServer(row.host, "10.60.0.1", 3434))
            << (row.host != nullptr ? row.host : "(none)");
    }
    // The port may be left out of the host when the server listens on 80, the default port of
    // HTTP; on 3434 the bare address is refused above.
    EXPECT_TRUE(IsHostOfServer("192.168.7.2", "192.168.7.2", 80));
}

}  // namespace
}  // namespace content_test
