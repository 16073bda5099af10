// The PC-sync profile and manager on the whole stack with scripted SyncServers on a second
// host: the states and their refusals, arrival and departure as discovery reports them (the
// object listed before the arrival is told and after the departure is told, its
// subscriptions cancelled), the device object's identity and descriptions, the list built from
// what discovery knows, a removal without a listener, a start after devices left unseen, and
// one object per UDN however look-ups and removals interleave.
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "platform/LogCapture.h"
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DORVCPProfile.h"
#include "sync_cp/DorvServiceTypes.h"
#include "tests/support/ListedDevices.h"
#include "tests/sync_cp/SyncCpTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using lontavo::dorvcp::DORVCPManager;
using lontavo::dorvcp::DORVCPProfile;
using lontavo::dorvcp::DorvDevice;
using qnd_test::ScriptedSyncServer;

// Adds nothing to the shared fixture. The host, the profile helpers and the recording listeners
// all come from SyncCpStackTest, and the class only gives these tests a suite name of their own.
class ProfileTest : public qnd_test::SyncCpStackTest {};

TEST_F(ProfileTest, StatesRefuseWhatNeedsAStartedProfile) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The capture opens before the first Start because the repeated Start and the repeated Stop
    // below show only in the log.
    qnd_platform::LogCaptureScope log;
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    EXPECT_EQ(DORVCPProfile::CREATED, profile->GetState());
    // What a profile that is not started answers, before the first start and after a stop.
    auto refusals = [&] {
        // Fresh locals on each run, so the final check shows that a refused look-up leaves the
        // caller's pointer empty.
        std::list<boost::shared_ptr<DorvDevice> > devices;
        boost::shared_ptr<DorvDevice> device;
        EXPECT_EQ(1, profile->GetDorvDeviceList(devices));
        EXPECT_EQ(1, profile->GetDorvDevice("uuid:any+x", device));
        EXPECT_EQ(DORVCP_NOT_STARTED, profile->SetDeviceNotificationListener(&notices_));
        EXPECT_EQ(DORVCP_NOT_STARTED, profile->SetActionResponseListener(&recorder_));
        EXPECT_EQ(DORVCP_NOT_STARTED, profile->SetEventListener(&recorder_));
        EXPECT_FALSE(device);
    };
    refusals();
    int cp = 0;
    ASSERT_EQ(0, profile->Start("1", cp));
    EXPECT_GT(cp, 0);
    EXPECT_EQ(DORVCPProfile::STARTED, profile->GetState());
    // The -5 is a marker. A second Start answers 0 like a good one but hands out no registration,
    // so the marker must survive and a caller cannot take the 0 as proof that its id was filled
    // in.
    int again = -5;
    EXPECT_EQ(0, profile->Start("1", again));
    EXPECT_EQ(-5, again);
    EXPECT_TRUE(log.Contains("Dorvcp already started"));
    EXPECT_EQ(0, profile->SetEventListener(&recorder_));
    profile->Stop(cp);
    EXPECT_EQ(DORVCPProfile::STOPPED, profile->GetState());
    refusals();
    // A Stop too many gives no error to the caller, only a log line, and the profile can still be
    // started afterwards.
    profile->Stop(cp);
    EXPECT_TRUE(log.Contains("Dorvcp has not started at all"));
    // A stopped profile starts again with a new registration.
    int next = 0;
    ASSERT_EQ(0, profile->Start("1", next));
    // The new id must be greater than the old one, so a stale id cannot be mistaken for the
    // running registration.
    EXPECT_GT(next, cp);
}

