/*
 * Records what the PC-sync control point reports to its listeners and runs the whole stack around
 * each test. Listener calls arrive on the stack's threads, are stored under a mutex and wake
 * waiting tests, then run an optional hook. The fixture starts the layers from the timer up to
 * discovery and takes them down again, with the profile and manager going first. StartWithDevice()
 * ties the parts together: it starts the profile, lets a scripted server announce itself and polls
 * until the profile can return the device.
 */
#include "tests/sync_cp/SyncCpTestTools.h"

#include "control/CPControl.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DORVCPProfile.h"
#include "sync_cp/DORVCPSettings.h"
#include "utils/Timer.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TestTime.h"

namespace qnd_test {

using lontavo::dorvcp::DORVCPManager;
using lontavo::dorvcp::DORVCPProfile;

// The action and event callbacks all end here, so results, errors and events share one list in
// order of arrival.
void SyncRecorder::Record(SyncCall call) {
    std::function<void(SyncCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // The hook is copied under the lock but run after its release. It may sleep, destroy the
        // manager or call Calls(); with the non-recursive mutex still held, Calls() would
        // deadlock.
        hook = on_call;
        changed_.notify_all();
    }
    if (hook) hook(call);
}

void SyncRecorder::OnSetSyncConnectionInfoResponseReceived(const std::string& result, const int& id,
                                                           errorcodes code) {
    Record(SyncCall{"SetSync", id, code, {result}});
}

void SyncRecorder::OnSetAutoSyncConnectionInfoResponseReceived(const std::string& result,
                                                               const int& id, errorcodes code) {
    Record(SyncCall{"SetAutoSync", id, code, {result}});
}

void SyncRecorder::OnOptionalCommandResponseReceived(const std::string& result, const int& id,
                                                     errorcodes code) {
    Record(SyncCall{"Optional", id, code, {result}});
}

void SyncRecorder::OnErrorResponseReceived(const int& id, int code,
                                           boost::shared_ptr<std::string>& description) {
    // A null description is stored as "<null>", which keeps it apart from an empty one.
    Record(SyncCall{"Error", id, code, {description ? *description : "<null>"}});
}

void SyncRecorder::OnEventReceived(
    std::list<boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> > events) {
    // Events carry no request id, so they are stored with id 0 and CallsFor(0) returns them. One
    // notification makes one call however many variables it holds: SyncState and a second variable
    // give one entry with two texts, the first being "SyncState=Idle" for the value Idle.
    SyncCall call{"Event", 0, 0, {}};
    for (auto const& event : events) call.texts.push_back(event->name + "=" + event->value);
    Record(call);
}

bool SyncRecorder::WaitFor(std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `count` is the total since the recorder was made, as nothing empties the list. After two
    // calls, waiting for one more means WaitFor(3); WaitFor(2) returns true at once.
    return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms),
                             [&] { return calls_.size() >= count; });
}

std::vector<SyncCall> SyncRecorder::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<SyncCall> SyncRecorder::CallsFor(int id) {
    std::vector<SyncCall> found;
    // Calls() returns a copy, so the filter runs without the lock and new calls may arrive
    // meanwhile. The order of arrival is kept.
    for (SyncCall const& call : Calls())
        if (call.id == id) found.push_back(call);
    return found;
}

void NoticeRecorder::OnDeviceStatusChanged(lontavo::dorvcp::DORVCPDeviceStatus status,
                                           boost::shared_ptr<std::string> name,
                                           boost::shared_ptr<std::string> udn) {
    std::function<void(int, std::string const&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::to_string(static_cast<int>(status)) + " " + *name + " " + *udn);
        hook = on_call;
        changed_.notify_all();
    }
    // Runs outside the lock, as in SyncRecorder, so that a test can stop and destroy the profile
    // from inside a notice.
    if (hook) hook(static_cast<int>(status), *udn);
}

std::vector<std::string> NoticeRecorder::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool NoticeRecorder::WaitFor(std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms),
                             [&] { return calls_.size() >= count; });
}

