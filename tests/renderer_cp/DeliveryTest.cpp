// How the renderer control point calls its listeners, against scripted renderers on loopback
// that take subscriptions: the start reports the renderers discovery lists already, once; a
// stop waits for the calls in progress (results, events, device notices) and nothing calls
// afterwards; an event listener may rescan or stop from inside; a subscribed renderer that
// leaves and comes back is subscribed again; an unsubscribe while a subscription is under way
// ends it; a device notice during the manager's end makes no manager.
#include "control/SubscribeInfoList.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpActionContext.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScriptedGenaDevice.h"
#include "tests/support/TestTime.h"
#include "tests/support/TwoHosts.h"
#include "utils/XmlEscape.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MediaRendererImpl;
using lontavo::mrcp::MRCPProfile;
using lontavo::mrcp::Mrcp;
using qnd_test::MrcpCall;
using qnd_test::ScriptedRenderer;
using qnd_upnp::cp_discovery::DeviceInfo;

const char* const kEventPaths[] = {"/evt/avt", "/evt/rcs", "/evt/cm", "/evt/party"};

// A RenderingControl NOTIFY body whose LastChange carries a volume (always reported).
std::string VolumeEvent(int volume) {
    std::string escaped;
    qnd_upnp::utils::XmlEscapeValue(
        "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">"
        "<Volume channel=\"Master\" val=\"" +
            std::to_string(volume) + "\"/></InstanceID></Event>",
        escaped);
    return "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>" +
           escaped + "</LastChange></e:property></e:propertyset>";
}

bool IsVolume(MrcpCall const& call, std::string const& udn, int volume) {
    if (call.slot != "Event" || call.udn != udn) return false;
    for (std::string const& text : call.texts)
        if (text == "Volume=" + std::to_string(volume)) return true;
    return false;
}

class DeliveryTest : public qnd_test::MrcpNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::MrcpNetworkTest::SetUp();
        ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded("lo", "127.0.0.1", "255.0.0.0"));
        // The GENA callbacks' server.
        ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
    }
    void TearDown() override {
        recorder_.SetOnCall(nullptr);
        renderer_.reset();
        MRCPProfile::DestroyInstance();
        qnd_upnp::cp_discovery::Terminate();
        qnd_test::MrcpNetworkTest::TearDown();
        lontavo::mrcp::ResetMRCPSettings();
        scripted_.clear();
    }
    // A scripted renderer (`n`: its own key) that takes subscriptions on its four services,
    // listed in discovery.
    ScriptedRenderer& Renderer(int n) {
        ScriptedRenderer::Options options;
        options.uuid = "7d3c2b1a-0000-4000-8000-00000000d0" + std::to_string(10 + n);
        scripted_.emplace_back(new ScriptedRenderer(options));
        ScriptedRenderer& scripted = *scripted_.back();
        for (const char* path : kEventPaths) {
            qnd_test::FakeRoute route;
            route.extra_headers = "SID: uuid:qnd-" + options.uuid + path +
                                  "\r\nTIMEOUT: Second-1800\r\n";
            scripted.Answer(path, route);
        }
        scripted.AnswerOk("/ctl/rcs", "RenderingControl:1", "GetVolume",
                          "<CurrentVolume>5</CurrentVolume>");
        std::string error;
        EXPECT_TRUE(scripted.Start(error)) << error;
        return scripted;
    }
    static DeviceInfo Info(ScriptedRenderer& scripted) {
        DeviceInfo info;
        info.udn = scripted.Key();
        info.friendlyName = "Den Soundbar";
        return info;
    }
    // Discovery's notice, as discovery gives it to the registered callback.
    static void Notice(qnd_upnp::cp_discovery::DeviceEventType type, DeviceInfo info) {
        lontavo::mrcp::device_notification_callback(1, type, &info);
    }
    // SUBSCRIBE requests with a callback (not renewals) that reached the renderer so far.
    static int Subscribes(ScriptedRenderer& scripted) {
        int count = 0;
        for (std::string const& request : scripted.Requests())
            if (request.compare(0, 10, "SUBSCRIBE ") == 0 &&
                !qnd_test::ScriptedGenaDevice::CallbackOf(request).empty())
                ++count;
        return count;
    }
    // A NOTIFY of RenderingControl to the latest subscription's callback; the answer's status
    // line ("" when none came).
    std::string Notify(ScriptedRenderer& scripted, int volume) {
        std::string callback;
        for (std::string const& request : scripted.Requests())
            if (request.compare(0, 19, "SUBSCRIBE /evt/rcs ") == 0)
                callback = qnd_test::ScriptedGenaDevice::CallbackOf(request);
        if (callback.empty()) return std::string();
        const std::string sid = "uuid:qnd-" + scripted.Key().substr(5, 36) + "/evt/rcs";
        const std::string answer = sender_.SendNotify(callback, sid, ++seq_, VolumeEvent(volume),
                                                      "", "127.0.0.1", qnd_test::ScaledMs(10000));
        return answer.substr(0, answer.find("\r\n"));
    }
    // Its object, subscribed.
    void Subscribed(ScriptedRenderer& scripted) {
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted.Key(), renderer_));
        ASSERT_EQ(0, renderer_->Subscribe());
        ASSERT_TRUE(qnd_test::WaitUntil([&] { return Subscribes(scripted) == 4; }, 5000));
        // The SUBSCRIBE answers carry the SIDs the NOTIFYs need.
        ASSERT_TRUE(qnd_test::WaitUntil(
            [&] { return Notify(scripted, 1) == "HTTP/1.1 200 OK"; }, 5000));
    }
    std::vector<MrcpCall> DeviceCalls(qnd_test::MrcpRecorder& recorder, std::string const& udn) {
        std::vector<MrcpCall> found;
        for (MrcpCall const& call : recorder.Calls())
            if (call.slot == "Device" && call.udn == udn) found.push_back(call);
        return found;
    }

    std::vector<std::unique_ptr<ScriptedRenderer> > scripted_;
    boost::shared_ptr<MediaRenderer> renderer_;
    qnd_test::ScriptedGenaDevice sender_{"127.0.0.1", 0};
    int seq_ = 0;
};

