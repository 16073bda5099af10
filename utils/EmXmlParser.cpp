#include "utils/EmXmlParser.h"

#include "utils/DomNodePool.h"
#include "utils/MakeDomTree.h"
#include "utils/QNDLog.h"

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_UTILS;

namespace qnd_upnp {
namespace utils {

const int32_t EmXmlParser::tokens_[128] = {
    // 0x00 - 0x0F: tab 7, line feed 6, form feed 9, carriage return 8
    0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 0, 9, 8, 0, 0,
    // 0x10 - 0x1F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x20 - 0x2F: space 10, "!" 13, double quote 2, single quote 3, "-" 14, "/" 12
    10, 13, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 14, 0, 12,
    // 0x30 - 0x3F: "<" 1, "=" 5, ">" 4, "?" 11
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 4, 11,
    // 0x40 - 0x4F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x50 - 0x5F: "[" 15, "]" 16
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 16, 0, 0,
    // 0x60 - 0x7F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

const char EmXmlParser::flag_ = 1;

namespace {

// How a byte after the first one of a text token is taken, by unsigned byte value.
enum ScanClass : uint8_t {
    kScanPlain = 0,  // part of the word
    kScanStop = 1,   // ends the word
    kScanMaybe = 2,  // "/", "?", "-", "]": ends the word only where "/>", "?>", "-->", "]]>" begin
    kScanZero = 3,   // the zero byte: the word runs into the end
};

constexpr std::array<uint8_t, 256> MakeScanTable() {
    std::array<uint8_t, 256> table{};
    for (unsigned char c : {'\n', ' ', '\r', '\t', '\f', '!', '"', '\'', '<', '=', '>', '['})
        table[c] = kScanStop;
    for (unsigned char c : {'/', '?', '-', ']'}) table[c] = kScanMaybe;
    table[0] = kScanZero;
    return table;
}

constexpr std::array<uint8_t, 256> kScan = MakeScanTable();

constexpr std::array<bool, 256> MakeSpaceTable() {
    std::array<bool, 256> table{};
    for (unsigned char c : {'\n', ' ', '\r', '\t', '\f'}) table[c] = true;
    return table;
}

constexpr std::array<bool, 256> kSpace = MakeSpaceTable();

inline bool IsSpaceByte(char c) { return kSpace[static_cast<unsigned char>(c)]; }

// True when `p`, one of "/", "?", "-", "]", begins "/>", "?>", "-->" or "]]>". Every byte
// compared before a mismatch is non-zero, so no read passes the terminating zero byte.
inline bool BeginsCloser(const char* p) {
    switch (*p) {
        case '/':
        case '?':
            return p[1] == '>';
        case '-':
            return p[1] == '-' && p[2] == '>';
        default:
            return p[1] == ']' && p[2] == '>';
    }
}

inline bool StartsWith(const char* p, const char* literal) {
    for (; *literal; ++p, ++literal) {
        if (*p != *literal) return false;
    }
    return true;
}

inline int FixedToken(DomParser& s, int kind, int length) {
    s.m_cursor += length;
    s.m_tokenLength = length;
    return kind;
}

// The token of a byte that is not a plain word byte; XML_TOKEN_TEXT when a word begins there
// after all (the token is then read by Word).
inline int Punctuation(DomParser& s, char* c) {
    switch (*c) {
        case '\n':
        case ' ':
        case '\r':
        case '\t':
        case '\f': {
            char* p = c + 1;
            // The text's zero byte, before m_end, ends the run.
            while (IsSpaceByte(*p)) ++p;
            s.m_cursor = p;
            s.m_tokenLength = 1;
            return XML_TOKEN_SPACE;
        }
        case '"':
            return FixedToken(s, XML_TOKEN_DOUBLE_QUOTE, 1);
        case '\'':
            return FixedToken(s, XML_TOKEN_SINGLE_QUOTE, 1);
        case '=':
            return FixedToken(s, XML_TOKEN_EQUALS, 1);
        case '>':
            return FixedToken(s, XML_TOKEN_TAG_CLOSE, 1);
        case '<':
            if (c[1] == '/') return FixedToken(s, XML_TOKEN_END_TAG_OPEN, 2);
            if (c[1] == '?') return FixedToken(s, XML_TOKEN_PI_OPEN, 2);
            if (c[1] == '!') {
                if (c[2] == '-' && c[3] == '-') return FixedToken(s, XML_TOKEN_COMMENT_OPEN, 4);
                if (StartsWith(c + 2, "[CDATA[")) return FixedToken(s, XML_TOKEN_CDATA_OPEN, 9);
                s.m_cursor = c + 1;
                return XML_TOKEN_BANG;
            }
            return FixedToken(s, XML_TOKEN_TAG_OPEN, 1);
        case '?':
            if (c[1] == '>') return FixedToken(s, XML_TOKEN_PI_CLOSE, 2);
            break;
        case '/':
            if (c[1] == '>') return FixedToken(s, XML_TOKEN_EMPTY_TAG_CLOSE, 2);
            break;
        case '-':
            if (c[1] == '-' && c[2] == '>') return FixedToken(s, XML_TOKEN_COMMENT_CLOSE, 3);
            break;
        case ']':
            if (c[1] == ']' && c[2] == '>') return FixedToken(s, XML_TOKEN_CDATA_CLOSE, 3);
            break;
        default:
            break;
    }
    return XML_TOKEN_TEXT;
}

inline int Word(DomParser& s, char* c) {
    // A word: its first byte is taken as it is, the rest up to a byte that ends it.
    char* p = c + 1;
    for (;;) {
        const uint8_t k = kScan[static_cast<unsigned char>(*p)];
        if (k == kScanPlain) {
            ++p;
        } else if (k == kScanStop) {
            break;
        } else if (k == kScanMaybe) {
            if (BeginsCloser(p)) break;
            ++p;
        } else {
            s.m_cursor = p;
            s.m_tokenLength = static_cast<int32_t>(p - c);
            return XML_TOKEN_END;
        }
    }
    s.m_cursor = p;
    s.m_tokenLength = static_cast<int32_t>(p - c);
    return XML_TOKEN_TEXT;
}

inline int Tokenize(DomParser& s) {
    s.m_tokenLength = 0;
    char* c = s.m_cursor;
    s.m_tokenStart = c;
    if (c >= s.m_end || *c == 0) return XML_TOKEN_END;
    // Names and words are most tokens: a byte that can only begin a word skips the dispatch.
    if (kScan[static_cast<unsigned char>(*c)] != kScanPlain) {
        const int kind = Punctuation(s, c);
        if (kind != XML_TOKEN_TEXT) return kind;
    }
    return Word(s, c);
}

// The next token that is not white space (the same as reading and dropping white-space tokens).
inline int NextSolid(DomParser& s) {
    char* c = s.m_cursor;
    // Below m_end the text's zero byte ends the run.
    if (c < s.m_end) {
        while (IsSpaceByte(*c)) ++c;
    }
    s.m_cursor = c;
    return Tokenize(s);
}

// strcmp(a, b) == 0 without the library call: attribute names are short and most differ in
// their first bytes.
inline bool SameText(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b) {
        if (*a == 0) return true;
    }
    return false;
}

// True when the zero-terminated `name` is the `length` bytes at `text`. Both lie in the parsed
// text, `name` before `text`, so eight bytes of either can be read while `length` lasts; they
// are compared eight at a time.
inline bool SameName(const char* name, const char* text, int32_t length) {
    int32_t i = 0;
    for (; length - i >= 8; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, name + i, 8);
        std::memcpy(&b, text + i, 8);
        if (a != b) return false;
    }
    for (; i < length; ++i) {
        if (name[i] != text[i]) return false;
    }
    return name[length] == 0;
}

// Scan up to `delimiter`, which is left unread. There is no escape character in XML: a
// backslash is a byte like any other, so "C:\Music\" ends at its closing quote.
inline int RawScan(char delimiter, DomParser& s) {
    s.m_tokenStart = nullptr;
    s.m_tokenLength = 0;
    char* c = s.m_cursor;
    if (c >= s.m_end || *c == 0) return XML_TOKEN_END;
    s.m_tokenStart = c;
    if (*c == delimiter) return XML_TOKEN_BANG;
    char* p = c;
    // The delimiter is no white space, and the text's zero byte ends the run.
    while (IsSpaceByte(*p)) ++p;
    const bool onlySpace = *p == delimiter;
    if (!onlySpace) {
        p = static_cast<char*>(std::memchr(p, delimiter, static_cast<size_t>(s.m_end - p)));
        if (!p) {
            s.m_tokenLength = static_cast<int32_t>(s.m_end - c);
            s.m_cursor = s.m_end;
            return XML_TOKEN_END;
        }
    }
    s.m_cursor = p;
    s.m_tokenLength = static_cast<int32_t>(p - c);
    return onlySpace ? XML_TOKEN_SPACE : XML_TOKEN_TEXT;
}

// Reads tokens up to and including `closing`; false when the text ends first.
inline bool SkipSection(DomParser& s, int closing) {
    for (;;) {
        const int t = Tokenize(s);
        if (t == closing) return true;
        if (t == XML_TOKEN_END) return false;
    }
}

inline void AppendChild(DomNode* parent, DomNode* child) {
    child->m_parent = parent;
    child->m_previousSibling = parent->m_lastChild;
    if (parent->m_lastChild) parent->m_lastChild->m_nextSibling = child;
    else parent->m_firstChild = child;
    parent->m_lastChild = child;
    ++parent->m_childCount;
}

// Makes the parse's records: from a pool sized after the text, or from the heap one by one
// when no pool could be had.
class NodeMaker {
public:
    NodeMaker(DomNode* document, DomNodePool* pool) : document_(document), pool_(pool) {}
    ~NodeMaker() {
        if (pool_) pool_->Finish();
    }
    NodeMaker(const NodeMaker&) = delete;
    NodeMaker& operator=(const NodeMaker&) = delete;

