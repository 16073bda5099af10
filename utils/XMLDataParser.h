#ifndef QND_UTILS_XMLDATAPARSER_H
#define QND_UTILS_XMLDATAPARSER_H

#include "utils/EmXmlParser.h"
#include "utils/XmlParser.h"

#include <string>

namespace qnd_upnp {
namespace utils {

/// The work behind the pull interface of XmlParser.h, one function per public function.
class XMLDataParser {
public:
    XMLDataParser() = delete;

    /// Parses `text` into `parser`: 1, or 0 for an empty text or a failure.
    static int XMLParserGetDomMA(const std::string& text, XmlParser& parser);

    /// Parses the text the parser holds but has not parsed yet: 0, or -1 (the parser then
    /// cleared; a parser that already holds a tree is refused and left as it is).
    static int XMLParserInit(XmlParser& parser);

    /// XMLParserInit that hands each child element of the root to `handler` as soon as it is
    /// whole and then drops it (EmXmlParser::ParseXmlData with a handler): the tree left holds
    /// the root without its child elements. 0, or -1 with the parser cleared.
    static int XMLParserInitEach(XmlParser& parser, DomChildHandler handler, void* context);

    /// Root element, or NULL.
    static NodeXml* XMLParserGetFirstNode(XmlParser& parser);

    /// The cursor's first child if it is an element, or NULL.
    static NodeXml* XMLParserGetChildNode(XmlParser& parser);

    /// The cursor's next sibling if it is an element, or NULL.
    static NodeXml* XMLParserGetNextNode(XmlParser& parser);

    /// Cursor back to the node from which the walk last went down.
    static void XMLParserStepBackToParentNode(XmlParser& parser);

    /// Frees a handed-out node; NULL is ignored.
    static void XMLParserFreeNode(NodeXml* node);

    /// Frees tree and text and clears the parser.
    static void XMLParserDestroy(XmlParser& parser);

    /// Builds the NodeXml of `node` in `out` (NULL for a NULL or text node).
    static void CreateNodeData(XmlParser& parser, DomNode* node, NodeXml** out);

    /// Trims space, tab, line feed, vertical tab, form feed and carriage return on both ends.
    static void StringTrimRightLeft(std::string& text);
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
