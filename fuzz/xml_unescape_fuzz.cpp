// Unescapes any input; escaping the result and unescaping it again must give it back, less
// the control characters that XML does not allow (escaping leaves them out).
#include "utils/XmlEscape.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qnd_upnp::utils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string plain;
    if (XmlUnescapeValue(text, plain) != 0 || plain.empty()) return 0;
    if (plain.size() > text.size()) std::abort();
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
