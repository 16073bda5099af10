// The profile's states, the renderer list fed by device notifications, the renderer object made
// from discovery's record, and the manager's end: it waits for a result in delivery, drops
// later ones, and survives being stopped and destroyed with actions in flight.
#include "discovery/DiscoveryInterface.h"
#include "platform/LogCapture.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpActionContext.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MediaRendererImpl;
using lontavo::mrcp::MRCPProfile;
using lontavo::mrcp::Mrcp;
using qnd_test::FakeRoute;
using qnd_test::MrcpCall;
using qnd_upnp::cp_discovery::DeviceInfo;

// Gives each test a network with discovery running on it. The tests create the profile or the
// manager themselves, on first use.
class LifecycleTest : public qnd_test::MrcpNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::MrcpNetworkTest::SetUp();
        ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
    }
    void TearDown() override {
        // Undoes the setup in reverse: the profile ends while discovery still runs, and discovery
        // ends while the network is still there.
        MRCPProfile::DestroyInstance();
        qnd_upnp::cp_discovery::Terminate();
        qnd_test::MrcpNetworkTest::TearDown();
    }
};

// Runs created, started, stopped and started again on one instance. `cp` receives the control
// point's id, and comparing ids shows when a registration was reused and when a new one was made.
TEST_F(LifecycleTest, TheProfileMovesThroughItsStates) {
    MRCPProfile* profile = MRCPProfile::GetInstance();
    std::list<boost::shared_ptr<MediaRenderer> > renderers;
    int cp = 0;
    EXPECT_EQ(MRCPProfile::CREATED, profile->GetState());
    EXPECT_EQ(MRCP_NOT_STARTED, profile->RescanNetwork());
    EXPECT_EQ(MRCP_NOT_STARTED, profile->GetMediaRenderersList(renderers));
    // `cp` is still 0 here, as no start has handed out an id yet.
    EXPECT_EQ(1, profile->Stop(cp));  // not started: nothing changes
    EXPECT_EQ(MRCPProfile::CREATED, profile->GetState());
    ASSERT_EQ(0, profile->Start("1", cp));
    const int first = cp;
    EXPECT_GT(first, 0);
    // A start while started succeeds and hands back the id already in use.
    EXPECT_EQ(0, profile->Start("1", cp));
    EXPECT_EQ(first, cp);  // not registered a second time
    EXPECT_EQ(MRCPProfile::STARTED, profile->GetState());
    EXPECT_EQ(0, profile->RescanNetwork());
    EXPECT_EQ(0, profile->Stop(cp));
    EXPECT_EQ(MRCPProfile::STOPPED, profile->GetState());
    EXPECT_EQ(MRCP_NOT_STARTED, profile->RescanNetwork());
    ASSERT_EQ(0, profile->Start("1", cp));  // again from stopped
    // Stopping gave the first registration up, so the restart must bring a different id.
    EXPECT_NE(first, cp);
    EXPECT_EQ(0, profile->Stop(cp));

    // The user agent is kept up to its first NUL.
    profile->SetUserAgent(std::string("Qnd Test/2.0\0hidden", 19));
    // The explicit length of 19 (12 characters, the NUL, then 6 more) carries the NUL into the
    // string. Without it the std::string would already end at the NUL, and the cut would go
    // untested.
    std::string agent;
    profile->GetUserAgent(agent);
    EXPECT_EQ("Qnd Test/2.0", agent);
}

