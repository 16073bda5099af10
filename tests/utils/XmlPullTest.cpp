/*
 * Drives the XML parser and its step-by-step walk, and checks what each call hands out and where
 * it leaves the parser. The position lives in the parser as a cursor node and a parent node, so
 * each step depends on the ones before it. The usual order is to parse, take the first node, move
 * to children or siblings, step back, free each NodeXml handed out and destroy the parser. Other
 * tests cover attribute lookup, character data, and the state left by empty, failed, repeated and
 * very deep parses.
 */
#include "utils/XMLDataParser.h"
#include "utils/XmlParser.h"

#include "platform/AndroidLog.h"
#include "platform/LogCapture.h"
#include "tests/utils/XmlTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace qnd_upnp::utils;
using qnd_platform::CapturedLogLines;
using qnd_platform::ClearCapturedLog;

namespace {

// A copied tree would still point into the text of the source object. A move is no better, since a
// short std::string keeps its characters inside the object and they change address when it moves.
static_assert(!std::is_copy_constructible<XmlParser>::value, "the tree points into the text");
static_assert(!std::is_copy_assignable<XmlParser>::value, "the tree points into the text");
static_assert(!std::is_move_constructible<XmlParser>::value, "the tree points into the text");
static_assert(!std::is_move_assignable<XmlParser>::value, "the tree points into the text");

// kBack stands apart: its call returns nothing and hands out no node, so its rows always expect
// false and empty strings.
enum Op { kFirst, kChild, kNext, kBack };

// One call and the state expected after it. The result also says whether a node must be handed
// out; handed and value are compared only when there is one, so the empty strings in failing rows
// are mere fillers.
struct Step {
    Op op;
    bool result;
    const char* handed;  // name of the NodeXml handed out ("" for none)
    const char* value;   // its value
    const char* cursor;  // name of the cursor node afterwards, NULL for none
    const char* parent;  // name of the parent node afterwards, NULL for none
};

// Passes a null node on as a null name, which EXPECT_STREQ reports as a mismatch with any string
// instead of crashing.
const char* NameOf(const DomNode* node) { return node ? node->m_name : nullptr; }

// Runs all steps on one parser, so a row starts from the cursor and parent that the row before it
// left. Rows cannot be reordered or removed on their own. The checks do not stop the script, so
// one wrong step tends to make later ones fail too; look at the first failing step number.
void RunScript(const std::string& text, const std::vector<Step>& script) {
    XmlParser parser;
    ASSERT_EQ(1, XmlParserGetDomMA(text, parser));
    int index = 0;
    for (const Step& step : script) {
        SCOPED_TRACE("step " + std::to_string(++index));
        // Reset for each step, so that a non-null node can only come from this call.
        NodeXml* node = nullptr;
        bool result = false;
        switch (step.op) {
            case kFirst: result = XmlParserGetFirstNode(parser, node); break;
            case kChild: result = XmlParserGetChildNode(parser, node); break;
            case kNext: result = XmlParserGetNextNode(parser, node); break;
            case kBack: XmlParserStepBackToParentNode(parser); break;
        }
        EXPECT_EQ(step.result, result);
        EXPECT_EQ(step.result, node != nullptr);
        if (node) {
            EXPECT_EQ(step.handed, node->m_name);
            EXPECT_EQ(step.value, node->m_value);
        }
        // Freed before the cursor is compared: the node is a copy, and freeing it must leave the
        // tree as it was. For steps that handed out nothing this is a call with null, which is
        // allowed.
        XmlParserFreeNode(node);
        if (step.cursor) EXPECT_STREQ(step.cursor, NameOf(parser.m_cursorNode));
        else EXPECT_EQ(nullptr, parser.m_cursorNode);
        if (step.parent) EXPECT_STREQ(step.parent, NameOf(parser.m_parentNode));
        else EXPECT_EQ(nullptr, parser.m_parentNode);
    }
    XmlParserDestroy(parser);
}

TEST(XmlWalk, DeviceDescriptionScript) {
    // The line breaks and indentation between elements matter: specVersion must come out as the
    // first child of root although blanks precede it. Blanks inside friendlyName are part of its
    // value and must stay.
    const std::string text = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
 <specVersion><major>1</major><minor>0</minor></specVersion>
 <device>
  <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
  <friendlyName> Living Room </friendlyName>
  <iconList><icon><mimetype>image/png</mimetype><width>48</width></icon></iconList>
 </device>
</root>)";
    // A failed child step still goes down: the cursor becomes null and the old cursor becomes the
    // parent. A failed next step at the end of the siblings nulls the cursor and keeps the parent.
    // In both cases one kBack puts the cursor on the parent again. After stepping back past
    // #document both are null, and child and next steps fail until kFirst starts afresh.
    RunScript(text, {
        {kFirst, true, "root", "", "root", nullptr},
        {kChild, true, "specVersion", "", "specVersion", "root"},
        {kChild, true, "major", "1", "major", "specVersion"},
        {kChild, false, "", "", nullptr, "major"},  // first child is text
        {kBack, false, "", "", "major", "specVersion"},
        {kNext, true, "minor", "0", "minor", "specVersion"},
        {kNext, false, "", "", nullptr, "specVersion"},
        {kBack, false, "", "", "specVersion", "root"},
        {kNext, true, "device", "", "device", "root"},
        {kChild, true, "deviceType", "urn:schemas-upnp-org:device:MediaRenderer:1", "deviceType",
         "device"},
        {kNext, true, "friendlyName", " Living Room ", "friendlyName", "device"},
        {kNext, true, "iconList", "", "iconList", "device"},
        {kChild, true, "icon", "", "icon", "iconList"},
        {kChild, true, "mimetype", "image/png", "mimetype", "icon"},
        {kNext, true, "width", "48", "width", "icon"},
        {kNext, false, "", "", nullptr, "icon"},
        {kBack, false, "", "", "icon", "iconList"},
        {kBack, false, "", "", "iconList", "device"},
        {kBack, false, "", "", "device", "root"},
        {kNext, false, "", "", nullptr, "root"},
        {kBack, false, "", "", "root", "#document"},
        {kBack, false, "", "", "#document", nullptr},
        {kBack, false, "", "", nullptr, nullptr},
        {kNext, false, "", "", nullptr, nullptr},
        {kChild, false, "", "", nullptr, nullptr},
        {kFirst, true, "root", "", "root", nullptr},
    });
}

