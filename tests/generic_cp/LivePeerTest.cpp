// Real peers on a second host (minidlna, gmediarender): two control points registered for
// different types hear of their own devices only, list and read them, search again for their
// types, act on the renderer (its Sink protocols as output, a wrong argument as its fault),
// subscribe to it and hear its events until they unsubscribe, and hear the server leave.
#include "tests/generic_cp/GenericHarness.h"
#include "tests/support/FakePeers.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/MinidlnaPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace {

using qnd_test::GcpActionCall;
using qnd_test::GcpLog;

const char kServer[] = "urn:schemas-upnp-org:device:MediaServer:1";
const char kRenderer[] = "urn:schemas-upnp-org:device:MediaRenderer:1";

class GenericLivePeerTest : public qnd_test::GenericStackTest {};

// Runs as one long scenario because each phase builds on the one before: both control points
// register first, then the peers appear, and the handles, keys and subscriptions obtained on the
// way are used until the server leaves.
TEST_F(GenericLivePeerTest, ControlPointsHearOnlyTheirTypesAndDriveTheRenderer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    ASSERT_NO_FATAL_FAILURE(StartStack(host));
    // The table number, not the handle, identifies a control point in the log: 1 records for
    // servers and 2 for renderers.
    const int servers = Register<1>({kServer});
    const int renderers = Register<2>({kRenderer});

    qnd_test::MinidlnaPeer::Options server_options;
    server_options.host = &host;
    qnd_test::MinidlnaPeer server(server_options);
    ASSERT_TRUE(server.Start()) << server.Error();
    qnd_test::GmediarenderPeer::Options renderer_options;
    renderer_options.host = &host;
    // GStreamer's fakesink discards the audio, so the renderer runs on a machine without a sound
    // device.
    renderer_options.sink = "fakesink";
    qnd_test::GmediarenderPeer renderer(renderer_options);
    ASSERT_TRUE(renderer.Start()) << renderer.Error();
    const std::string server_key = server.Udn() + "+" + host.NearName();
    const std::string renderer_key = renderer.Udn() + "+" + host.NearName();

    // Searches for each control point's types until both peers are announced.
    int round = 0;
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            // Searches on polls 0, 50, 100 and so on. A poll follows the last after at most about
            // 20 ms, so that is roughly one search a second, or sooner while callbacks keep waking
            // the wait.
            if (round++ % 50 == 0) {
                RescanNetwork(servers, nullptr);
                RescanNetwork(renderers, nullptr);
            }
            // Exactly one notice is demanded: if repeated searches announced a known device again,
            // the count would pass 1 and the wait would time out.
            return GcpLog::CountDevice(1, server_key, CP_DEVICE_ADDED) == 1 &&
                   GcpLog::CountDevice(2, renderer_key, CP_DEVICE_ADDED) == 1;
        },
        15000));
    for (qnd_test::GcpDeviceCall const& call : GcpLog::Devices()) {
        EXPECT_EQ(call.cp == 1 ? server_key : renderer_key, call.udn) << call.cp;
        EXPECT_EQ(call.cp == 1 ? kServer : kRenderer, call.device_type) << call.cp;
    }

    // Lists by type, whatever the handle registered; details and descriptions.
    CPDeviceInfo* list = nullptr;
    // The handle registered for servers asks for renderers and gets them, so the registered types
    // limit the notices but not the lists.
    ASSERT_EQ(0, GetDeviceList(servers, kRenderer, &list));
    ASSERT_NE(nullptr, list);
    EXPECT_STREQ(renderer_key.c_str(), list->UDN);
    EXPECT_EQ(nullptr, list->next);
    EXPECT_EQ(0, FreeDeviceList(list));
    // Stays null when nothing matches, so after a failure there is no list to free.
    CPDeviceInfo* none = nullptr;
    EXPECT_EQ(QND_FAILURE,
              GetDeviceList(renderers, "urn:schemas-upnp-org:device:Printer:1", &none));
    EXPECT_EQ(nullptr, none);
    CPDetailedDeviceInfo* details = nullptr;
    ASSERT_EQ(0, GetDetailedDeviceInfo(renderers, renderer_key.c_str(), &details));
    EXPECT_STREQ(renderer.Ip().c_str(), details->deviceIP);
    EXPECT_STREQ(host.NearIp().c_str(), details->localIP);
    EXPECT_EQ(renderer.Port(), details->port);
    EXPECT_EQ(2, details->domain);
    int services = 0;
    for (const CPDeviceServiceInfo* s = details->services; s; s = s->next) ++services;
    EXPECT_EQ(3, services);
    EXPECT_EQ(0, FreeDetailedDeviceInfo(details));
    char* scpd = nullptr;
    // The service type is given without a version, here and in the calls below, and still has to
    // find the service.
    ASSERT_EQ(0, GetServiceDescription(renderers, renderer_key.c_str(),
                                       "urn:schemas-upnp-org:service:ConnectionManager", &scpd));
    EXPECT_NE(nullptr, std::strstr(scpd, "GetProtocolInfo"));
    // The description is a heap text that belongs to the caller and is released with plain free,
    // unlike the lists, which have their own release functions.
    std::free(scpd);
    EXPECT_EQ(GCP_INVALID_PARAMS,
              GetServiceDescription(renderers + 100, renderer_key.c_str(), "x", &scpd));

    // Actions: the Sink list as output; a wrong instance as the renderer's fault.
    int id = 0;
    ASSERT_EQ(0, SendAction(renderers, renderer_key.c_str(),
                            "urn:schemas-upnp-org:service:ConnectionManager", "GetProtocolInfo",
                            nullptr, &id));
    GcpActionCall call;
    ASSERT_TRUE(GcpLog::WaitAction(2, id, call, 5000));
    EXPECT_EQ(0, call.result);
    // Position 0 means that the output starts with an empty Source, as expected of a renderer,
    // directly followed by the Sink list. Both the values and their order are checked.
    EXPECT_EQ(0u, call.outputs.find("Source=;Sink=http-get:")) << call.outputs;
    // The commas on both sides make this match one complete entry inside the list, not the
    // beginning of a longer one.
    EXPECT_NE(std::string::npos, call.outputs.find(",http-get:*:audio/mpeg:*,")) << call.outputs;
    // Built from the tail, since each argument points at the next: the chain that is sent reads
    // InstanceID, then Speed. The casts are needed because the fields are not const.
    CPArgument speed{const_cast<char*>("Speed"), const_cast<char*>("1"), nullptr};
    CPArgument instance{const_cast<char*>("InstanceID"), const_cast<char*>("99"), &speed};
    // Sending succeeds even though the renderer will refuse the instance; the fault arrives only
    // in the callback, with its own result code and a description.
    ASSERT_EQ(0, SendAction(renderers, renderer_key.c_str(),
                            "urn:schemas-upnp-org:service:AVTransport", "Play", &instance, &id));
    ASSERT_TRUE(GcpLog::WaitAction(2, id, call, 5000));
    EXPECT_EQ(GCP_ACTION_FAILED, call.result);
    EXPECT_NE("<null>", call.description);

    // Events: the renderer's first NOTIFY after SUBSCRIBE, and none after UNSUBSCRIBE.
    ASSERT_EQ(0, SubscribeService(renderers, renderer_key.c_str(),
                                  "urn:schemas-upnp-org:service:RenderingControl"));
    // Waits for the event that a new subscription brings without any change being made, recognised
    // by its LastChange variable.
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            for (qnd_test::GcpEventCall const& event : GcpLog::Events())
                if (event.cp == 2 && event.udn == renderer_key && event.result == 0 &&
                    event.variables.find("LastChange=") != std::string::npos)
                    return true;
            return false;
        },
        5000));
    ASSERT_EQ(0, UnSubscribeService(renderers, renderer_key.c_str(),
                                    "urn:schemas-upnp-org:service:RenderingControl"));
    // Counted once the unsubscribe has returned, so events that came before it don't matter.
    const std::size_t events = GcpLog::Events().size();
    // The volume is changed by the peer helper and not through the stack, so the renderer has
    // something to report while this side has no subscription left.
    renderer.Action("RenderingControl", "SetVolume",
                    "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>11"
                    "</DesiredVolume>",
                    nullptr);
    // The absence of an event can't be waited for, so the test allows a fixed time for a stray one
    // to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(events, GcpLog::Events().size());

    // A search for the handle's own types, or for the type given.
    qnd_test::UdpPeer group(host.FarIp(), 1900, &host, "239.255.255.250");
    ASSERT_TRUE(group.Ok());
    std::multiset<std::string> heard;
    // Search datagrams can be lost, so the search is repeated up to 20 times with 300 ms of
    // listening each. Each pass replaces the set, so the checks below look at the last pass only.
    for (int attempt = 0; attempt < 20 && heard.count(kServer) == 0; ++attempt) {
        EXPECT_EQ(0, RescanNetwork(servers, nullptr));
        heard = qnd_test::SearchTargetsHeard(group, 300);
    }
    EXPECT_GT(heard.count(kServer), 0u);
    EXPECT_EQ(0u, heard.count(kRenderer));
    for (int attempt = 0; attempt < 20 && heard.count("urn:qnd-test:device:Other:1") == 0;
         ++attempt) {
        EXPECT_EQ(0, RescanNetwork(servers, "urn:qnd-test:device:Other:1"));
        heard = qnd_test::SearchTargetsHeard(group, 300);
    }
    EXPECT_GT(heard.count("urn:qnd-test:device:Other:1"), 0u);
    // An unknown handle gives the general failure here, not the GCP_INVALID_PARAMS that
    // GetServiceDescription returned for one above.
    EXPECT_EQ(QND_FAILURE, RescanNetwork(servers + 100, nullptr));

    // The server says goodbye: only its control point hears.
    server.Stop();
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] { return GcpLog::CountDevice(1, server_key, CP_DEVICE_REMOVED) == 1; }, 5000));
    // Checked only after the other control point has heard of the removal, so the notice is known
    // to have been handed out.
    EXPECT_EQ(0, GcpLog::CountDevice(2, server_key, CP_DEVICE_REMOVED));
}

}  // namespace
