/*
 * Checks an XML parser that builds its tree over the caller's own bytes, from the token scanners
 * up to the finished tree, and then the tree operations themselves. InitializeCParser points a
 * DomParser at the text and ParseXmlData hangs a document on that state; DumpTree turns the tree
 * into a string to compare, and CheckTree returns its faults as text, empty for a sound tree.
 * Failures are read from captured log lines. Parsed nodes point into the text, so text and state
 * must both stay alive until the tree is freed.
 */
#include "utils/EmXmlParser.h"
#include "utils/ErrorCodes.h"
#include "utils/MakeDomTree.h"

#include "platform/AndroidLog.h"
#include "platform/LogCapture.h"
#include "tests/utils/XmlTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace qnd_upnp::utils;
using qnd_platform::CapturedLogLines;
using qnd_platform::ClearCapturedLog;
using qnd_xml_test::CheckTree;
using qnd_xml_test::DumpElement;
using qnd_xml_test::DumpTree;

namespace {

// One parse through the tokenizer and parser directly, over a writable copy of the text.
struct Parse {
    // Runs both steps in order and keeps both return codes. If the first fails, ParseXmlData is
    // not called and result stays -1, so a test should look at init before it reads anything into
    // result.
    explicit Parse(const std::string& input) : text(input) {
        // Open across both calls so that what they log lands in log; the lines are copied out
        // before the scope closes. A test that wants lines logged later, for instance while
        // freeing, needs a scope of its own.
        qnd_platform::LogCaptureScope capture;
        init = EmXmlParser::InitializeCParser(text.c_str(), static_cast<int>(text.size()), state);
        if (init == 0) result = EmXmlParser::ParseXmlData(state);
        log = capture.Lines();
    }
    // Frees the tree after a failed parse too, since ParseXmlData leaves the part it built in
    // state.m_document. The body runs before text and state are destroyed, so the nodes' pointers
    // into both are still valid here.
    ~Parse() {
        if (state.m_document) MakeDomTree::FreeDomDocument(state.m_document);
    }
    // The nodes keep pointers to these very bytes, so the string must not be changed, reassigned
    // or moved while the tree lives.
    std::string text;
    DomParser state;
    // Here and in result, -1 stands for not run as well as for failed.
    int init = -1;
    int result = -1;
    std::vector<qnd_platform::LogRecord> log;
};

// A row added to kRows runs through both ParseTable tests. The dump is written as DumpTree gives
// it: entities such as &amp; stay undecoded, quotes inside values are not escaped, and a backslash
// comes out doubled in a text but single in an attribute value.
struct Row {
    const char* input;
    // An empty string is a success whose document has no elements, as for input of white space
    // alone; only a null pointer marks a failure.
    const char* dump;  // canonical tree, or NULL for a failure
    // The number depends on where the parser was, not just on what it met. Input that ends right
    // after a start tag gives 10, right after a child element 21 and inside a comment 1; a word
    // outside the root gives 15, but 20 when the input ends with it.
    int error;         // failure number when dump is NULL
};

// Inputs and their trees or failures. Text nodes are shown in double quotes, elements as
// (name attributes children).
const Row kRows[] = {
    // documents without elements, several roots
    {" \r\n\t ", "", 0},
    {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- only a comment -->\n", "", 0},
    {"<a/><b/>", "(a) (b)", 0},
    // texts
    {"<a>x</a>", "(a \"x\")", 0},
    {"<a>  x  </a>", "(a \"  x  \")", 0},
    {"<a>\n  <b/>\n</a>", "(a (b))", 0},
    {"<a> </a>", "(a)", 0},
    {"<a><b/>  y</a>", "(a (b) \"y\")", 0},
    {"<a><b/>y  </a>", "(a (b) \"y  \")", 0},
    {"<a>'y'</a>", "(a \"'y'\")", 0},
    {"<a>=x>y]]></a>", "(a \"=x>y]]>\")", 0},
    {"<a>x<!--c-->y</a>", "(a \"x\" \"y\")", 0},
    // character data after a comment, instruction or CDATA section keeps its white space, and
    // a CDATA section is a node of its own, its text as it stands
    {"<a>x <!--c--> y </a>", "(a \"x \" \" y \")", 0},
    {"<a>x<!--c-->  </a>", "(a \"x\" \"  \")", 0},
    {"<a><!--c-->  </a>", "(a)", 0},
    {"<a><!--c-->'y'</a>", "(a \"'y'\")", 0},
    {"<a><![CDATA[z<b>]]></a>", "(a [CDATA\"z<b>\"])", 0},
    {"<a><![CDATA[]]></a>", "(a [CDATA\"\"])", 0},
    {"<a> <![CDATA[&amp; ]]]> x</a>", "(a \" \" [CDATA\"&amp; ]\"] \" x\")", 0},
    {"<a>x<![CDATA[y]]> <![CDATA[z]]></a>", "(a \"x\" [CDATA\"y\"] \" \" [CDATA\"z\"])", 0},
    {"<![CDATA[x]]><a/>", "(a)", 0},
    {"<a><?pi data?>t</a>", "(a \"t\")", 0},
    {"<a><!-- don't \"mind\" -- me --->t</a>", "(a \"t\")", 0},
    {"<r><a/>text<b/></r>", "(r (a) \"text\" (b))", 0},
    {"<a><b>1</b><c/>t</a>", "(a (b \"1\") (c) \"t\")", 0},
    {"<a><b/>[x]!</a>", "(a (b) \"[x]!\")", 0},
    {"<a><b/>-x?/</a>", "(a (b) \"-x?/\")", 0},
    // attributes
    {"<a b = 'one' c='two'd='3'/>", "(a b='one' c='two' d='3')", 0},
    // values keep their spaces; tabs, line feeds and carriage returns become spaces (CR LF one)
    {"<a id=' 7 ' t='x\ty\nz\r\nw\rv'/>", "(a id=' 7 ' t='x y z w v')", 0},
    {"<a t='&#10;&#9;'/>", "(a t='&#10;&#9;')", 0},
    {"<a b=\"x'y\" c='x\"y' e=''/>", "(a b='x'y' c='x\"y' e='')", 0},
    {"<a x='1' x='2' y='3' x='4'/>", "(a x='4' y='3')", 0},
    {"<a\n b\n=\n'1'\n/>", "(a b='1')", 0},
    {"<a u=\"http://h:80/p?a=1&amp;b=2\" v='<>/'/>", "(a u='http://h:80/p?a=1&amp;b=2' v='<>/')",
     0},
    {"<s:Envelope xmlns:s=\"urn:x\"><s:Body/></s:Envelope>",
     "(s:Envelope xmlns:s='urn:x' (s:Body))", 0},
    // a "--" inside a name is part of it; only "-->" ends a word
    {"<a--b x--y='1'/>", "(a--b x--y='1')", 0},
    // end tags may hold white space
    {"<a></ a >", "(a)", 0},
    // UTF-8 passes through names and texts
    {"<dc:title>Caf\xC3\xA9 \xE4\xB8\xAD</dc:title>", "(dc:title \"Caf\xC3\xA9 \xE4\xB8\xAD\")", 0},
    {"<\xC3\xA9l\xC3\xA9ment/>", "(\xC3\xA9l\xC3\xA9ment)", 0},
    // a backslash is an ordinary byte: Windows paths in values and texts
    {"<a p=\"C:\\Music\\\">C:\\Music\\</a>", "(a p='C:\\Music\\' \"C:\\\\Music\\\\\")", 0},
    {"<a p='D:\\'>\\</a>", "(a p='D:\\' \"\\\\\")", 0},
    {"<a>x\\<y</a>", nullptr, 6},
    // a leading byte-order mark is skipped; elsewhere it is text
    {"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "(a)", 0},
    {"<a>\xEF\xBB\xBF</a>", "(a \"\xEF\xBB\xBF\")", 0},
    {"\xEF\xBB<a/>", nullptr, 15},
    // failures, one or more minimal inputs per number
    {"<a><!-- x</a>", nullptr, 1},
    {"<a><![CDATA[x</a>", nullptr, 2},
    {"<a><![CDATA[x]]", nullptr, 2},
    {"<a><!--c-->tail", nullptr, 20},
    {"<a><!--c-->tail x", nullptr, 16},
    {"<a><![CDATA[x]]>  ", nullptr, 21},
    {"<?xml version=\"1.0\"", nullptr, 3},
    {"< a/>", nullptr, 4},
    {"<", nullptr, 4},
    {"<a ", nullptr, 6},
    {"<a b='1' \"x\">", nullptr, 6},
    {"<a b>", nullptr, 7},
    {"<a b='1>", nullptr, 8},
    {"<a b=1/>", nullptr, 9},
    {"<a>", nullptr, 10},
    {"<a>xyz", nullptr, 10},
    {"<a></>", nullptr, 12},
    {"<a></a x>", nullptr, 13},
    {"<a></b>", nullptr, 14},
    {"<ab></a>", nullptr, 14},
    {"<a></ab>", nullptr, 14},
    {"</a>", nullptr, 14},
    {"<a><b></a></b>", nullptr, 14},
    {"head<a/>", nullptr, 15},
    {"<a/>tail x", nullptr, 15},
    {"<a><b/>tail x", nullptr, 16},
    {"<a/>tail", nullptr, 20},
    {"<a><b/>tail", nullptr, 20},
    {"word", nullptr, 20},
    {"<a><b/>", nullptr, 21},
    {"<!DOCTYPE a><a/>", nullptr, 23},
    {"<a><b/>'y'</a>", nullptr, 23},
    {"<a/>?>", nullptr, 23},
    {"<a/>-->", nullptr, 23},
    {"<a/>]]>", nullptr, 23},
    {"<a/>=", nullptr, 23},
    {"<a/>>", nullptr, 23},
    {"<a/>/>", nullptr, 23},
};

// googletest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Without it a failing row would be shown as the raw bytes of its pointers, which say nothing of
// the input.
void PrintTo(const Row& row, std::ostream* out) {
    *out << '"' << row.input << '"';
}

class ParseTable : public ::testing::TestWithParam<Row> {};

// Compares a row with one plain parse. A success must give the expected dump, a sound tree, an
// empty log and no open elements; a failure must return -1, log exactly one line with the expected
// number, and still leave a sound document.
TEST_P(ParseTable, TreeOrNumberedFailure) {
    const Row& row = GetParam();
    Parse parse(row.input);
    ASSERT_EQ(0, parse.init);
    if (row.dump) {
        // Asserted before the dumps are compared, with the parser's last log line as the message,
        // so an unexpected failure shows its number rather than a difference of trees. The empty
        // check keeps back() off an empty vector.
        ASSERT_EQ(0, parse.result) << (parse.log.empty() ? "" : parse.log.back().text);
        EXPECT_EQ(row.dump, DumpTree(parse.state.m_document));
        EXPECT_EQ("", CheckTree(parse.state.m_document, &parse.state));
        EXPECT_TRUE(parse.log.empty());
        EXPECT_EQ(0, parse.state.m_openDepth);
        return;
    }
    EXPECT_EQ(-1, parse.result);
    char expected[64];
    // The number is padded to three digits, so 6 is looked for as 006, and the newline belongs to
    // the pattern. The check below that the match reaches the end of the line rules out anything
    // after it.
    std::snprintf(expected, sizeof expected, ": Xml Parser Failure, Error %03d\n", row.error);
    ASSERT_EQ(1u, parse.log.size());
    const std::string& line = parse.log[0].text;
    EXPECT_EQ(0u, line.find("[UTILS] ParseXmlData: ")) << line;
    EXPECT_NE(std::string::npos, line.find(expected)) << line;
    EXPECT_EQ(line.size(), line.find(expected) + std::strlen(expected)) << line;
    EXPECT_EQ(qnd_platform::kLogPriorityError, parse.log[0].priority);
    // The partial tree stays reachable for the caller, and sound.
    ASSERT_NE(nullptr, parse.state.m_document);
    EXPECT_EQ("", CheckTree(parse.state.m_document, &parse.state));
}

// Every row again, each child element of a root handed as soon as it is whole: the children
// handed are, in order, those of the whole tree; the tree left is sound, without them; a
// failure is the same failure.
TEST_P(ParseTable, ChildrenHandedOneAtATimeAreTheTreesChildren) {
    // Parses the row twice: once plainly, to learn the children of each root from the finished
    // tree, and once with a callback that records what it is handed.
    const Row& row = GetParam();
    Parse whole(row.input);
    std::vector<std::string> expected;
    for (const DomNode* root = whole.state.m_document ? whole.state.m_document->m_firstChild
                                                      : nullptr;
         root; root = root->m_nextSibling) {
        // Only element children of a root count; deeper elements are inside their parent's dump.
        // For (r (a) "text" (b)) the list is (a) and (b).
        for (const DomNode* c = root->m_firstChild; c; c = c->m_nextSibling)
            if (c->m_type == DOM_ELEMENT_NODE) expected.push_back(DumpElement(c));
    }
    std::string text = row.input;
    DomParser state;
    ASSERT_EQ(0,
              EmXmlParser::InitializeCParser(text.c_str(), static_cast<int>(text.size()), state));
    // The callback captures nothing, so all it needs and records travels through this struct as
    // the context. The state pointer lets it check the live tree in the middle of the parse.
    struct Seen {
        std::vector<std::string> dumps;
        std::string faults;
        DomParser* state;
    } seen{{}, "", &state};
    qnd_platform::LogCaptureScope capture;
    const int result = EmXmlParser::ParseXmlData(
        state,
        [](void* context, DomNode* element) {
            Seen& s = *static_cast<Seen*>(context);
            // The dump is taken at once, because the element's records may be reused for the next
            // child after this returns; a kept pointer would then show other contents.
            s.dumps.push_back(DumpElement(element));
            // During the call the element is still linked, and as the last child, since nothing
            // after it has been added yet. It leaves the tree only once the callback has returned.
            if (!element->m_parent || element->m_parent->m_lastChild != element)
                s.faults += "not the root's last child\n";
            s.faults += CheckTree(s.state->m_document, s.state);
        },
        &seen);
    EXPECT_EQ(whole.result, result);
    EXPECT_EQ("", seen.faults);
    // On success the lists must agree in full and no element may be left under a root. Nodes of
    // other types are allowed to stay, so only the type is tested.
    if (result == 0) {
        EXPECT_EQ(expected, seen.dumps);
        for (const DomNode* root = state.m_document->m_firstChild; root; root = root->m_nextSibling)
            for (const DomNode* c = root->m_firstChild; c; c = c->m_nextSibling)
                EXPECT_NE(DOM_ELEMENT_NODE, c->m_type) << DumpElement(c);
    } else {
        // What was handed before the failure is the first children of the whole parse's tree.
        ASSERT_LE(seen.dumps.size(), expected.size() + 1);
        // The second parse must log as many lines as the plain one and end with the same text:
        // handing children out may change neither where nor how an input fails.
        ASSERT_EQ(whole.log.size(), capture.Lines().size());
        EXPECT_EQ(whole.log.back().text, capture.Lines().back().text);
    }
    // No Parse object owns this state, so the test frees the tree itself, after success and
    // failure alike.
    if (state.m_document) {
        EXPECT_EQ("", CheckTree(state.m_document, &state));
        MakeDomTree::FreeDomDocument(state.m_document);
    }
}

// Each row becomes one case of both tests, named by its index in kRows, so a row inserted in the
// middle shifts the names of those after it.
INSTANTIATE_TEST_SUITE_P(Xml, ParseTable, ::testing::ValuesIn(kRows));

// A root of a great many children is read in the records of one child: each one's records are
// reused by the next.
TEST(EmXmlParser, ChildrenHandedOneAtATimeReuseTheirRecords) {
    // Each child is an element with an attribute, a text and a nested element, so it takes four
    // records.
    std::string text = "<root>";
    for (int i = 0; i < 100000; ++i) text += "<i n='" + std::to_string(i) + "'>t<b/></i>";
    text += "</root>";
    DomParser state;
    ASSERT_EQ(0,
              EmXmlParser::InitializeCParser(text.c_str(), static_cast<int>(text.size()), state));
    struct Seen {
        int count = 0;
        // Distinct addresses at which the element was seen. It stays tiny as long as records are
        // reused, which also keeps the linear search below cheap.
        std::vector<const DomNode*> places;
        bool inOrder = true;
    } seen;
    ASSERT_EQ(0, EmXmlParser::ParseXmlData(
                     state,
                     [](void* context, DomNode* element) {
                         Seen& s = *static_cast<Seen*>(context);
                         const std::string expected =
                             "(i n='" + std::to_string(s.count) + "' \"t\" (b))";
                         // The expected dump uses the count so far, so the count may be raised
                         // only after this comparison. Once the flag is false, DumpElement is no
                         // longer called, and a broken run gives one message instead of thousands.
                         s.inOrder = s.inOrder && DumpElement(element) == expected;
                         if (std::find(s.places.begin(), s.places.end(), element) == s.places.end())
                             s.places.push_back(element);
                         ++s.count;
                     },
                     &seen));
    EXPECT_EQ(100000, seen.count);
    EXPECT_TRUE(seen.inOrder);
    // The element may land in any of the four records a child uses, depending on the order in
    // which they are given out again, so up to four addresses are accepted.
    EXPECT_LE(seen.places.size(), 4u);  // the records of one child, over and over
    EXPECT_EQ("(root)", DumpTree(state.m_document));
    EXPECT_EQ("", CheckTree(state.m_document, &state));
    MakeDomTree::FreeDomDocument(state.m_document);
}

// Either fault alone is enough: length 0 with a valid pointer, or a null pointer with length 5.
// Each refusal returns -1 and logs one line.
TEST(EmXmlParser, InitializeRefusesEmptyAndNull) {
    qnd_platform::LogCaptureScope capture;
    DomParser state;
    ClearCapturedLog();
    EXPECT_EQ(-1, EmXmlParser::InitializeCParser("", 0, state));
    EXPECT_EQ(-1, EmXmlParser::InitializeCParser(nullptr, 5, state));
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find("InitializeCParser: "));
    EXPECT_NE(std::string::npos, lines[0].text.find(": Invalid inputs\n"));
}

TEST(EmXmlParser, InitializeSetsTheState) {
    std::string text = "<a/>";
    DomParser state;
    // A depth left over from earlier use must not survive; the call has to set it back to 0.
    state.m_openDepth = 7;
    ASSERT_EQ(0, EmXmlParser::InitializeCParser(text.c_str(), 4, state));
    EXPECT_EQ(&text[0], state.m_cursor);
    EXPECT_EQ(&text[0], state.m_start);
    // Five for a text of four bytes: the end lies one past the terminating zero, so that zero is
    // within the range the scanners may read.
    EXPECT_EQ(&text[0] + 5, state.m_end);
    EXPECT_EQ(0, state.m_openDepth);
    // The document is made by ParseXmlData, not here.
    EXPECT_EQ(nullptr, state.m_document);
    EXPECT_EQ(1, EmXmlParser::flag_);
}

TEST(EmXmlParser, ClassTable) {
    // These sixteen characters have a nonzero class and the rest of ASCII, zero included, has
    // class 0. Form feed is among them and vertical tab is not, in step with the IsWhiteSpace
    // checks below.
    const std::string marked = "<\"'>=\n\t\r\f ?/!-[]";
    for (int c = 0; c < 128; ++c) {
        const bool expected = c != 0 && marked.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(expected, EmXmlParser::tokens_[c] != 0) << c;
    }
    EXPECT_EQ(1, EmXmlParser::tokens_['<']);
    EXPECT_EQ(16, EmXmlParser::tokens_[']']);
    EXPECT_TRUE(EmXmlParser::IsWhiteSpace('\f'));
    EXPECT_FALSE(EmXmlParser::IsWhiteSpace('\v'));
}

struct TokenRow {
    const char* input;
    // Lengths are in bytes. As the rows show, 9 and 10 open a start and an end tag, 11 and 12
    // close one, 8 is a word, 13 white space, 5 and 6 the quotes and 7 the equals sign; the pairs
    // 1 and 2, 3 and 4, 14 and 15 open and close an instruction, a comment and a CDATA section.
    std::vector<std::pair<int, int>> tokens;  // kind and length, up to and including -1
};

// A run of white space is one token of length 1 however long it is, as with the five bytes before
// x. Marks inside a word belong to it, so a/b?c-d]e has length 9. An opening that matches no known
// form gives 0 with length 0, and scanning goes on behind the bracket: !DOCTYPE follows as a word
// of 8.
TEST(EmXmlParser, TokenKindsAndLengths) {
    const TokenRow rows[] = {
        {"<a/>", {{9, 1}, {8, 1}, {12, 2}, {-1, 0}}},
        {"</a >", {{10, 2}, {8, 1}, {13, 1}, {11, 1}, {-1, 0}}},
        {"<?x?>", {{1, 2}, {8, 1}, {2, 2}, {-1, 0}}},
        {"<!--a-->", {{3, 4}, {8, 1}, {4, 3}, {-1, 0}}},
        {"<![CDATA[x]]>", {{14, 9}, {8, 1}, {15, 3}, {-1, 0}}},
        {"<!DOCTYPE ", {{0, 0}, {8, 8}, {13, 1}, {-1, 0}}},
        {"<![CDAT ", {{0, 0}, {8, 1}, {8, 5}, {13, 1}, {-1, 0}}},
        {"'\"=>", {{5, 1}, {6, 1}, {7, 1}, {11, 1}, {-1, 0}}},
        {" \n\t\r\fx ", {{13, 1}, {8, 1}, {13, 1}, {-1, 0}}},
        {"a/b?c-d]e ", {{8, 9}, {13, 1}, {-1, 0}}},
        {"ab-->", {{8, 2}, {4, 3}, {-1, 0}}},
        {"ab]]>", {{8, 2}, {15, 3}, {-1, 0}}},
        {"?x -x ]x /x ",
         {{8, 2}, {13, 1}, {8, 2}, {13, 1}, {8, 2}, {13, 1}, {8, 2}, {13, 1}, {-1, 0}}},
        {"abc", {{-1, 3}}},
        {"\xC3\xA9t\xC3\xA9=", {{8, 5}, {7, 1}, {-1, 0}}},
    };
    for (const TokenRow& row : rows) {
        std::string text = row.input;
        DomParser state;
        ASSERT_EQ(
            0, EmXmlParser::InitializeCParser(text.c_str(), static_cast<int>(text.size()), state));
        // Rows that finish with a word end in a space or a mark, because a word cut off by the end
        // of the input is not returned as 8: abc alone gives -1, with the 3 bytes read as its
        // length.
        for (size_t i = 0; i < row.tokens.size(); ++i) {
            const int kind = EmXmlParser::NextToken(state);
            EXPECT_EQ(row.tokens[i].first, kind) << row.input << " token " << i;
            EXPECT_EQ(row.tokens[i].second, state.m_tokenLength) << row.input << " token " << i;
        }
    }
}

// This scan stops only at the given delimiter and sorts what it passed: 0 for nothing, 13 for
// white space alone, 8 for anything else and -1 if the delimiter never comes. The length covers
// all bytes before the delimiter, so an x with a space on each side counts 3.
TEST(EmXmlParser, RawScan) {
    struct {
        const char* input;
        char delimiter;
        int kind;
        int length;
    } rows[] = {
        {"<x", '<', 0, 0},       {" \n\t<x", '<', 13, 3}, {" x <", '<', 8, 3},
        {"x\\\"y\"", '"', 8, 2},  // a backslash does not hide the quote after it
        {"\\'", '\'', 8, 1},     {"abc", '<', -1, 4},  // runs through the terminating zero to the
                                                       // end
    };
    for (const auto& row : rows) {
        std::string text = row.input;
        DomParser state;
        ASSERT_EQ(
            0, EmXmlParser::InitializeCParser(text.c_str(), static_cast<int>(text.size()), state));
        EXPECT_EQ(row.kind, EmXmlParser::NextToken2(row.delimiter, state)) << row.input;
        EXPECT_EQ(row.length, state.m_tokenLength) << row.input;
        // On success the cursor is left on the delimiter, not past it, so whoever scans next meets
        // it first.
        if (row.kind >= 0)
            EXPECT_EQ(row.delimiter, *state.m_cursor) << row.input;
        else
            EXPECT_EQ(state.m_end, state.m_cursor) << row.input;
    }
    // SkipSpaces passes the two leading spaces and returns the kind of what follows, 8 for the x.
    std::string text = "  x ";
    DomParser state;
    ASSERT_EQ(0, EmXmlParser::InitializeCParser(text.c_str(), 4, state));
    EXPECT_EQ(8, EmXmlParser::SkipSpaces(state));
    // Puts the cursor on the terminating zero itself. That gives length 0, whereas abc above also
    // counts the zero it ran over and gives 4.
    state.m_cursor = &text[4];
    EXPECT_EQ(-1, EmXmlParser::NextToken2('<', state));  // at the zero byte
    EXPECT_EQ(0, state.m_tokenLength);
}

// Names and values are cut out of the text in place and point into it.
TEST(EmXmlParser, NamesAndValuesPointIntoTheText) {
    // Counted from 0, the input has a at 1, k at 3, v at 6 and t at 9. The names #document and
    // #text do not occur in it, so a node's name need not lie in the text.
    Parse parse("<a k='v'>t</a>");
    ASSERT_EQ(0, parse.result);
    const DomNode* a = parse.state.m_document->m_firstChild;
    // Taken from parse.text, the copy that was parsed; the addresses agree only within that
    // buffer, not with the literal above.
    const char* base = parse.text.c_str();
    EXPECT_EQ(base + 1, a->m_name);
    EXPECT_EQ(base + 3, a->m_firstAttribute->m_name);
    EXPECT_EQ(base + 6, a->m_firstAttribute->m_value);
    EXPECT_EQ(base + 9, a->m_firstChild->m_value);
    EXPECT_STREQ("#document", parse.state.m_document->m_name);
    EXPECT_STREQ("#text", a->m_firstChild->m_name);
}

// The two repeats at the end name the eighth and the last attribute. A repeat overwrites the value
// where the first one stands, so the count stays 50000 and the order is unchanged.
TEST(EmXmlParser, ManyAttributesOnOneTag) {
    std::string text = "<a";
    for (int i = 0; i < 50000; ++i)
        text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    text += " a7='last' a49999='end'/>";
    Parse parse(text);
    ASSERT_EQ(0, parse.result);
    const DomNode* a = parse.state.m_document->m_firstChild;
    EXPECT_EQ(50000, a->m_attributeCount);
    EXPECT_EQ("", CheckTree(parse.state.m_document, &parse.state));
    const DomNode* attribute = a->m_firstAttribute;
    // Attributes are chained through the m_firstAttribute of the one before, not through sibling
    // links, so seven steps from a0 reach a7.
    for (int i = 0; i < 7; ++i) attribute = attribute->m_firstAttribute;
    EXPECT_STREQ("a7", attribute->m_name);
    EXPECT_STREQ("last", attribute->m_value);
}

// Deep nesting neither recurses in the parser nor in the free walk.
TEST(EmXmlParser, HundredThousandNestedElements) {
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e a='1'>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</e>";
    Parse parse(text);
    ASSERT_EQ(0, parse.result);
    int levels = 0;
    const DomNode* n = parse.state.m_document->m_firstChild;
    // Each element has a single child, so following m_firstChild goes straight down and stops at
    // the text x, with levels equal to the depth.
    for (; n && n->m_type == DOM_ELEMENT_NODE; n = n->m_firstChild) ++levels;
    EXPECT_EQ(depth, levels);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("x", n->m_value);
    DomNode* list = MakeDomTree::GetElementsByTagNameDomDocument(parse.state.m_document, "e");
    ASSERT_NE(nullptr, list);
    // The search must reach the same depth and list each element once. The list is not part of the
    // document, so it needs a free call of its own.
    EXPECT_EQ(depth, list->m_childCount);
    MakeDomTree::FreeDomNodeList(list);
}

// None of the elements is closed, so the destructor has to free a tree that was still open at
// every level when the parser gave up.
TEST(EmXmlParser, FailureInsideDeepNestingLeavesAFreeableTree) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "<e>";
    Parse parse(text);
    // The input ends right after the last start tag: Error 010, with every element before it
    // in the tree, which the destructor frees.
    EXPECT_EQ(-1, parse.result);
    ASSERT_EQ(1u, parse.log.size());
    EXPECT_NE(std::string::npos, parse.log[0].text.find("Xml Parser Failure, Error 010"))
        << parse.log[0].text;
    EXPECT_EQ("", CheckTree(parse.state.m_document, &parse.state));
}

// ---- DOM operations ----

class DomTree : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MakeDomTree::CreateDocumentDomDocument(state_, document_));
        ASSERT_EQ(document_, state_.m_document);
    }
    // Takes along whatever is still linked under the document; nodes left unlinked have to be
    // freed by the test itself. googletest runs this even after a failed assertion in SetUp, when
    // document_ may be null, which FreeDomDocument only logs.
    void TearDown() override { MakeDomTree::FreeDomDocument(document_); }
    // Makes an element that belongs to the document but is linked nowhere yet. The cast is there
    // because the call takes a char pointer and string literals are const.
    DomNode* Element(const char* name) {
        return MakeDomTree::CreateElementDomDocument(document_, const_cast<char*>(name));
    }
    // A null reference node means append, so calls in sequence give children in that order. The
    // result is the inserted node, or null if the insertion was refused.
    DomNode* Add(DomNode* parent, const char* name) {
        return MakeDomTree::InsertBeforeDomNode(parent, Element(name), nullptr);
    }
    // The document keeps a pointer to this state in m_parser, so the state has to outlive it.
    DomParser state_;
    DomNode* document_ = nullptr;
};

