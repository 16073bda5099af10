#ifndef QND_UTILS_XMLESCAPE_H
#define QND_UTILS_XMLESCAPE_H

#include <cstddef>
#include <string>

// Turning text into XML character data and back.

namespace qnd_upnp {
namespace utils {

/// Escapes every byte of `in` (its full length): the five markup characters become their
/// predefined entities, tab, line feed and carriage return numeric references, and the other
/// bytes 1 to 31, which XML does not allow, are left out. 0, or UTILS_EMPTY_VALUE for an
/// empty input (out untouched).
int XmlEscapeValue(const std::string& in, std::string& out);

/// Unescapes `in` up to its first zero byte in one pass: "&lt;", "&gt;", "&apos;", "&quot;",
/// "&amp;", "&nbsp;" (a space) and numeric references (UTF-8). Each reference is decoded once,
/// so "&amp;lt;" gives "&lt;". 0, or UTILS_EMPTY_VALUE for an empty input (out untouched).
int XmlUnescapeValue(const std::string& in, std::string& out);

/// XmlUnescapeValue on `text` itself, decoded in place (no second buffer): 0, or
/// UTILS_EMPTY_VALUE for an empty text.
int XmlUnescapeInPlace(std::string& text);

/// XmlUnescapeInPlace that also tells, in `utf8`, whether the decoded text is well-formed
/// UTF-8 (references always give UTF-8; the bytes around them are looked at in the same pass).
int XmlUnescapeInPlace(std::string& text, bool* utf8);

/// Appends the `length` bytes at `text` to `out` with the references of XmlUnescapeValue
/// decoded, in the same single pass.
void XmlUnescapeAppend(const char* text, std::size_t length, std::string& out);

/// Replaces the numeric references "&#" digits ";" and "&#x" hex digits ";" of `text` by the
/// UTF-8 form of their code point; a reference to 0, a surrogate or a value above 0x10FFFF,
/// and every "&#" not of that form, is left as it stands.
void ConvertSpecialNumbers(std::string& text);

}  // namespace utils
}  // namespace qnd_upnp

#endif