// The usual order of an application: the framework's first search finds the renderers, then
// the control point starts.
TEST_F(DeliveryTest, TheStartReportsTheRenderersListedAlreadyOnce) {
    ScriptedRenderer& first = Renderer(0);
    ScriptedRenderer& second = Renderer(1);
    InstallRecorder();
    MRCPProfile* profile = MRCPProfile::GetInstance();
    // The report comes once the profile is started: a listener may act on it at once.
    std::atomic<int> unstarted{0};
    recorder_.SetOnCall([&](MrcpCall const& call) {
        if (call.slot == "Device" && profile->GetState() != MRCPProfile::STARTED) ++unstarted;
    });
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_EQ(0, unstarted);
    for (ScriptedRenderer* scripted : {&first, &second}) {
        std::vector<MrcpCall> told = DeviceCalls(recorder_, scripted->Key());
        ASSERT_EQ(1u, told.size()) << scripted->Key();
        EXPECT_EQ(lontavo::mrcp::MRCP_DEVICE_ADDED, told[0].value);
        EXPECT_EQ((std::vector<std::string>{"Den Soundbar"}), told[0].texts);
    }
    // Discovery's own notice of a renderer listed while the start read the list: the start's
    // report stood for it. A later one is a renderer announcing itself again.
    Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, Info(first));
    EXPECT_EQ(1u, DeviceCalls(recorder_, first.Key()).size());
    Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, Info(first));
    EXPECT_EQ(2u, DeviceCalls(recorder_, first.Key()).size());
    // Found later: reported once.
    ScriptedRenderer& later = Renderer(2);
    Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, Info(later));
    EXPECT_EQ(1u, DeviceCalls(recorder_, later.Key()).size());
    // The objects were made: each was asked for its Sink list once.
    for (ScriptedRenderer* scripted : {&first, &second, &later})
        EXPECT_TRUE(qnd_test::WaitUntil(
            [&] { return scripted->RequestsOf("GetProtocolInfo").size() == 1u; }, 5000));

    // A listener set on the started control point hears of each of them once; a departure
    // only of a renderer that was listed.
    qnd_test::MrcpRecorder fresh;
    ASSERT_EQ(0, profile->SetDeviceStatusListener(&fresh));
    for (ScriptedRenderer* scripted : {&first, &second, &later})
        EXPECT_EQ(1u, DeviceCalls(fresh, scripted->Key()).size()) << scripted->Key();
    DeviceInfo stranger;
    stranger.udn = "uuid:00000000-dead-4000-8000-00000000d0ff+lo";
    stranger.friendlyName = "Nowhere";
    Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED, stranger);
    EXPECT_TRUE(DeviceCalls(fresh, stranger.udn).empty());
    Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED, Info(second));
    std::vector<MrcpCall> gone = DeviceCalls(fresh, second.Key());
    ASSERT_EQ(2u, gone.size());
    EXPECT_EQ(lontavo::mrcp::MRCP_DEVICE_REMOVED, gone[1].value);
    ASSERT_EQ(0, profile->SetDeviceStatusListener(&recorder_));
    EXPECT_EQ(0, profile->Stop(cp));
}

