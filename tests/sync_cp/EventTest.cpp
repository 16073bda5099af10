// Subscriptions and events of PC-sync devices against a scripted SyncServer: every evented
// service subscribed once with a handle of its own, every variable of every property reported
// in document order, bodies without variables dropped, the subscriptions cancelled once; the
// failures of Subscribe (a SUBSCRIBE refused at once after a first one succeeded, no
// callback server, a device discovery forgot); an object released while subscribed; and a
// removal while an event listener waits for
// discovery, which must not lock the two up.
#include "control/ControlSettings.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "platform/LogCapture.h"
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DORVCPProfile.h"
#include "tests/sync_cp/SyncCpTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using lontavo::dorvcp::DORVCPManager;
using lontavo::dorvcp::DORVCPProfile;
using lontavo::dorvcp::DorvDevice;
using qnd_test::ScriptedSyncServer;
using qnd_test::SyncCall;

const char kStatusEvent[] = "/status/event";

class EventTest : public qnd_test::SyncCpStackTest {
  protected:
    // The event calls recorded so far.
    std::vector<SyncCall> Events() {
        std::vector<SyncCall> events;
        for (SyncCall const& call : recorder_.Calls())
            if (call.slot == "Event") events.push_back(call);
        return events;
    }
};

TEST_F(EventTest, EveryEventedServiceIsSubscribedOnceAndEveryVariableReported) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ScriptedSyncServer::Options options;
    options.extra_services = {{"urn:qor-com:service:SyncStatus:1", "/status/control", kStatusEvent},
                              {"urn:qor-com:service:SyncInfo:1", "/info/control", ""}};
    boost::shared_ptr<DorvDevice> device = StartWithDevice(options);
    ASSERT_TRUE(device);
    ASSERT_EQ(0, device->Subscribe());
    ASSERT_TRUE(server_->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
    ASSERT_TRUE(server_->WaitSubscribed(kStatusEvent, 3000));
    // Asked again: the services subscribed already are not asked twice.
    ASSERT_EQ(0, device->Subscribe());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(2, server_->Subscribes());
    std::vector<std::string> paths = server_->SubscribedPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ((std::vector<std::string>{kStatusEvent, ScriptedSyncServer::kEventPath}), paths);

    struct Row {
        const char* what;
        std::string path;
        std::string body;
        std::vector<std::string> reported;  // empty: no call
    } rows[] = {
        {"one variable per property, several properties",
         ScriptedSyncServer::kEventPath,
         ScriptedSyncServer::PropertySet({{"SyncState", "Running"},
                                          {"LastSyncResult", "3 &amp; 4 &lt;ok&gt;"},
                                          {"SyncState", "Idle"}}),
         {"SyncState=Running", "LastSyncResult=3 & 4 <ok>", "SyncState=Idle"}},
        {"three variables in one property",
         kStatusEvent,
         "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><A>1</A><B>2</B>"
         "<C></C></e:property></e:propertyset>",
         {"A=1", "B=2", "C="}},
        {"a root without children",
         ScriptedSyncServer::kEventPath,
         "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"/>",
         {}},
        {"properties without variables",
         ScriptedSyncServer::kEventPath,
         "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property/></e:propertyset>",
         {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = Events().size();
        const std::string answer = server_->SendEvent(row.path, row.body);
        EXPECT_EQ(0u, answer.find("HTTP/1.1 200")) << answer;
        std::vector<SyncCall> events = Events();
        if (row.reported.empty()) {
            EXPECT_EQ(before, events.size());
            continue;
        }
        ASSERT_EQ(before + 1, events.size());
        EXPECT_EQ(row.reported, events.back().texts);
    }
    // Without an event listener the events are dropped.
    device->SetEventResponseListener(nullptr);
    const std::size_t before = Events().size();
    server_->SendEvent(ScriptedSyncServer::kEventPath,
                       ScriptedSyncServer::PropertySet({{"SyncState", "Gone"}}));
    EXPECT_EQ(before, Events().size());

    qnd_platform::LogCaptureScope log;
    EXPECT_EQ(0, device->UnSubscribe());
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return server_->Unsubscribes() == 2; }, 3000));
    EXPECT_TRUE(server_->SubscribedPaths().empty());
    EXPECT_EQ(2, log.Count("unsubscribed to index = "));
    // Nothing is left to cancel, and nothing is logged.
    EXPECT_EQ(0, device->UnSubscribe());
    EXPECT_EQ(2, log.Count("unsubscribed to index = "));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(2, server_->Unsubscribes());
}

