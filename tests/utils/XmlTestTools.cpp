/*
 * Gives the XML tests readable strings and lists to compare with parsed trees. The dump and check
 * functions follow the node pointers directly and need the tree alive, while the walk uses the
 * parser's stepping calls and moves its cursor. All of them return copies, which stay valid after
 * the parser is destroyed. Comparing the dump with the walk can tell a wrong tree from a wrong
 * walk.
 */
#include "tests/utils/XmlTestTools.h"

#include <cstring>
#include <fstream>
#include <sstream>

using qnd_upnp::utils::DomNode;
using qnd_upnp::utils::DomParser;
using qnd_upnp::utils::NodeXml;
using qnd_upnp::utils::XmlParser;

namespace qnd_xml_test {
namespace {

// Quotes, backslashes and line breaks are escaped so that a dump stays on one line and the end of
// a text is clear: a"b is written as "a\"b".
void DumpText(std::string& out, const char* text) {
    out += '"';
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += *p;
        }
    }
    out += '"';
}

// An element such as <a k='v'>x<b/></a> becomes (a k='v' "x" (b)). The function calls itself for
// each level, so stack use grows with the depth of the tree.
void DumpNode(std::string& out, const DomNode* node) {
    if (node->m_type == qnd_upnp::utils::DOM_TEXT_NODE) {
        // A null value looks like an empty text here; CheckTree is what reports it.
        DumpText(out, node->m_value ? node->m_value : "");
        return;
    }
    if (node->m_type == qnd_upnp::utils::DOM_CDATA_SECTION_NODE) {
        out += "[CDATA";
        DumpText(out, node->m_value ? node->m_value : "");
        out += ']';
        return;
    }
    out += '(';
    out += node->m_name ? node->m_name : "<null>";
    // Attributes form a chain through their own m_firstAttribute field, not through the sibling
    // links used for children.
    for (const DomNode* a = node->m_firstAttribute; a; a = a->m_firstAttribute) {
        out += ' ';
        out += a->m_name;
        out += "='";
        out += a->m_value ? a->m_value : "<null>";
        out += '\'';
    }
    for (const DomNode* c = node->m_firstChild; c; c = c->m_nextSibling) {
        out += ' ';
        DumpNode(out, c);
    }
    out += ')';
}

}  // namespace

// Separates top-level elements by a blank. A null document has its own text, since a document
// without children gives an empty string.
std::string DumpTree(const DomNode* document) {
    std::string out;
    if (!document) return "<no document>";
    for (const DomNode* c = document->m_firstChild; c; c = c->m_nextSibling) {
        if (!out.empty()) out += ' ';
        DumpNode(out, c);
    }
    return out;
}

// The element must not be null, as its type is read at once.
std::string DumpElement(const DomNode* element) {
    std::string out;
    DumpNode(out, element);
    return out;
}

