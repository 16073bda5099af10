#ifndef QND_UTILS_EMXMLPARSER_H
#define QND_UTILS_EMXMLPARSER_H

#include "utils/DomNode.h"

#include <cstdint>

namespace qnd_upnp {
namespace utils {

/// Token kinds of EmXmlParser::NextToken.
enum XmlToken {
    XML_TOKEN_END = -1,            ///< zero byte or end of text, or a word that ran into it
    XML_TOKEN_BANG = 0,            ///< "<!" other than a comment or CDATA section
    XML_TOKEN_PI_OPEN = 1,         ///< "<?"
    XML_TOKEN_PI_CLOSE = 2,        ///< "?>"
    XML_TOKEN_COMMENT_OPEN = 3,    ///< "<!--"
    XML_TOKEN_COMMENT_CLOSE = 4,   ///< "-->"
    XML_TOKEN_SINGLE_QUOTE = 5,    ///< "'"
    XML_TOKEN_DOUBLE_QUOTE = 6,    ///< '"'
    XML_TOKEN_EQUALS = 7,          ///< "="
    XML_TOKEN_TEXT = 8,            ///< a name, a word, an attribute name
    XML_TOKEN_TAG_OPEN = 9,        ///< "<" of a start tag
    XML_TOKEN_END_TAG_OPEN = 10,   ///< "</"
    XML_TOKEN_TAG_CLOSE = 11,      ///< ">"
    XML_TOKEN_EMPTY_TAG_CLOSE = 12,///< "/>"
    XML_TOKEN_SPACE = 13,          ///< a run of white space
    XML_TOKEN_CDATA_OPEN = 14,     ///< "<![CDATA["
    XML_TOKEN_CDATA_CLOSE = 15,    ///< "]]>"
};

/// Called when a child element of the document's root element has been read whole (its end
/// tag, or the end of its empty tag): the element with everything below it, linked into the
/// tree. Once the handler returns, the element leaves the tree and its records are reused, so
/// the handler keeps no pointer to them (the names and values it points to stay: they lie in
/// the parsed text).
typedef void (*DomChildHandler)(void* context, DomNode* element);

/// The in-place, non-validating XML parser: it cuts names, values and texts out of a writable,
/// zero-terminated text by writing single zero bytes into it and builds a DomNode tree whose
/// strings point into that text. It keeps no recursion, so nesting depth is bounded only by
/// memory.
class EmXmlParser {
public:
    EmXmlParser() = delete;

    /// Prepares `parser` for `text` (writable, `length` bytes followed by a zero byte).
    /// 0, or -1 for a NULL text or a length below 1.
    static int InitializeCParser(const char* text, int length, DomParser& parser);

    /// Parses the whole text into a tree below the state's document. 0 on success; -1 after a
    /// logged "Xml Parser Failure, Error NNN", the partial tree left for the caller to free.
    static int ParseXmlData(DomParser& parser);

    /// ParseXmlData that hands each child element of the root to `handler` as soon as it is
    /// whole, and then takes it out of the tree: a document of a great many records costs the
    /// memory of one child at a time. The tree left holds the root and what else lies outside
    /// its child elements. 0, or -1 as ParseXmlData (children handed before the failure stay
    /// handed).
    static int ParseXmlData(DomParser& parser, DomChildHandler handler, void* context);

    /// Reads one token (an XmlToken) and moves the cursor past it.
    static int NextToken(DomParser& parser);

    /// Raw scan up to `delimiter` (not consumed): 0 empty, 13 white space only, 8 other
    /// text, -1 when the text ends first.
    static int NextToken2(char delimiter, DomParser& parser);

    /// Reads tokens until one that is not white space and returns its kind.
    static int SkipSpaces(DomParser& parser);

    /// True for line feed, space, carriage return, tab and form feed.
    static bool IsWhiteSpace(char c);

    /// Makes sure the class table is filled (it is constant, so there is nothing left to do).
    static void SetTokens();

    /// Class of each 7-bit byte that matters to the tokenizer; 0 for every other byte.
    static const int32_t tokens_[128];

    /// Whether tokens_ is filled: always, since it is a constant table.
    static const char flag_;
};

}  // namespace utils
}  // namespace qnd_upnp

#endif
