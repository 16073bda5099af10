#ifndef QND_JNI_JRECORDTEXT_H
#define QND_JNI_JRECORDTEXT_H

#include <cstdlib>
#include <cstring>
#include <string>

// Texts of the flat records that the converters make: malloc'd copies, released with free, so
// that the records could also go to the flat API's free functions.

namespace Quendali {

/// A malloc'd copy of `text` (also when empty); null only when the allocation fails.
inline char* DupText(const std::string& text) {
    return strdup(text.c_str());
}

/// A copy of `text`, or null when it is empty.
inline char* DupNonEmpty(const std::string& text) {
    return text.empty() ? nullptr : DupText(text);
}

/// Frees a record text and clears the pointer.
inline void FreeText(char*& text) {
    std::free(text);
    text = nullptr;
}

/// A zeroed record of type T (malloc'd, released with free), or null.
template <class T>
T* NewRecord() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

}  // namespace Quendali

#endif