TEST_F(DomTree, CreatedNodes) {
    qnd_platform::LogCaptureScope capture;
    EXPECT_EQ(DOM_DOCUMENT_NODE, document_->m_type);
    EXPECT_EQ(document_, document_->m_ownerDocument);
    EXPECT_EQ(&state_, document_->m_parser);
    DomNode* second = nullptr;
    ASSERT_TRUE(MakeDomTree::CreateDocumentDomDocument(state_, second));
    EXPECT_EQ(document_, state_.m_document);  // the first document stays the state's
    MakeDomTree::FreeDomDocument(second);

    char text[] = "t";
    DomNode* node = MakeDomTree::CreateTextNodeDomDocument(document_, text);
    EXPECT_EQ(DOM_TEXT_NODE, node->m_type);
    EXPECT_STREQ("#text", node->m_name);
    // The node holds the caller's pointer, not a copy, so the buffer has to outlive the node.
    EXPECT_EQ(text, node->m_value);
    EXPECT_EQ(&state_, node->m_parser);
    MakeDomTree::FreeDomNode(node);

    // A bare record has a parser but no owner document. FreeDomNode refuses such a node, so it is
    // ended through ClearDomNode instead.
    DomNode* bare = MakeDomTree::AllocateANode(&state_);
    EXPECT_EQ(0, bare->m_type);
    EXPECT_EQ(&state_, bare->m_parser);
    EXPECT_EQ(nullptr, bare->m_ownerDocument);
    EXPECT_EQ(QND_SUCCESS, MakeDomTree::ClearDomNode(bare));
    EXPECT_EQ(UTILS_INVALID_INPUT, MakeDomTree::ClearDomNode(nullptr));

    ClearCapturedLog();
    // Each refused call logs exactly one line. The last of them carries the name
    // GetFirstChildDomNode although GetFirstChildDomDocument was called.
    EXPECT_EQ(nullptr, MakeDomTree::CreateElementDomDocument(nullptr, text));
    EXPECT_EQ(nullptr, MakeDomTree::CreateTextNodeDomDocument(document_, nullptr));
    EXPECT_EQ(nullptr, MakeDomTree::CreateAttributeDomDocument(nullptr, "n"));
    EXPECT_EQ(nullptr, MakeDomTree::GetFirstChildDomDocument(nullptr));
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(4u, lines.size());
    for (const auto& line : lines) EXPECT_NE(std::string::npos, line.text.find(": Invalid inputs"));
    EXPECT_NE(std::string::npos, lines[3].text.find("] GetFirstChildDomNode: "));
}

