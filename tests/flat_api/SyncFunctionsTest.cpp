// The PC-sync functions of the flat interface against a scripted SyncServer on a second host:
// argument checks before any lookup, the server found by SSDP and reported through the device
// slot, listed and described, the three sync-manager actions with their results and faults
// under their request ids, events with empty values kept, the unsubscription, the departure;
// a second start hands out the id to stop with, the table is a copy, and a stop called from
// inside a result returns at once.
#include "flat_api/DeferredStops.h"
#include "flat_api/DorvcpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "sync_cp/DORVCPProfile.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScriptedSyncServer.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;
using qnd_test::ScriptedSyncServer;

// Nothing is started here, so a call that got as far as the device lookup would return 1. Seeing
// DORVCP_INVALID_ARGUMENT instead shows that the argument check comes first.
TEST(SyncArguments, EveryNullArgumentIs13002AndWritesNothing) {
    const char* u = "uuid:1";
    char* text = nullptr;
    struct Row {
        std::string name;
        // The parameter is the id variable that the loop checks afterwards. Rows whose function
        // takes no id, or that pass null for it, leave it unnamed, and for them the id check holds
        // trivially.
        std::function<int(int*)> call;
    };
    const std::vector<Row> rows = {
        {"Start table", [](int* id) { return StartDorvcp(nullptr, id); }},
        {"Start id",
         [](int*) {
             // A complete table, so that the null id is the only thing wrong with this call.
             DorvcpInitCallbacks table = FlatRecorder::SyncTable();
             return StartDorvcp(&table, nullptr);
         }},
        {"GetDeviceList", [](int*) { return DorvcpGetDeviceList(nullptr); }},
        {"GetDeviceDescription udn",
         [&](int*) { return DorvcpGetDeviceDescription(nullptr, &text); }},
        {"GetDeviceDescription out", [&](int*) { return DorvcpGetDeviceDescription(u, nullptr); }},
        {"GetServiceDescription type",
         [&](int*) { return DorvcpGetServiceDescription(u, nullptr, &text); }},
        {"SetSync udn",
         [](int* id) { return DorvcpSetSyncConnectionInfo(nullptr, "1", "2", "3", "4", id); }},
        {"SetSync ip",
         [&](int* id) { return DorvcpSetSyncConnectionInfo(u, nullptr, "2", "3", "4", id); }},
        {"SetSync port",
         [&](int* id) { return DorvcpSetSyncConnectionInfo(u, "1", nullptr, "3", "4", id); }},
        {"SetSync model",
         [&](int* id) { return DorvcpSetSyncConnectionInfo(u, "1", "2", nullptr, "4", id); }},
        {"SetSync connection",
         [&](int* id) { return DorvcpSetSyncConnectionInfo(u, "1", "2", "3", nullptr, id); }},
        {"SetSync id",
         [&](int*) { return DorvcpSetSyncConnectionInfo(u, "1", "2", "3", "4", nullptr); }},
        {"SetAutoSync ip",
         [&](int* id) { return DorvcpSetAutoSyncConnectionInfo(u, nullptr, "2", "3", "4", id); }},
        {"SetAutoSync id",
         [&](int*) { return DorvcpSetAutoSyncConnectionInfo(u, "1", "2", "3", "4", nullptr); }},
        {"Optional command",
         [&](int* id) { return DorvcpOptionalCommand(u, "1", nullptr, "a", "b", id); }},
        {"Optional argument",
         [&](int* id) { return DorvcpOptionalCommand(u, "1", "c", "a", nullptr, id); }},
        {"Subscribe null", [](int*) { return DorvcpSubscribe(nullptr); }},
        {"Subscribe empty", [](int*) { return DorvcpSubscribe(""); }},
        {"UnSubscribe empty", [](int*) { return DorvcpUnSubscribe(""); }},
    };
    for (Row const& row : rows) {
        // A marker no successful call hands out, since request ids are positive. Even a stray 0
        // written by a refused call would show.
        int id = -5;
        EXPECT_EQ(DORVCP_INVALID_ARGUMENT, row.call(&id)) << row.name;
        EXPECT_EQ(-5, id) << row.name;
    }
    // Two rows share this pointer as their output, so one check after the loop covers both.
    EXPECT_EQ(nullptr, text);
    DorvcpSetUserAgent(nullptr);
    // The two refused starts among the rows must not have left a table registered. This also sets
    // the scene for the calls below, which need a control point that is not started.
    EXPECT_EQ(nullptr, lontavo::flatapi::DorvcpCallbackTable::Current());
    // Not started: the device functions fail with the lookup's 1, the list with 1.
    int id = -5;
    // Every argument is valid now, so the call passes the check that stopped the rows above and
    // fails one step later, at the lookup.
    EXPECT_EQ(1, DorvcpOptionalCommand(u, "1", "c", "a", "b", &id));
    EXPECT_EQ(-5, id);
    // A marker address that is only compared, never followed or freed. With null as the start
    // value, a failing call that cleared the output would go unnoticed.
    deviceinfo* list = reinterpret_cast<deviceinfo*>(0x1);
    EXPECT_EQ(1, DorvcpGetDeviceList(&list));
    EXPECT_EQ(reinterpret_cast<deviceinfo*>(0x1), list);
    // This test has no fixture to clean up after it, so it drops the profile instance itself
    // rather than leave it to later tests in the process.
    lontavo::dorvcp::DORVCPProfile::DestroyInstance();
}