TEST(XmlWalk, DidlLiteScript) {
    // There are no blanks between the elements, so "stray" is the only text among the siblings.
    // The title shows that a value keeps its entities: &amp; comes out as written, and decoding it
    // is left to XmlUnescapeValue.
    const std::string text =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<container id=\"1\" parentID=\"0\" childCount=\"2\"><dc:title>Music</dc:title></container>"
        "<item id=\"2\" parentID=\"1\"><dc:title> Song &amp; Dance </dc:title>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"100\">http://h/s.mp3</res></item>"
        "stray<item id=\"3\"/></DIDL-Lite>";
    // The last kBack shows that stepping back follows the stored parent and not the cursor's own:
    // the cursor is on res, whose parent element is item, yet it moves to DIDL-Lite. The item with
    // id 3 is not reached in this walk.
    RunScript(text, {
        {kFirst, true, "DIDL-Lite", "", "DIDL-Lite", nullptr},
        {kChild, true, "container", "", "container", "DIDL-Lite"},
        {kChild, true, "dc:title", "Music", "dc:title", "container"},
        {kNext, false, "", "", nullptr, "container"},
        {kBack, false, "", "", "container", "DIDL-Lite"},
        {kNext, true, "item", "", "item", "DIDL-Lite"},
        {kChild, true, "dc:title", " Song &amp; Dance ", "dc:title", "item"},
        {kNext, true, "res", "http://h/s.mp3", "res", "item"},
        {kNext, false, "", "", nullptr, "item"},
        {kBack, false, "", "", "item", "DIDL-Lite"},
        // The next sibling is text: nothing is handed out, and the cursor is left on the
        // current item's second child.
        {kNext, false, "", "", "res", "DIDL-Lite"},
        {kBack, false, "", "", "DIDL-Lite", "#document"},
    });
}