TEST_F(DomTree, InsertBeforeLinksAndMoves) {
    DomNode* r = Add(document_, "r");
    DomNode* a = Add(r, "a");
    DomNode* c = Add(r, "c");
    DomNode* b = MakeDomTree::InsertBeforeDomNode(r, Element("b"), c);
    DomNode* first = MakeDomTree::InsertBeforeDomNode(r, Element("first"), a);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("(r (first) (a) (b) (c))", DumpTree(document_));
    EXPECT_EQ(first, MakeDomTree::GetFirstChildDomNode(r));
    // Moving a node takes it out of its old parent first.
    DomNode* s = Add(document_, "s");
    // Appending b to s leaves r with first, a and c. Placing c before b then takes c out of r as
    // well, and the last call moves a ahead of first within the same parent.
    EXPECT_EQ(b, MakeDomTree::InsertBeforeDomNode(s, b, nullptr));
    EXPECT_EQ(c, MakeDomTree::InsertBeforeDomNode(s, c, b));
    EXPECT_EQ(a, MakeDomTree::InsertBeforeDomNode(r, a, first));
    EXPECT_EQ("(r (a) (first)) (s (c) (b))", DumpTree(document_));
    EXPECT_EQ("", CheckTree(document_, &state_));
    // Moving the only child leaves its parent empty.
    DomNode* t = Add(document_, "t");
    EXPECT_EQ(first, MakeDomTree::InsertBeforeDomNode(t, first, nullptr));
    EXPECT_EQ(a, MakeDomTree::InsertBeforeDomNode(t, a, nullptr));
    EXPECT_EQ("(r) (s (c) (b)) (t (first) (a))", DumpTree(document_));
    EXPECT_EQ("", CheckTree(document_, &state_));
}

