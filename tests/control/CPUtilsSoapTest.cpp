/*
 * Builds SOAP request bodies from argument lists and takes answers apart again, comparing exact
 * text, result codes and log lines. On the way out a list goes through GenerateSoapRequestBody. On
 * the way back GetXMLFromSoap cuts out the content of the Body element, GetOutputArglist turns its
 * children into arguments, and UnescapeXmlValue decodes one value at a time. GetActionName and
 * GetServiceType read names straight from the answer text. One test runs the whole circle, so it
 * depends on these steps being called in that order.
 */
#include "control/CPUtils.h"
#include "control/CPValueUtils.h"

#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnd_upnp::cp_utils;

namespace {

// The request bytes up to the action element. Line ends are CRLF and count in the comparison, as
// do the order of the two Envelope attributes and the single blanks between them.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<s:Envelope "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n<s:Body>\r\n";
const char* const kCds = "urn:schemas-upnp-org:service:ContentDirectory:1";
// GetXMLFromSoap puts this line in front of the content it cuts out, so the result can be parsed
// as a document of its own.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// A CurrentURIMetaData value as a renderer control point passes it: DIDL-Lite escaped once,
// with a title and a URL query that were escaped inside the document before.
const char* const kEscapedMetadata =
    "&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot; "
    "xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot;&gt;&lt;item id=&quot;0&quot; "
    "parentID=&quot;-1&quot; restricted=&quot;1&quot;&gt;&lt;dc:title&gt;Tom &amp;amp; Jerry "
    "&#233;t&#xE9;&lt;/dc:title&gt;&lt;res protocolInfo=&quot;http-get:*:audio/mpeg:*&quot;&gt;"
    "http://10.60.0.1:3434/1234?a=1&amp;amp;b=2&lt;/res&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;";

// Fills the list directly instead of through SetListArgument, which drops empty names. Only so can
// the "empty name left out" row bring an argument without a name to the builder.
CPUtilsArgumentList Arguments(const std::vector<std::pair<std::string, std::string>>& pairs) {
    CPUtilsArgumentList list;
    for (const auto& pair : pairs) list.push_back(CPUtilsArgument{pair.first, pair.second});
    return list;
}

// ---------------------------------------------------------------------------------------------
// Request body bytes.

struct BodyRow {
    const char* label;
    std::vector<std::pair<std::string, std::string>> arguments;
    std::string lines;  // what stands between the action's opening and closing lines
};

// GoogleTest finds this overload through the type's namespace and shows the label in failure
// messages instead of the raw bytes of the struct. It has to stay in the same namespace as
// BodyRow.
void PrintTo(const BodyRow& row, std::ostream* os) {
    *os << row.label;
}

// The instantiated suite is called Arguments/RequestBody. The plain TEST(RequestBody, ...) further
// down is thus a separate suite, and the two may share the name without a fixture clash.
class RequestBody : public ::testing::TestWithParam<BodyRow> {};

TEST_P(RequestBody, Bytes) {
    const BodyRow& row = GetParam();
    // The old text must be gone afterwards: the builder replaces its output, whereas
    // UnescapeXmlValue appends to it.
    std::string body = "old";
    EXPECT_EQ(0, GenerateSoapRequestBody("Browse", kCds, Arguments(row.arguments), body));
    // Each argument takes a line ending in CRLF, but nothing follows the closing Envelope tag. An
    // extra line end there would also change the body's length.
    EXPECT_EQ(std::string(kHead) + "<u:Browse xmlns:u=\"" + kCds + "\">\r\n" + row.lines +
                  "</u:Browse>\r\n</s:Body>\r\n</s:Envelope>",
              body);
}

// An empty value gives the short form "<SortCriteria/>", while an empty name drops the argument
// with its value: {"", "x"} leaves no line at all. Markup inside a value is not touched either, so
// "<x/>" goes in as an element.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RequestBody,
    ::testing::Values(
        BodyRow{"none", {}, ""},
        BodyRow{"in order, empty value",
                {{"ObjectID", "0"}, {"BrowseFlag", "BrowseDirectChildren"}, {"SortCriteria", ""}},
                "<ObjectID>0</ObjectID>\r\n<BrowseFlag>BrowseDirectChildren</BrowseFlag>\r\n"
                "<SortCriteria/>\r\n"},
        BodyRow{"empty name left out", {{"", "x"}, {"Filter", "*"}}, "<Filter>*</Filter>\r\n"},
        // Each control point escapes its caller's texts once: the builder adds nothing.
        BodyRow{"values go in as given",
                {{"Title", "A&amp;B&lt;C&gt; \"q\""}, {"Raw", "<x/>&amp;amp;"}},
                "<Title>A&amp;B&lt;C&gt; \"q\"</Title>\r\n<Raw><x/>&amp;amp;</Raw>\r\n"},
        BodyRow{
            "pre-escaped document unchanged",
            {{"CurrentURIMetaData", kEscapedMetadata}},
            std::string("<CurrentURIMetaData>") + kEscapedMetadata + "</CurrentURIMetaData>\r\n"}));

