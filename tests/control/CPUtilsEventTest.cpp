/*
 * Checks how event notifications become lists of names and values. Table rows feed
 * ParseEventNotification with inline or recorded bodies, and the LastChange tests go on through
 * XmlParser and MakeArgumentList, one of them starting from a real property set. Both routes end
 * in Pairs, which makes the lists comparable. The tests step the parser down to the first
 * InstanceID before the walk starts, and the walk leaves the parser without a document.
 */
#include "control/CPUtils.h"
#include "control/CPValueUtils.h"

#include "platform/LogCapture.h"
#include "tests/control/CPUtilsTestData.h"
#include "utils/XmlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qnd_upnp::cp_utils;
using qnd_upnp::utils::NodeXml;
using qnd_upnp::utils::XmlParser;

namespace {

// Keeps order and duplicates, so a comparison also checks the sequence of the variables. An empty
// value still shows, as in "TransferIDs=".
std::vector<std::string> Pairs(const CPUtilsArgumentList& arguments) {
    std::vector<std::string> out;
    for (const CPUtilsArgument& a : arguments) out.push_back(a.m_name + "=" + a.m_value);
    return out;
}

// One notification with its expected outcome: result is 0 when variables were found and 1 when the
// body was refused, in which case pairs is empty.
struct EventRow {
    const char* label;
    std::string body;  // or "data/<file>" for a fixture
    int result;
    std::vector<std::string> pairs;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EventRow. Failures then show the label rather than a dump of the row.
void PrintTo(const EventRow& row, std::ostream* os) {
    *os << row.label;
}

class EventBody : public ::testing::TestWithParam<EventRow> {};

TEST_P(EventBody, Variables) {
    const EventRow& row = GetParam();
    // The first five characters decide: "data/events/cds-update.xml" is read from the fixture
    // "events/cds-update.xml", while other text is the body itself.
    const std::string body = row.body.compare(0, 5, "data/") == 0
                                 ? qnd_test::ReadControlData(row.body.substr(5))
                                 : row.body;
    // Stops at a fixture that gave nothing, so that it does not look like a parsing error.
    ASSERT_FALSE(body.empty());
    CPUtilsArgumentList arguments;
    EXPECT_EQ(row.result, ParseEventNotification(body, arguments));
    EXPECT_EQ(row.pairs, Pairs(arguments));
}

// Leaves the property set open, so a row that starts with it must bring its own closing tag.
const std::string kSetOpen =
    "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">\n";

// The rows fix the less obvious rules: an empty property is skipped without failing the others, a
// val attribute wins over the element's text (30, not 7), and a value with commas stays one value.
// A well-formed set without properties is refused like broken XML.
INSTANTIATE_TEST_SUITE_P(
    Bodies, EventBody,
    ::testing::Values(
        EventRow{"ContentDirectory, one variable per property",
                 "data/events/cds-update.xml",
                 0,
                 {"SystemUpdateID=12", "ContainerUpdateIDs=0,12"}},
        EventRow{"two variables in one property",
                 "data/events/two-in-one-property.xml",
                 0,
                 {"SystemUpdateID=13", "ContainerUpdateIDs=64,13", "TransferIDs="}},
        EventRow{"second property empty",
                 kSetOpen + "<e:property><A>1</A></e:property><e:property/>"
                            "<e:property><C>3</C></e:property></e:propertyset>",
                 0,
                 {"A=1", "C=3"}},
        EventRow{
            "val attribute before text",
            kSetOpen + "<e:property><Volume val=\"30\">7</Volume></e:property></e:propertyset>",
            0,
            {"Volume=30"}},
        EventRow{"no property", kSetOpen + "</e:propertyset>", 1, {}},
        EventRow{"not XML", "<e:propertyset><e:property>", 1, {}}));

// A plain TEST may share the name EventBody with the table, whose tests are registered as
// Bodies/EventBody.
TEST(EventBody, RefusalsAreLogged) {
    CPUtilsArgumentList arguments;
    qnd_platform::LogCaptureScope capture;
    EXPECT_EQ(1, ParseEventNotification("", arguments));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("XML Parsing Failed"));
}

// A renderer's LastChange event: the property set gives the escaped document, which is
// unescaped, parsed and turned into its variables.
TEST(LastChange, FromPropertySetToVariables) {
    CPUtilsArgumentList properties;
    ASSERT_EQ(0, ParseEventNotification(qnd_test::ReadControlData("events/avt-lastchange.xml"),
                                        properties));
    ASSERT_EQ(1u, properties.size());
    EXPECT_EQ("LastChange", properties.front().m_name);

    std::string document;
    // Removes one level of escaping, enough to turn the value into a document. What was escaped
    // twice is still escaped once afterwards, as the URI and the metadata below show.
    ASSERT_EQ(0, UnescapeXmlValue(properties.front().m_value, document));
    XmlParser parser;
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetDomMA(document, parser));
    NodeXml* node = nullptr;
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetFirstNode(parser, node));  // Event
    // The root node can be freed before the next step because the child is looked up from the
    // parser's position, not from this node.
    qnd_upnp::utils::XmlParserFreeNode(node);
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetChildNode(parser, node));  // InstanceID

    CPUtilsArgumentList variables;
    EXPECT_EQ(0, MakeArgumentList(node, parser, variables));
    // Attribute values come as they stand in the document; callers unescape them.
    EXPECT_EQ((std::vector<std::string>{"InstanceID=0", "TransportState=PLAYING",
                                        "CurrentTrackURI=http://10.60.0.1:3434/123&amp;4",
                                        "CurrentTrackMetaData=&lt;DIDL-Lite&gt;&lt;/DIDL-Lite&gt;",
                                        "CurrentTrackDuration=0:03:25"}),
              Pairs(variables));
    // The tree is gone; the parser can take the next document.
    EXPECT_EQ(nullptr, parser.m_document);
}

// The channel attribute is dropped and both instances share one list, so Volume appears twice, 30
// and then 5. A caller that looks up by name cannot tell which instance a value belongs to.
TEST(LastChange, WalkOverTwoInstances) {
    XmlParser parser;
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetDomMA(
        "<Event><InstanceID val=\"0\"><Volume channel=\"Master\" val=\"30\"/><Mute val=\"0\"/>"
        "</InstanceID><InstanceID val=\"1\"><Volume val=\"5\"/></InstanceID></Event>",
        parser));
    NodeXml* node = nullptr;
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetFirstNode(parser, node));
    qnd_upnp::utils::XmlParserFreeNode(node);
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetChildNode(parser, node));
    CPUtilsArgumentList variables;
    EXPECT_EQ(0, MakeArgumentList(node, parser, variables));
    // A later InstanceID gives only its children.
    EXPECT_EQ((std::vector<std::string>{"InstanceID=0", "Volume=30", "Mute=0", "Volume=5"}),
              Pairs(variables));
}

// Even a refused walk destroys the parser's document, so a caller must not go on using the tree
// after result 1.
TEST(LastChange, NullNodeDestroysTheTree) {
    XmlParser parser;
    ASSERT_TRUE(qnd_upnp::utils::XmlParserGetDomMA("<Event/>", parser));
    qnd_platform::LogCaptureScope capture;
    CPUtilsArgumentList variables;
    EXPECT_EQ(1, MakeArgumentList(nullptr, parser, variables));
    EXPECT_TRUE(variables.empty());
    EXPECT_EQ(nullptr, parser.m_document);
    EXPECT_TRUE(qnd_platform::CapturedLogContains("XML Parsing Failed"));
}

}  // namespace