// What a stop meets while a listener call is in progress: it returns only after the call, and
// nothing calls the listeners after it returned.
TEST_F(DeliveryTest, StopWaitsForTheCallsInProgressAndNothingCallsAfter) {
    struct Row {
        const char* what;
        const char* slot;  // the call held while the stop comes
    } const rows[] = {{"results", "GetVolume"}, {"events", "Event"}, {"device notices", "Device"}};
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedRenderer& scripted = Renderer(10 + n++);
        qnd_test::FakeRoute slow;
        slow.delay_ms = 20;
        slow.body = qnd_test::SoapEnvelope(
            "<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
            "<CurrentVolume>5</CurrentVolume></u:GetVolumeResponse>");
        scripted.Answer("/ctl/rcs", slow);
        InstallRecorder();
        MRCPProfile* profile = MRCPProfile::GetInstance();
        int cp = 0;
        ASSERT_EQ(0, profile->Start("1", cp));
        if (std::string(row.slot) == "Event") {
            ASSERT_NO_FATAL_FAILURE(Subscribed(scripted));
        }

        ScriptedRenderer& arriving = Renderer(30 + n);
        std::promise<void> entered, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> once{false}, finished{false}, stopped{false}, late{false};
        recorder_.SetOnCall([&](MrcpCall const& call) {
            if (stopped) late = true;
            const bool held = call.slot == row.slot &&
                              (call.slot != "Event" || IsVolume(call, scripted.Key(), 40)) &&
                              (call.slot != "Device" || call.udn == arriving.Key());
            if (!held || once.exchange(true)) return;
            entered.set_value();
            released.wait_for(qnd_test::Scaled(10000));
            finished = true;
        });
        std::future<std::string> notified;
        std::thread notice;
        std::vector<int> ids;
        if (std::string(row.slot) == "GetVolume") {
            ASSERT_EQ(0, profile->GetMediaRenderer(scripted.Key(), renderer_));
            // Many actions in flight, one of them held in its listener call.
            for (int i = 0; i < 50; ++i) {
                int id = 0;
                if (renderer_->GetVolume(id) == 0) ids.push_back(id);
            }
        } else if (std::string(row.slot) == "Event") {
            notified = std::async(std::launch::async, [&] { return Notify(scripted, 40); });
        } else {
            notice = std::thread([&] {
                Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, Info(arriving));
            });
        }
        ASSERT_EQ(std::future_status::ready,
                  entered.get_future().wait_for(qnd_test::Scaled(10000)));
        std::atomic<bool> returned{false};
        bool finishedFirst = false;
        std::thread stopper([&] {
            profile->Stop(cp);
            finishedFirst = finished;
            stopped = true;
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(returned) << "the stop returned while a listener call was in progress";
        release.set_value();
        stopper.join();
        EXPECT_TRUE(finishedFirst);
        if (notified.valid()) notified.wait();
        if (notice.joinable()) notice.join();

        // Late ones reach nobody: a result, a device notice.
        const std::size_t before = recorder_.Calls().size();
        lontavo::mrcp::MrcpActionContext* context = new lontavo::mrcp::MrcpActionContext();
        context->udn = scripted.Key();
        context->action = "GetVolume";
        Mrcp::DeliverResult(987654, 200, slow.body, context);
        Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED, Info(scripted));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(before, recorder_.Calls().size());
        EXPECT_FALSE(late);
        for (int id : ids) EXPECT_LE(recorder_.CallsOf(id).size(), 1u);
        recorder_.SetOnCall(nullptr);
        renderer_.reset();
        MRCPProfile::DestroyInstance();
        recorder_.Clear();
    }
}

