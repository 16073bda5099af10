#ifndef QND_TESTS_SUPPORT_TESTTIME_H
#define QND_TESTS_SUPPORT_TESTTIME_H

// The one source of the time limits of tests that wait on real peers or on other threads. A
// limit written for a quiet machine running the normal build is stretched by the flavour
// (sanitizers slow every step, an emulator more so) and by QND_TEST_TIME_SCALE, a factor the
// caller may set for a loaded machine. A wait that ends on success costs nothing more.

#include <chrono>

namespace qnd_test {

/// The factor every wait limit is multiplied by: 1 for the normal build, more under the
/// sanitizers and under an emulator, times QND_TEST_TIME_SCALE when it is set (a positive
/// number; anything else is ignored).
double TimeScale();

/// `ms` stretched by TimeScale(), at least `ms`.
int ScaledMs(int ms);

/// ScaledMs as a duration, for condition variables and futures.
std::chrono::milliseconds Scaled(int ms);

}  // namespace qnd_test

#endif
