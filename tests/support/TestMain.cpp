// Main of every test binary: each test process gets a network namespace of its own before any
// thread starts, so that tests can bind the system's fixed ports side by side and nothing they
// send leaves the machine.
#include "tests/support/NetNamespace.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    }
    if (!listing) {
        std::string why;
        if (!qnd_test::EnterPrivateNetwork(&why)) {
            std::fprintf(stderr, "note: no private network namespace (%s); network tests skip\n",
                         why.c_str());
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    // A death test's child is this binary started again: under an emulator, through it.
    ::testing::internal::SetInjectableArgvs(
        qnd_test::WithEmulator(::testing::internal::GetArgvs()));
    return RUN_ALL_TESTS();
}
