/*
 * Takes memory from malloc and calloc, with each request first passing a shared atomic countdown
 * that can make it fail.
 */
#include "flat_api/FlatAlloc.h"

#include <cstdlib>
#include <cstring>

namespace lontavo {
namespace flatapi {

namespace {

// Allocations left before the one that fails; negative: none fails.
std::atomic<long> allocations_before_failure(-1);

bool InjectedFailure() {
    long left = allocations_before_failure.load();
    while (left >= 0) {
        // A failed exchange reloads left, so the loop tests the fresh value. From 1, the first
        // allocation stores 0 and goes ahead, the next stores -1 and fails.
        if (allocations_before_failure.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}

char* CopyBytes(const std::string& text) {
    if (InjectedFailure()) return nullptr;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

void* AllocRecord(std::size_t size) {
    if (InjectedFailure()) return nullptr;
    return std::calloc(1, size);
}

char* CopyText(const std::string& text, bool& failed) {
    if (text.empty()) return nullptr;
    char* copy = CopyBytes(text);
    // Set but never cleared here, so one flag can cover several copies and be checked once.
    if (!copy) failed = true;
    return copy;
}

char* CopyTextKeepEmpty(const std::string& text) {
    return CopyBytes(text);
}

void FailAllocationAfter(long count) {
    allocations_before_failure = count < 0 ? -1 : count;
}

}  // namespace flatapi
}  // namespace lontavo
