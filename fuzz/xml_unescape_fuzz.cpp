// Unescapes any input; escaping the result and unescaping it again must give it back, less
// the control characters that XML does not allow (escaping leaves them out). The decoder's
// three ways in (a copy decoded in place, decoding while appending elsewhere, and in place with
// the UTF-8 check) must agree, the check must agree with the repair of broken UTF-8, and a
// repaired text must be whole.
#include "utils/XmlCharset.h"
#include "utils/XmlEscape.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qnd_upnp::utils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string plain;
    if (XmlUnescapeValue(text, plain) != 0 || plain.empty()) return 0;
    if (plain.size() > text.size()) std::abort();

    // The same text up to its first zero byte, as XmlUnescapeValue takes it.
    const std::string head(text.c_str(), std::strlen(text.c_str()));
    std::string appended = "prefix";
    XmlUnescapeAppend(head.data(), head.size(), appended);
    if (appended.compare(0, 6, "prefix") != 0 || appended.substr(6) != plain) std::abort();
    std::string checked = head;
    bool utf8 = false;
    if (XmlUnescapeInPlace(checked, &utf8) != 0 || checked != plain) std::abort();
    std::string repaired = plain;
    const std::size_t replaced = XmlRepairUtf8(repaired);
    if (utf8 != (replaced == 0)) std::abort();
    if (XmlRepairUtf8(repaired) != 0) std::abort();

    std::string allowed;
    for (char c : plain)
        if (static_cast<unsigned char>(c) >= 32 || c == '\t' || c == '\n' || c == '\r')
            allowed.push_back(c);
    std::string escaped;
    std::string back;
    if (XmlEscapeValue(plain, escaped) != 0) std::abort();
    if (escaped.empty() != allowed.empty()) std::abort();
    if (!escaped.empty() && XmlUnescapeValue(escaped, back) != 0) std::abort();
    if (back != allowed) std::abort();
    ConvertSpecialNumbers(plain);
    return 0;
}
