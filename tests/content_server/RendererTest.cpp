// A real renderer plays a file from the content server: gmediarender in a second host's
// namespace is told by SetAVTransportURI and Play to fetch a WAV file from the server on the
// link's near address, and decodes it (GStreamer's fake sinks).

#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "tests/content_server/ContentHarness.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

namespace content_test {
namespace {

using lontavo::mrcp::MRCPServer;

class RendererTest : public ContentServerFixture {};

TEST_F(RendererTest, GmediarenderPlaysALocalFile) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost peer(0);
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    ASSERT_EQ(
        0, qnd_upnp::network_layer::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
    MRCPServer lan;
    ASSERT_EQ(0, lan.StartMRCPServer(peer.NearIp(), 3434));
    std::string wav = qnd_test::MakeWav(2, 8000);
    lontavo::profile_utils::LocalContentInfo content;
    content.path = WriteText("tone.wav", wav);
    content.mime_type = "audio/wav";
    std::string uri, art;
    MRCPServer::CaptionMap captions;
    lan.GenerateURI(&content, lontavo::mrcp::MRCP_LOCAL_CONTENT,
                    "http-get:*:audio/wav:DLNA.ORG_OP=01", uri, captions, art);
    ASSERT_EQ(0u, uri.find("http://" + peer.NearIp() + ":3434/"));

    qnd_test::GmediarenderPeer::Options options;
    options.host = &peer;
    options.sink = "fakesink";
    qnd_test::GmediarenderPeer renderer(options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    qnd_platform::ClearCapturedLog();
    ASSERT_EQ(200, renderer.SetAVTransportURI(uri, "audio/wav")) << renderer.Log();
    ASSERT_EQ(200, renderer.Play()) << renderer.Log();

    // The renderer fetched the file through to its last byte and decoded it (a WAV whose
    // bytes were wrong would not play), then stopped at its end.
    std::string token = uri.substr(uri.rfind('/') + 1);
    EXPECT_TRUE(qnd_test::WaitUntil(
        [&] { return qnd_platform::CapturedLogContains("HTTPRequestReceived for 0 /" + token); },
        10000));
    EXPECT_TRUE(qnd_test::WaitUntil(
        [] { return qnd_platform::CapturedLogContains("End of response session"); }, 10000))
        << renderer.Log();
    EXPECT_FALSE(qnd_platform::CapturedLogContains("Request refused"));
    EXPECT_TRUE(qnd_test::WaitUntil(
        [&] { return renderer.Log().find("play: End-of-stream") != std::string::npos; }, 10000))
        << renderer.Log();
    EXPECT_NE(std::string::npos, renderer.Log().find("Set uri to '" + uri + "'"));
    // No error while fetching or playing. The renderer's UPnP library may log a bind retry at
    // its start while the namespace's addresses settle; that is not about the content.
    std::istringstream lines(renderer.Log());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ERROR", 0) == 0 && line.find("| upnp]") == std::string::npos) {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return renderer.TransportState() == "STOPPED"; }, 5000));
}

}  // namespace
}  // namespace content_test
