// Parses any input with XmlParserGetDomMA and walks the whole result with the cursor, as the
// upper layers do, reading every attribute and the child queries on the way.
#include "utils/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace qnd_upnp::utils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlParser parser;
    if (XmlParserGetDomMA(text, parser) != 1) {
        XmlParserDestroy(parser);
        return 0;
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