    DomNode* Make(int32_t type, const char* name, const char* value, int32_t length = 0) {
        if (pool_)
            return pool_->Allocate(type, name, value, document_, document_->m_parser, length);
        DomNode* node = MakeDomTree::AllocateANode(nullptr);
        if (!node) return nullptr;
        node->m_type = type;
        node->m_name = name;
        node->m_value = value;
        node->m_valueLength = length;
        node->m_ownerDocument = document_;
        node->m_parser = document_->m_parser;
        return node;
    }

    // Gives back an unlinked `node` with everything below it and its attributes: to the pool
    // for the next records, or to the heap.
    void GiveBack(DomNode* node) {
        stack_.push_back(node);
        while (!stack_.empty()) {
            DomNode* n = stack_.back();
            stack_.pop_back();
            for (DomNode* c = n->m_firstChild; c; c = c->m_nextSibling) stack_.push_back(c);
            for (DomNode* a = n->m_firstAttribute; a;) {
                DomNode* next = a->m_firstAttribute;
                Drop(a);
                a = next;
            }
            Drop(n);
        }
    }

private:
  void Drop(DomNode* node) {
      if (node->m_pool) {
          node->m_pool->GiveBack(node);
      } else {
          MakeDomTree::ClearDomNode(node);
      }
  }