TEST(XmlWalk, PartCases) {
    RunScript("<a/>", {
        {kFirst, true, "a", "", "a", nullptr},
        {kChild, false, "", "", nullptr, "a"},
    });
    // The attribute of a is neither a child nor part of its value, which is just "t".
    RunScript("<r><a k=' v '>t</a><b/></r>", {
        {kFirst, true, "r", "", "r", nullptr},
        {kChild, true, "a", "t", "a", "r"},
        {kNext, true, "b", "", "b", "r"},
        {kNext, false, "", "", nullptr, "r"},
        {kBack, false, "", "", "r", "#document"},
    });
    // The same kind of text sibling as in the DIDL script, but here the current element is empty,
    // so the cursor has no second child to land on and becomes null.
    RunScript("<r><a/>text<b/></r>", {
        {kFirst, true, "r", "", "r", nullptr},
        {kChild, true, "a", "", "a", "r"},
        {kNext, false, "", "", nullptr, "r"},  // a has fewer than two children
    });
    // Going down twice and stepping back twice returns to the start.
    RunScript("<r><a><b/></a></r>", {
        {kFirst, true, "r", "", "r", nullptr},
        {kChild, true, "a", "", "a", "r"},
        {kChild, true, "b", "", "b", "a"},
        {kBack, false, "", "", "a", "r"},
        {kBack, false, "", "", "r", "#document"},
    });
}

TEST(XmlWalk, NodeDataAndChildQueries) {
    XmlParser parser;
    // The blanks around a and b make no nodes, so r has two children, while the blanks around t
    // belong to the text and stay.
    ASSERT_EQ(1, XmlParserGetDomMA("<r> <a  k = ' v ' xmlns:dc='x'>\n t \n</a>\t<b/> </r>", parser));
    NodeXml* node = nullptr;
    int count = -1;
    int type = -1;
    // Parsing alone sets no cursor, so both queries fail until the first node has been taken.
    EXPECT_FALSE(XmlGetCurrentNodeChildCount(parser, count));
    EXPECT_FALSE(XmlGetCurNodeFirstChildType(parser, type));
    ASSERT_TRUE(XmlParserGetFirstNode(parser, node));
    EXPECT_TRUE(XmlGetCurrentNodeChildCount(parser, count));
    EXPECT_EQ(2, count);
    EXPECT_TRUE(XmlGetCurNodeFirstChildType(parser, type));
    // Type 1 is an element and type 3 a text node, so this number tells a caller whether going
    // down will find an element.
    EXPECT_EQ(1, type);
    XmlParserFreeNode(node);
    ASSERT_TRUE(XmlParserGetChildNode(parser, node));
    EXPECT_EQ("a", node->m_name);
    // Attributes are one flat list of names and values in turn, so index 1 is the value of k.
    // Blanks around the equals sign are dropped, those inside the quotes are kept, and a namespace
    // declaration is listed like any other attribute.
    EXPECT_EQ((std::vector<std::string>{"k", " v ", "xmlns:dc", "x"}), node->m_attributes);
    EXPECT_EQ("\n t \n", node->m_value);  // the value is not trimmed
    EXPECT_TRUE(XmlGetCurrentNodeChildCount(parser, count));
    EXPECT_EQ(1, count);
    EXPECT_TRUE(XmlGetCurNodeFirstChildType(parser, type));
    EXPECT_EQ(3, type);
    NodeXml* none = nullptr;
    EXPECT_FALSE(XmlParserGetChildNode(parser, none));
    EXPECT_EQ(nullptr, none);
    // The node holds copies: it outlives the parser.
    XmlParserDestroy(parser);
    EXPECT_EQ("a", node->m_name);
    EXPECT_EQ(" v ", node->m_attributes[1]);
    XmlParserFreeNode(node);
    XmlParserFreeNode(nullptr);
}