TEST_F(ProfileTest, ArrivalAndDepartureFollowDiscoveryAndTheDepartedDeviceIsUnsubscribed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Notices come in on another thread while the test thread goes on, so the vector needs a lock
    // on both sides.
    std::mutex mutex;
    std::vector<bool> listedAtCall;  // guarded by mutex
    // Asks the manager for the device from inside the notice, which pins the order of listing and
    // telling at that very moment. A check made after the notice could not tell the two orders
    // apart.
    notices_.on_call = [&](int, std::string const& udn) {
        boost::shared_ptr<DorvDevice> found;
        const bool listed = DORVCPManager::GetInstance()->isDorvDeviceAdded(udn, found);
        std::lock_guard<std::mutex> lock(mutex);
        listedAtCall.push_back(listed);
    };
    // The hook is in place before the profile starts, so no notice can run while it is being
    // assigned.
    StartProfile();
    // The device comes after the profile started: its announcement makes discovery report it.
    auto server = StartServer();
    ASSERT_TRUE(server->Announce());
    ASSERT_TRUE(notices_.WaitFor(1, 8000));
    const std::string key = Key(*server);
    // A recorded notice reads as event number, friendly name and UDN: 0 stands for an arrival here
    // and 1 for the departure further down.
    EXPECT_EQ("0 Study Sync Box " + key, notices_.Calls()[0]);

    boost::shared_ptr<DorvDevice> device;
    ASSERT_EQ(0, DORVCPProfile::GetInstance()->GetDorvDevice(key, device));
    ASSERT_EQ(0, device->Subscribe());
    ASSERT_TRUE(server->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
    // Drops the test's own reference, so that it does not keep the departed object alive and the
    // cancelled subscription is the work of the removal.
    device.reset();

    ASSERT_TRUE(server->SayByeBye());
    ASSERT_TRUE(notices_.WaitFor(2, 8000));
    EXPECT_EQ("1 Study Sync Box " + key, notices_.Calls()[1]);
    // The removal cancels the subscription from the unsubscription worker.
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return server->Unsubscribes() == 1; }, 3000));
    boost::shared_ptr<DorvDevice> gone;
    EXPECT_FALSE(DORVCPManager::GetInstance()->isDorvDeviceAdded(key, gone));
    std::lock_guard<std::mutex> lock(mutex);
    // The first true is the arrival, the second the departure. The device was still listed while
    // the departure was being told, although the look-up just above finds it gone, so unlisting
    // has to come after the listener returns.
    EXPECT_EQ((std::vector<bool>{true, true}), listedAtCall);
}

TEST_F(ProfileTest, DeviceObjectCarriesDiscoverysIdentityAndDescriptions) {
    QND_REQUIRE_PRIVATE_NETWORK();
    struct Row {
        const char* what;
        std::string uuid;
        std::string friendly_name;
        std::string model_name;
        std::string name;
        std::string model;
    } rows[] = {
        {"named", "5d0c0000-0000-4000-8000-00000000e001", "Attic Sync", "SB-30", "Attic Sync",
         "SB-30"},
        {"without names", "5d0c0000-0000-4000-8000-00000000e002", "", "", "Dorv", "NA"},
    };
    // Held by pointer so that the servers stay alive, and at the same address, while the vector
    // grows and until the test ends.
    std::vector<std::unique_ptr<ScriptedSyncServer> > servers;
    // Both servers are announced before the profile starts. The second one sends empty names, for
    // which the device object must answer "Dorv" and "NA".
    for (Row const& row : rows) {
        ScriptedSyncServer::Options options;
        options.uuid = row.uuid;
        options.friendly_name = row.friendly_name;
        options.model_name = row.model_name;
        servers.push_back(StartServer(options));
        ASSERT_TRUE(servers.back()->Announce());
    }
    StartProfile();
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    for (std::size_t i = 0; i < servers.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        ScriptedSyncServer& server = *servers[i];
        boost::shared_ptr<DorvDevice> device;
        // An announcement is handled in the background, so the look-up is repeated until discovery
        // knows the device. The successful try also fills in the pointer used below.
        ASSERT_TRUE(qnd_test::WaitUntil(
            [&] { return profile->GetDorvDevice(Key(server), device) == 0; }, 8000));
        std::string text;
        device->GetDeviceName(text);
        EXPECT_EQ(rows[i].name, text);
        device->GetModelName(text);
        EXPECT_EQ(rows[i].model, text);
        device->GetUID(text);
        EXPECT_EQ(Key(server), text);
        device->GetIPAdress(text);
        EXPECT_EQ(host_->FarIp(), text);
        int port = 0;
        device->GetPort(port);
        EXPECT_EQ(server.Port(), port);
        // Starts from a value other than the expected one, so the check fails if the getter leaves
        // its argument alone.
        lontavo::profile_utils::DeviceDomain domain = lontavo::profile_utils::DEVICE_DOMAIN_LOCAL;
        device->GetDeviceDomain(domain);
        EXPECT_EQ(lontavo::profile_utils::DEVICE_DOMAIN_UNDETERMINED, domain);
        // The string still holds the address or other text from the getters above, so an empty
        // result proves that the getter cleared it.
        device->GetManufacturer(text);
        EXPECT_EQ("", text);
        device->GetModelDescription(text);
        EXPECT_EQ("", text);
        std::list<boost::shared_ptr<lontavo::profile_utils::CPDeviceIcon> > icons;
        device->GetIconList(icons);
        ASSERT_EQ(1u, icons.size());
        EXPECT_EQ("image/png", icons.front()->mime_type);
        // Width and depth differ, 48 against 24, so swapped fields would be noticed.
        EXPECT_EQ("48", icons.front()->width);
        EXPECT_EQ("24", icons.front()->depth);
        // The icon's URL has to be absolute, with the address and port of the server that
        // described it.
        EXPECT_EQ("http://" + server.Ip() + ":" + std::to_string(server.Port()) + "/icons/sync.png",
                  icons.front()->url);

        // The caller provides the string and the call fills it. The text must equal what the
        // server served, character for character.
        boost::shared_ptr<std::string> description(new std::string());
        ASSERT_EQ(0, device->GetDeviceDescription(description));
        EXPECT_EQ(server.Description(), *description);
        boost::shared_ptr<std::string> scpd(new std::string());
        ASSERT_EQ(
            0, device->GetServiceDescription(lontavo::dorvcp::DorvSyncManagerServiceType(), scpd));
        EXPECT_EQ(ScriptedSyncServer::SyncManagerScpd(), *scpd);
        // An empty service type and a well-formed type that the device lacks are both refused with
        // 1.
        EXPECT_EQ(1, device->GetServiceDescription("", scpd));
        EXPECT_EQ(1, device->GetServiceDescription("urn:qor-com:service:Absent:1", scpd));
    }
    std::list<boost::shared_ptr<DorvDevice> > devices;
    ASSERT_EQ(0, profile->GetDorvDeviceList(devices));
    // Two after all the look-ups by UDN: asking for a device that is listed already adds no second
    // entry.
    EXPECT_EQ(2u, devices.size());
}