    DomNode* document_;
    DomNodePool* pool_;
    std::vector<DomNode*> stack_;  // GiveBack's records still to visit
};

// Hands a child element of the root to the handler, then takes it out of the tree (it is the
// root's last child) and gives its records back.
void HandChild(NodeMaker& maker, DomChildHandler handler, void* context, DomNode* root,
               DomNode* child) {
    handler(context, child);
    DomNode* previous = child->m_previousSibling;
    root->m_lastChild = previous;
    if (previous) {
        previous->m_nextSibling = nullptr;
    } else {
        root->m_firstChild = nullptr;
    }
    --root->m_childCount;
    child->m_parent = nullptr;
    child->m_previousSibling = nullptr;
    maker.GiveBack(child);
}

const char kTextName[] = "#text";
const char kCdataName[] = "#cdata-section";
const char kDocumentName[] = "#document";

inline bool IsCharacterData(const DomNode* node) {
    return node->m_type == DOM_TEXT_NODE || node->m_type == DOM_CDATA_SECTION_NODE;
}

// True when one of the eight bytes of `word` is below 14, as tab, line feed and carriage
// return are (bytes of 0x80 and above never count).
inline bool HasControlByte(uint64_t word) {
    return ((word - 0x0E0E0E0E0E0E0E0EULL) & ~word & 0x8080808080808080ULL) != 0;
}

// The closing `quote` of an attribute value that begins at `value`, or NULL when the text ends
// first; `*control` tells whether a byte below 14 (tab, line feed, carriage return) comes
// before it. Both are looked for in one pass, eight bytes at a time while the text lasts.
inline char* CloseOfValue(char* value, const char* end, char quote, bool* control) {
    const uint64_t quotes = 0x0101010101010101ULL * static_cast<unsigned char>(quote);
    char* p = value;
    *control = false;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t x = word ^ quotes;
        const uint64_t isQuote = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        if (isQuote == 0) {
            if (HasControlByte(word)) *control = true;
            p += 8;
            continue;
        }
        break;  // the quote is in this word: the bytes are taken one by one
    }
    for (; p < end; ++p) {
        if (*p == quote) return p;
        if (static_cast<unsigned char>(*p) < 14) *control = true;
    }
    return nullptr;
}

// Attribute-value normalisation: every tab, line feed and carriage return of the value
// [value, end) becomes a space, a CR LF pair one space. The value is cut in place and ended
// with a zero byte; its length afterwards.
inline int32_t NormaliseAttributeValue(char* value, char* end) {
    char* r = value;
    // Most values hold none of the three: their bytes are passed over eight at a time.
    while (end - r >= 8) {
        uint64_t word;
        std::memcpy(&word, r, 8);
        if (HasControlByte(word)) break;
        r += 8;
    }
    while (r < end && *r != '\t' && *r != '\n' && *r != '\r') ++r;
    if (r == end) {
        *end = 0;
        return static_cast<int32_t>(end - value);
    }
    char* w = r;
    for (; r < end; ++r) {
        const char c = *r;
        if (c == '\r') {
            *w++ = ' ';
            if (r + 1 < end && r[1] == '\n') ++r;
        } else {
            *w++ = (c == '\t' || c == '\n') ? ' ' : c;
        }
    }
    *w = 0;
    return static_cast<int32_t>(w - value);
}

// The failure of content that runs into the end of the input without a following "<":
// white space alone leaves elements open (21), a word that reaches the end is 20, a word that
// ends before it is 16.
int ContentRunsOut(const char* content) {
    const char* p = content;
    while (IsSpaceByte(*p)) ++p;
    if (*p == 0) return 21;
    while (*p != 0 && !IsSpaceByte(*p)) ++p;
    return *p == 0 ? 20 : 16;
}

// The document of a parse, made from the parse's pool when there is one.
DomNode* MakeDocument(DomParser& s, DomNodePool* pool) {
    DomNode* document = nullptr;
    if (pool) {
        document = pool->Allocate(DOM_DOCUMENT_NODE, kDocumentName, nullptr, nullptr, &s);
        document->m_ownerDocument = document;
        if (!s.m_document) s.m_document = document;
        return document;
    }
    return MakeDomTree::CreateDocumentDomDocument(s, document) ? document : nullptr;
}

// Attributes of the start tag being read. Same result as SetAttributeDomElement (a repeated
// name keeps its first place and takes the last value), but a tag with many attributes is
// looked up through a hash table rather than by walking the chain for each one, so a hostile
// tag with a hundred thousand attributes costs linear time.
class AttributeSetter {
public:
    explicit AttributeSetter(NodeMaker& maker) : maker_(maker) {}