// The value of an element is all of its character data: text around comments and instructions,
// and CDATA sections (escaped in the NodeXml value, as they stand in the resolved text).
TEST(XmlWalk, ValuesKeepAllCharacterData) {
    // The two expected texts differ in encoding. The NodeXml value is still escaped, so CDATA
    // content is escaped to match and one unescape is right for the whole. In the fourth row the
    // CDATA holds a literal &amp;, which becomes &amp;amp; in the value and is &amp; again once
    // resolved.
    struct Row {
        const char* leaf;      // the only child of <r>
        const char* value;     // NodeXml value
        const char* resolved;  // XmlAppendElementText
    } const rows[] = {
        {"<t>A<!--c-->B</t>", "AB", "AB"},
        {"<t>A <?pi x?> B</t>", "A  B", "A  B"},
        {"<t><![CDATA[Rock & <Roll>]]></t>", "Rock &amp; &lt;Roll&gt;", "Rock & <Roll>"},
        {"<t>a&amp;b <![CDATA[&amp;]]> c</t>", "a&amp;b &amp;amp; c", "a&b &amp; c"},
        {"<t>&#65;&lt;</t>", "&#65;&lt;", "A<"},
        {"<t></t>", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.leaf);
        XmlParser parser;
        ASSERT_EQ(1, XmlParserGetDomMA(std::string("<r>") + row.leaf + "</r>", parser));
        NodeXml* node = nullptr;
        ASSERT_TRUE(XmlParserGetFirstNode(parser, node));
        XmlParserFreeNode(node);
        ASSERT_TRUE(XmlParserGetChildNode(parser, node));
        EXPECT_EQ(row.value, node->m_value);
        XmlParserFreeNode(node);
        NodeXml* none = nullptr;
        EXPECT_FALSE(XmlParserGetChildNode(parser, none));  // character data is a leaf
        // The failed child step left the cursor null with t as parent. Without this step back, the
        // cursor node read below would not be t.
        XmlParserStepBackToParentNode(parser);
        // The equals sign shows that the function appends to the string and does not replace it.
        std::string resolved = "=";
        XmlAppendElementText(XmlParserCursorNode(parser), resolved);
        EXPECT_EQ(std::string("=") + row.resolved, resolved);
        XmlParserDestroy(parser);
    }
}

TEST(XmlAttributes, Lookups) {
    NodeXml node;
    // The order of the pairs matters. The prefix lookups take the first name that starts with the
    // key, so "id" finds 7 because id stands before idx, and the empty key finds xmlns:dc.
    node.m_attributes = {"xmlns:dc", "urn:dc", "id", "7", "idx", "8", "parentID", "0"};
    std::string value = "untouched";
    std::string name;
    // Each key is tried both ways: XmlGetAttributeChar needs the whole name, while XmlGetAttribute
    // and XmlGetAttributeName accept a prefix. So "parent" fails the first and finds parentID with
    // the other two, and "parentIDs", longer than the name, fails in all three. A miss leaves the
    // output string unchanged.
    struct {
        const char* name;
        bool exact;
        const char* exactValue;
        bool prefix;
        const char* prefixValue;
        const char* prefixName;
    } rows[] = {
        {"xml", false, "", true, "urn:dc", "xmlns:dc"},
        {"id", true, "7", true, "7", "id"},
        {"idx", true, "8", true, "8", "idx"},
        {"parent", false, "", true, "0", "parentID"},
        {"", false, "", true, "urn:dc", "xmlns:dc"},
        {"zzz", false, "", false, "", ""},
        {"parentIDs", false, "", false, "", ""},
    };
    for (const auto& row : rows) {
        value = "untouched";
        EXPECT_EQ(row.exact, XmlGetAttributeChar(&node, row.name, value)) << row.name;
        EXPECT_EQ(row.exact ? row.exactValue : "untouched", value) << row.name;
        std::string key = row.name;
        value = "untouched";
        EXPECT_EQ(row.prefix, XmlGetAttribute(&node, key, value)) << row.name;
        EXPECT_EQ(row.prefix ? row.prefixValue : "untouched", value) << row.name;
        name = "untouched";
        EXPECT_EQ(row.prefix, XmlGetAttributeName(&node, key, name)) << row.name;
        EXPECT_EQ(row.prefix ? row.prefixName : "untouched", name) << row.name;
    }
    // The old entry must be gone afterwards: the list is replaced, not extended.
    std::vector<std::string> all{"old"};
    EXPECT_TRUE(XmlGetAllNodeAttributes(&node, all));
    EXPECT_EQ(node.m_attributes, all);
    std::string key = "id";
    EXPECT_FALSE(XmlGetAllNodeAttributes(nullptr, all));
    EXPECT_FALSE(XmlGetAttributeChar(nullptr, "id", value));
    EXPECT_FALSE(XmlGetAttribute(nullptr, key, value));
    EXPECT_FALSE(XmlGetAttributeName(nullptr, key, name));
}