// Each refused call returns null and must leave the tree as it was; the dump taken beforehand and
// CheckTree confirm that after all of them.
TEST_F(DomTree, InsertBeforeRefusals) {
    qnd_platform::LogCaptureScope capture;
    DomNode* r = Add(document_, "r");
    DomNode* a = Add(r, "a");
    DomNode* b = Add(a, "b");
    DomNode* loose = Element("loose");
    DomParser otherState;
    DomNode* other = nullptr;
    ASSERT_TRUE(MakeDomTree::CreateDocumentDomDocument(otherState, other));
    DomNode* foreign = MakeDomTree::CreateElementDomDocument(other, const_cast<char*>("f"));
    DomNode* attribute = MakeDomTree::CreateAttributeDomDocument(document_, "k");
    const std::string before = DumpTree(document_);
    ClearCapturedLog();
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(nullptr, a, nullptr));
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(r, nullptr, nullptr));
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(r, foreign, nullptr));
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(r, loose, b));    // b is not r's child
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(r, a, a));        // before itself
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(a, a, nullptr));  // own child
    // r is above b, so linking it under b would close a cycle that a walk down the tree could not
    // leave.
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(b, r, nullptr));  // own descendant
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(b, document_, nullptr));
    EXPECT_EQ(nullptr, MakeDomTree::InsertBeforeDomNode(r, attribute, nullptr));
    EXPECT_EQ(before, DumpTree(document_));
    EXPECT_EQ("", CheckTree(document_, &state_));
    EXPECT_TRUE(qnd_platform::CapturedLogContains("InsertBeforeDomNode: "));
    // A refused node remains the caller's. These three were never linked, so freeing the documents
    // would not reach them.
    MakeDomTree::FreeDomNode(loose);
    MakeDomTree::FreeDomNode(attribute);
    MakeDomTree::FreeDomNode(foreign);
    MakeDomTree::FreeDomDocument(other);
}