// Calls the manager's notification entry directly, so the order of events is fixed by the table.
// The rows build on each other: what a removal tells depends on the additions before it.
TEST_F(LifecycleTest, DeviceNotificationsKeepTheListAndReachTheListener) {
    qnd_test::ScriptedRenderer scripted;
    std::string error;
    ASSERT_TRUE(scripted.Start(error)) << error;
    InstallRecorder();
    qnd_platform::LogCaptureScope capture;
    Mrcp* manager = Mrcp::GetInstance();
    DeviceInfo known;
    known.udn = scripted.Key();
    known.friendlyName = "Den Soundbar";
    // Its key matches no device on the network, so discovery has no details for it, yet its
    // arrival and departure are still told.
    DeviceInfo unknown;
    unknown.udn = "uuid:00000000-dead-4000-8000-000000000000+lo";
    unknown.friendlyName = "Nowhere";
    // Gets a removal only, which must stay silent because no arrival was told.
    DeviceInfo never;
    never.udn = "uuid:00000000-dead-4000-8000-0000000000ee+lo";
    never.friendlyName = "Never Seen";

    const struct {
        const char* what;
        DeviceInfo* info;
        int type;
        int told;  // status told, -1: nothing
    } rows[] = {
        {"added", &known, 1, 0},
        {"added again", &known, 1, 0},
        {"added without details", &unknown, 1, 0},
        {"another event type", &known, 7, -1},
        {"removed", &known, 2, 1},
        {"removed while unknown", &unknown, 2, 1},  // it was told added
        {"removed, never announced", &never, 2, -1},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        // The recorder gathers calls over all rows, so only those past this count belong to the
        // current one.
        const std::size_t before = recorder_.Calls().size();
        // The cast lets the table pass a value such as 7, which must be ignored without a call to
        // the listener.
        manager->_Device_Notification(static_cast<qnd_upnp::cp_discovery::DeviceEventType>(row.type),
                                      row.info);
        std::vector<MrcpCall> calls = recorder_.Calls();
        std::vector<MrcpCall> told;
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].slot == "Device") told.push_back(calls[i]);
        if (row.told < 0) {
            EXPECT_TRUE(told.empty());
        } else {
            // Exactly one call for each event that is told, with status 0 for an arrival and 1 for
            // a departure, carrying the key and the name from the notice itself.
            ASSERT_EQ(1u, told.size());
            EXPECT_EQ(row.told, told[0].value);
            EXPECT_EQ(row.info->udn, told[0].udn);
            EXPECT_EQ((std::vector<std::string>{row.info->friendlyName}), told[0].texts);
        }
    }
    EXPECT_TRUE(capture.Contains("Media Renderer not found."));
    // One object per key however often it was announced; a removal drops it.
    manager->_Device_Notification(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, &known);
    boost::shared_ptr<MediaRenderer> a, b;
    ASSERT_EQ(0, manager->GetMediaRenderer(known.udn, a));
    manager->_Device_Notification(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, &known);
    ASSERT_EQ(0, manager->GetMediaRenderer(known.udn, b));
    // The second announcement must keep the object already handed out, so that holders of `a` and
    // `b` share one renderer.
    EXPECT_EQ(a.get(), b.get());
    manager->_Device_Notification(qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED, &known);
    // Only the notice was made up and the device is still there, so asking for it again succeeds
    // with a newly made object.
    ASSERT_EQ(0, manager->GetMediaRenderer(known.udn, b));
    // `a` still owns the old object, so its address cannot have been reused and differing pointers
    // prove a new object.
    EXPECT_NE(a.get(), b.get());
    // No details, no object.
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, manager->GetMediaRenderer(unknown.udn, b));
}