TEST(XmlParse, EmptyTextLeavesTheParserAlone) {
    qnd_platform::LogCaptureScope capture;
    XmlParser parser;
    ASSERT_EQ(1, XmlParserGetDomMA("<a/>", parser));
    // Kept to show that empty text is refused before the held tree is touched. The return value 0
    // is the same as for a failed parse, but a failed parse clears the parser.
    DomNode* document = parser.m_document;
    ClearCapturedLog();
    EXPECT_EQ(0, XmlParserGetDomMA("", parser));
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find(": Empty string\n"));
    EXPECT_EQ(qnd_platform::kLogPriorityVerbose, lines[0].priority);
    EXPECT_EQ(document, parser.m_document);
    XmlParserDestroy(parser);
}

TEST(XmlParse, FailureClearsTheParserAndLogsBothLines) {
    qnd_platform::LogCaptureScope capture;
    XmlParser parser;
    ClearCapturedLog();
    // The end tag of a arrives while b is still open. The low-level parser logs the error first,
    // then XmlParserGetDomMA adds its own line, so the order of the two lines is checked as well.
    EXPECT_EQ(0, XmlParserGetDomMA("<a><b></a>", parser));
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find("ParseXmlData: "));
    EXPECT_NE(std::string::npos, lines[0].text.find(": Xml Parser Failure, Error 014\n"));
    EXPECT_NE(std::string::npos, lines[1].text.find(": XMLParserInit failed\n"));
    EXPECT_EQ(qnd_platform::kLogPriorityError, lines[1].priority);
    // A failed parse leaves nothing behind, neither a partial tree nor the text, and walking the
    // emptied parser just returns false.
    EXPECT_EQ(nullptr, parser.m_document);
    EXPECT_EQ(nullptr, parser.m_start);
    EXPECT_EQ(0, parser.m_length);
    EXPECT_TRUE(parser.m_text.empty());
    NodeXml* node = nullptr;
    EXPECT_FALSE(XmlParserGetFirstNode(parser, node));
    // A text that starts with a zero byte is an empty copy: the parse fails.
    ClearCapturedLog();
    // The string has a length of 5, so it is not refused as empty input; it fails later, in the
    // parse, and logs the other message.
    EXPECT_EQ(0, XmlParserGetDomMA(std::string("\0<a/>", 5), parser));
    EXPECT_TRUE(qnd_platform::CapturedLogContains(": XMLParserInit failed\n"));
    XmlParserDestroy(parser);
}

TEST(XmlParse, TextEndsAtItsFirstZeroByte) {
    XmlParser parser;
    // The full length is 8 + 1 + 3 = 12 bytes, of which the first 8 are parsed. If the unclosed b
    // after the zero were read, the parse would fail.
    ASSERT_EQ(1, XmlParserGetDomMA(std::string("<a>x</a>\0<b>", 12), parser));
    EXPECT_EQ(8, parser.m_length);
    EXPECT_EQ("(a \"x\")", qnd_xml_test::DumpTree(parser.m_document));
    XmlParserDestroy(parser);
}

// Parsing again without a destroy in between frees the first tree (the sanitizer build would
// report it lost) and leaves a sound second one.
TEST(XmlParse, ParseAgainReplacesTheTree) {
    XmlParser parser;
    ASSERT_EQ(1, XmlParserGetDomMA("<first><x/></first>", parser));
    NodeXml* node = nullptr;
    ASSERT_TRUE(XmlParserGetFirstNode(parser, node));
    XmlParserFreeNode(node);
    ASSERT_EQ(1, XmlParserGetDomMA("<second k='1'/>", parser));
    // The cursor pointed into the first tree, which is gone, so a new parse must reset it and the
    // walk has to begin again with the first node.
    EXPECT_EQ(nullptr, parser.m_cursorNode);
    EXPECT_EQ("(second k='1')", qnd_xml_test::DumpTree(parser.m_document));
    EXPECT_EQ("", qnd_xml_test::CheckTree(parser.m_document, &parser));
    XmlParserDestroy(parser);
    ASSERT_EQ(1, XmlParserGetDomMA("<third/>", parser));  // refilled after a destroy
    XmlParserDestroy(parser);
    // A parser left holding a tree frees it when it goes.
    XmlParser forgotten;
    ASSERT_EQ(1, XmlParserGetDomMA("<kept><x/></kept>", forgotten));
}