TEST_F(DomTree, RemoveChild) {
    qnd_platform::LogCaptureScope capture;
    DomNode* r = Add(document_, "r");
    DomNode* a = Add(r, "a");
    DomNode* b = Add(r, "b");
    DomNode* c = Add(r, "c");
    ClearCapturedLog();
    EXPECT_EQ(nullptr, MakeDomTree::RemoveChildDomNode(nullptr, r));
    EXPECT_TRUE(qnd_platform::CapturedLogContains(": Invalid input values"));
    // a is below the document but not its direct child; the parent given must be the node's actual
    // parent.
    EXPECT_EQ(nullptr, MakeDomTree::RemoveChildDomNode(a, document_));
    EXPECT_EQ(b, MakeDomTree::RemoveChildDomNode(b, r));
    EXPECT_EQ(nullptr, b->m_parent);
    EXPECT_EQ(nullptr, b->m_previousSibling);
    EXPECT_EQ(nullptr, b->m_nextSibling);
    EXPECT_EQ("(r (a) (c))", DumpTree(document_));
    EXPECT_EQ(a, MakeDomTree::RemoveChildDomNode(a, r));
    EXPECT_EQ(c, MakeDomTree::RemoveChildDomNode(c, r));
    EXPECT_EQ(0, r->m_childCount);
    EXPECT_EQ(nullptr, r->m_firstChild);
    EXPECT_EQ(nullptr, r->m_lastChild);
    EXPECT_EQ("", CheckTree(document_, &state_));
    // Removal only unlinks, so the three nodes now belong to the test and TearDown would not reach
    // them.
    for (DomNode* n : {a, b, c}) MakeDomTree::FreeDomNodeRecursively(n);
}