// Fills a renderer from a complete record and from three copies that each lack something, then
// reads every value back through the getters.
TEST_F(LifecycleTest, ARendererObjectTakesDiscoverysRecord) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo full;
    full.udn = "uuid:1+lo";
    full.deviceIp = "10.9.8.7";
    full.port = 49152;
    full.localIp = "10.9.8.1";
    full.friendlyName = "Hall";
    full.modelName = "HA-1";
    full.manufacturer = "Halvard Audio";
    full.modelDescription = "Player";
    full.iconList.push_back({"image/png", "http://10.9.8.7/i.png", "48", "48", "24"});
    qnd_upnp::cp_discovery::DetailedDeviceInfo bare = full;
    bare.friendlyName.clear();
    bare.modelName.clear();
    bare.manufacturer.clear();
    bare.modelDescription.clear();
    qnd_upnp::cp_discovery::DetailedDeviceInfo noLocal = full;
    noLocal.localIp.clear();
    qnd_upnp::cp_discovery::DetailedDeviceInfo noIp = full;
    noIp.deviceIp.clear();

    // An incomplete record returns 1 but keeps what was taken before the gap. Without a local
    // address, the key, address and port are set and the names stay empty; without a device
    // address, only the key is set and the port stays 0. Empty names in a usable record are no
    // error: they get the default texts of the "bare" row.
    const struct {
        const char* what;
        qnd_upnp::cp_discovery::DetailedDeviceInfo const* info;
        int rc;
        const char* udn;
        const char* ip;
        int port;
        const char* name;
        const char* model;
        const char* maker;
        const char* description;
        std::size_t icons;
    } rows[] = {
        {"full", &full, 0, "uuid:1+lo", "10.9.8.7", 49152, "Hall", "HA-1", "Halvard Audio",
         "Player", 1},
        {"bare", &bare, 0, "uuid:1+lo", "10.9.8.7", 49152, "VAVodizi", "NA", "NA", "NA", 1},
        {"no local address", &noLocal, 1, "uuid:1+lo", "10.9.8.7", 49152, "", "", "", "", 0},
        {"no address", &noIp, 1, "uuid:1+lo", "", 0, "", "", "", "", 0},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        // A new object for each row, so no value from an earlier record can show through.
        MediaRendererImpl renderer;
        EXPECT_EQ(row.rc, renderer.SetDeviceInfo(*row.info));
        std::string text;
        // Starts at -1 so that the expected 0 of the last row proves GetPort wrote it.
        int port = -1;
        renderer.GetUID(text);
        EXPECT_EQ(row.udn, text);
        renderer.GetIPAdress(text);
        EXPECT_EQ(row.ip, text);
        renderer.GetPort(port);
        EXPECT_EQ(row.port, port);
        renderer.GetDeviceName(text);
        EXPECT_EQ(row.name, text);
        renderer.GetModelName(text);
        EXPECT_EQ(row.model, text);
        renderer.GetManufacturer(text);
        EXPECT_EQ(row.maker, text);
        renderer.GetModelDescription(text);
        EXPECT_EQ(row.description, text);
        std::list<boost::shared_ptr<lontavo::profile_utils::CPDeviceIcon> > icons;
        renderer.GetIconList(icons);
        EXPECT_EQ(row.icons, icons.size());
        // Starts at a value other than the expected one, so a getter that writes nothing fails the
        // check.
        lontavo::profile_utils::DeviceDomain domain = lontavo::profile_utils::DEVICE_DOMAIN_LOCAL;
        renderer.GetDeviceDomain(domain);
        EXPECT_EQ(lontavo::profile_utils::DEVICE_DOMAIN_UNDETERMINED, domain);
        // The state must be overwritten with "unknown", while the id must keep its 77: the call
        // succeeds without handing out an action id.
        lontavo::mrcp::MediaRendererState state = lontavo::mrcp::MEDIA_RENDERER_PLAYING;
        int id = 77;
        EXPECT_EQ(0, renderer.GetPlayerState(state, id));
        EXPECT_EQ(lontavo::mrcp::MEDIA_RENDERER_UNKNOWN, state);
        EXPECT_EQ(77, id);
    }
    // Null listeners are refused; a playback listener set on one renderer serves every one.
    MediaRendererImpl one, other;
    EXPECT_EQ(1, one.SetPlaybackResponseListener(nullptr));
    EXPECT_EQ(1, one.SetRCSResponseListener(nullptr));
    EXPECT_EQ(1, one.SetEventListener(nullptr));
    EXPECT_EQ(0, one.SetPlaybackResponseListener(&recorder_));
    // Nothing was subscribed on this object, so there is nothing to end.
    EXPECT_EQ(MRCP_NOT_SUBSCRIBED, other.UnSubscribe());
}