// With the values escaped once, as the control points do, the body is well-formed XML whatever
// they hold: a server's parser gets the values back.
TEST(RequestBody, ValuesComeBackThroughTheParser) {
    CPUtilsArgumentList arguments;
    SetListArgument("Title", "Tom &amp; Jerry &lt;Live&gt;", arguments);
    SetListArgument("CurrentURIMetaData", kEscapedMetadata, arguments);
    std::string body;
    // The steps up to the size check use ASSERT because each one feeds the next, and front() and
    // back() on an empty list would be undefined.
    ASSERT_EQ(0, GenerateSoapRequestBody("SetAVTransportURI", "urn:x:service:AVTransport:1",
                                         arguments, body));
    std::string xml;
    ASSERT_EQ(0, GetXMLFromSoap(body, xml));
    CPUtilsArgumentList read;
    ASSERT_EQ(0, GetOutputArglist(xml, read));
    ASSERT_EQ(2u, read.size());
    // Both must start empty, since unescaping appends to what is there.
    std::string title, metadata;
    // The parsed list still holds the escaped form, "Tom &amp; Jerry &lt;Live&gt;", so one
    // decoding pass is needed to get the caller's text.
    EXPECT_EQ(0, UnescapeXmlValue(read.front().m_value, title));
    EXPECT_EQ(0, UnescapeXmlValue(read.back().m_value, metadata));
    EXPECT_EQ("Tom & Jerry <Live>", title);
    EXPECT_EQ(0u,
              metadata.find("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""));
    // One pass takes off one layer only: "&amp;amp;" becomes "&amp;", which keeps the inner
    // DIDL-Lite document well-formed. The numeric references &#233; and &#xE9; both turn into the
    // two UTF-8 bytes C3 A9.
    EXPECT_NE(std::string::npos, metadata.find("Tom &amp; Jerry \xC3\xA9t\xC3\xA9</dc:title>"));
}

TEST(SetListArgument, CopiesUpToAZeroAndSkipsAnEmptyName) {
    CPUtilsArgumentList arguments;
    SetListArgument("InstanceID", "0", arguments);
    SetListArgument("", "ignored", arguments);
    // The explicit lengths, 8 and 7, count the zero byte and what follows it. Without them the
    // strings would already end at the zero when they are constructed, and the cut to "Cha" and
    // "Mas" would not be tested.
    SetListArgument(std::string("Cha\0nnel", 8), std::string("Mas\0ter", 7), arguments);
    ASSERT_EQ(2u, arguments.size());
    EXPECT_EQ("InstanceID", arguments.front().m_name);
    EXPECT_EQ("0", arguments.front().m_value);
    EXPECT_EQ("Cha", arguments.back().m_name);
    EXPECT_EQ("Mas", arguments.back().m_value);
}

// ---------------------------------------------------------------------------------------------
// The body element of an answer.

struct SoapRow {
    const char* label;
    std::string soap;
    int result;
    std::string content;  // what follows the declaration on success
    const char* logged;   // "" for no line
};

void PrintTo(const SoapRow& row, std::ostream* os) {
    *os << row.label;
}

class BodyElement : public ::testing::TestWithParam<SoapRow> {};

// On success the output is replaced by the declaration and the content. On a refusal it keeps its
// former text, so a caller can't take an old value for a new answer without checking the result.
TEST_P(BodyElement, ContentOrRefusal) {
    const SoapRow& row = GetParam();
    qnd_platform::LogCaptureScope capture;
    std::string xml = "untouched";
    EXPECT_EQ(row.result, GetXMLFromSoap(row.soap, xml));
    EXPECT_EQ(row.result == 0 ? kDeclaration + row.content : "untouched", xml);
    // An empty logged text switches the check off. Such a row passes whether or not something was
    // logged.
    EXPECT_TRUE(!*row.logged || qnd_platform::CapturedLogContains(row.logged));
}

// An element without children. It serves as valid Body content here and as an answer without
// output arguments in the Refusals test below.
const std::string kAnswer = "<u:PlayResponse xmlns:u=\"urn:x:service:AVTransport:1\"/>";

// The end tag must repeat the prefix of the start tag, letter case included, so "<s:Body>" is not
// closed by "</S:Body>". Blanks before the content are dropped and those after it kept: "\r\n" +
// answer + "\r\n" gives answer + "\r\n". A Body that holds only blanks counts as empty and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, BodyElement,
    ::testing::Values(
        SoapRow{"s prefix", "<s:Envelope><s:Body>" + kAnswer + "</s:Body></s:Envelope>", 0, kAnswer,
                ""},
        SoapRow{"trailing blanks kept", "<s:Body>\r\n" + kAnswer + "\r\n</s:Body>", 0,
                kAnswer + "\r\n", ""},
        SoapRow{"SOAP-ENV prefix", "<SOAP-ENV:Body>" + kAnswer + "</SOAP-ENV:Body>", 0, kAnswer,
                ""},
        SoapRow{"upper-case S prefix", "<S:Envelope><S:Body>" + kAnswer + "</S:Body>", 0, kAnswer,
                ""},
        SoapRow{"no prefix, attribute, blank in end tag",
                "<Envelope><Body a=\"1\">" + kAnswer + "</Body ></Envelope>", 0, kAnswer, ""},
        SoapRow{"empty Body", "<s:Body></s:Body>", 1, "", ""},
        SoapRow{"blank Body", "<s:Body>\r\n </s:Body>", 1, "", ""},
        SoapRow{"no Body", "<s:Envelope>" + kAnswer + "</s:Envelope>", 1, "",
                "Soap body start tag is not present!"},
        SoapRow{"longer local name", "<s:BodyPart>" + kAnswer + "</s:BodyPart>", 1, "",
                "Soap body start tag is not present!"},
        SoapRow{"no end tag", "<s:Body>" + kAnswer, 1, "", "Soap body end tag is not present!"},
        SoapRow{"other prefix on the end tag", "<s:Body>" + kAnswer + "</S:Body>", 1, "",
                "Soap body end tag is not present!"},
        SoapRow{"end before start", "</s:Body><s:Body>" + kAnswer, 1, "", "Invalid Soap tags"}));

// ---------------------------------------------------------------------------------------------
// Output arguments.

TEST(OutputArguments, ChildrenOfTheResponseInOrderAppended) {
    // Only direct children of the response become arguments. UpdateID has no text of its own, so
    // it is listed with an empty value and the 9 inside Nested doesn't show up.
    const std::string xml = std::string(kDeclaration) + "<u:BrowseResponse xmlns:u=\"" + kCds +
                            "\"><Result>&lt;DIDL-Lite&gt;&lt;/DIDL-Lite&gt;</Result>"
                            "<NumberReturned>0</NumberReturned><m:TotalMatches>0</m:TotalMatches>"
                            "<UpdateID><Nested>9</Nested></UpdateID></u:BrowseResponse>";
    // The entry put in beforehand must survive at the front: the call appends and doesn't clear
    // the list.
    CPUtilsArgumentList arguments = Arguments({{"Earlier", "1"}});
    ASSERT_EQ(0, GetOutputArglist(xml, arguments));
    std::vector<std::string> seen;
    for (const CPUtilsArgument& a : arguments) seen.push_back(a.m_name + "=" + a.m_value);
    // Values stay escaped and names keep their prefix, as in "m:TotalMatches", so a caller that
    // searches by name has to allow for it.
    EXPECT_EQ((std::vector<std::string>{"Earlier=1", "Result=&lt;DIDL-Lite&gt;&lt;/DIDL-Lite&gt;",
                                        "NumberReturned=0", "m:TotalMatches=0", "UpdateID="}),
              seen);
}

// Text alone is no child element, so "<u:X>text only</u:X>" fails like an empty response. Its
// prefix u is never declared, yet it gets past the parser: the refusal comes from the child
// look-up.
TEST(OutputArguments, Refusals) {
    struct {
        std::string xml;
        const char* logged;
    } const rows[] = {
        {kAnswer, "GetChildNode Failed!"},
        {"<u:X>text only</u:X>", "GetChildNode Failed!"},
        {"<u:X><a></u:X>", "XML Parsing Failed"},
        {"", "XML Parsing Failed"},
    };
    for (const auto& row : rows) {
        qnd_platform::LogCaptureScope capture;
        CPUtilsArgumentList arguments;
        EXPECT_EQ(1, GetOutputArglist(row.xml, arguments)) << row.xml;
        EXPECT_TRUE(arguments.empty()) << row.xml;
        EXPECT_TRUE(qnd_platform::CapturedLogContains(row.logged)) << row.xml;
    }
}

// ---------------------------------------------------------------------------------------------
// Action and service names of an answer.

TEST(AnswerNames, ActionName) {
    // The name is what stands between the prefix and "Response": "u:BrowseResponse" gives
    // "Browse". The rows accept the prefixes u and m, but not ns0. They also refuse a name without
    // "Response", one with nothing before it, and an element without a namespace declaration.
    struct {
        std::string body;
        int result;
        const char* name;
    } const rows[] = {
        {"<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">", 0,
         "Browse"},
        {"<m:GetVolumeResponse xmlns:m=\"urn:schemas-upnp-org:service:RenderingControl:1\">", 0,
         "GetVolume"},
        // xmlns:u declared before the element: the name runs to the end of the body.
        {"<s:Envelope xmlns:u=\"urn:x\"><s:Body><u:PlayResponse/></s:Body></s:Envelope>", 0,
         "Play"},
        {"<u:Browse xmlns:u=\"urn:x\"></u:Browse>", 1, "-"},
        {"<u:Response xmlns:u=\"urn:x\"/>", 1, "-"},
        {"<ns0:BrowseResponse xmlns:ns0=\"urn:x\"/>", 1, "-"},
        {"<u:BrowseResponse/>", 1, "-"},
    };
    for (const auto& row : rows) {
        std::string name = "-";
        EXPECT_EQ(row.result, GetActionName(row.body, name)) << row.body;
        EXPECT_EQ(row.name, name) << row.body;
    }
}

// The name runs from behind "service:" to the next ':'. Without that second ':' the end can't be
// found, and two in a row leave an empty name; each case has its own log line. A fault has no
// "service:" part and yields "control-1-0" instead.
TEST(AnswerNames, ServiceName) {
    struct {
        std::string body;
        int result;
        const char* name;
        const char* logged;
    } const rows[] = {
        {"<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">", 0,
         "ContentDirectory", ""},
        {"<s:Fault><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">", 0,
         "control-1-0", ""},
        {"<u:XResponse xmlns:u=\"urn:x\"/>", 1, "-", "Service not found"},
        {"xmlns:u=\"urn:x:service:AVTransport", 1, "-", "Invalid index value"},
        {"xmlns:u=\"urn:x:service::1\"", 1, "-", "Service type is empty"},
    };
    // Several bodies are cut-off fragments that no XML parser would take, so the name has to be
    // found by searching the text.
    for (const auto& row : rows) {
        qnd_platform::LogCaptureScope capture;
        std::string name = "-";
        EXPECT_EQ(row.result, GetServiceType(row.body, name)) << row.body;
        EXPECT_EQ(row.name, name) << row.body;
        EXPECT_TRUE(!*row.logged || qnd_platform::CapturedLogContains(row.logged)) << row.body;
    }
}

}  // namespace