TEST_F(DomTree, SetAttribute) {
    qnd_platform::LogCaptureScope capture;
    DomNode* r = Add(document_, "r");
    MakeDomTree::SetAttributeDomElement(r, "k", "1");
    MakeDomTree::SetAttributeDomElement(r, "j", "2");
    // The second k replaces the value of the first in place: still two attributes, with k before
    // j.
    MakeDomTree::SetAttributeDomElement(r, "k", "3");
    EXPECT_EQ(2, r->m_attributeCount);
    EXPECT_EQ("(r k='3' j='2')", DumpTree(document_));
    EXPECT_EQ("", CheckTree(document_, &state_));

    ClearCapturedLog();
    MakeDomTree::SetAttributeDomElement(nullptr, "k", "1");
    MakeDomTree::SetAttributeDomElement(r, nullptr, "1");
    EXPECT_EQ(2u, CapturedLogLines().size());
    // The attribute has to be created from the element's owner document, which this node lacks.
    // The creation logs its refusal first, then SetAttributeDomElement logs that it failed and
    // adds nothing.
    DomNode* bare = MakeDomTree::AllocateANode(&state_);
    bare->m_type = DOM_ELEMENT_NODE;
    ClearCapturedLog();
    MakeDomTree::SetAttributeDomElement(bare, "k", "1");
    EXPECT_EQ(0, bare->m_attributeCount);
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find(": Invalid inputs"));
    EXPECT_NE(std::string::npos, lines[1].text.find(": CreateAttributeDomDocument failed"));
    MakeDomTree::ClearDomNode(bare);
}

