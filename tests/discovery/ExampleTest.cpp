// The example program, run inside this test's own namespace against a real renderer on a
// second host: it finds the interface, prints the renderer as it is added and lists it at the
// end, and stops by itself.
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

namespace {

TEST(ExampleTest, DiscoverDevicesPrintsTheRealRendererItFinds) {
    QND_REQUIRE_PRIVATE_NETWORK();
#ifndef QND_DISCOVER_DEVICES
    GTEST_SKIP() << "the example program is not part of this build";
#else
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::GmediarenderPeer::Options options;
    options.host = &host;
    options.friendly_name = "Study Speaker";
    qnd_test::GmediarenderPeer renderer(options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    qnd_test::ProgramResult run = qnd_test::RunProgram({QND_DISCOVER_DEVICES, "3"}, 20000);
    ASSERT_EQ(0, run.exit_code) << run.out << run.err;
    const std::string key = renderer.Udn() + "+" + host.NearName();
    EXPECT_NE(std::string::npos, run.out.find("interface " + host.NearName() + " " + host.NearIp()))
        << run.out;
    EXPECT_NE(
        std::string::npos,
        run.out.find("added   Study Speaker | urn:schemas-upnp-org:device:MediaRenderer:1 | " +
                     key + " | " + renderer.Ip() + ":" + std::to_string(renderer.Port())))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("1 device(s):\n  Study Speaker | "
                                              "urn:schemas-upnp-org:device:MediaRenderer:1 | " +
                                              key + " | " + host.NearName()))
        << run.out;
#endif
}

}  // namespace
