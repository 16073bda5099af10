#ifndef QND_TESTS_SUPPORT_REFUSEDCALLS_H
#define QND_TESTS_SUPPORT_REFUSEDCALLS_H

#include <gtest/gtest.h>

#include <string>

namespace qnd_test {

/// System calls that a test's path needs and that the machine running the test may refuse: a
/// processor emulator (qemu-user) passes on only the calls it knows. Each is found out by trying
/// the call once per process, never by asking where the test runs. Each function returns the
/// name of the call when it is refused, or an empty text when it works.

/// setsockopt IP_MULTICAST_IF on a UDP socket (the interface that multicast leaves through).
std::string RefusedMulticastInterface();

/// ioctl SIOCGARP on a UDP socket (a look-up in the kernel's neighbour table).
std::string RefusedNeighbourLookup();

/// Reading the program's own memory from /proc/self/statm: refused when the figures there are
/// not this program's (an emulator answers with its own process, translated code and all).
std::string RefusedOwnMemoryFigures();

}  // namespace qnd_test

/// Skips the test when `probe` (one of the functions above) names a refused call.
#define QND_SKIP_IF_REFUSED(probe)                                                        \
    do {                                                                                  \
        std::string const qnd_refused_call = ::qnd_test::probe();                         \
        if (!qnd_refused_call.empty())                                                    \
            GTEST_SKIP() << qnd_refused_call << " is refused on this machine (an emulator " \
                         << "that does not provide it); test skipped";                    \
    } while (0)

#endif