TEST_F(EventTest, SubscribeFailuresKeepWhatWasSubscribedForUnSubscribe) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Control and eventing takes one subscription only: the second service's is refused.
    ScriptedSyncServer::Options options;
    options.extra_services = {
        {"urn:qor-com:service:SyncStatus:1", "/status/control", kStatusEvent}};
    boost::shared_ptr<DorvDevice> device = StartWithDevice(options);
    ASSERT_TRUE(device);
    qnd_upnp::cp_control::ControlSettings one = control_settings_;
    one.max_subscriptions = 1;
    qnd_upnp::cp_control::SetControlSettings(one);
    EXPECT_EQ(1, device->Subscribe());
    qnd_upnp::cp_control::SetControlSettings(control_settings_);
    ASSERT_TRUE(server_->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
    EXPECT_EQ(1, server_->Subscribes());
    EXPECT_EQ(std::vector<std::string>{ScriptedSyncServer::kEventPath}, server_->SubscribedPaths());
    EXPECT_EQ(0, device->UnSubscribe());
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return server_->Unsubscribes() == 1; }, 3000));

    // No TCP server on the address that reaches the device: no callback URL.
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, false));
    EXPECT_EQ(MSCP_NO_CALLBACK_URI, device->Subscribe());
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));

    // A device that discovery no longer knows.
    ASSERT_TRUE(server_->SayByeBye());
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            qnd_upnp::cp_discovery::DetailedDeviceInfo info;
            return qnd_upnp::cp_discovery::GetDeviceDetailInfo(Key(*server_), &info) != 0;
        },
        8000));
    EXPECT_EQ(1, device->Subscribe());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1, server_->Subscribes());
}

TEST_F(EventTest, ObjectReleasedWhileSubscribedCancelsItsSubscriptionsFirst) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(StartWithDevice());
    // An unlisted object of the same device, subscribed and then released by its only holder.
    boost::shared_ptr<DorvDevice> loose;
    ASSERT_TRUE(DORVCPManager::GetInstance()->GetDorvDeviceInfo(Key(*server_), loose));
    loose->SetEventResponseListener(&recorder_);
    ASSERT_EQ(0, loose->Subscribe());
    ASSERT_TRUE(server_->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
    // Its receiver works while it is held.
    const std::string delivered = server_->SendEvent(
        ScriptedSyncServer::kEventPath, ScriptedSyncServer::PropertySet({{"SyncState", "Busy"}}));
    ASSERT_EQ(0u, delivered.find("HTTP/1.1 200")) << delivered;
    ASSERT_EQ(1u, Events().size());
    loose.reset();
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return server_->Unsubscribes() == 1; }, 3000));
    // Control and eventing no longer knows the receiver of the released object: refused.
    const std::string answer =
        server_->SendEvent(ScriptedSyncServer::kEventPath,
                           ScriptedSyncServer::PropertySet({{"SyncState", "Idle"}}), true);
    EXPECT_FALSE(answer.empty());
    EXPECT_EQ(std::string::npos, answer.find(" 200 ")) << answer;
    EXPECT_EQ(1u, Events().size());
}

TEST_F(EventTest, RemovalWhileAnEventListenerWaitsForDiscoveryLocksNothingUp) {
    QND_REQUIRE_PRIVATE_NETWORK();
    boost::shared_ptr<DorvDevice> device = StartWithDevice();
    ASSERT_TRUE(device);
    ASSERT_EQ(0, device->Subscribe());
    ASSERT_TRUE(server_->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
    device.reset();
    // The event listener waits for the removal to be reported and then needs discovery's
    // observer lock, which discovery holds while it reports the removal.
    std::atomic<bool> inEvent(false), eventDone(false);
    recorder_.on_call = [&](SyncCall const& call) {
        if (call.slot != "Event") return;
        inEvent = true;
        qnd_test::WaitUntil([&] { return notices_.Calls().size() >= 2; }, 3000);
        qnd_upnp::cp_discovery::UnRegisterCP(999);
        eventDone = true;
    };
    std::thread notifier([&] {
        server_->SendEvent(ScriptedSyncServer::kEventPath,
                           ScriptedSyncServer::PropertySet({{"SyncState", "Running"}}));
    });
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return inEvent.load(); }, 3000));
    ASSERT_TRUE(server_->SayByeBye());
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return eventDone.load(); }, 5000));
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return server_->Unsubscribes() == 1; }, 5000));
    notifier.join();
    boost::shared_ptr<DorvDevice> gone;
    EXPECT_FALSE(DORVCPManager::GetInstance()->isDorvDeviceAdded(Key(*server_), gone));
}

}  // namespace
