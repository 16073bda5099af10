// Control-point registration and device notices: the matching rule, the order of calls, ids,
// callbacks that change the registrations they are called from, removal notices of device
// hierarchies and the user agent per device type.
#include "discovery/ControlPoint.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::Heard;
using qnd_test::MakeDevice;
using qnd_test::RecordingObservable;

// Registers control points on an observable that records the searches and device drops asked of
// it, sends notices through it and checks which callbacks ran and in what order. The default
// callback writes each event to a shared log, which the fixture clears before each test and some
// tests clear again between phases. Two tests use callbacks of their own that reach the test
// through globals. Ids come from the observable, so a new one starts again at 1.
const std::string kServer = "urn:schemas-upnp-org:device:MediaServer:";
// Both prefixes end in the colon, so that a test can append any version, including ones that are
// not numbers.
const std::string kRenderer = "urn:schemas-upnp-org:device:MediaRenderer:";

// The defaults give a control point without an agent whose callback records to the shared log, so
// a call names just what it varies.
boost::shared_ptr<Observer> Cp(const std::string& type, const std::string& agent = "",
                               DeviceEventCallback callback = &qnd_test::RecordEvent) {
    return boost::shared_ptr<Observer>(new ControlPoint(type, agent, callback));
}

// Ids in the order of the calls, so that one comparison checks both who was called and who came
// first.
std::vector<int> HeardIds() {
    std::vector<int> ids;
    for (const auto& event : Heard()) ids.push_back(event.id);
    return ids;
}

// The log is cleared before each test, and the device list is ended after it so that a device
// added by one test is not listed in the next.
class ObserverTest : public ::testing::Test {
  protected:
    void SetUp() override { qnd_test::ClearHeard(); }
    void TearDown() override { DeviceList::Terminate(); }
};

// The part before the registered type's last colon must be equal, including letter case. The
// version then rules a device out only if both versions are plain numbers and the device's is
// lower: a registration for 2 misses a device of 1 but hears "1.0" and "x". A device type without
// a version matches as well.
TEST_F(ObserverTest, RegisteredTypeMatchesUpToItsLastColonAndByVersion) {
    struct {
        std::string registered;
        std::string device;
        bool heard;
    } const rows[] = {
        {kServer + "1", kServer + "1", true},
        {kRenderer + "1", kRenderer + "3", true},
        {kRenderer + "2", kRenderer + "1", false},
        {kRenderer + "2", kRenderer + "1.0", true},
        {kRenderer + "2", kRenderer + "x", true},
        {kRenderer + "x", kRenderer + "1", true},
        {kServer + "1", "urn:schemas-upnp-org:device:MediaServer", true},
        {kServer + "1", kRenderer + "1", false},
        {kServer + "1", "urn:schemas-upnp-org:device:MediaServerPlus:1", false},
        {"urn:schemas-upnp-org:device:mediaserver:1", kServer + "1", false},
        {"upnp:rootdevice", "urn:x-test:device:Anything:7", true},
        {"ssdp:all", "urn:x-test:device:Anything:7", true},
    };
    for (const auto& row : rows) {
        qnd_test::ClearHeard();
        // A new observable for each row keeps earlier registrations from hearing the notice and
        // makes the first id 1 again.
        RecordingObservable observers;
        ASSERT_EQ(1, observers.AddDeviceChangeListener(Cp(row.registered)));
        observers.NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED,
                                               MakeDevice("uuid:m", row.device));
        EXPECT_EQ(row.heard ? 1u : 0u, Heard().size()) << row.registered << " / " << row.device;
    }
}

TEST_F(ObserverTest, NewestRegistrationIsCalledFirstAndEveryRegistrationSearches) {
    RecordingObservable observers;
    observers.search_result = 1;  // a refused search leaves the registration standing
    EXPECT_EQ(1, observers.AddDeviceChangeListener(Cp("upnp:rootdevice")));
    EXPECT_EQ(2, observers.AddDeviceChangeListener(Cp(kServer + "1")));
    EXPECT_EQ(3, observers.AddDeviceChangeListener(Cp("upnp:rootdevice")));
    // An empty observer gets 0 instead of an id and starts no search, so the list of searches
    // below has three entries.
    EXPECT_EQ(0, observers.AddDeviceChangeListener(boost::shared_ptr<Observer>()));
    EXPECT_EQ((std::vector<std::string>{"upnp:rootdevice", kServer + "1", "upnp:rootdevice"}),
              observers.Searches());
    boost::shared_ptr<Device> device = MakeDevice("uuid:s+wlan0", kServer + "1");
    // Set so that the check in the loop can tell that the name was left out of the callback's
    // record, not merely missing from the device.
    device->displayName = "composed";
    observers.NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), HeardIds());
    for (const auto& event : Heard()) {
        EXPECT_EQ(DEVICE_EVENT_ADDED, event.event);
        EXPECT_EQ("uuid:s+wlan0", event.udn);
        EXPECT_EQ("", event.displayName);  // a callback's record carries no display name
    }
    // An empty device reaches no callback.
    observers.NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, boost::shared_ptr<Device>());
    boost::shared_ptr<Device> none;
    Cp("upnp:rootdevice")->Update(DEVICE_STATUS_ADDED, none);
    // Still the three events of the first notice; neither of the empty devices added one.
    EXPECT_EQ(3u, Heard().size());
    observers.RemoveDeviceChangeListener(2);
    // An id that was never given out is ignored, and the registrations 1 and 3 stay in place.
    observers.RemoveDeviceChangeListener(42);
    qnd_test::ClearHeard();
    observers.NotifyToDeviceChangeListener(DEVICE_STATUS_REMOVED, device);
    EXPECT_EQ((std::vector<int>{3, 1}), HeardIds());
}