// Holds a result inside the listener, starts the manager's destruction on another thread and
// checks that it ends only after the listener has returned. A result delivered after that must not
// reach the listener.
TEST_F(LifecycleTest, DestructionWaitsForAResultInDeliveryAndDropsLaterOnes) {
    qnd_test::ScriptedRenderer scripted;
    std::string error;
    ASSERT_TRUE(scripted.Start(error)) << error;
    InstallRecorder();
    qnd_platform::LogCaptureScope capture;
    boost::shared_ptr<MediaRenderer> renderer;
    ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted.Key(), renderer));
    scripted.AnswerOk("/ctl/rcs", "RenderingControl:1", "GetVolume",
                      "<CurrentVolume>9</CurrentVolume>");
    // `entered` reports that the listener is running; `release` lets it return.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    recorder_.SetOnCall([&](MrcpCall const& call) {
        // Only the first GetVolume result blocks. A second pass would set `entered` twice, which
        // throws. The slot is tested first, so other calls do not use up the flag.
        if (call.slot != "GetVolume" || once.exchange(true)) return;
        entered.set_value();
        // The limit lets the listener return even if the test never gets as far as the release.
        released.wait_for(std::chrono::seconds(10));
    });
    int id = 0;
    ASSERT_EQ(0, renderer->GetVolume(id));
    // Destruction may start only once the listener is known to be running; otherwise there might
    // be no delivery to wait for.
    ASSERT_EQ(std::future_status::ready,
              entered.get_future().wait_for(qnd_test::Scaled(5000)));
    std::atomic<bool> destroyed{false};
    // Needs its own thread because the call blocks until the release, which this thread has to
    // give.
    std::thread destroyer([&] {
        Mrcp::DestroyInstance();
        destroyed = true;
    });
    // Time for a destruction that does not wait to finish and be noticed. A slow machine cannot
    // make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(destroyed);  // the result is still in delivery
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    // A result that comes afterwards is dropped and its context released.
    lontavo::mrcp::MrcpActionContext* late = new lontavo::mrcp::MrcpActionContext();
    late->udn = scripted.Key();
    late->action = "GetVolume";
    // Hands the context over, so the test must not delete it or use it afterwards. The id 4242 is
    // made up, which keeps this result apart from the real one in the checks below.
    Mrcp::DeliverResult(4242, 200, std::string(), late);
    EXPECT_TRUE(capture.Contains("Received after CP termination"));
    // The held result arrived exactly once; the late one added nothing.
    EXPECT_EQ(1u, recorder_.CallsOf(id).size());
    EXPECT_TRUE(recorder_.CallsOf(4242).empty());
    // The callback refers to local variables of this test, while the recorder belongs to the
    // fixture and outlives them.
    recorder_.SetOnCall(nullptr);
    renderer.reset();
}

// Stops and destroys the profile while another thread is still sending, four times over with
// shifted timing, so that the stop meets actions at different stages.
TEST_F(LifecycleTest, StartAndStopWithActionsInFlight) {
    qnd_test::ScriptedRenderer scripted;
    std::string error;
    ASSERT_TRUE(scripted.Start(error)) << error;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        FakeRoute slow;
        // Answers take 0, 5, 10 and 15 ms over the rounds, while the stop comes about 0, 3, 6 and
        // 9 ms after the sender starts.
        slow.delay_ms = 5 * round;
        slow.body = qnd_test::SoapEnvelope(
            "<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
            "<CurrentVolume>3</CurrentVolume></u:GetVolumeResponse>");
        scripted.Answer("/ctl/rcs", slow);
        // Needed in every round, as the end of the previous one cleared the listeners and
        // destroyed the profile.
        InstallRecorder();
        MRCPProfile* profile = MRCPProfile::GetInstance();
        int cp = 0;
        ASSERT_EQ(0, profile->Start("1", cp));
        boost::shared_ptr<MediaRenderer> renderer;
        ASSERT_EQ(0, profile->GetMediaRenderer(scripted.Key(), renderer));
        // Written by the sender alone and read only after the join, so it needs no lock.
        std::vector<int> ids;
        std::thread sender([&] {
            for (int i = 0; i < 12; ++i) {
                int id = 0;
                // A request may be refused once the stop has begun; only accepted ones are checked
                // for results.
                if (renderer->GetVolume(id) == 0) ids.push_back(id);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
        // Deliberately ahead of the join, so that the sender may still be calling GetVolume during
        // the stop.
        profile->Stop(cp);
        sender.join();
        // What the flat function API does on its stop: listeners cleared, then the end.
        profile->SetPlaybackReponseListener(nullptr);
        profile->SetRCSReponseListener(nullptr);
        profile->SetEventListener(nullptr);
        profile->SetDeviceStatusListener(nullptr);
        MRCPProfile::DestroyInstance();
        // Released only after the profile is gone: a renderer object still held by a caller has to
        // survive that.
        renderer.reset();
        // At most one result per action. None is fine, since the end may drop it, but two would
        // mean a double delivery.
        for (int id : ids) EXPECT_LE(recorder_.CallsOf(id).size(), 1u);
    }
}

}  // namespace