// The stack with a second host whose near end is active, a scripted SyncServer there, and the
// PC-sync control point started with the recorder's table.
class SyncFunctionsTest : public qnd_test::FlatNetworkTest {
  protected:
    // The order matters: the near interface is active before the control point starts, and the
    // server announces itself only once somebody listens. Without a private network the setup ends
    // early with host_ and server_ null, which is why each test body begins with
    // QND_REQUIRE_PRIVATE_NETWORK. A failed assertion here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        qnd_test::FlatNetworkTest::SetUp();
        if (!qnd_test::InPrivateNetwork()) return;
        host_.reset(new qnd_test::PeerHost());
        ASSERT_TRUE(host_->Ok()) << host_->Error();
        Activate(host_->NearName(), host_->NearIp(), host_->Netmask());
        // On the heap so that it can be wiped and freed right after the start. A control point
        // that kept the pointer would then read zeroed or freed memory instead of the recorder's
        // functions.
        DorvcpInitCallbacks* table =
            static_cast<DorvcpInitCallbacks*>(std::malloc(sizeof(DorvcpInitCallbacks)));
        ASSERT_NE(nullptr, table);
        *table = FlatRecorder::SyncTable();
        ASSERT_EQ(0, StartDorvcp(table, &cp_));
        // The caller's table may go at once: the control point keeps a copy.
        std::memset(table, 0, sizeof *table);
        std::free(table);
        EXPECT_GT(cp_, 0);
        ScriptedSyncServer::Options options;
        options.host = host_.get();
        server_.reset(new ScriptedSyncServer(options));
        ASSERT_TRUE(server_->Start()) << server_->Error();
        ASSERT_TRUE(server_->Announce());
        // The device key is the UDN, a plus sign and the name of the interface the device was seen
        // on, so a UDN uuid:x seen on eth0 gives uuid:x+eth0. The flat calls below take this key,
        // not the bare UDN.
        key_ = server_->Udn() + "+" + host_->NearName();
        // The slot is compared first because calls of other slots need not have a text at index 0.
        added_ = FlatRecorder::WaitFor(
            [&](FlatCall const& c) { return c.slot == "dorv_device" && c.texts[0] == key_; },
            10000);
        ASSERT_TRUE(added_) << "the scripted sync server was not found";
    }
    // The hook goes first, so that no result arriving during the stop runs a test's lambda. Drain
    // then waits for a stop handed on to the stop thread. The server is released before the host,
    // because its options hold a bare pointer to it.
    void TearDown() override {
        FlatRecorder::OnCall(nullptr);
        StopDorvcp(&cp_);
        lontavo::flatapi::DeferredStops::Drain();
        qnd_test::FlatNetworkTest::TearDown();
        server_.reset();
        host_.reset();
    }
    // The call of `slot` (or of the error slot) under `id`.
    std::shared_ptr<FlatCall> WaitForResult(int id, const char* slot) {
        // Taking the error slot too lets an unexpected fault end the wait at once instead of using
        // up the 8 seconds. Callers therefore have to check which slot they got. Null means that
        // neither came in time.
        return FlatRecorder::WaitFor(
            [&](FlatCall const& c) {
                return c.id == static_cast<unsigned>(id) &&
                       (c.slot == slot || c.slot == "dorv_error");
            },
            8000);
    }

    // Declared before server_, so that the implicit destruction, which runs in reverse order, also
    // ends the server before the host it points to.
    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<ScriptedSyncServer> server_;
    std::shared_ptr<FlatCall> added_;
    std::string key_;
    // Written by StartDorvcp and passed by address to StopDorvcp; 0 until a start succeeds.
    int cp_ = 0;
};

