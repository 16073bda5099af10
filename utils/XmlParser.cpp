/*
 * Gives callers a pull-style walk over a parsed XML text. Parsing and cursor moves are passed on
 * to XMLDataParser, while the queries on attributes, child counts and element text are answered
 * here. A caller parses, takes the root, then steps to children or siblings. The cursor in
 * XmlParser carries the position between calls, and each NodeXml handed out belongs to the caller
 * until freed.
 */
#include "utils/XmlParser.h"

#include "utils/MakeDomTree.h"
#include "utils/XMLDataParser.h"
#include "utils/XmlEscape.h"

#include <cstring>

namespace qnd_upnp {
namespace utils {
namespace {

// Overwrites `out` even when the step fails, so a caller that reuses one pointer must free the
// previous node before asking for the next.
inline bool Handed(NodeXml*& out, NodeXml* node) {
    out = node;
    return node != nullptr;
}

// Index of the first attribute name (even entries) that `matches`, or -1.
template <typename Match>
long FindAttribute(const NodeXml* node, Match matches) {
    const std::vector<std::string>& entries = node->m_attributes;
    // Names sit at even indexes, each followed by its value. The bound i + 1 < size skips a
    // trailing name without a value, so callers may read index i + 1 unchecked: with 5 entries,
    // only 0 and 2 are tried.
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (matches(entries[i])) return static_cast<long>(i);
    }
    return -1;
}

inline bool BeginsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

XmlParser::~XmlParser() {
    // Runs before m_text is destroyed, so the names and values the tree points to still exist
    // while it is freed.
    if (m_document) MakeDomTree::FreeDomDocument(m_document);
}

int XmlParserGetDomMA(const std::string& text, XmlParser& parser) {
    return XMLDataParser::XMLParserGetDomMA(text, parser);
}

bool XmlParserGetFirstNode(XmlParser& parser, NodeXml*& node) {
    return Handed(node, XMLDataParser::XMLParserGetFirstNode(parser));
}

bool XmlParserGetChildNode(XmlParser& parser, NodeXml*& node) {
    return Handed(node, XMLDataParser::XMLParserGetChildNode(parser));
}

bool XmlParserGetNextNode(XmlParser& parser, NodeXml*& node) {
    return Handed(node, XMLDataParser::XMLParserGetNextNode(parser));
}

void XmlParserStepBackToParentNode(XmlParser& parser) {
    XMLDataParser::XMLParserStepBackToParentNode(parser);
}

void XmlParserFreeNode(NodeXml* node) { XMLDataParser::XMLParserFreeNode(node); }

void XmlParserDestroy(XmlParser& parser) { XMLDataParser::XMLParserDestroy(parser); }

bool XmlGetCurrentNodeChildCount(XmlParser& parser, int& count) {
    if (!parser.m_cursorNode) return false;
    count = parser.m_cursorNode->m_childCount;
    return true;
}

bool XmlGetCurNodeFirstChildType(XmlParser& parser, int& type) {
    if (!parser.m_cursorNode || !parser.m_cursorNode->m_firstChild) return false;
    type = parser.m_cursorNode->m_firstChild->m_type;
    return true;
}

bool XmlGetAllNodeAttributes(NodeXml* node, std::vector<std::string>& attributes) {
    if (!node) return false;
    attributes = node->m_attributes;
    return true;
}

bool XmlGetAttributeChar(NodeXml* node, const std::string& name, std::string& value) {
    if (!node) return false;
    const long i = FindAttribute(node, [&](const std::string& n) { return n == name; });
    if (i < 0) return false;
    value = node->m_attributes[static_cast<size_t>(i) + 1];
    return true;
}

bool XmlGetAttribute(NodeXml* node, std::string& name, std::string& value) {
    if (!node) return false;
    // The first match in stored order wins, even over a later exact one: for names "idx", "id" and
    // the argument "id", this yields the value of "idx", XmlGetAttributeChar that of "id".
    const long i = FindAttribute(node, [&](const std::string& n) { return BeginsWith(n, name); });
    if (i < 0) return false;
    value = node->m_attributes[static_cast<size_t>(i) + 1];
    return true;
}

bool XmlGetAttributeName(NodeXml* node, std::string& prefix, std::string& name) {
    if (!node) return false;
    const long i =
        FindAttribute(node, [&](const std::string& n) { return BeginsWith(n, prefix); });
    if (i < 0) return false;
    name = node->m_attributes[static_cast<size_t>(i)];
    return true;
}

const DomNode* XmlParserCursorNode(const XmlParser& parser) { return parser.m_cursorNode; }

void XmlAppendElementText(const DomNode* element, std::string& out) {
    if (!element) return;
    // Visits direct children only, so text inside nested elements is left out. Each piece is
    // decoded by itself and added after whatever `out` already holds.
    for (const DomNode* child = element->m_firstChild; child; child = child->m_nextSibling) {
        if (!child->m_value) continue;
        if (child->m_type == DOM_TEXT_NODE)
            XmlUnescapeAppend(child->m_value, DomValueLength(child), out);
        else if (child->m_type == DOM_CDATA_SECTION_NODE)
            out.append(child->m_value, DomValueLength(child));
    }
}

}  // namespace utils
}  // namespace qnd_upnp