    void Begin(DomNode* element) {
        element_ = element;
        last_ = nullptr;
        if (!byName_.empty()) byName_.clear();
    }

    void Set(const char* name, const char* value, int32_t length) {
        if (element_->m_attributeCount < kLinearLimit) {
            for (DomNode* a = element_->m_firstAttribute; a; a = a->m_firstAttribute) {
                if (SameText(a->m_name, name)) {
                    a->m_value = value;
                    a->m_valueLength = length;
                    return;
                }
            }
        } else {
            const std::string_view key(name);
            if (byName_.empty()) {
                for (DomNode* a = element_->m_firstAttribute; a; a = a->m_firstAttribute)
                    byName_.emplace(a->m_name, a);
            }
            auto found = byName_.find(key);
            if (found != byName_.end()) {
                found->second->m_value = value;
                found->second->m_valueLength = length;
                return;
            }
        }
        DomNode* attribute = maker_.Make(DOM_ATTRIBUTE_NODE, name, value, length);
        if (!attribute) {
            QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "CreateAttributeDomDocument failed");
            return;
        }
        if (last_) last_->m_firstAttribute = attribute;
        else element_->m_firstAttribute = attribute;
        last_ = attribute;
        ++element_->m_attributeCount;
        if (!byName_.empty()) byName_.emplace(name, attribute);
    }

private:
    static constexpr int32_t kLinearLimit = 16;
    NodeMaker& maker_;
    DomNode* element_ = nullptr;
    DomNode* last_ = nullptr;
    std::unordered_map<std::string_view, DomNode*> byName_;
};

constexpr int kNoDocument = -1;