TEST_F(SyncFunctionsTest, TheServerIsReportedListedAndDescribed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // In the device slot, code 0 reports an arrival and code 1 a departure, as the end of this
    // test shows.
    EXPECT_EQ(0, added_->code);
    EXPECT_EQ("Study Sync Box", added_->texts[1]);
    deviceinfo* list = nullptr;
    ASSERT_EQ(0, DorvcpGetDeviceList(&list));
    ASSERT_NE(nullptr, list);
    // The udn field carries the whole key with the interface name, so it can be passed straight
    // back to the flat functions.
    EXPECT_EQ(key_, list->udn);
    EXPECT_STREQ("Study Sync Box", list->device_name);
    FreeDeviceInfoList(list);
    char* description = nullptr;
    ASSERT_EQ(0, DorvcpGetDeviceDescription(key_.c_str(), &description));
    ASSERT_NE(nullptr, description);
    EXPECT_NE(nullptr, std::strstr(description, "<modelName>SB-20</modelName>"));
    std::free(description);
    // Cleared so that the null check after the next call speaks for that call and not for the
    // pointer just freed.
    description = nullptr;
    ASSERT_EQ(0, DorvcpGetServiceDescription(key_.c_str(), ScriptedSyncServer::kServiceType,
                                             &description));
    ASSERT_NE(nullptr, description);
    EXPECT_NE(nullptr, std::strstr(description, "OptionalCommand"));
    std::free(description);
    // A second start hands out the id of the registration in force, and the stop with it
    // unregisters (the fixture stops with cp_).
    DorvcpInitCallbacks table = FlatRecorder::SyncTable();
    int again = -5;
    EXPECT_EQ(0, StartDorvcp(&table, &again));
    EXPECT_EQ(cp_, again);
    // No agent has been set yet, which the getter reports as null. Once one is set it returns a
    // string that the caller must free.
    EXPECT_EQ(nullptr, DorvcpGetUserAgent());
    DorvcpSetUserAgent("DLNADOC/1.50 Fernhill/3.1");
    char* agent = DorvcpGetUserAgent();
    ASSERT_NE(nullptr, agent);
    EXPECT_STREQ("DLNADOC/1.50 Fernhill/3.1", agent);
    std::free(agent);
    // Leaving: the device slot with state 1, the UDN and the name.
    ASSERT_TRUE(server_->SayByeBye());
    // The code is part of the condition because the arrival used the same slot with code 0 and
    // must not be taken for the departure.
    std::shared_ptr<FlatCall> gone = FlatRecorder::WaitFor(
        [&](FlatCall const& c) { return c.slot == "dorv_device" && c.code == 1; }, 8000);
    ASSERT_TRUE(gone);
    EXPECT_EQ((std::vector<std::string>{key_, "Study Sync Box"}), gone->texts);
}