// An event listener that rescans or stops, from inside its call.
TEST_F(DeliveryTest, AnEventListenerMayRescanOrStop) {
    struct Row {
        const char* what;
        bool stop;
    } const rows[] = {{"rescan", false}, {"stop", true}};
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedRenderer& scripted = Renderer(40 + n++);
        InstallRecorder();
        MRCPProfile* profile = MRCPProfile::GetInstance();
        int cp = 0;
        ASSERT_EQ(0, profile->Start("1", cp));
        ASSERT_NO_FATAL_FAILURE(Subscribed(scripted));
        std::atomic<bool> done{false};
        recorder_.SetOnCall([&](MrcpCall const& call) {
            if (!IsVolume(call, scripted.Key(), 50)) return;
            if (row.stop)
                profile->Stop(cp);
            else
                profile->RescanNetwork();
            done = true;
        });
        std::future<std::string> notified =
            std::async(std::launch::async, [&] { return Notify(scripted, 50); });
        ASSERT_EQ(std::future_status::ready, notified.wait_for(qnd_test::Scaled(10000)))
            << "the listener's " << row.what << " did not return";
        EXPECT_EQ("HTTP/1.1 200 OK", notified.get());
        EXPECT_TRUE(done);
        // The renderer was dropped and unsubscribed in the listener's own call.
        EXPECT_FALSE(static_cast<MediaRendererImpl*>(renderer_.get())->IsSubscribed());
        recorder_.SetOnCall(nullptr);
        renderer_.reset();
        profile->Stop(cp);  // (stopped already in the stop row: nothing done)
        MRCPProfile::DestroyInstance();
        recorder_.Clear();
    }
}

// A renderer that says goodbye and comes back while listed (a restart): subscribed again when
// it was subscribed and is back within its mark's time and count, its events resume; never
// subscribed, back too late, or crowded out by later departures, it gets no SUBSCRIBE.
TEST_F(DeliveryTest, ASubscribedRendererThatComesBackIsSubscribedAgain) {
    struct Row {
        const char* what;
        bool subscribed;
        long long keep_ms;
        std::size_t limit;
        bool crowd;  // another subscribed renderer leaves while it is away
        bool again;
    } const rows[] = {
        {"subscribed", true, 1800000, 512, false, true},
        {"subscribed, another left meanwhile", true, 1800000, 2, true, true},
        {"never subscribed", false, 1800000, 512, false, false},
        {"subscribed, back after its mark expired", true, 0, 512, false, false},
        {"subscribed, its mark crowded out", true, 1800000, 1, true, false},
    };
    InstallRecorder();
    MRCPProfile* profile = MRCPProfile::GetInstance();
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        lontavo::mrcp::MRCPSettings settings = lontavo::mrcp::GetMRCPSettings();
        settings.resubscribe_keep_ms = row.keep_ms;
        settings.resubscribe_limit = row.limit;
        lontavo::mrcp::SetMRCPSettings(settings);
        ScriptedRenderer& scripted = Renderer(50 + n++);
        if (row.subscribed) {
            ASSERT_NO_FATAL_FAILURE(Subscribed(scripted));
        } else {
            ASSERT_EQ(0, profile->GetMediaRenderer(scripted.Key(), renderer_));
        }
        const int before = Subscribes(scripted);
        Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED, Info(scripted));
        if (row.crowd) {
            boost::shared_ptr<MediaRenderer> away = renderer_;
            ScriptedRenderer& other = Renderer(60 + n);
            ASSERT_NO_FATAL_FAILURE(Subscribed(other));
            Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED, Info(other));
            renderer_ = away;
        }
        Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, Info(scripted));
        boost::shared_ptr<MediaRenderer> back;
        ASSERT_EQ(0, profile->GetMediaRenderer(scripted.Key(), back));
        EXPECT_NE(renderer_.get(), back.get());
        if (row.again) {
            EXPECT_TRUE(qnd_test::WaitUntil([&] { return Subscribes(scripted) == before + 4; },
                                            5000));
            EXPECT_TRUE(static_cast<MediaRendererImpl*>(back.get())->IsSubscribed());
            // Its events reach the listener again, through the new subscription.
            EXPECT_TRUE(qnd_test::WaitUntil(
                [&] { return Notify(scripted, 70 + n) == "HTTP/1.1 200 OK"; }, 5000));
            EXPECT_TRUE(recorder_.WaitUntil(
                [&](MrcpCall const& c) { return IsVolume(c, scripted.Key(), 70 + n); }, 5000));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(before, Subscribes(scripted));
            EXPECT_FALSE(static_cast<MediaRendererImpl*>(back.get())->IsSubscribed());
        }
        back.reset();
        renderer_.reset();
    }
    EXPECT_EQ(0, profile->Stop(cp));
}

