// Unescapes any input; escaping the result and unescaping it again must give it back.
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
    std::string escaped;
    std::string back;
    if (XmlEscapeValue(plain, escaped) != 0 || XmlUnescapeValue(escaped, back) != 0) std::abort();
    if (back != plain) std::abort();
    ConvertSpecialNumbers(plain);
    return 0;
}