// Character data of `element` from the cursor up to the next markup, after a comment, a
// processing instruction or a CDATA section inside it: kept as it stands, leading white space
// included; a run of white space alone is kept when it joins character data of the element
// (after a text or CDATA section, or before a CDATA section). 0, or the failure number.
int SectionContent(DomParser& s, NodeMaker& maker, DomNode* element) {
    char* content = s.m_cursor;
    const int scan = RawScan('<', s);
    if (scan == XML_TOKEN_END) return ContentRunsOut(content);
    const bool joins = scan == XML_TOKEN_TEXT ||
                       (scan == XML_TOKEN_SPACE &&
                        ((element->m_lastChild && IsCharacterData(element->m_lastChild)) ||
                         StartsWith(s.m_cursor, "<![CDATA[")));
    if (!joins) return 0;
    DomNode* text = maker.Make(DOM_TEXT_NODE, kTextName, content, s.m_tokenLength);
    if (!text) return 17;
    AppendChild(element, text);
    return 0;
}

// The parse proper: 0, kNoDocument, or the number of the failure.
int Parse(DomParser& s, DomChildHandler handler, void* context) {
    DomNodePool* pool = DomNodePool::Create();
    DomNode* document = MakeDocument(s, pool);
    if (!document) {
        if (pool) pool->Finish();
        return kNoDocument;
    }
    NodeMaker maker(document, pool);

    // A leading UTF-8 byte-order mark is not text.
    if (s.m_cursor == s.m_start && StartsWith(s.m_cursor, "\xEF\xBB\xBF")) s.m_cursor += 3;

    AttributeSetter attributes(maker);
    DomNode* current = document;
    int open = 0;
    for (int t = NextSolid(s);; t = NextSolid(s)) {
        switch (t) {
            case XML_TOKEN_END:
                if (s.m_cursor < s.m_end && *s.m_cursor == 0) {
                    if (s.m_tokenLength != 0) return 20;
                    if (open != 0) return 21;
                    return 0;
                }
                return 22;
            case XML_TOKEN_PI_OPEN:
            case XML_TOKEN_COMMENT_OPEN:
                *s.m_tokenStart = 0;
                if (!SkipSection(s, t == XML_TOKEN_PI_OPEN ? XML_TOKEN_PI_CLOSE
                                                           : XML_TOKEN_COMMENT_CLOSE))
                    return t == XML_TOKEN_PI_OPEN ? 3 : 1;
                if (open > 0) {
                    const int rc = SectionContent(s, maker, current);
                    if (rc != 0) return rc;
                }
                break;
            case XML_TOKEN_CDATA_OPEN: {
                *s.m_tokenStart = 0;
                // The section's text is everything up to the first "]]>", markup included.
                char* text = s.m_cursor;
                char* close = static_cast<char*>(
                    memmem(text, static_cast<size_t>(s.m_end - text), "]]>", 3));
                if (!close || std::memchr(text, 0, static_cast<size_t>(close - text)))
                    return 2;
                *close = 0;
                s.m_cursor = close + 3;
                s.m_tokenStart = close;
                s.m_tokenLength = 3;
                // Outside every element a section is no content: it is passed over.
                if (open == 0) break;
                DomNode* section = maker.Make(DOM_CDATA_SECTION_NODE, kCdataName, text,
                                              static_cast<int32_t>(close - text));
                if (!section) return 17;
                AppendChild(current, section);
                const int rc = SectionContent(s, maker, current);
                if (rc != 0) return rc;
                break;
            }
            case XML_TOKEN_TAG_OPEN: {
                ++s.m_openDepth;
                *s.m_tokenStart = 0;
                if (Tokenize(s) != XML_TOKEN_TEXT) return 4;
                char* name = s.m_tokenStart;
                const int32_t nameLength = s.m_tokenLength;
                int tag = NextSolid(s);
                name[nameLength] = 0;
                DomNode* element = maker.Make(DOM_ELEMENT_NODE, name, nullptr);
                if (!element) return 5;
                AppendChild(current, element);
                attributes.Begin(element);
                while (tag == XML_TOKEN_TEXT) {
                    char* attributeName = s.m_tokenStart;
                    const int32_t attributeLength = s.m_tokenLength;
                    if (NextSolid(s) != XML_TOKEN_EQUALS) return 7;
                    attributeName[attributeLength] = 0;
                    const int quote = NextSolid(s);
                    if (quote != XML_TOKEN_SINGLE_QUOTE && quote != XML_TOKEN_DOUBLE_QUOTE) return 9;
                    char* value = s.m_cursor;
                    bool control = false;
                    char* close = CloseOfValue(
                        value, s.m_end, quote == XML_TOKEN_SINGLE_QUOTE ? '\'' : '"', &control);
                    if (!close) return 8;  // the value runs to the end of the text
                    s.m_tokenStart = close;
                    s.m_tokenLength = 1;
                    s.m_cursor = close + 1;
                    int32_t length = static_cast<int32_t>(close - value);
                    if (control) {
                        length = NormaliseAttributeValue(value, close);
                    } else {
                        *close = 0;
                    }
                    attributes.Set(attributeName, value, length);
                    tag = NextSolid(s);
                }
                if (tag == XML_TOKEN_EMPTY_TAG_CLOSE) {
                    --s.m_openDepth;
                    if (handler && current->m_type == DOM_ELEMENT_NODE &&
                        current->m_parent == document)
                        HandChild(maker, handler, context, current, element);
                    break;
                }
                if (tag != XML_TOKEN_TAG_CLOSE) return 6;
                current = element;
                ++open;
                char* content = s.m_cursor;
                const int scan = RawScan('<', s);
                if (scan == XML_TOKEN_END) return 10;
                // White space before a CDATA section is character data that joins it; white
                // space that is all of the element is kept when the caller asks for it.
                if (scan == XML_TOKEN_TEXT ||
                    (scan == XML_TOKEN_SPACE &&
                     (StartsWith(s.m_cursor, "<![CDATA[") ||
                      (s.m_keepBlankText && s.m_cursor[1] == '/')))) {
                    DomNode* text = maker.Make(DOM_TEXT_NODE, kTextName, content, s.m_tokenLength);
                    if (!text) return 11;
                    AppendChild(element, text);
                }
                break;
            }
            case XML_TOKEN_END_TAG_OPEN: {
                *s.m_tokenStart = 0;
                if (NextSolid(s) != XML_TOKEN_TEXT) return 12;
                char* name = s.m_tokenStart;
                const int32_t nameLength = s.m_tokenLength;
                if (NextSolid(s) != XML_TOKEN_TAG_CLOSE) return 13;
                --s.m_openDepth;
                name[nameLength] = 0;
                if (current->m_type != DOM_ELEMENT_NODE || !SameName(current->m_name, name, nameLength))
                    return 14;
                DomNode* closed = current;
                current = current->m_parent;
                --open;
                if (handler && current->m_type == DOM_ELEMENT_NODE && current->m_parent == document)
                    HandChild(maker, handler, context, current, closed);
                break;
            }
            case XML_TOKEN_TEXT: {
                if (s.m_openDepth <= 0) return 15;
                s.m_cursor = s.m_tokenStart;
                char* content = s.m_cursor;
                if (RawScan('<', s) == XML_TOKEN_END) return 16;
                DomNode* text = maker.Make(DOM_TEXT_NODE, kTextName, content, s.m_tokenLength);
                if (!text) return 17;
                AppendChild(current, text);
                break;
            }
            default:
                return 23;
        }
    }
}

}  // namespace