// Returns one line for each broken rule and an empty string for a sound tree. It goes on after a
// fault, so one damaged link may be reported several times.
std::string CheckTree(const DomNode* document, const DomParser* parser) {
    std::ostringstream faults;
    if (!document) return "no document\n";
    if (document->m_type != qnd_upnp::utils::DOM_DOCUMENT_NODE) faults << "root not a document\n";
    if (document->m_ownerDocument != document) faults << "document not its own owner\n";
    if (document->m_parent) faults << "document has a parent\n";
    // A list of nodes still to visit replaces recursion, so deep trees do not use up the stack.
    std::vector<const DomNode*> pending{document};
    while (!pending.empty()) {
        const DomNode* node = pending.back();
        pending.pop_back();
        const std::string name = node->m_name ? node->m_name : "<null>";
        if (node->m_parser != parser) faults << name << ": wrong parser\n";
        if (node->m_ownerDocument != document) faults << name << ": wrong owner\n";
        int children = 0;
        // Trails one child behind the loop. It is null for the first child, which must have no
        // previous sibling, and ends on the last child to be compared with m_lastChild; without
        // children both are null.
        const DomNode* previous = nullptr;
        for (const DomNode* c = node->m_firstChild; c; c = c->m_nextSibling) {
            ++children;
            if (c->m_parent != node) faults << name << ": child with wrong parent\n";
            if (c->m_previousSibling != previous) faults << name << ": broken previous link\n";
            if (node == document && c->m_type != qnd_upnp::utils::DOM_ELEMENT_NODE)
                faults << "document child not an element\n";
            if (c->m_type != qnd_upnp::utils::DOM_ELEMENT_NODE &&
                c->m_type != qnd_upnp::utils::DOM_TEXT_NODE &&
                c->m_type != qnd_upnp::utils::DOM_CDATA_SECTION_NODE)
                faults << name << ": child of type " << c->m_type << "\n";
            previous = c;
            pending.push_back(c);
        }
        if (node->m_lastChild != previous) faults << name << ": wrong last child\n";
        if (node->m_childCount != children) faults << name << ": child count\n";
        int attributes = 0;
        for (const DomNode* a = node->m_firstAttribute; a; a = a->m_firstAttribute) {
            ++attributes;
            if (a->m_type != qnd_upnp::utils::DOM_ATTRIBUTE_NODE) faults << name << ": attr type\n";
            if (a->m_parent || a->m_firstChild || a->m_nextSibling)
                faults << name << ": linked attribute\n";
            if (a->m_ownerDocument != document || a->m_parser != parser)
                faults << name << ": attribute owner\n";
            if (!a->m_name || !a->m_value) faults << name << ": attribute without name/value\n";
            // A positive length must match the distance to the closing zero, so "abc" needs 3. A
            // length of zero is not compared.
            if (a->m_value && a->m_valueLength > 0 &&
                std::strlen(a->m_value) != static_cast<std::size_t>(a->m_valueLength))
                faults << name << ": attribute length\n";
        }
        if (node->m_attributeCount != attributes) faults << name << ": attribute count\n";
        // Text and CDATA nodes must be leaves, and even an empty one needs a value that is not
        // null.
        if ((node->m_type == qnd_upnp::utils::DOM_TEXT_NODE ||
             node->m_type == qnd_upnp::utils::DOM_CDATA_SECTION_NODE) &&
            (node->m_firstChild || node->m_firstAttribute || !node->m_value))
            faults << "text node with children, attributes or no value\n";
        if (node->m_value && node->m_valueLength > 0 &&
            std::strlen(node->m_value) != static_cast<std::size_t>(node->m_valueLength))
            faults << name << ": value length\n";
    }
    return faults.str();
}

// Lists the elements in document order, parents before children. The path holds the names of the
// current element's ancestors, so it must grow and shrink in step with each move down or back up.
std::vector<WalkEntry> WalkAll(XmlParser& parser) {
    std::vector<WalkEntry> entries;
    std::vector<std::string> path;
    NodeXml* node = nullptr;
    if (!qnd_upnp::utils::XmlParserGetFirstNode(parser, node)) return entries;
    // The limit ends a walk over links that form a loop, which would otherwise run for ever.
    for (int steps = 0; steps < 10000000; ++steps) {
        std::string full;
        for (const std::string& p : path) full += p + "/";
        // With root and device in the path, friendlyName is recorded as root/device/friendlyName.
        entries.push_back({full + node->m_name, node->m_value, node->m_attributes});
        int type = 0;
        // Asked before going down, because a failed child step would still move the cursor. An
        // element whose first child is text counts as a leaf, even if elements follow that text.
        const bool intoChildren =
            qnd_upnp::utils::XmlGetCurNodeFirstChildType(parser, type) && type == 1;
        if (intoChildren) {
            path.push_back(node->m_name);
            qnd_upnp::utils::XmlParserFreeNode(node);
            if (!qnd_upnp::utils::XmlParserGetChildNode(parser, node)) break;
            continue;
        }
        qnd_upnp::utils::XmlParserFreeNode(node);
        node = nullptr;
        // Climbs until some ancestor has a next element. Each step back puts the cursor on the
        // parent, whose own siblings are tried next; an empty path means the top level has run out
        // and the walk is complete.
        while (!qnd_upnp::utils::XmlParserGetNextNode(parser, node)) {
            if (path.empty()) return entries;
            qnd_upnp::utils::XmlParserStepBackToParentNode(parser);
            path.pop_back();
        }
    }
    qnd_upnp::utils::XmlParserFreeNode(node);
    return entries;
}

// Compares whole paths, so "a/b" does not match "a/b/c". Repeated elements give one value each in
// document order, and an unknown path gives an empty list.
std::vector<std::string> ValuesAt(const std::vector<WalkEntry>& entries, const std::string& path) {
    std::vector<std::string> values;
    for (const WalkEntry& e : entries) {
        if (e.path == path) values.push_back(e.value);
    }
    return values;
}

// Binary mode keeps line endings as stored, which matters for exact comparisons. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadXmlFixture(const std::string& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/xml/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qnd_xml_test
