#include "utils/XMLDataParser.h"

#include "utils/EmXmlParser.h"
#include "utils/MakeDomTree.h"
#include "utils/QNDLog.h"

#include <climits>
#include <cstring>
#include <new>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {
namespace {

// White space of the classic locale.
inline bool IsTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Assigns `text` to `out` without the white space on both ends.
void AssignTrimmed(std::string& out, const char* text) {
    if (!text) {
        out.clear();
        return;
    }
    const char* begin = text;
    while (IsTrimmed(*begin)) ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && IsTrimmed(end[-1])) --end;
    out.assign(begin, static_cast<size_t>(end - begin));
}

// Text and CDATA sections: the character data of their element, never handed out by the walk.
inline bool IsText(const DomNode* node) {
    return node->m_type == DOM_TEXT_NODE || node->m_type == DOM_CDATA_SECTION_NODE;
}

// Appends a CDATA section's text in the escaped form of the other character data, so that a
// value unescapes the same way whichever form its server chose.
void AppendEscapedSection(std::string& out, const char* text) {
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '&':
                out.append("&amp;", 5);
                break;
            case '<':
                out.append("&lt;", 4);
                break;
            case '>':
                out.append("&gt;", 4);
                break;
            default:
                out.push_back(*p);
        }
    }
}

// Empties the text and every field that points into it or into the tree.
void ClearParser(XmlParser& parser) {
    std::string().swap(parser.m_text);
    parser.m_start = nullptr;
    parser.m_cursor = nullptr;
    parser.m_end = nullptr;
    parser.m_tokenStart = nullptr;
    parser.m_document = nullptr;
    parser.m_length = 0;
    parser.m_cursorNode = nullptr;
    parser.m_parentNode = nullptr;
}

// Parses the text held by the parser (handing the root's child elements to `handler` when
// there is one); on failure frees a partial tree and clears the parser.
bool ParseHeldText(XmlParser& parser, DomChildHandler handler = nullptr, void* context = nullptr) {
    const size_t length = std::strlen(parser.m_text.c_str());
    parser.m_text.resize(length);
    parser.m_cursorNode = nullptr;
    parser.m_parentNode = nullptr;
    bool parsed = false;
    if (length <= static_cast<size_t>(INT_MAX - 1)) {
        parser.m_length = static_cast<int32_t>(length);
        if (EmXmlParser::InitializeCParser(&parser.m_text[0], parser.m_length, parser) == 0) {
            parsed = EmXmlParser::ParseXmlData(parser, handler, context) == 0;
            if (!parsed && parser.m_document) MakeDomTree::FreeDomDocument(parser.m_document);
        }
    }
    if (!parsed) ClearParser(parser);
    return parsed;
}

// All character data of an element that begins with character data (a leaf of the walk), its
// text pieces and CDATA sections in order, in escaped form; a single text piece is copied at
// once. An element that begins with an element has no value.
void AppendCharacterData(const DomNode* element, std::string& out) {
    const DomNode* first = element->m_firstChild;
    if (!first || !IsText(first)) return;
    if (first == element->m_lastChild && first->m_type == DOM_TEXT_NODE && first->m_value) {
        out.append(first->m_value, DomValueLength(first));
        return;
    }
    for (const DomNode* child = first; child; child = child->m_nextSibling) {
        if (!child->m_value) continue;
        if (child->m_type == DOM_TEXT_NODE)
            out.append(child->m_value, DomValueLength(child));
        else if (child->m_type == DOM_CDATA_SECTION_NODE)
            AppendEscapedSection(out, child->m_value);
    }
}

NodeXml* HandOut(XmlParser& parser, DomNode* node) {
    NodeXml* out = nullptr;
    XMLDataParser::CreateNodeData(parser, node, &out);
    return out;
}

}  // namespace

