#ifndef QND_UTILS_XMLCHARSET_H
#define QND_UTILS_XMLCHARSET_H

#include <cstddef>
#include <string>

// The character encodings of XML documents from peers: what a document's declaration names,
// and turning its bytes into UTF-8, which is what every text handed to the application is.
// The tree readers pass bytes through as they are, so a reader that hands texts up decodes
// the document first.

namespace qnd_upnp {
namespace utils {

/// How the bytes of a document are to be read.
enum class XmlCharset {
    kUtf8,    ///< UTF-8, also for no declaration, no encoding in it, and US-ASCII
    kLatin1,  ///< ISO-8859-1: each byte is the code point of its value
    kOther,   ///< any other encoding: not read here
};

/// The encoding the XML declaration at the start of `text` names (an optional UTF-8 byte
/// order mark and white space before it are passed over), as written into `name` (empty when
/// there is no declaration or no encoding in it), and how it is read. Names are compared
/// without regard to case.
XmlCharset XmlDeclaredCharset(const char* text, std::size_t length, std::string* name);

/// Replaces every byte of 0x80 and above in `text` by the UTF-8 form of its code point (the
/// text read as ISO-8859-1).
void XmlLatin1ToUtf8(std::string& text);

/// Bytes of the well-formed UTF-8 sequence of a character beyond ASCII that begins at `p` (at
/// most `left` bytes there): 2 to 4, or 0 when none begins there.
std::size_t Utf8SequenceLength(const char* p, std::size_t left);

/// Replaces every sequence of `text` that is not well-formed UTF-8 (a stray continuation byte,
/// a sequence cut short, an overlong form, a surrogate, a value beyond U+10FFFF) by U+FFFD, as
/// much of it as forms one broken character at a time; the number of replacements (0: the
/// text was left as it is). Mostly ASCII text passes eight bytes at a time.
std::size_t XmlRepairUtf8(std::string& text);

}  // namespace utils
}  // namespace qnd_upnp

#endif