int EmXmlParser::InitializeCParser(const char* text, int length, DomParser& parser) {
    if (!text || length < 1) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Invalid inputs");
        return -1;
    }
    SetTokens();
    char* writable = const_cast<char*>(text);
    parser.m_tokenLength = 0;
    parser.m_openDepth = 0;
    parser.m_cursor = writable;
    parser.m_start = writable;
    parser.m_end = writable + length + 1;
    parser.m_tokenStart = nullptr;
    parser.m_document = nullptr;
    return 0;
}

int EmXmlParser::ParseXmlData(DomParser& parser) {
    return ParseXmlData(parser, nullptr, nullptr);
}

int EmXmlParser::ParseXmlData(DomParser& parser, DomChildHandler handler, void* context) {
    const int result = Parse(parser, handler, context);
    if (result == 0) return 0;
    if (result == kNoDocument) {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "CreateDocumentDomDocument failed");
    } else {
        QND_LOG(QND_MOD_UTILS, QND_LEVEL_ERROR, "Xml Parser Failure, Error %03d", result);
    }
    return -1;
}

int EmXmlParser::NextToken(DomParser& parser) { return Tokenize(parser); }

int EmXmlParser::NextToken2(char delimiter, DomParser& parser) {
    return RawScan(delimiter, parser);
}

int EmXmlParser::SkipSpaces(DomParser& parser) { return NextSolid(parser); }

bool EmXmlParser::IsWhiteSpace(char c) { return IsSpaceByte(c); }

void EmXmlParser::SetTokens() {}

}  // namespace utils
}  // namespace qnd_upnp