// One action: the flat call with its fixed arguments, the slot its success arrives in, and the
// arguments to look for in the request. The last list may be partial, as only the named arguments
// are compared.
struct SyncActionRow {
    const char* action;
    std::function<int(const char*, int*)> call;
    const char* slot;
    // The expected text is the raw XML of the request, so the ampersand in Fern & Co has to appear
    // there in its escaped form.
    std::vector<std::pair<std::string, std::string> > sent;  // argument and text as sent
};

TEST_F(SyncFunctionsTest, TheThreeActionsSendTheirArgumentsAndReportUnderTheirIds) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const std::string key = key_;
    const std::vector<SyncActionRow> rows = {
        {"SetSyncConnectionInfo",
         [](const char* u, int* id) {
             return DorvcpSetSyncConnectionInfo(u, "10.20.0.1", "9012", "Fern & Co", "wifi", id);
         },
         "dorv_sync",
         {{"IPAddress", "10.20.0.1"},
          {"PortNumber", "9012"},
          {"DeviceModel", "Fern &amp; Co"},
          {"ConnectionType", "wifi"}}},
        {"SetAutoSyncConnectionInfo",
         [](const char* u, int* id) {
             // The caller passes no separate device id, yet the request must carry UniqueDeviceID:
             // the function fills it with the key it was called with.
             return DorvcpSetAutoSyncConnectionInfo(u, "10.20.0.1", "9012", "FH-3", "lan", id);
         },
         "dorv_auto_sync",
         {{"UniqueDeviceID", key}, {"IPAddress", "10.20.0.1"}, {"ConnectionType", "lan"}}},
        {"OptionalCommand",
         [](const char* u, int* id) {
             // The angle brackets test the escaping. The empty last argument must be accepted,
             // whereas null in its place is refused as an invalid argument.
             return DorvcpOptionalCommand(u, "10.20.0.1", "Refresh", "<all>", "", id);
         },
         "dorv_optional",
         {{"CommandName", "Refresh"}, {"Argument1", "&lt;all&gt;"}, {"Argument2", ""}}},
    };
    for (SyncActionRow const& row : rows) {
        server_->SetReply(row.action,
                          ScriptedSyncServer::Success(row.action, {{"Result", "Done"}}));
        int id = -5;
        ASSERT_EQ(0, row.call(key_.c_str(), &id)) << row.action;
        ASSERT_GT(id, 0) << row.action;
        std::shared_ptr<FlatCall> call = WaitForResult(id, row.slot);
        ASSERT_TRUE(call) << row.action;
        EXPECT_EQ(row.slot, call->slot) << row.action;
        EXPECT_EQ(std::vector<std::string>{"Done"}, call->texts) << row.action;
        EXPECT_EQ(0, call->code) << row.action;
        // Read only after the result has arrived, so the last recorded request is the one this row
        // sent.
        std::vector<qnd_test::SyncRequest> sent = server_->Actions();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(row.action, sent.back().action);
        for (auto const& argument : row.sent)
            EXPECT_EQ(argument.second, sent.back().Argument(argument.first))
                << row.action << " " << argument.first;

        // A fault: the error slot under the id of the action.
        server_->SetReply(row.action, ScriptedSyncServer::Fault(718, "Conflict in mapping"));
        // The call still returns 0, because that only says the request was accepted. The fault
        // comes later through the callback, under the new id written here, with the device's 718
        // as code and its description as the only text.
        ASSERT_EQ(0, row.call(key_.c_str(), &id)) << row.action;
        call = WaitForResult(id, row.slot);
        ASSERT_TRUE(call) << row.action;
        EXPECT_EQ("dorv_error", call->slot) << row.action;
        EXPECT_EQ(718, call->code) << row.action;
        EXPECT_EQ(std::vector<std::string>{"Conflict in mapping"}, call->texts) << row.action;
    }
    // An unknown device: the lookup's 1 and no id.
    int id = -5;
    // The control point is running and the arguments are valid, so this 1 can only stem from the
    // unknown key.
    EXPECT_EQ(1, DorvcpOptionalCommand("uuid:none+qnd", "1", "c", "a", "b", &id));
    EXPECT_EQ(-5, id);
}

