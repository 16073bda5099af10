// The generic control point without a network: the refusals before the start, odd handles that
// are never given twice, the type matching of device notices as a table, the user agent, and a
// manager created from many threads at once.
#include "generic_cp/GenericCPManager.h"
#include "tests/generic_cp/GenericHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

using lontavo::genericcp::GenericCPManager;
using qnd_test::GcpLog;
using qnd_test::TypeList;

// The manager is one instance for the whole process, so each test destroys it at the end;
// otherwise registrations and the handle counter would carry over into the next test.
class GenericManagerTest : public ::testing::Test {
  protected:
    void SetUp() override { GcpLog::Clear(); }
    void TearDown() override {
        GenericCPManager::DestroyInstance();
        GcpLog::Clear();
    }
};

TEST_F(GenericManagerTest, EveryFunctionRefusesBeforeTheStart) {
    TypeList types({"upnp:rootdevice"});
    // The value -5 is neither a handle nor the -1 used for an error, so the checks below can tell
    // that a refused call left its outputs untouched.
    int handle = -5, id = -5;
    CPDeviceInfo* list = nullptr;
    CPDetailedDeviceInfo* details = nullptr;
    char* text = nullptr;
    EXPECT_EQ(GCP_NOT_STARTED, TerminateGenericCP());
    EXPECT_EQ(GCP_NOT_STARTED, RegisterCP(types.Head(), nullptr, &handle));
    EXPECT_EQ(GCP_NOT_STARTED, UnRegisterCP(1));
    EXPECT_EQ(GCP_NOT_STARTED, GetDeviceList(1, "upnp:rootdevice", &list));
    EXPECT_EQ(GCP_NOT_STARTED, GetDetailedDeviceInfo(1, "uuid:a", &details));
    EXPECT_EQ(GCP_NOT_STARTED, GetServiceDescription(1, "uuid:a", "x", &text));
    EXPECT_EQ(GCP_NOT_STARTED, RescanNetwork(1, nullptr));
    EXPECT_EQ(GCP_NOT_STARTED, SendAction(1, "uuid:a", "x", "y", nullptr, &id));
    EXPECT_EQ(GCP_NOT_STARTED, SubscribeDevice(1, "uuid:a"));
    EXPECT_EQ(GCP_NOT_STARTED, UnSubscribeDevice(1, "uuid:a"));
    EXPECT_EQ(GCP_NOT_STARTED, SubscribeService(1, "uuid:a", "x"));
    EXPECT_EQ(GCP_NOT_STARTED, UnSubscribeService(1, "uuid:a", "x"));
    CPDeviceInfo* stray = static_cast<CPDeviceInfo*>(std::calloc(1, sizeof(CPDeviceInfo)));
    EXPECT_EQ(GCP_NOT_STARTED, FreeDeviceList(stray));  // released by nobody but the caller
    std::free(stray);
    EXPECT_EQ(GCP_NOT_STARTED, FreeDetailedDeviceInfo(nullptr));
    // Nothing is checked about this call; it only has to return when there is no started control
    // point.
    CancelAction(1, 1);
    EXPECT_EQ(-5, handle);
    EXPECT_EQ(-5, id);
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(nullptr, details);
    EXPECT_EQ(nullptr, text);
    // Without the framework core the profile does not start: still not started afterwards.
    EXPECT_EQ(GCP_INIT_FAILED, InitializeGenericCP());
    EXPECT_EQ(GCP_NOT_STARTED, RegisterCP(types.Head(), nullptr, &handle));

    // The user agent works without the start, every read a fresh copy.
    EXPECT_EQ(nullptr, GenericCPGetUserAgent());
    GenericCPSetUserAgent("QND-Test-Agent/3.1");
    char* first = GenericCPGetUserAgent();
    char* second = GenericCPGetUserAgent();
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("QND-Test-Agent/3.1", first);
    // Two reads give two separate texts, so the caller has to free each one.
    EXPECT_NE(first, second);
    std::free(first);
    std::free(second);
    GenericCPSetUserAgent(nullptr);
    EXPECT_EQ(nullptr, GenericCPGetUserAgent());
}

