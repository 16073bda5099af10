#ifndef QND_TESTS_SUPPORT_NETNAMESPACE_H
#define QND_TESTS_SUPPORT_NETNAMESPACE_H

#include <string>

namespace qnd_test {

/// Moves the calling process (before it starts threads) into a network namespace of its own
/// with only `lo`, brought up. Returns false, with the reason in `why`, where namespaces are
/// not allowed.
bool EnterPrivateNetwork(std::string* why);

/// True when this test process runs in a private network namespace.
bool InPrivateNetwork();

/// Why the private namespace could not be made (empty when it was).
const std::string& PrivateNetworkFailure();

}  // namespace qnd_test

/// Skips the current test unless the process runs in its own network namespace: network tests
/// never touch the machine's real interfaces.
#define QND_REQUIRE_PRIVATE_NETWORK()                                                   \
    do {                                                                                \
        if (!::qnd_test::InPrivateNetwork())                                            \
            GTEST_SKIP() << "network namespaces are not allowed here ("                 \
                         << ::qnd_test::PrivateNetworkFailure() << "); test skipped";   \
    } while (0)

#endif
