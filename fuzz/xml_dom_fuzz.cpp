// Parses any input with XmlParserGetDomMA and walks the whole result with the cursor, as the
// upper layers do, reading every attribute and the child queries on the way. The same input
// is parsed again with each child of a root handed over as soon as it is whole (as the
// DIDL-Lite reader parses): what is handed must be the whole tree's children, in order.
#include "utils/XMLDataParser.h"
#include "utils/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qnd_upnp::utils;

namespace {

// A text that tells a subtree apart: every node's kind, name, value and attributes, in order.
std::string Signature(const DomNode* top) {
    std::string out;
    std::vector<const DomNode*> pending{top};
    while (!pending.empty()) {
        const DomNode* n = pending.back();
        pending.pop_back();
        out += std::to_string(n->m_type);
        out += n->m_name ? n->m_name : "-";
        out += '=';
        if (n->m_value) out.append(n->m_value, DomValueLength(n));
        for (const DomNode* a = n->m_firstAttribute; a; a = a->m_firstAttribute) {
            out += a->m_name;
            out += '=';
            if (a->m_value) out.append(a->m_value, DomValueLength(a));
        }
        out += '|';
        std::vector<const DomNode*> children;
        for (const DomNode* c = n->m_firstChild; c; c = c->m_nextSibling) children.push_back(c);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

// The signatures of the child elements of every root element of a parsed tree.
std::vector<std::string> ChildrenOfRoots(const DomNode* document) {
    std::vector<std::string> out;
    for (const DomNode* root = document ? document->m_firstChild : nullptr; root;
         root = root->m_nextSibling)
        for (const DomNode* c = root->m_firstChild; c; c = c->m_nextSibling)
            if (c->m_type == DOM_ELEMENT_NODE) out.push_back(Signature(c));
    return out;
}

void Handed(void* context, DomNode* element) {
    static_cast<std::vector<std::string>*>(context)->push_back(Signature(element));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlParser parser;
    if (XmlParserGetDomMA(text, parser) != 1) {
        XmlParserDestroy(parser);
        XmlParser again;
        again.m_text = text;
        std::vector<std::string> handed;
        if (XMLDataParser::XMLParserInitEach(again, &Handed, &handed) == 0) std::abort();
        XmlParserDestroy(again);
        return 0;
    }
    const std::vector<std::string> children = ChildrenOfRoots(parser.m_document);
    {
        XmlParser again;
        again.m_text = text;
        std::vector<std::string> handed;
        if (XMLDataParser::XMLParserInitEach(again, &Handed, &handed) != 0) std::abort();
        if (handed != children || !ChildrenOfRoots(again.m_document).empty()) std::abort();
        XmlParserDestroy(again);
    }
    NodeXml* node = nullptr;
    size_t depth = 0;
    bool more = XmlParserGetFirstNode(parser, node);
    // Each step goes down, along or up once, so the walk ends within a bounded number of steps.
    for (size_t steps = 0; more && steps < 4 * size + 16; ++steps) {
        std::vector<std::string> attributes;
        XmlGetAllNodeAttributes(node, attributes);
        std::string value;
        for (size_t i = 0; i < attributes.size(); i += 2) XmlGetAttributeChar(node, attributes[i], value);
        std::string prefix = "xml";
        XmlGetAttribute(node, prefix, value);
        int count = 0;
        int type = 0;
        XmlGetCurrentNodeChildCount(parser, count);
        const bool down = XmlGetCurNodeFirstChildType(parser, type) && type == 1;
        XmlParserFreeNode(node);
        node = nullptr;
        if (down && XmlParserGetChildNode(parser, node)) {
            ++depth;
            continue;
        }
        more = false;
        while (!(more = XmlParserGetNextNode(parser, node)) && depth > 0) {
            XmlParserStepBackToParentNode(parser);
            --depth;
        }
    }
    XmlParserFreeNode(node);
    XmlParserDestroy(parser);
    return 0;
}