// Uses the manager object directly: it accepts registrations without a started framework, while
// the flat functions in the test above refuse them.
TEST_F(GenericManagerTest, HandlesAreOddAndNeverGivenTwice) {
    boost::shared_ptr<GenericCPManager> manager = GenericCPManager::GetInstance();
    TypeList types({"upnp:rootdevice"});
    int handles[4] = {0, 0, 0, 0};
    // A null callback table is accepted, but a null type list or a null place for the handle is
    // refused further down.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, manager->RegisterCP(types.Head(), nullptr, &handles[i]));
    EXPECT_EQ(1, handles[0]);
    EXPECT_EQ(3, handles[1]);
    EXPECT_EQ(5, handles[2]);
    // Handle 3 is given back, yet the next registration gets 7 and not 3, so a caller that still
    // holds the old number can't reach someone else's control point.
    EXPECT_EQ(0, manager->UnRegisterCP(3));
    EXPECT_EQ(GCP_INVALID_PARAMS, manager->UnRegisterCP(3));
    ASSERT_EQ(0, manager->RegisterCP(types.Head(), nullptr, &handles[3]));
    EXPECT_EQ(7, handles[3]);
    EXPECT_EQ(GCP_INVALID_PARAMS, manager->RegisterCP(nullptr, nullptr, &handles[3]));
    EXPECT_EQ(GCP_INVALID_PARAMS, manager->RegisterCP(types.Head(), nullptr, nullptr));
    // The released handle is refused everywhere, but with different codes: a search gives the
    // general failure, the other calls the invalid-parameter one.
    EXPECT_EQ(QND_FAILURE, manager->Rescan(3, ""));
    CPEventCallback callback = nullptr;
    EXPECT_EQ(GCP_INVALID_PARAMS, manager->GetEventListenerForCP(3, callback));
    // A new manager counts from 1 again.
    GenericCPManager::DestroyInstance();
    int again = 0;
    ASSERT_EQ(0, GenericCPManager::GetInstance()->RegisterCP(types.Head(), nullptr, &again));
    EXPECT_EQ(1, again);
}

// Feeds device notices straight into the manager, without a network, and compares which control
// points were called, how often and in what order.
TEST_F(GenericManagerTest, DeviceNoticesReachTheControlPointsWhoseTypesMatch) {
    boost::shared_ptr<GenericCPManager> manager = GenericCPManager::GetInstance();
    const std::string server = "urn:schemas-upnp-org:device:MediaServer:";
    // Control point n records with table n; several types of one control point may match.
    const std::vector<std::vector<std::string> > registrations = {
        {server + "1"},
        {server + "2"},
        {"upnp:rootdevice", server + "1"},
        {"urn:schemas-upnp-org:device:MediaRenderer:1"},
        {"MediaServer"},  // no ':': the whole type must be equal
    };
    ControlPointCalbacks tables[] = {
        qnd_test::RecordingCallbacks<1>(), qnd_test::RecordingCallbacks<2>(),
        qnd_test::RecordingCallbacks<3>(), qnd_test::RecordingCallbacks<4>(),
        qnd_test::RecordingCallbacks<5>()};
    // Registration i gets table i + 1, so the numbers in the expected calls are positions in the
    // list above, counted from 1.
    for (std::size_t i = 0; i < registrations.size(); ++i) {
        TypeList types(registrations[i]);
        int handle = 0;
        ASSERT_EQ(0, manager->RegisterCP(types.Head(), &tables[i], &handle));
    }
    // This one matches every device but has no callbacks: the manager must pass over the missing
    // table, and it adds nothing to the expected calls.
    TypeList silent({"upnp:rootdevice"});
    int no_table = 0;
    ASSERT_EQ(0, manager->RegisterCP(silent.Head(), nullptr, &no_table));

    // A registered version matches a device of the same or a higher version: a MediaServer:2
    // reaches both registration 1 and 2, a MediaServer:1 only the first. A device version of 0
    // matches whatever version was registered. "upnp:rootdevice" matches every type, even the
    // empty one. A control point is called once per matching type, hence 3 appears twice where
    // both of its types fit.
    const struct {
        std::string device_type;
        int event;
        std::vector<int> calls;  // recording tables, in call order
    } rows[] = {
        {server + "1", 1, {1, 3, 3}},
        {server + "2", 1, {1, 2, 3, 3}},
        {server + "X", 1, {1, 2, 3, 3}},  // a version that is no number is 0
        {server + "0", 2, {1, 2, 3, 3}},
        {"urn:schemas-upnp-org:device:MediaServerX:1", 1, {1, 3, 3}},  // first p characters only
        {"urn:schemas-upnp-org:device:MediaRenderer:2", 2, {3, 4}},
        {"urn:schemas-upnp-org:device:Printer:1", 2, {3}},
        {"MediaServer", 1, {3, 5}},
        {"", 1, {3}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.device_type);
        GcpLog::Clear();
        qnd_upnp::cp_discovery::DeviceInfo device;
        device.udn = "uuid:table+qndv0a";
        device.friendlyName = "Table Device";
        device.deviceType = row.device_type;
        // The event number has to reach the callbacks unchanged as their status, which the loop
        // below checks.
        manager->DeviceNotifyCallback(7, static_cast<qnd_upnp::cp_discovery::DeviceEventType>(row.event),
                                      &device);
        std::vector<int> heard;
        for (qnd_test::GcpDeviceCall const& call : GcpLog::Devices()) {
            heard.push_back(call.cp);
            EXPECT_EQ(row.event, call.status);
            EXPECT_EQ("uuid:table+qndv0a", call.udn);
            EXPECT_EQ(row.device_type, call.device_type);
        }
        // Compares the whole sequence, so a missing, repeated or reordered call fails the row.
        EXPECT_EQ(row.calls, heard);
    }
    GcpLog::Clear();
    // A notice without a device is dropped, even for the control point that otherwise hears of
    // everything.
    manager->DeviceNotifyCallback(7, qnd_upnp::cp_discovery::DEVICE_EVENT_ADDED, nullptr);
    EXPECT_TRUE(GcpLog::Devices().empty());
}