// An unsubscribe (the renderer dropped by a rescan, say) while its Subscribe is still under way
// on another thread ends that subscription: nothing stays subscribed with the handler.
TEST_F(DeliveryTest, AnUnsubscribeWhileSubscribingEndsTheSubscription) {
    ScriptedRenderer& scripted = Renderer(70);
    InstallRecorder();
    ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted.Key(), renderer_));
    boost::shared_ptr<qnd_upnp::cp_control::SubscribeInfoList> subscriptions =
        qnd_upnp::cp_control::SubscribeInfoList::getInstance();
    auto listed = [&] {
        boost::lock_guard<boost::mutex> lock(subscriptions->mutex());
        return subscriptions->size();
    };
    const std::size_t before = listed();
    std::future<int> subscribing;
    {
        // Discovery's list held: the Subscribe waits for the device's details, under way.
        boost::shared_ptr<qnd_upnp::cp_discovery::DeviceList> list =
            qnd_upnp::cp_discovery::DeviceList::GetInstance();
        boost::lock_guard<boost::recursive_mutex> held(list->Mutex());
        subscribing = std::async(std::launch::async, [&] { return renderer_->Subscribe(); });
        EXPECT_TRUE(qnd_test::WaitUntil([&] { return renderer_->UnSubscribe() == 0; }, 5000))
            << "the unsubscribe did not take the subscription under way";
    }
    ASSERT_EQ(std::future_status::ready, subscribing.wait_for(qnd_test::Scaled(10000)));
    EXPECT_EQ(MRCP_SUBSCRIPTION_FAILED, subscribing.get());
    EXPECT_FALSE(static_cast<MediaRendererImpl*>(renderer_.get())->IsSubscribed());
    EXPECT_EQ(before, listed());
    EXPECT_EQ(MRCP_NOT_SUBSCRIBED, renderer_->UnSubscribe());
    // Subscribed afresh, it works as ever.
    EXPECT_EQ(0, renderer_->Subscribe());
    EXPECT_EQ(before + 4, listed());
}

// A device notice while the manager ends (here waiting for an event in delivery) reaches
// nobody and makes no manager; after the end a new manager serves what it publishes on 3434,
// and nothing of the old one.
TEST_F(DeliveryTest, ADeviceNoticeDuringTheEndMakesNoManager) {
    ScriptedRenderer& scripted = Renderer(80);
    ScriptedRenderer& arriving = Renderer(81);
    InstallRecorder();
    ASSERT_NO_FATAL_FAILURE(Subscribed(scripted));
    const qnd_test::ScopedTempDir scoped_dir("qnd-delivery");
    const std::string dir = scoped_dir.Path();
    lontavo::profile_utils::LocalContentInfo old_song, new_song;
    old_song.path = dir + "/old.mp3";
    new_song.path = dir + "/new.mp3";
    old_song.mime_type = new_song.mime_type = "audio/mpeg";
    std::ofstream(old_song.path) << "old bytes";
    std::ofstream(new_song.path) << "new bytes";
    auto publish = [](lontavo::profile_utils::LocalContentInfo const& content) {
        std::string uri, art;
        std::map<std::string, std::string> captions;
        Mrcp::GetInstance()->GenerateURI("127.0.0.1", &content, lontavo::mrcp::MRCP_LOCAL_CONTENT,
                                         "", uri, captions, art);
        return uri.empty() ? uri : uri.substr(21);
    };
    const std::string old_path = publish(old_song);
    ASSERT_EQ("old bytes", qnd_test::HttpGet("127.0.0.1", 3434, old_path));

    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    recorder_.SetOnCall([&](MrcpCall const& call) {
        if (!IsVolume(call, scripted.Key(), 90) || once.exchange(true)) return;
        entered.set_value();
        released.wait_for(qnd_test::Scaled(10000));
    });
    std::future<std::string> notified =
        std::async(std::launch::async, [&] { return Notify(scripted, 90); });
    ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(qnd_test::Scaled(10000)));
    renderer_.reset();
    std::thread ending([] { Mrcp::DestroyInstance(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Notice(qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, Info(arriving));
    release.set_value();
    ending.join();
    notified.wait();
    recorder_.SetOnCall(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(DeviceCalls(recorder_, arriving.Key()).empty());
    EXPECT_TRUE(arriving.RequestsOf("GetProtocolInfo").empty()) << "a renderer object was made";

    // The next manager: port 3434 is free, its content is its own.
    const std::string new_path = publish(new_song);
    EXPECT_EQ("new bytes", qnd_test::HttpGet("127.0.0.1", 3434, new_path));
    EXPECT_EQ("", qnd_test::HttpGet("127.0.0.1", 3434, old_path));
}

}  // namespace
