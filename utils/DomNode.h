#ifndef QND_UTILS_DOMNODE_H
#define QND_UTILS_DOMNODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// The records of the in-place XML parser: the tokenizer state of one parse and the nodes of the
// tree it builds. Names and values of nodes point into the parsed text (or at the two literal
// names "#document" and "#text"), so that text must outlive the tree.

namespace qnd_upnp {
namespace utils {

struct DomNode;
class DomNodePool;

/// Node types (W3C DOM Level 1 values, plus the node-list type of the tag-name search).
enum DomNodeType {
    DOM_NODE_NONE = 0,
    DOM_ELEMENT_NODE = 1,
    DOM_ATTRIBUTE_NODE = 2,
    DOM_TEXT_NODE = 3,
    DOM_CDATA_SECTION_NODE = 4,  ///< a CDATA section's text, taken as it stands
    DOM_DOCUMENT_NODE = 9,
    DOM_NODE_LIST = 88,
};

/// Tokenizer state of one parse; owned by the caller, one per parse.
struct DomParser {
    int32_t m_tokenLength = 0;     ///< bytes of the last token read
    int32_t m_openDepth = 0;       ///< start tags begun whose element has not ended
    char* m_cursor = nullptr;      ///< next byte to read
    char* m_start = nullptr;       ///< first byte of the text
    char* m_end = nullptr;         ///< one beyond the text's terminating zero byte
    char* m_tokenStart = nullptr;  ///< first byte of the last token read
    DomNode* m_document = nullptr; ///< document node of this parse, or NULL
    /// An element whose whole content is white space keeps it as its text (by default such
    /// content makes no node); set by the caller before the parse, left as it is by it.
    bool m_keepBlankText = false;
};

/// One node of the tree: a heap record that never owns its name or value.
struct DomNode {
    const char* m_name;          ///< element or attribute name, "#document", "#text",
                                 ///< "#cdata-section"; NULL in node lists
    const char* m_value;         ///< text of a text or CDATA node, value of an attribute;
                                 ///< NULL otherwise
    int32_t m_type;              ///< a DomNodeType
    int32_t m_childCount;        ///< length of the child list
    DomNode* m_parent;           ///< parent node; NULL for documents and attributes
    DomNode* m_firstChild;       ///< first child; in a node-list item, the node found
    DomNode* m_lastChild;        ///< last child
    DomNode* m_previousSibling;  ///< previous sibling
    DomNode* m_nextSibling;      ///< next sibling
    int32_t m_attributeCount;    ///< attributes of an element
    /// Bytes of m_value when the parse that cut it knows them (a text, CDATA section or
    /// attribute value), else 0: read it with DomValueLength
    int32_t m_valueLength;
    DomNode* m_firstAttribute;   ///< element: first attribute; attribute: the next one of its element
    DomNode* m_ownerDocument;    ///< the document that created the node (a document owns itself)
    DomParser* m_parser;         ///< the parse the node belongs to
    DomNodePool* m_pool;         ///< block the parser carved the record from; NULL for heap records
};

/// The length of a node's value (0 for none): as the parse recorded it, else counted.
inline std::size_t DomValueLength(const DomNode* node) {
    if (!node->m_value) return 0;
    return node->m_valueLength > 0 ? static_cast<std::size_t>(node->m_valueLength)
                                   : std::strlen(node->m_value);
}

}  // namespace utils
}  // namespace qnd_upnp

#endif
