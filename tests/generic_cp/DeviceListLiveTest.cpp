// The device list against real peers on a peer host: gmediarender is a renderer whose Sink
// takes images, audio and video; minidlna a searchable server without uploads; rygel (uploads
// allowed) a server that takes uploads. Listeners registered by mask hear each of them come,
// with its capabilities, and the servers go when they say goodbye.
#include "generic_cp/DeviceListListener.h"
#include "tests/generic_cp/DeviceListHarness.h"
#include "tests/generic_cp/GenericHarness.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MinidlnaPeer.h"
#include "tests/support/RygelPeer.h"

#include <gtest/gtest.h>

namespace {

using qnd_test::DlmCall;
using qnd_test::DlmLog;
using qnd_test::GcpLog;
using qnd_test::RecordingListener;

class DeviceListLiveTest : public qnd_test::GenericStackTest {
  protected:
    void SetUp() override {
        GenericStackTest::SetUp();
        DlmLog::Clear();
    }
    void TearDown() override {
        GenericStackTest::TearDown();
        DlmLog::Clear();
    }
};

TEST_F(DeviceListLiveTest, ListenersByMaskHearRealPeersWithTheirCapabilitiesComeAndGo) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    // 1: renderers for audio or video; 2: servers that take uploads; 3: every server.
    ASSERT_EQ(0, RegisterListener(0x20004, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0x10001, &RecordingListener<2>));
    ASSERT_EQ(0, RegisterListener(0x10000, &RecordingListener<3>));
    ASSERT_NO_FATAL_FAILURE(StartStack(host, true));

    qnd_test::GmediarenderPeer::Options renderer_options;
    renderer_options.host = &host;
    renderer_options.sink = "fakesink";
    qnd_test::GmediarenderPeer renderer(renderer_options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    qnd_test::MinidlnaPeer::Options server_options;
    server_options.host = &host;
    qnd_test::MinidlnaPeer minidlna(server_options);
    ASSERT_TRUE(minidlna.Start()) << minidlna.Error();
    qnd_test::RygelPeer::Options rygel_options;
    rygel_options.host = &host;
    qnd_test::RygelPeer rygel(rygel_options);
    ASSERT_TRUE(rygel.Start()) << rygel.Error();
    const std::string renderer_key = renderer.Udn() + "+" + host.NearName();
    const std::string minidlna_key = minidlna.Udn() + "+" + host.NearName();
    const std::string rygel_key = rygel.Udn() + "+" + host.NearName();

    // rygel says goodbye once as it starts, then hello: waited for until it is listed.
    auto listed = [](unsigned long mask, std::string const& key) {
        QuendaliList* list = nullptr;
        if (GetDeviceList(mask, &list) != 0) return false;
        bool found = false;
        for (ListNode* node = QuendaliListGetHead(list); node; node = QuendaliListGetNext(list, node))
            found = found || key == static_cast<QuendaliDevice*>(QuendaliListGetElementByPtr(node))->UDN;
        QuendaliListDestroy(list);
        return found;
    };
    int round = 0;
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            if (round++ % 50 == 0) RescanDevice();
            return DlmLog::Count(1, renderer_key, 1) > 0 && DlmLog::Count(3, minidlna_key, 1) > 0 &&
                   DlmLog::Count(2, rygel_key, 1) > 0 && listed(0x10001, rygel_key);
        },
        20000))
        << "renderer " << DlmLog::Count(1, renderer_key, 1) << ", minidlna "
        << DlmLog::Count(3, minidlna_key, 1) << ", rygel " << DlmLog::Count(2, rygel_key, 1);
    DlmCall call;
    ASSERT_TRUE(DlmLog::Last(1, renderer_key, 1, call));
    EXPECT_EQ(0x20006u, call.mask);
    for (const char* flag : {"isImageSinkSupported", "isAVSinkSupported", "isSupportAudio",
                             "isSupportVideo", "isSupportImage"})
        EXPECT_NE(std::string::npos, call.flags.find(flag)) << call.flags;
    EXPECT_EQ("Porch Speaker", call.name);
    ASSERT_TRUE(DlmLog::Last(3, minidlna_key, 1, call));
    EXPECT_EQ(0x10000u, call.mask);
    EXPECT_NE(std::string::npos, call.flags.find("isSearchable")) << call.flags;
    EXPECT_EQ(std::string::npos, call.flags.find("isDownloadable")) << call.flags;
    EXPECT_NE(std::string::npos, call.search_capability.find("dc:title")) << call.search_capability;
    ASSERT_TRUE(DlmLog::Last(2, rygel_key, 1, call));
    EXPECT_EQ(0x10001u, call.mask);
    EXPECT_NE(std::string::npos, call.flags.find("isDownloadable")) << call.flags;
    // Each listener heard only devices of its masks.
    for (DlmCall const& heard : DlmLog::Calls()) {
        const std::string& expected = heard.listener == 1 ? renderer_key : rygel_key;
        if (heard.listener != 3) {
            EXPECT_EQ(expected, heard.udn) << heard.listener;
        } else {
            EXPECT_NE(renderer_key, heard.udn);
        }
    }
    EXPECT_FALSE(listed(0x10001, minidlna_key));
    EXPECT_TRUE(listed(0x10000, minidlna_key));

    // Goodbyes (minidlna and rygel send them when stopped).
    const int rygel_gone = DlmLog::Count(2, rygel_key, 2);
    minidlna.Stop();
    rygel.Stop();
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            return DlmLog::Count(3, minidlna_key, 2) == 1 &&
                   DlmLog::Count(2, rygel_key, 2) > rygel_gone;
        },
        8000));
    ASSERT_TRUE(DlmLog::Last(2, rygel_key, 2, call));
    EXPECT_EQ(0x10001u, call.mask);
    EXPECT_EQ(0, DlmLog::Count(1, renderer_key, 2));
}

}  // namespace