TEST_F(ProfileTest, StartListsWhatDiscoveryKnowsAndAnUnknownUdnAddsNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Known to discovery before the profile registers: never reported added to it.
    auto server = StartServer();
    ASSERT_TRUE(server->Announce());
    // The wait has to end before the profile starts. Otherwise the announcement could arrive after
    // the registration, and the test would go through the arrival notice instead of the list built
    // at the start.
    ASSERT_TRUE(WaitDiscovered(*server));
    StartProfile();
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    std::list<boost::shared_ptr<DorvDevice> > devices;
    ASSERT_EQ(0, profile->GetDorvDeviceList(devices));
    ASSERT_EQ(1u, devices.size());
    std::string udn;
    devices.front()->GetUID(udn);
    EXPECT_EQ(Key(*server), udn);
    boost::shared_ptr<DorvDevice> device;
    // The key has the usual form, a UUID, a plus sign and the near host's name, but no server here
    // uses that UUID. The refusal is therefore about an unknown device and not a malformed key.
    EXPECT_EQ(1, profile->GetDorvDevice(
                     "uuid:5d0c0000-0000-4000-8000-0000000000ff+" + host_->NearName(), device));
    EXPECT_FALSE(device);
    // Emptied first so that the count below comes from this call alone.
    devices.clear();
    ASSERT_EQ(0, profile->GetDorvDeviceList(devices));
    EXPECT_EQ(1u, devices.size());
    // Reported once, when the listener was set.
    EXPECT_EQ(std::vector<std::string>{"0 Study Sync Box " + Key(*server)}, notices_.Calls());
}

// Servers found before the start are reported once each when it starts and its listener is
// set; a server found later is reported once too.
TEST_F(ProfileTest, AStartReportsTheServersFoundBeforeItOnceAndLaterOnesOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::vector<std::unique_ptr<ScriptedSyncServer> > servers;
    for (int i = 0; i < 3; ++i) {
        ScriptedSyncServer::Options options;
        // The loop index ends the UUID, giving f000, f001 and f002, so the three servers have
        // different keys.
        options.uuid = "5d0c0000-0000-4000-8000-00000000f00" + std::to_string(i);
        servers.push_back(StartServer(options));
    }
    // Only the first two are known before the start. The third is announced after it and takes the
    // path of a later arrival.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(servers[i]->Announce());
        ASSERT_TRUE(WaitDiscovered(*servers[i]));
    }
    StartProfile();
    ASSERT_TRUE(servers[2]->Announce());
    ASSERT_TRUE(notices_.WaitFor(3, 8000));
    // WaitFor is satisfied by the third notice, so this pause gives a repeated one time to show up
    // before the calls are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> calls = notices_.Calls();
    EXPECT_EQ(3u, calls.size());
    // The total alone would accept one server reported twice and another left out, so each key is
    // counted too.
    for (auto const& server : servers)
        EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "0 Study Sync Box " + Key(*server)))
            << Key(*server);
}

