/*
 * Makes memory run out on demand: the global allocation functions go through one helper that reads
 * a per-thread countdown and throws when it reaches zero. A test sets the countdown through the
 * returned reference, and other threads are unaffected. With the address sanitizer the
 * replacements are left out and the availability query returns false, so tests should ask it
 * first.
 */
#include "tests/generic_cp/FailingNew.h"

#include <cstdlib>
#include <new>

namespace qnd_test {

namespace {
thread_local long t_allocations_before_failure = -1;
}  // namespace

long& AllocationsBeforeFailure() {
    return t_allocations_before_failure;
}

#if defined(__SANITIZE_ADDRESS__)
bool FailingNewAvailable() {
    return false;
}
#else
bool FailingNewAvailable() {
    return true;
}
#endif

}  // namespace qnd_test

#if !defined(__SANITIZE_ADDRESS__)
namespace {

void* Allocate(std::size_t size) {
    long& before = qnd_test::AllocationsBeforeFailure();
    // A negative count stops at the first condition and stays as it is. Starting from 2, two
    // allocations succeed (2 to 1, 1 to 0) and the third throws, leaving -1, so later ones succeed
    // again.
    if (before >= 0 && before-- == 0) throw std::bad_alloc();
    // malloc may return null for zero bytes, while operator new has to return a usable pointer, so
    // one byte is requested instead.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
#endif
