#ifndef QND_FLAT_API_FLATALLOC_H
#define QND_FLAT_API_FLATALLOC_H

#include <atomic>
#include <cstddef>
#include <string>

// The one place where the flat interface allocates the C records and texts it hands out: zeroed
// records and NUL-terminated copies, both from malloc, so that the receiver frees them with
// free through the records' free functions. An empty text is copied as NULL, as the records
// read a null text as absent; a failed copy is told apart from an empty text. Tests make the
// n-th allocation from now fail, to walk every failure path of the builders.

namespace lontavo {
namespace flatapi {

/// A zeroed block of `size` bytes from malloc; NULL when it cannot be allocated.
void* AllocRecord(std::size_t size);

/// A zeroed record of type T from malloc; NULL when it cannot be allocated.
template <typename T>
T* NewRecord() {
    return static_cast<T*>(AllocRecord(sizeof(T)));
}

/// A malloc'd copy of `text`; NULL for an empty text (`failed` untouched) and NULL with
/// `failed` set when the copy cannot be allocated.
char* CopyText(const std::string& text, bool& failed);

/// A malloc'd copy of `text`, "" included; NULL when it cannot be allocated.
char* CopyTextKeepEmpty(const std::string& text);

/// Tests: the allocation `count` allocations from now (0: the next one) fails, and every one
/// after it succeeds again; a negative count (the default) makes none fail.
void FailAllocationAfter(long count);

}  // namespace flatapi
}  // namespace lontavo

#endif