int XMLDataParser::XMLParserGetDomMA(const std::string& text, XmlParser& parser) {
    if (text.empty()) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_INFO, "Empty string");
        return 0;
    }
    // A tree still held points into the text about to be replaced: free it first.
    if (parser.m_document) MakeDomTree::FreeDomDocument(parser.m_document);
    parser.m_document = nullptr;
    parser.m_text.assign(text.c_str());
    if (!ParseHeldText(parser)) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "XMLParserInit failed");
        return 0;
    }
    return 1;
}

int XMLDataParser::XMLParserInit(XmlParser& parser) {
    // The parse cuts the text in place, so a text that has been parsed cannot be parsed again.
    if (parser.m_document) return -1;
    return ParseHeldText(parser) ? 0 : -1;
}

int XMLDataParser::XMLParserInitEach(XmlParser& parser, DomChildHandler handler, void* context) {
    if (parser.m_document || !handler) return -1;
    return ParseHeldText(parser, handler, context) ? 0 : -1;
}

NodeXml* XMLDataParser::XMLParserGetFirstNode(XmlParser& parser) {
    if (!parser.m_document) return nullptr;
    parser.m_cursorNode = parser.m_document->m_firstChild;
    parser.m_parentNode = nullptr;
    return HandOut(parser, parser.m_cursorNode);
}

NodeXml* XMLDataParser::XMLParserGetChildNode(XmlParser& parser) {
    DomNode* current = parser.m_cursorNode;
    if (!current) return nullptr;
    parser.m_parentNode = current;
    DomNode* first = current->m_firstChild;
    if (!first || IsText(first)) {
        parser.m_cursorNode = nullptr;
        return nullptr;
    }
    parser.m_cursorNode = first;
    return HandOut(parser, first);
}

NodeXml* XMLDataParser::XMLParserGetNextNode(XmlParser& parser) {
    DomNode* current = parser.m_cursorNode;
    if (!current) return nullptr;
    DomNode* next = current->m_nextSibling;
    if (!next) {
        parser.m_cursorNode = nullptr;
        return nullptr;
    }
    if (IsText(next)) {
        // A text sibling ends the level; the cursor is left on the current node's second child.
        DomNode* first = current->m_firstChild;
        parser.m_cursorNode = first ? first->m_nextSibling : nullptr;
        return nullptr;
    }
    parser.m_cursorNode = next;
    return HandOut(parser, next);
}

void XMLDataParser::XMLParserStepBackToParentNode(XmlParser& parser) {
    DomNode* parent = parser.m_parentNode;
    parser.m_cursorNode = parent;
    if (parent) parser.m_parentNode = parent->m_parent;
}

void XMLDataParser::XMLParserFreeNode(NodeXml* node) { delete node; }

void XMLDataParser::XMLParserDestroy(XmlParser& parser) {
    MakeDomTree::FreeDomDocument(parser.m_document);
    ClearParser(parser);
}

void XMLDataParser::CreateNodeData(XmlParser& /*parser*/, DomNode* node, NodeXml** out) {
    if (!out) return;
    *out = nullptr;
    if (!node || IsText(node)) return;
    NodeXml* data = new (std::nothrow) NodeXml();
    if (!data) return;
    AssignTrimmed(data->m_name, node->m_name);
    if (node->m_attributeCount > 0) {
        data->m_attributes.resize(2 * static_cast<size_t>(node->m_attributeCount));
        size_t i = 0;
        // Values are kept as the parse normalised them: an id of " 7 " stays " 7 ".
        for (DomNode* a = node->m_firstAttribute; a && i < data->m_attributes.size();
             a = a->m_firstAttribute, i += 2) {
            AssignTrimmed(data->m_attributes[i], a->m_name);
            if (a->m_value) data->m_attributes[i + 1] = a->m_value;
        }
        data->m_attributes.resize(i);
    }
    AppendCharacterData(node, data->m_value);
    *out = data;
}

void XMLDataParser::StringTrimRightLeft(std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1])) --end;
    size_t begin = 0;
    while (begin < end && IsTrimmed(text[begin])) ++begin;
    text.erase(end);
    text.erase(0, begin);
}

}  // namespace utils
}  // namespace qnd_upnp