void SyncCpStackTest::SetUp() {
    // Without a private network nothing is started and `stack_` stays false, so TearDown() skips
    // the shutdown calls.
    if (!InPrivateNetwork()) return;
    host_.reset(new PeerHost());
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // The shortened settings are put in place before any layer is initialized, so that no layer
    // starts with the normal times.
    qnd_upnp::cp_discovery::SetDiscoverySettings(qnd_test::ShortDiscoverySettings());
    control_settings_.action_timeout_ms = 2000;
    control_settings_.subscribe_answer_timeout_ms = 2000;
    control_settings_.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control_settings_);
    lontavo::dorvcp::DORVCPSettings settings;
    settings.terminate_poll_ms = 5;
    lontavo::dorvcp::SetDORVCPSettings(settings);
    times_.reset(new ShortTimes());
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::streaming::InitializeStreamingManager();
    qnd_upnp::cp_control::Initialize();
    // Set before the first assertion that can fail once the layers are up. A failed ASSERT leaves
    // SetUp(), but gtest still calls TearDown(), which then has to stop what was started.
    stack_ = true;
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
    // The servers are configured before the interface is reported, and discovery starts last, when
    // there is a network to search on.
    ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(host_->NearName(), host_->NearIp(),
                                                         host_->Netmask()));
    ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
}

void SyncCpStackTest::TearDown() {
    if (stack_) {
        // A test may already have destroyed the profile or manager itself, as the shutdown tests
        // do; these calls then find no instance.
        DORVCPProfile::DestroyInstance();
        DORVCPManager::DestroyInstance();
        // Set through a static function, so it is cleared separately from the instance; `notices_`
        // goes away with the fixture.
        DORVCPManager::SetDeviceNotificationListener(nullptr);
        qnd_upnp::cp_discovery::Terminate();
        qnd_upnp::cp_control::Terminate();
        qnd_upnp::cp_discovery::DeviceList::Terminate();
        qnd_upnp::streaming::TerminateStreamingManager();
        qnd_upnp::network_layer::StopNetworkLayer();
        qnd_upnp::network_layer::TerminateNetworkLayer();
        qnd_upnp::utils::Timer::TerminateManager();
    }
    // The server holds a plain pointer to the host, so it has to go before `host_`.
    server_.reset();
    times_.reset();
    host_.reset();
    // These settings are global, so they are put back for suites that run later in the same
    // process.
    qnd_upnp::cp_control::ResetControlSettings();
    qnd_upnp::cp_discovery::ResetDiscoverySettings();
    lontavo::dorvcp::ResetDORVCPSettings();
}

std::unique_ptr<ScriptedSyncServer> SyncCpStackTest::StartServer(
    ScriptedSyncServer::Options options) {
    options.host = host_.get();
    std::unique_ptr<ScriptedSyncServer> server(new ScriptedSyncServer(options));
    // A function that returns a value cannot use ASSERT, so a failed start is reported and the
    // server is returned all the same.
    EXPECT_TRUE(server->Start()) << server->Error();
    return server;
}

std::string SyncCpStackTest::Key(ScriptedSyncServer const& server) const {
    // A server with UDN "uuid:a" seen through interface "n0" has the key "uuid:a+n0".
    return server.Udn() + "+" + host_->NearName();
}

bool SyncCpStackTest::WaitDiscovered(ScriptedSyncServer const& server) {
    return WaitUntil(
        [&] {
            qnd_upnp::cp_discovery::DetailedDeviceInfo info;
            return qnd_upnp::cp_discovery::GetDeviceDetailInfo(Key(server), &info) == 0;
        },
        8000);
}

boost::shared_ptr<lontavo::dorvcp::DorvDevice> SyncCpStackTest::StartWithDevice(
    ScriptedSyncServer::Options options) {
    // The profile and its listeners come first, so they are in place when the server announces
    // itself.
    cp_ = StartProfile();
    server_ = StartServer(options);
    EXPECT_TRUE(server_->Announce());
    boost::shared_ptr<lontavo::dorvcp::DorvDevice> device;
    // Discovery runs in the background, hence the polling. On a time-out the failure is recorded
    // and `device` stays null, so callers check it before use.
    EXPECT_TRUE(WaitUntil(
        [&] { return DORVCPProfile::GetInstance()->GetDorvDevice(Key(*server_), device) == 0; },
        8000));
    return device;
}

int SyncCpStackTest::StartProfile() {
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    int cp = 0;
    EXPECT_EQ(0, profile->Start("1", cp));
    // The listeners are plain pointers to fixture members; TearDown() destroys the profile while
    // those members still exist.
    EXPECT_EQ(0, profile->SetDeviceNotificationListener(&notices_));
    EXPECT_EQ(0, profile->SetActionResponseListener(&recorder_));
    EXPECT_EQ(0, profile->SetEventListener(&recorder_));
    return cp;
}

}  // namespace qnd_test