TEST(DomSearch, ElementsByTagName) {
    qnd_platform::LogCaptureScope capture;
    Parse parse("<r><a>x<b/></a><b k='1'><a/></b>t<c/></r>");
    ASSERT_EQ(0, parse.result);
    DomNode* document = parse.state.m_document;
    // Each list item is a node of its own whose m_firstChild is the found element, while the
    // element stays linked in its tree. So the walk follows the items and reads the name one level
    // down.
    auto names = [](DomNode* list) {
        std::string out;
        for (DomNode* item = list->m_firstChild; item; item = item->m_nextSibling) {
            EXPECT_EQ(DOM_NODE_LIST, item->m_type);
            EXPECT_EQ(list, item->m_parent);
            out += std::string(item->m_firstChild->m_name) + " ";
        }
        return out;
    };
    // The star matches each element in document order, a parent before its children: r, a, the b
    // inside it, the second b, the a inside that, then c.
    DomNode* all = MakeDomTree::GetElementsByTagNameDomDocument(document, "*");
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(DOM_NODE_LIST, all->m_type);
    EXPECT_EQ(nullptr, all->m_ownerDocument);
    EXPECT_EQ("r a b b a c ", names(all));
    EXPECT_EQ(6, all->m_childCount);
    DomNode* r = document->m_firstChild;
    DomNode* bs = MakeDomTree::GetElementsByTagNameDomDocument(r, "b");
    EXPECT_EQ("b b ", names(bs));
    EXPECT_EQ("k", std::string(bs->m_lastChild->m_firstChild->m_firstAttribute->m_name));
    // The start node itself is not part of the result: from a, only the b below it is found.
    DomNode* below = MakeDomTree::GetElementsByTagNameDomDocument(r->m_firstChild, "*");
    EXPECT_EQ("b ", names(below));
    // No match gives an empty list, not null. Null comes back when the start node is null, is a
    // text or has no children, so a caller has to allow for both.
    DomNode* none = MakeDomTree::GetElementsByTagNameDomDocument(document, "zz");
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->m_childCount);
    EXPECT_EQ(nullptr, none->m_firstChild);
    // Not an element or document, no children: no list.
    EXPECT_EQ(nullptr,
              MakeDomTree::GetElementsByTagNameDomDocument(r->m_firstChild->m_firstChild, "*"));
    EXPECT_EQ(nullptr, MakeDomTree::GetElementsByTagNameDomDocument(r->m_lastChild, "*"));
    ClearCapturedLog();
    EXPECT_EQ(nullptr, MakeDomTree::GetElementsByTagNameDomDocument(nullptr, "*"));
    EXPECT_TRUE(qnd_platform::CapturedLogContains(": Invalid inputs"));
    for (DomNode* list : {all, bs, below, none}) MakeDomTree::FreeDomNodeList(list);
}