// The callback of the newest control point unregisters itself and the oldest one, registers
// a new one and reads the device list, all from inside the walk.
RecordingObservable* g_observers = nullptr;
// Carries the id given out inside the callback back to the test, which reads it after joining the
// notifying thread.
std::atomic<int> g_added_id{0};

// Records its own call first, then changes the registrations while the walk that called it is
// still going on. The list queries at the end must find the one device that the test added
// beforehand.
void ReshufflingCallback(int id, DeviceEventType event, DeviceInfo* device) {
    qnd_test::RecordEvent(id, event, device);
    g_observers->RemoveDeviceChangeListener(id);
    g_observers->RemoveDeviceChangeListener(1);
    g_added_id = g_observers->AddDeviceChangeListener(Cp("upnp:rootdevice"));
    DetailedDeviceInfo details;
    EXPECT_EQ(0, GetDeviceDetailInfo(device->udn, &details));
    std::list<DeviceInfo> devices;
    EXPECT_EQ(0, GetDeviceList("upnp:rootdevice", &devices));
    EXPECT_EQ(1u, devices.size());
}

TEST_F(ObserverTest, ACallbackMayUnregisterItselfAndOthersAndRegisterAgain) {
    RecordingObservable observers;
    g_observers = &observers;
    boost::shared_ptr<Device> device = MakeDevice("uuid:walk+wlan0", kServer + "1");
    // The callback looks this device up by its UDN, so it must be listed before the notice goes
    // out.
    ASSERT_EQ(0, DeviceList::GetInstance()->Add(device));
    ASSERT_EQ(1, observers.AddDeviceChangeListener(Cp("upnp:rootdevice")));
    ASSERT_EQ(2, observers.AddDeviceChangeListener(Cp("upnp:rootdevice")));
    ASSERT_EQ(3,
              observers.AddDeviceChangeListener(Cp("upnp:rootdevice", "", &ReshufflingCallback)));
    // The walk runs on a thread of its own, as discovery's notices do.
    std::thread notifier(
        [&] { observers.NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device); });
    notifier.join();
    // Ids 1 to 3 are used up, so the new registration gets 4; an id freed by a removal is not
    // given out again.
    EXPECT_EQ(4, g_added_id.load());
    EXPECT_EQ((std::vector<int>{3, 2}), HeardIds());  // 1 left before its turn, 4 came after
    qnd_test::ClearHeard();
    // The second walk shows what the first one left: 1 and 3 are gone, and 4 is called before 2
    // because it is newer.
    observers.NotifyToDeviceChangeListener(DEVICE_STATUS_REMOVED, device);
    EXPECT_EQ((std::vector<int>{4, 2}), HeardIds());
    // The observable is local to this test, so the global pointer would dangle once the test
    // returns.
    g_observers = nullptr;
}

// Once RemoveDeviceChangeListener has returned on one thread, a walk on another never calls
// that control point again.
std::atomic<bool> g_removed{false};
// Counts calls that begin after both removals have returned; any value above zero breaks the rule.
std::atomic<int> g_late_calls{0};

// The short sleep stretches each walk, which makes it likely that a removal falls in the middle of
// one.
void WatchedCallback(int, DeviceEventType, DeviceInfo*) {
    if (g_removed) ++g_late_calls;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TEST_F(ObserverTest, AControlPointRemovedOnAnotherThreadIsNeverCalledAgain) {
    RecordingObservable observers;
    const int watched =
        observers.AddDeviceChangeListener(Cp("upnp:rootdevice", "", &WatchedCallback));
    // Registered straight after the first, so its id is one higher; the removal below relies on
    // that.
    observers.AddDeviceChangeListener(Cp("upnp:rootdevice", "", &WatchedCallback));
    boost::shared_ptr<Device> device = MakeDevice("uuid:busy", kServer + "1");
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        // With two callbacks of at least 200 microseconds each, 400 notices would take 160 ms or
        // more, so the notifier is still busy when the removals begin after 20 ms.
        for (int i = 0; i < 400 && !done; ++i)
            observers.NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    observers.RemoveDeviceChangeListener(watched);
    observers.RemoveDeviceChangeListener(watched + 1);
    // Set only after both removals have returned. Set any earlier, it would count calls that are
    // still allowed.
    g_removed = true;
    // Leaves the notifier time to make a late call, if one were possible, before it is told to
    // stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    notifier.join();
    EXPECT_EQ(0, g_late_calls.load());
}

TEST_F(ObserverTest, IdsStayUniqueAcrossThreads) {
    RecordingObservable observers;
    const int threads = 8, each = 1000;
    std::vector<std::vector<int> > ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. Each worker
        // appends to its own vector, so the vectors need no lock.
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                ids[t].push_back(observers.AddDeviceChangeListener(Cp(kServer + "1")));
        });
    }
    for (auto& worker : workers) worker.join();
    std::set<int> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    // A set of 8000 ids means no duplicates; with 1 as the lowest and 8000 as the highest, there
    // are no gaps either.
    EXPECT_EQ(static_cast<std::size_t>(threads * each), all.size());
    EXPECT_EQ(1, *all.begin());
    EXPECT_EQ(threads * each, *all.rbegin());
}

