// The example program's browse step, run in the test's namespace against minidlna on a second
// host: the root's containers and the first items of the first container, with their resource
// URIs and protocolInfo.
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/Programs.h"

#include <gtest/gtest.h>

namespace {

// Starts minidlna with one tagged track, waits until a raw Browse shows the track as indexed, then
// runs the example as a separate process and searches its output. Without QND_DISCOVER_DEVICES,
// which holds the program to run, only the skip is compiled.
TEST(ExampleBrowseTest, TheExamplePrintsTheServersContainersAndFirstItems) {
    QND_REQUIRE_PRIVATE_NETWORK();
#ifndef QND_DISCOVER_DEVICES
    GTEST_SKIP() << "the example program is not part of this build";
#else
    // Declared before minidlna because the options keep a pointer to it; destruction runs in
    // reverse, so the peer goes first.
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    qnd_test::MinidlnaPeer::Options options;
    options.host = &host;
    qnd_test::MinidlnaPeer minidlna(options);
    // The track is in place before Start, so the server's first scan can find it.
    qnd_test::RunCommand("mkdir -p " + minidlna.MediaDir());
    qnd_test::WriteFile(minidlna.MediaDir() + "/one.mp3",
                        qnd_test::MakeMp3("First & Last", "Zo\xc3\xab", "Porch", 1));
    ASSERT_TRUE(minidlna.Start()) << minidlna.Error();
    // minidlna indexes in the background: wait (bounded) until its folder view lists the file.
    const std::string browse =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/"
        "\"><s:Body><u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
        "<ObjectID>64</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>"
        "<StartingIndex>0</StartingIndex><RequestedCount>5</RequestedCount><SortCriteria>"
        "</SortCriteria></u:Browse></s:Body></s:Envelope>";
    // The title is escaped twice on the wire: "&" becomes "&amp;" in the DIDL-Lite text, and that
    // becomes "&amp;amp;" when the text is embedded in the SOAP answer.
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            return qnd_test::PostSoap(minidlna.Ip(), minidlna.Port(), "/ctl/ContentDir",
                                      "urn:schemas-upnp-org:service:ContentDirectory:1#Browse",
                                      browse)
                       .find("First &amp;amp; Last") != std::string::npos;
        },
        10000));
    qnd_test::ProgramResult run = qnd_test::RunProgram({QND_DISCOVER_DEVICES, "3"}, 30000);
    ASSERT_EQ(0, run.exit_code) << run.out << run.err;
    // The example prints a server under its UDN and the near interface's name, joined by "+".
    const std::string key = minidlna.Udn() + "+" + host.NearName();
    // Each text is searched for on its own, so their order is not checked. Several stop early, at
    // "(" or "/MediaItems/", to leave out what the server chooses.
    for (std::string const& line :
         {"1 media server(s):\n  Attic Library (" + key + ")\n",
          std::string("    container 64: Browse Folders ("),
          std::string("    container 1: Music ("),
          std::string("    first items of container 64:\n"),
          std::string("      First & Last | object.item.audioItem.musicTrack\n"),
          "        http://" + minidlna.Ip() + ":" + std::to_string(minidlna.Port()) +
              "/MediaItems/",
          std::string(" | http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;")})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
#endif
}

}  // namespace