TEST_F(GenericManagerTest, OneManagerWhateverTheThreadsThatAskAtOnce) {
    for (int round = 0; round < 20; ++round) {
        // Destroyed at the start of every round, so that the threads race to create the manager
        // each time and not just to find it.
        GenericCPManager::DestroyInstance();
        std::vector<GenericCPManager*> seen(8, nullptr);
        std::vector<std::thread> threads;
        std::atomic<int> ready(0);
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                // Each thread counts itself in and then spins until all eight have arrived, which
                // makes the calls below overlap as closely as possible.
                ++ready;
                while (ready.load() < 8) std::this_thread::yield();
                // The two agents differ in length, so a read that mixed one write with another
                // would match neither text. A thread may get the agent set by another thread, so
                // both are accepted.
                GenericCPSetUserAgent(i % 2 ? "QND-Test-Agent/1" : "QND-Test-Agent/2 (long)");
                // Each thread writes only its own slot of a vector that is already full size, so
                // no lock is needed, and the slots are read after the joins.
                seen[i] = GenericCPManager::GetInstance().get();
                char* agent = GenericCPGetUserAgent();
                EXPECT_TRUE(agent && (std::string(agent) == "QND-Test-Agent/1" ||
                                      std::string(agent) == "QND-Test-Agent/2 (long)"));
                std::free(agent);
            });
        }
        for (std::thread& t : threads) t.join();
        // Eight pointers reduced to a set must leave one address, the same manager for every
        // thread.
        EXPECT_EQ(1u, std::set<GenericCPManager*>(seen.begin(), seen.end()).size());
    }
}

}  // namespace

namespace {

// Answers that race a cancel (the id taken out, then its answer) leave no id behind for good;
// an answer that overtakes its sender's record still keeps the id out of the pending list.
TEST(GenericCPInfoTest, AnswersThatRaceACancelAreNotKeptForever) {
    qnd_test::TypeList types({"upnp:rootdevice"});
    lontavo::genericcp::GenericCPInfo info(nullptr, types.Head());
    // In each round the id is recorded, taken out as a cancel would do, and then answered. That
    // answer finds no pending id and looks like one that came too early.
    for (int id = 1; id <= 5000; ++id) {
        ASSERT_TRUE(info.RecordActionId(id));
        ASSERT_TRUE(info.TakeActionId(id));
        info.RemoveActionId(id);
    }
    // After 5000 such rounds at most 64 early answers may remain, so the memory for them is
    // bounded however many cancels are raced.
    EXPECT_LE(info.EarlyAnswerCount(), 64u);
    // Here the answer really comes first. Recording the id afterwards still succeeds, but it does
    // not become pending, so there is nothing to take out.
    info.RemoveActionId(9001);
    ASSERT_TRUE(info.RecordActionId(9001));
    EXPECT_FALSE(info.TakeActionId(9001));
}

}  // namespace