// Discovery's notice of a device and the report of the listed devices when the listener is
// set meet: the device is reported once, whichever comes first.
TEST_F(ProfileTest, ANoticeMeetingTheReportOfTheListedDevicesIsReportedOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartProfile();
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::GetInstance();
    // Never announced: it only supplies the description text, which ListDescription enters into
    // discovery's list under a made-up address. That lets each round begin without waiting for the
    // network.
    ScriptedSyncServer description(ScriptedSyncServer::Options{});
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string key = qnd_test::ListDescription(
            description.Description(), "http://10.99.0.2:4004/sync/description.xml", "10.99.0.2",
            4004, host_->NearIp(), host_->NearName());
        ASSERT_FALSE(key.empty());
        boost::shared_ptr<DorvDevice> device;
        ASSERT_EQ(0, profile->GetDorvDevice(key, device));  // listed, not reported yet
        qnd_upnp::cp_discovery::DeviceInfo info;
        info.friendlyName = "Study Sync Box";
        info.udn = key;
        // Taken anew in each round because the recorder keeps adding up, and the removal that ends
        // a round may add a call of its own.
        const std::size_t before = notices_.Calls().size();
        // Plays discovery's part: the arrival is delivered on this thread while the test thread
        // sets the listener, which reports the listed devices. Which comes first varies between
        // rounds, hence the repetition.
        std::thread notice([&] {
            qnd_upnp::cp_discovery::DeviceEventType added = qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED;
            manager->DeviceNotificationCallback(1, added, &info);
        });
        EXPECT_EQ(0, profile->SetDeviceNotificationListener(&notices_));
        // Both paths must be finished before counting. A double report would then give before + 2,
        // and a lost one just before.
        notice.join();
        std::vector<std::string> calls = notices_.Calls();
        ASSERT_EQ(before + 1, calls.size());
        EXPECT_EQ("0 Study Sync Box " + key, calls.back());
        {
            boost::shared_ptr<qnd_upnp::cp_discovery::DeviceList> list =
                qnd_upnp::cp_discovery::DeviceList::GetInstance();
            // Held over both the look-up and the removal, so the entry found is still the one in
            // the list when it is taken out.
            boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
            list->RemoveDeviceHierarchy(list->GetDeviceByUdn(key));
        }
        qnd_upnp::cp_discovery::DeviceEventType removed =
            qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED;
        // Discovery's list is cleared first and the manager told second, so the next round starts
        // with the same key unlisted in both.
        manager->DeviceNotificationCallback(1, removed, &info);
    }
}

// A flat call may still hold the profile it got while another ends it: the pointer stays a
// valid profile, a fresh one.
TEST_F(ProfileTest, APointerToTheProfileOutlivesItsEnd) {
    QND_REQUIRE_PRIVATE_NETWORK();
    DORVCPProfile* held = DORVCPProfile::GetInstance();
    StartProfile();
    // The profile was started through the fixture, yet the earlier pointer sees it, so both are
    // the same object.
    EXPECT_EQ(DORVCPProfile::STARTED, held->GetState());
    DORVCPProfile::DestroyInstance();
    // Reading through the old pointer is valid only because DestroyInstance resets the profile
    // where it stands. Freeing the object there would leave such callers with a dangling pointer.
    EXPECT_EQ(DORVCPProfile::CREATED, held->GetState());
    std::list<boost::shared_ptr<DorvDevice> > devices;
    EXPECT_EQ(1, held->GetDorvDeviceList(devices));
    int cp = 0;
    EXPECT_EQ(0, held->Start("1", cp));
    // Started through the held pointer and seen through GetInstance: after the end there is still
    // one profile and not an old one beside a new one.
    EXPECT_EQ(DORVCPProfile::STARTED, DORVCPProfile::GetInstance()->GetState());
    held->Stop(cp);
}

TEST_F(ProfileTest, RemovalUnlistsAndUnsubscribesWithoutANotificationListener) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartProfile();
    // StartProfile has set a listener, and null takes it away again. With no notices to wait for,
    // the rest of the test has to poll.
    ASSERT_EQ(0, DORVCPProfile::GetInstance()->SetDeviceNotificationListener(nullptr));
    auto server = StartServer();
    ASSERT_TRUE(server->Announce());
    boost::shared_ptr<DorvDevice> device;
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] { return DORVCPProfile::GetInstance()->GetDorvDevice(Key(*server), device) == 0; },
        8000));
    ASSERT_EQ(0, device->Subscribe());
    ASSERT_TRUE(server->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
    device.reset();
    ASSERT_TRUE(server->SayByeBye());
    EXPECT_TRUE(qnd_test::WaitUntil(
        [&] {
            boost::shared_ptr<DorvDevice> found;
            // Asks the manager's list only. GetDorvDevice would not do here, since it can itself
            // list a device that discovery still knows.
            return !DORVCPManager::GetInstance()->isDorvDeviceAdded(Key(*server), found);
        },
        8000));
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return server->Unsubscribes() == 1; }, 3000));
}

