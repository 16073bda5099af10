#ifndef QND_TESTS_GENERIC_CP_FAILINGNEW_H
#define QND_TESTS_GENERIC_CP_FAILINGNEW_H

// The generic control-point suite replaces the global operator new with one that can be told
// to throw std::bad_alloc at the n-th allocation of a thread, for the tests of running out of
// memory. The address sanitizer keeps operator new for itself (it tells new from malloc), so
// that build has no replacement.

namespace qnd_test {

/// False in the address-sanitizer build, where operator new cannot be replaced.
bool FailingNewAvailable();

/// Allocations the calling thread may still make before one fails; -1 (the default) for none
/// failing. Counts down with each allocation and is -1 again after the failure.
long& AllocationsBeforeFailure();

}  // namespace qnd_test

#endif