TEST(XmlParse, DestroyClearsEverything) {
    qnd_platform::LogCaptureScope capture;
    XmlParser parser;
    ASSERT_EQ(1, XmlParserGetDomMA("<r><a/></r>", parser));
    NodeXml* node = nullptr;
    ASSERT_TRUE(XmlParserGetFirstNode(parser, node));
    XmlParserFreeNode(node);
    // Going down one level makes both cursor and parent non-null, so the null checks after the
    // destroy prove something; after the first node alone the parent would still be null.
    ASSERT_TRUE(XmlParserGetChildNode(parser, node));
    XmlParserFreeNode(node);
    XmlParserDestroy(parser);
    EXPECT_EQ(nullptr, parser.m_document);
    EXPECT_EQ(nullptr, parser.m_start);
    EXPECT_EQ(nullptr, parser.m_cursorNode);
    EXPECT_EQ(nullptr, parser.m_parentNode);
    EXPECT_EQ(0, parser.m_length);
    EXPECT_TRUE(parser.m_text.empty());
    ClearCapturedLog();
    XmlParserDestroy(parser);  // no document: the tree free says so, the rest goes on
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find("FreeDomDocument: "));
    EXPECT_NE(std::string::npos, lines[0].text.find(": Invalid input\n"));
}

TEST(XmlParse, InitParsesAHeldTextOnce) {
    qnd_platform::LogCaptureScope capture;
    XmlParser parser;
    parser.m_text = "<r><a/></r>";
    // XMLParserInit works on the text already in the parser and returns 0 for success and -1 for
    // failure, unlike XmlParserGetDomMA with its 1 and 0.
    EXPECT_EQ(0, XMLDataParser::XMLParserInit(parser));
    EXPECT_EQ("(r (a))", qnd_xml_test::DumpTree(parser.m_document));
    EXPECT_EQ(11, parser.m_length);
    // The first parse cut the text in place; a second one is refused and changes nothing.
    DomNode* document = parser.m_document;
    EXPECT_EQ(-1, XMLDataParser::XMLParserInit(parser));
    EXPECT_EQ(document, parser.m_document);
    XmlParserDestroy(parser);
    // After a destroy the parser can be given new text and initialised again; this one fails
    // because r is never closed.
    parser.m_text = "<r>";
    ClearCapturedLog();
    EXPECT_EQ(-1, XMLDataParser::XMLParserInit(parser));
    // That message is logged by XmlParserGetDomMA, so a direct call must not produce it.
    EXPECT_FALSE(qnd_platform::CapturedLogContains("XMLParserInit failed"));
    EXPECT_EQ(nullptr, parser.m_document);
    EXPECT_TRUE(parser.m_text.empty());
}

TEST(XmlParse, DeepNestingWalksAndFrees) {
    // Recursion over this tree would need 100,000 nested calls and could exhaust the stack. The
    // recursive tree dump is therefore not used here.
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    XmlParser parser;
    ASSERT_EQ(1, XmlParserGetDomMA(text, parser));
    NodeXml* node = nullptr;
    ASSERT_TRUE(XmlParserGetFirstNode(parser, node));
    int levels = 1;
    do {
        XmlParserFreeNode(node);
        // The count starts at 1 for the root and grows only when a child was handed out, since the
        // right side of the && is skipped on failure.
        node = nullptr;
    } while (XmlParserGetChildNode(parser, node) && ++levels);
    EXPECT_EQ(depth, levels);
    // The last child call failed and left the cursor null below the deepest element. The first
    // step back only returns to that element, so it takes as many steps as there are levels to
    // reach the root: with three levels the cursor goes from null to 3, 2 and 1.
    for (int i = 0; i < depth; ++i) XmlParserStepBackToParentNode(parser);
    EXPECT_STREQ("e", parser.m_cursorNode->m_name);
    EXPECT_EQ(parser.m_document, parser.m_parentNode);
    XmlParserDestroy(parser);
}

TEST(XmlParse, Trim) {
    // Trimming removes ASCII white space, including \v and \f, from both ends and leaves inner
    // blanks alone. A text of blanks becomes empty, and the UTF-8 no-break space (C2 A0) is kept.
    const std::pair<const char*, const char*> rows[] = {
        {" \t\n\v\f\rx y\r\n ", "x y"}, {"x", "x"}, {"   ", ""}, {"", ""}, {"\xC2\xA0x", "\xC2\xA0x"},
    };
    for (const auto& row : rows) {
        std::string text = row.first;
        XMLDataParser::StringTrimRightLeft(text);
        EXPECT_EQ(row.second, text);
    }
}

}  // namespace