// A parent is reported before its children, and a child's own children before its next sibling.
// For each device the newer control point comes first, so the renderer one is called before the
// one for all devices. The root and e2 are no renderers and reach just the latter.
TEST_F(ObserverTest, ARemovedHierarchyIsReportedDepthFirstToTheMatchingControlPoints) {
    RecordingObservable observers;
    const int all = observers.AddDeviceChangeListener(Cp("upnp:rootdevice"));
    const int renderers = observers.AddDeviceChangeListener(Cp(kRenderer + "1"));
    boost::shared_ptr<Device> root = MakeDevice("uuid:root", "urn:x-test:device:Hub:1");
    boost::shared_ptr<Device> e1 = MakeDevice("uuid:e1", kRenderer + "1");
    boost::shared_ptr<Device> e1a = MakeDevice("uuid:e1a", kRenderer + "2");
    boost::shared_ptr<Device> e2 = MakeDevice("uuid:e2", "urn:x-test:device:Dial:1");
    boost::shared_ptr<Device> e3 = MakeDevice("uuid:e3", kRenderer + "1");
    e3->ready = false;  // never announced, so never reported removed
    e1->embeddedDevices.push_back(e1a);
    root->embeddedDevices = {e1, e2, e3};
    observers.NotifyRemovedDeviceHierarchy(root);
    std::vector<std::string> heard;
    for (const auto& event : Heard()) {
        EXPECT_EQ(DEVICE_EVENT_REMOVED, event.event);
        heard.push_back(std::to_string(event.id) + " " + event.udn);
    }
    const std::string a = std::to_string(all) + " ", r = std::to_string(renderers) + " ";
    EXPECT_EQ((std::vector<std::string>{a + "uuid:root", r + "uuid:e1", a + "uuid:e1",
                                        r + "uuid:e1a", a + "uuid:e1a", a + "uuid:e2"}),
              heard);
    // Drops covers every device of the hierarchy, even e3, for which no callback ran.
    EXPECT_EQ((std::vector<std::string>{"uuid:root", "uuid:e1", "uuid:e1a", "uuid:e2", "uuid:e3"}),
              observers.Drops());
}

// Agents are searched in order of registration, the reverse of the order for notices: of "Mine/2"
// and "Mine/3" the earlier one wins. The type must be equal in full, so an agent for version 1 is
// not used for version 2, although a notice would match.
TEST_F(ObserverTest, UserAgentComesFromTheFirstMatchingControlPointWithOne) {
    const std::string server = kServer + "1";
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string> > registrations;  // type, agent
        // Tried when no control point supplies an agent. If it is empty too, the result is the
        // built-in agent when a control point is registered, and an empty string when there is
        // none.
        std::string default_agent;
        std::string type;
        std::string agent;
    } const rows[] = {
        {"no control point: the default, even empty", {}, "", server, ""},
        {"no control point: the default", {}, "Default/1", server, "Default/1"},
        {"an empty type: the default", {{server, "Mine/1"}}, "Default/1", "", "Default/1"},
        {"an empty agent is skipped",
         {{server, ""}, {kRenderer + "1", "Other/1"}, {server, "Mine/2"}, {server, "Mine/3"}},
         "Default/1",
         server,
         "Mine/2"},
        {"exact type only: the default",
         {{server, "Mine/1"}},
         "Default/1",
         kServer + "2",
         "Default/1"},
        {"nothing set: the built-in agent",
         {{server, "Mine/1"}},
         "",
         kRenderer + "1",
         "DLNADOC/1.50 QOR_HHP_Corvane Mobile/1.0 UPnP/1.0"},
    };
    for (const auto& row : rows) {
        RecordingObservable observers;
        observers.default_agent = row.default_agent;
        for (const auto& registration : row.registrations)
            observers.AddDeviceChangeListener(Cp(registration.first, registration.second));
        // Starts with other text so that a row expecting an empty agent shows that the call really
        // wrote it.
        std::string agent = "untouched";
        observers.GetUserAgentByDeviceType(row.type, agent);
        EXPECT_EQ(row.agent, agent) << row.name;
    }
}

}  // namespace