TEST_F(SyncFunctionsTest, EventsReachTheEventSlotWithEmptyValuesKept) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_EQ(0, DorvcpSubscribe(key_.c_str()));
    // An event sent before the server has the subscription would have no subscriber to go to, so
    // the test waits for it first.
    ASSERT_TRUE(server_->WaitSubscribed(ScriptedSyncServer::kEventPath, 5000));
    const std::string answer = server_->SendEvent(
        ScriptedSyncServer::kEventPath,
        ScriptedSyncServer::PropertySet(
            {{"SyncState", "Running"}, {"LastError", ""}, {"Progress", "3 &amp; 4"}}));
    EXPECT_NE(std::string::npos, answer.find(" 200 ")) << answer;
    std::shared_ptr<FlatCall> event = FlatRecorder::WaitFor(
        [](FlatCall const& c) { return c.slot == "dorv_event" && c.events; }, 5000);
    ASSERT_TRUE(event);
    std::vector<std::string> lines;
    for (EventVar const* v = event->events; v; v = v->next) {
        // An empty value must arrive as an empty string, not as null. The check also has to
        // precede the next line, where appending a null pointer to a string would be undefined.
        ASSERT_NE(nullptr, v->value) << qnd_test::TextOrNull(v->name);
        lines.push_back(qnd_test::TextOrNull(v->name) + "=" + v->value);
    }
    // The variables keep the order of the property set, and the escaped ampersand in Progress
    // arrives decoded.
    EXPECT_EQ((std::vector<std::string>{"SyncState=Running", "LastError=", "Progress=3 & 4"}),
              lines);
    ASSERT_EQ(0, DorvcpUnSubscribe(key_.c_str()));
    // Polled, since the 0 returned above does not show that the request has already reached the
    // server.
    EXPECT_TRUE(qnd_test::WaitUntil([&] { return server_->Unsubscribes() == 1; }, 5000));
}

// A stop called from a result slot returns at once; the control point is stopped on the stop
// thread, and starts again afterwards.
TEST_F(SyncFunctionsTest, AStopFromInsideAResultReturnsAtOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Shared with the hook, which stays installed until TearDown. If an assertion ends the body
    // early, a late result can still run the hook, and references to locals would dangle by then.
    std::shared_ptr<std::promise<void> > returned = std::make_shared<std::promise<void> >();
    std::future<void> stopped = returned->get_future();
    std::shared_ptr<std::atomic<bool> > once = std::make_shared<std::atomic<bool> >(false);
    int* cp = &cp_;
    FlatRecorder::OnCall([returned, once, cp](FlatCall const& call) {
        // Only the first matching result may pass, as setting the promise a second time would
        // throw.
        if (call.slot != "dorv_optional" || once->exchange(true)) return;
        StopDorvcp(cp);
        // Reached only once StopDorvcp has returned inside the callback. A stop that waited there
        // for the running delivery would wait for itself, and the future would never become ready.
        returned->set_value();
    });
    int id = 0;
    ASSERT_EQ(0, DorvcpOptionalCommand(key_.c_str(), "10.20.0.1", "Refresh", "a", "b", &id));
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(qnd_test::Scaled(10000)));
    // The stop may still be in progress on its own thread, so the checks below have to wait for it
    // to end.
    lontavo::flatapi::DeferredStops::Drain();
    EXPECT_EQ(nullptr, lontavo::flatapi::DorvcpCallbackTable::Current());
    EXPECT_EQ(1, DorvcpOptionalCommand(key_.c_str(), "10.20.0.1", "Refresh", "a", "b", &id));
    DorvcpInitCallbacks table = FlatRecorder::SyncTable();
    // The new id replaces the old one in cp_, so TearDown stops this second registration.
    ASSERT_EQ(0, StartDorvcp(&table, &cp_));
    EXPECT_GT(cp_, 0);
}

}  // namespace
