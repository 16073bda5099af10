/*
 * Reads a document with libxml2 and gathers the texts of the elements with one local name; a build
 * without the library refuses each document instead. StrictXmlTexts lends the caller's `error` to
 * the parser as the place for its first message, takes it back after the parse, then has Collect
 * walk the tree. The remaining functions supply sample texts for escaping and split an HTTP
 * message.
 */
#include "tests/support/StrictXml.h"

#if defined(QND_TEST_HAVE_LIBXML2)
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#endif

#include <cstring>

namespace qnd_test {

#if defined(QND_TEST_HAVE_LIBXML2)
namespace {

// Keeps the first message of a parse.
void KeepFirst(void* context, xmlErrorPtr error) {
    std::string& first = *static_cast<std::string*>(context);
    if (first.empty() && error && error->message) first = error->message;
}

// Visits a node before its children and its later siblings, which yields document order. The
// content includes that of descendants, so <a>x<a>y</a></a> gives "xy", then "y".
void Collect(xmlNodePtr node, std::string const& name, std::vector<std::string>& texts) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (name == reinterpret_cast<const char*>(node->name)) {
            xmlChar* content = xmlNodeGetContent(node);
            texts.push_back(content ? reinterpret_cast<const char*>(content) : "");
            // The content is a copy that the caller owns; `texts` already holds its own.
            xmlFree(content);
        }
        Collect(node->children, name, texts);
    }
}

}  // namespace

bool StrictXmlAvailable() {
    return true;
}

bool StrictXmlTexts(std::string const& document, std::string const& name,
                    std::vector<std::string>& texts, std::string& error) {
    error.clear();
    xmlSetStructuredErrorFunc(&error, &KeepFirst);
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()),
                                  "document.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    // The handler is global to the thread and points at the caller's string, so it must not
    // outlast this call.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc) {
        if (error.empty()) error = "not well-formed";
        return false;
    }
    Collect(xmlDocGetRootElement(doc), name, texts);
    xmlFreeDoc(doc);
    return true;
}

#else

bool StrictXmlAvailable() {
    return false;
}

bool StrictXmlTexts(std::string const&, std::string const&, std::vector<std::string>&,
                    std::string& error) {
    error = "libxml2 is not in this build";
    return false;
}

#endif

std::vector<TextRoundTrip> TextRoundTrips() {
    // The last text is written as separate literals because \x takes in all hex digits that
    // follow, and B and C are such digits.
    return {
        {"an entity", "&amp;", "&amp;amp;", "&amp;"},
        {"markup", "<a>", "&lt;a&gt;", "<a>"},
        {"a reference", "&#38;", "&amp;#38;", "&#38;"},
        {"control characters", "A\x01" "B\x1F" "C", "ABC", "ABC"},
    };
}

std::string HttpBodyOf(std::string const& message) {
    const std::string::size_type end = message.find("\r\n\r\n");
    // The 4 skips the blank line's "\r\n\r\n"; a message without one has an empty body.
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}

}  // namespace qnd_test
