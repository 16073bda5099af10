#ifndef QND_TESTS_SUPPORT_STRICTXML_H
#define QND_TESTS_SUPPORT_STRICTXML_H

// What the control points write, read as strictly as a peer's parser reads it: libxml2 with no
// recovery, no network and no entity loading, so a document that is not well-formed (a raw or
// referenced control character, a bare "&") is refused with libxml2's own message. libxml2 is
// not in the cross builds' sysroots; there StrictXmlAvailable is false and the readers refuse.

#include <string>
#include <vector>

namespace qnd_test {

/// True where libxml2 is there to read documents.
bool StrictXmlAvailable();

/// The texts (references resolved) of the elements of local name `name` in `document`, in
/// document order; false, with libxml2's first message in `error`, when the document is not
/// well-formed.
bool StrictXmlTexts(std::string const& document, std::string const& name,
                    std::vector<std::string>& texts, std::string& error);

/// The body of an HTTP message: what follows its header.
std::string HttpBodyOf(std::string const& message);

/// One text that a caller sends to a device and the device answers back.
struct TextRoundTrip {
    const char* what;
    std::string text;      ///< what the caller sends, and the device's answer means
    std::string answered;  ///< how the device's answer writes it (escaped once)
    std::string read;      ///< what each side reads: the text, less what XML does not allow
};

/// The texts every control point must carry each way escaped or unescaped exactly once: one
/// that looks escaped, markup, a character reference, and control characters XML does not
/// allow (left out).
std::vector<TextRoundTrip> TextRoundTrips();

}  // namespace qnd_test

#endif