TEST(DomFree, RefusalsAndLogLines) {
    qnd_platform::LogCaptureScope capture;
    struct {
        // Lambdas without captures turn into plain function pointers, which lets the calls sit in
        // a table. The strings beside them are pieces of one log line, not separate lines.
        void (*call)();
        std::vector<std::string> lines;
    } rows[] = {
        {[] { MakeDomTree::FreeDomDocument(nullptr); }, {"FreeDomDocument: ", ": Invalid input\n"}},
        {[] { MakeDomTree::FreeDomNode(nullptr); }, {"FreeDomNode: ", ": Invalid inputs\n"}},
        {[] { MakeDomTree::FreeDomNodeRecursively(nullptr); },
         {"FreeDomNodeRecursively: ", ": Invalid input\n"}},
    };
    for (const auto& row : rows) {
        ClearCapturedLog();
        row.call();
        std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
        ASSERT_EQ(1u, lines.size());
        for (const std::string& part : row.lines)
            EXPECT_NE(std::string::npos, lines[0].text.find(part)) << lines[0].text;
        EXPECT_EQ(qnd_platform::kLogPriorityError, lines[0].priority);
    }
    DomParser state;
    DomNode* document = nullptr;
    ASSERT_TRUE(MakeDomTree::CreateDocumentDomDocument(state, document));
    DomNode* element = MakeDomTree::CreateElementDomDocument(document, const_cast<char*>("e"));
    ClearCapturedLog();
    // The refusal leaves the element intact, so it can still be freed further down.
    MakeDomTree::FreeDomDocument(element);
    EXPECT_TRUE(qnd_platform::CapturedLogContains(": Not DOCUMENT Type\n"));

    DomNode* orphan = MakeDomTree::AllocateANode(&state);
    ClearCapturedLog();
    // One call logs two lines here, the refusal and a verbose note about the missing owner
    // document, and the orphan is not freed.
    MakeDomTree::FreeDomNodeRecursively(orphan);
    std::vector<qnd_platform::LogRecord> lines = CapturedLogLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].text.find(": Invalid inputs\n"));
    EXPECT_NE(std::string::npos, lines[1].text.find(": Owner document is NULL\n"));
    EXPECT_EQ(qnd_platform::kLogPriorityVerbose, lines[1].priority);
    ClearCapturedLog();
    // Refused as well, so the orphan is still there for ClearDomNode to end.
    MakeDomTree::FreeDomNode(orphan);
    EXPECT_TRUE(qnd_platform::CapturedLogContains(": Invalid inputs\n"));
    MakeDomTree::ClearDomNode(orphan);
    MakeDomTree::FreeDomNode(element);
    MakeDomTree::FreeDomDocument(document);
}

// Freeing a subtree unlinks it and frees all of it; the sanitizer build checks the memory.
TEST(DomFree, SubtreeIsUnlinkedAndFreedWhole) {
    Parse parse("<r><a k='1'><b>x</b><c/></a><d/></r>");
    ASSERT_EQ(0, parse.result);
    DomNode* r = parse.state.m_document->m_firstChild;
    // The attribute k, b with its text, and c all go with a; r must then start at d.
    MakeDomTree::FreeDomNodeRecursively(r->m_firstChild);
    EXPECT_EQ("(r (d))", DumpTree(parse.state.m_document));
    EXPECT_EQ("", CheckTree(parse.state.m_document, &parse.state));
}

// A tree whose document has lost its parser is still freed whole and unlinked.
TEST(DomFree, NodeWithoutParserIsFreedWhole) {
    // Declared before parse and so destroyed after it: lines logged while the destructor frees the
    // tree without a parser are still captured.
    qnd_platform::LogCaptureScope capture;
    Parse parse("<r><a><b>x</b></a><d/></r>");
    ASSERT_EQ(0, parse.result);
    DomNode* document = parse.state.m_document;
    document->m_parser = nullptr;
    ClearCapturedLog();
    // The missing parser is logged but does not stop the walk.
    MakeDomTree::FreeDomNodeRecursively(document->m_firstChild->m_firstChild);
    EXPECT_TRUE(qnd_platform::CapturedLogContains(": DomParser is NULL\n"));
    EXPECT_EQ("(r (d))", DumpTree(document));
}

// A parsed tree that was changed is freed node by node: a detached node outlives its document,
// and a node added from the heap goes with the tree (the sanitizer build checks both).
TEST(DomFree, ChangedParsedTreeKeepsDetachedNodes) {
    // The document has to be freed before the detached nodes are looked at, so the steps of Parse
    // are written out here instead of leaving the free to its destructor.
    std::string text = "<r><a><b>x</b></a><c/></r>";
    DomParser state;
    ASSERT_EQ(0,
              EmXmlParser::InitializeCParser(text.c_str(), static_cast<int>(text.size()), state));
    ASSERT_EQ(0, EmXmlParser::ParseXmlData(state));
    DomNode* document = state.m_document;
    DomNode* r = document->m_firstChild;
    DomNode* a = MakeDomTree::RemoveChildDomNode(r->m_firstChild, r);
    ASSERT_NE(nullptr, a);
    DomNode* added = MakeDomTree::CreateElementDomDocument(document, const_cast<char*>("added"));
    ASSERT_NE(nullptr, MakeDomTree::InsertBeforeDomNode(r, added, nullptr));
    // The added element was appended, so it is r's last child; its new attribute goes with the
    // tree as well.
    MakeDomTree::SetAttributeDomElement(r->m_lastChild, "k", "v");
    EXPECT_EQ("(r (c) (added k='v'))", DumpTree(document));
    MakeDomTree::FreeDomDocument(document);
    // The value points into text, which is still alive, but the records on the way to it are
    // readable only if freeing the document spared the detached subtree.
    EXPECT_STREQ("x", a->m_firstChild->m_firstChild->m_value);
    DomNode* b = a->m_firstChild;
    // Freed from the bottom up with one call for each node: the text, then b, then a.
    MakeDomTree::FreeDomNode(b->m_firstChild);
    MakeDomTree::FreeDomNode(b);
    MakeDomTree::FreeDomNode(a);
}

}  // namespace
