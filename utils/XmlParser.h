#ifndef QND_UTILS_XMLPARSER_H
#define QND_UTILS_XMLPARSER_H

#include "utils/DomNode.h"

#include <cstdint>
#include <string>
#include <vector>

// The pull interface through which the system reads XML: parse one text into a caller-owned
// XmlParser, walk the tree with its cursor, and take each visited element as a NodeXml copy.

namespace qnd_upnp {
namespace utils {

/// Parse state of one XML text: the tokenizer state (whose document is the root of the tree),
/// the parser's own copy of the text into which every node name and value points, and the
/// cursor of the walk. Because the tree points into the object's own text it can be neither
/// copied nor moved; pass it by reference.
struct XmlParser : public DomParser {
    XmlParser() = default;
    /// Frees a tree still held (XmlParserDestroy is the usual way).
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;
    XmlParser(XmlParser&&) = delete;
    XmlParser& operator=(XmlParser&&) = delete;

    std::string m_text;              ///< the parsed text (cut in place by the parse)
    int32_t m_length = 0;            ///< length of m_text
    DomNode* m_cursorNode = nullptr; ///< node at which the walk stands, or NULL
    DomNode* m_parentNode = nullptr; ///< node from which the walk last went down, or NULL
};

/// One element handed out by the walk; the caller frees it with XmlParserFreeNode. It holds
/// copies, so it stays valid after its parser is destroyed.
struct NodeXml {
    std::string m_name;                     ///< element name, white space trimmed
    std::vector<std::string> m_attributes;  ///< name, value, ...: names trimmed, values as parsed
    /// For an element that begins with character data, all of it (its text pieces, and its
    /// CDATA sections with "&", "<" and ">" escaped), entity references not resolved; else empty
    std::string m_value;
};

/// Parses `text` (up to its first zero byte) into `parser`: 1 on success, 0 for an empty text
/// or a parse failure (the parser is then empty).
int XmlParserGetDomMA(const std::string& text, XmlParser& parser);

/// Hands out the root element and puts the cursor on it.
bool XmlParserGetFirstNode(XmlParser& parser, NodeXml*& node);

/// Hands out the cursor's first child when that is an element, and moves the cursor there.
bool XmlParserGetChildNode(XmlParser& parser, NodeXml*& node);

/// Hands out the cursor's next sibling when that is an element, and moves the cursor there.
bool XmlParserGetNextNode(XmlParser& parser, NodeXml*& node);

/// Moves the cursor back to the node from which the walk last went down.
void XmlParserStepBackToParentNode(XmlParser& parser);

/// Frees a node handed out by the walk; NULL is ignored.
void XmlParserFreeNode(NodeXml* node);

/// Frees the tree and the text; the parser can then be filled again.
void XmlParserDestroy(XmlParser& parser);

/// Number of children (elements and texts) of the cursor node; false when there is no cursor.
bool XmlGetCurrentNodeChildCount(XmlParser& parser, int& count);

/// Node type of the cursor node's first child; false without cursor or child.
bool XmlGetCurNodeFirstChildType(XmlParser& parser, int& type);

/// Copies every attribute entry of `node`; false for NULL.
bool XmlGetAllNodeAttributes(NodeXml* node, std::vector<std::string>& attributes);

/// Value of the first attribute named exactly `name`; false (out untouched) when none.
bool XmlGetAttributeChar(NodeXml* node, const std::string& name, std::string& value);

/// Value of the first attribute whose name begins with `name`; false when none.
bool XmlGetAttribute(NodeXml* node, std::string& name, std::string& value);

/// Full name of the first attribute whose name begins with `prefix`; false when none.
bool XmlGetAttributeName(NodeXml* node, std::string& prefix, std::string& name);

/// The node at which the walk stands (an element of the parser's tree), or NULL: for readers
/// that take values straight from the tree instead of NodeXml copies.
const DomNode* XmlParserCursorNode(const XmlParser& parser);

/// Appends the character data of `element` (its text pieces and CDATA sections, in order) with
/// entity and character references resolved once; CDATA sections are taken as they stand.
void XmlAppendElementText(const DomNode* element, std::string& out);

}  // namespace utils
}  // namespace qnd_upnp

#endif