TEST_F(ProfileTest, StartAgainForgetsDevicesThatLeftWhileStopped) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const int cp = StartProfile();
    auto server = StartServer();
    ASSERT_TRUE(server->Announce());
    // Makes sure that the device is listed before the stop, otherwise there would be nothing for
    // the next start to forget.
    ASSERT_TRUE(notices_.WaitFor(1, 8000));
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    int id = cp;
    profile->Stop(id);
    // It leaves unseen: the profile hears nothing while stopped.
    ASSERT_TRUE(server->SayByeBye());
    // Discovery is asked directly because the stopped profile gets no notice. Its answer turns
    // nonzero once the device is gone, and that must happen before the restart, or Start would
    // rightly list the device again.
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            qnd_upnp::cp_discovery::DetailedDeviceInfo info;
            return qnd_upnp::cp_discovery::GetDeviceDetailInfo(Key(*server), &info) != 0;
        },
        8000));
    // Still only the arrival: the departure was not reported to the stopped profile's listener.
    EXPECT_EQ(1u, notices_.Calls().size());
    int again = 0;
    ASSERT_EQ(0, profile->Start("1", again));
    std::list<boost::shared_ptr<DorvDevice> > devices;
    ASSERT_EQ(0, profile->GetDorvDeviceList(devices));
    EXPECT_TRUE(devices.empty());
}

TEST_F(ProfileTest, LookupsAndRemovalsInterleavedLeaveOneObjectPerUdnAndNoGhost) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartProfile();
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::GetInstance();
    ScriptedSyncServer description(ScriptedSyncServer::Options{});
    const std::string location = "http://10.99.0.2:4004/sync/description.xml";
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::string key =
            qnd_test::ListDescription(description.Description(), location, "10.99.0.2", 4004,
                                      host_->NearIp(), host_->NearName());
        ASSERT_FALSE(key.empty());
        // Several callers look the device up at once while discovery reports it gone; they
        // spin (yielding, for at most 2 s) on one start signal so that they really overlap.
        std::atomic<bool> go(false);
        const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto ready = [&] {
            while (!go && std::chrono::steady_clock::now() < latest) std::this_thread::yield();
        };
        // Sized before any thread starts, so each look-up writes to a slot of its own and needs no
        // lock.
        std::vector<boost::shared_ptr<DorvDevice> > found(4);
        std::vector<std::thread> lookups;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads are
            // already running.
            lookups.emplace_back([&, i] {
                ready();
                // The result is ignored on purpose: finding the device or missing it are both
                // right, depending on who was first.
                profile->GetDorvDevice(key, found[i]);
            });
        }
        std::thread removal([&] {
            ready();
            // In odd rounds the removal starts 200 microseconds late, so that look-ups tend to get
            // ahead of it. In even rounds all start together.
            if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
            boost::shared_ptr<qnd_upnp::cp_discovery::DeviceList> list =
                qnd_upnp::cp_discovery::DeviceList::GetInstance();
            {
                boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
                list->RemoveDeviceHierarchy(list->GetDeviceByUdn(key));
            }
            qnd_upnp::cp_discovery::DeviceInfo info;
            info.friendlyName = "Study Sync Box";
            info.udn = key;
            qnd_upnp::cp_discovery::DeviceEventType removed =
                qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED;
            // A look-up may have read discovery's entry just before it was removed and still be
            // making its object now. It must not list that object after this notice, because no
            // further removal would come to clear it.
            manager->DeviceNotificationCallback(1, removed, &info);
        });
        go = true;
        for (std::thread& t : lookups) t.join();
        removal.join();
        // Whoever found the device found the same object, and it is not listed any more.
        boost::shared_ptr<DorvDevice> first;
        for (auto const& device : found) {
            // An empty slot belongs to a look-up that came too late, which is no failure.
            if (!device) continue;
            if (!first) first = device;
            EXPECT_EQ(first.get(), device.get());
        }
        boost::shared_ptr<DorvDevice> ghost;
        // Checked in each round after all threads have ended, so an entry found here would stay
        // for good.
        EXPECT_FALSE(manager->isDorvDeviceAdded(key, ghost));
    }
}

}  // namespace
