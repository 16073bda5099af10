// The README's first command's last step: scripts/demo.sh makes its demo network (two
// namespaces of its own with minidlna and gmediarender), and the example program of this build
// lists both, browses minidlna, plays a file from its own content server on gmediarender and
// prints the transport events until the track ends (or, with --server-item, plays minidlna's
// first audio item); afterwards no process and no namespace of the demo is left.
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Programs.h"
#include "tests/support/TwoHosts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(DemoTest, TheDemoPlaysAFileThroughTheFlatInterfaceAndLeavesNothingBehind) {
    QND_REQUIRE_PRIVATE_NETWORK();
#if !defined(QND_PLAY_MEDIA) || !defined(QND_DEMO_SCRIPT)
    GTEST_SKIP() << "the example program is not part of this build";
#else
    ASSERT_TRUE(qnd_test::ProgramInstalled("minidlnad"));
    ASSERT_TRUE(qnd_test::ProgramInstalled("gmediarender"));
    struct Row {
        const char* what;  // the demo's argument after the time
        const char* play;  // the line that names what is played
    };
    const Row rows[] = {
        {"", "/local/Evening Tone.wav as http://10.213.0.1:3434/"},
        {"--server-item", "playing item "},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // A cross build's example runs under the emulator that runs this suite.
        std::vector<std::string> runner = qnd_test::WithEmulator({QND_PLAY_MEDIA});
        runner.pop_back();
        std::string runner_text;
        for (std::string const& word : runner)
            runner_text += (runner_text.empty() ? "" : " ") + word;
        std::vector<std::string> command = {"env",
                                            std::string("QND_EXAMPLE=") + QND_PLAY_MEDIA,
                                            "QND_EXAMPLE_RUNNER=" + runner_text,
                                            "bash",
                                            QND_DEMO_SCRIPT,
                                            "60"};
        if (*row.what) command.push_back(row.what);
        qnd_test::ProgramResult run = qnd_test::RunProgram(command, 150000);
        EXPECT_EQ(0, run.exit_code) << run.out << run.err;
        for (std::string const& line :
             {std::string("media server: Demo Library ("), std::string("renderer: Demo Speaker ("),
              std::string(
                  "device added   Demo Library | urn:schemas-upnp-org:device:MediaServer:1"),
              std::string(
                  "device added   Demo Speaker | urn:schemas-upnp-org:device:MediaRenderer:1"),
              std::string("root of Demo Library:\n  container "), std::string(row.play),
              std::string("Play answered: 0\n"), std::string("event TransportState=PLAYING\n"),
              std::string("event TransportState=STOPPED\n"), std::string("\nend of track\n")})
            EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out << run.err;
        // The track ended after it played, and the example stopped cleanly at the end.
        EXPECT_LT(run.out.find("event TransportState=PLAYING\n"), run.out.find("\nend of track\n"));
        const std::string last = "\nstopped\n";
        EXPECT_EQ(run.out.size() - last.size(), run.out.rfind(last)) << run.out;
        // This run's peers, files and namespaces are gone (other demos may run meanwhile).
        const std::string named = "demo: namespaces ";
        const std::string::size_type at = run.out.find(named);
        ASSERT_NE(std::string::npos, at) << run.out;
        std::istringstream line(run.out.substr(at + named.size()));
        std::string here, word, peer, files, in, work;
        line >> here >> word >> peer >> files >> in >> work;
        ASSERT_EQ(0u, work.find("/tmp/qnd-demo-")) << run.out;
        std::string namespaces;
        ASSERT_TRUE(qnd_test::RunCommand("ip netns list", &namespaces));
        EXPECT_EQ(std::string::npos, namespaces.find(here)) << namespaces;
        EXPECT_EQ(std::string::npos, namespaces.find(peer.substr(0, peer.size() - 1)))
            << namespaces;
        std::string left;
        // "[/]tmp/...": the pattern does not match the shell that runs pgrep.
        EXPECT_FALSE(qnd_test::RunCommand("pgrep -af '[/]" + work.substr(1) + "'", &left)) << left;
        EXPECT_NE(0, ::access(work.c_str(), F_OK)) << work;
    }
#endif
}

}  // namespace
