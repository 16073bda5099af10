// The end of the PC-sync control point while answers and notices are on their way: the
// manager's destruction waits for an answer in delivery, an answer that arrives after the
// manager is gone is dropped without touching it (also when a new manager exists), and a stop
// and destruction called from inside a result, an event or a device notification return.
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
using qnd_test::SyncReply;

class ShutdownTest : public qnd_test::SyncCpStackTest {};

// The hook keeps the delivering thread busy for 300 ms while the test thread destroys the manager.
// `finished` is set only after the sleep, so it can be true right after DestroyInstance() only if
// that call waited for the hook to end.
TEST_F(ShutdownTest, DestroyWaitsForTheAnswerInDelivery) {
    QND_REQUIRE_PRIVATE_NETWORK();
    boost::shared_ptr<DorvDevice> device = StartWithDevice();
    ASSERT_TRUE(device);
    std::atomic<bool> entered(false), finished(false);
    recorder_.on_call = [&](SyncCall const&) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
    };
    int id = 0;
    ASSERT_EQ(0, device->OptionalCommand("10.1.2.3", "Ping", "", "", id));
    // Destruction must start while the answer is being delivered. Without this wait it could come
    // before the answer arrives, which is the case of the next test.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return entered.load(); }, 4000));
    DORVCPManager::DestroyInstance();
    EXPECT_TRUE(finished);
}

TEST_F(ShutdownTest, AnswerAfterTheManagerIsGoneIsDroppedUntouched) {
    QND_REQUIRE_PRIVATE_NETWORK();
    boost::shared_ptr<DorvDevice> device = StartWithDevice();
    ASSERT_TRUE(device);
    SyncReply late = ScriptedSyncServer::Success("OptionalCommand", {{"Result", "late"}});
    // 400 ms leaves time to destroy the manager first, yet stays well below the 2000 ms action
    // time-out from SetUp(), so the request ends with a real answer and not with a time-out.
    late.delay_ms = 400;
    server_->SetReply("OptionalCommand", late);
    qnd_platform::LogCaptureScope log;
    int id = 0;
    ASSERT_EQ(0, device->OptionalCommand("10.1.2.3", "Ping", "", "", id));
    // Destroyed without cancelling; a new manager exists when the answer comes.
    DORVCPManager::DestroyInstance();
    boost::shared_ptr<DORVCPManager> fresh = DORVCPManager::GetInstance();
    // The log line is the sign that the late answer has been handled. Checking the recorder before
    // it appears would pass even if the answer were delivered a moment later.
    EXPECT_TRUE(
        qnd_test::WaitUntil([&] { return log.Contains("Received after CP termination"); }, 4000));
    EXPECT_TRUE(recorder_.Calls().empty());
    // The old request must not turn up in the new manager's bookkeeping either.
    EXPECT_TRUE(fresh->ControlActionReferences().empty());
}

TEST_F(ShutdownTest, StopAndDestroyFromInsideACallbackReturn) {
    QND_REQUIRE_PRIVATE_NETWORK();
    enum Kind { RESULT, EVENT, DEVICE };
    struct Row {
        const char* what;
        Kind kind;
        const char* uuid;
    } rows[] = {{"result", RESULT, "5d0c0000-0000-4000-8000-00000000f001"},
                {"event", EVENT, "5d0c0000-0000-4000-8000-00000000f002"},
                {"device notice", DEVICE, "5d0c0000-0000-4000-8000-00000000f003"}};
    // The stack keeps running across the rows; only the profile, the manager and the server are
    // made anew. Each row has its own uuid, so a lookup by device key cannot find the device of an
    // earlier row.
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedSyncServer::Options options;
        options.uuid = row.uuid;
        boost::shared_ptr<DorvDevice> device = StartWithDevice(options);
        ASSERT_TRUE(device);
        ASSERT_EQ(0, device->Subscribe());
        ASSERT_TRUE(server_->WaitSubscribed(ScriptedSyncServer::kEventPath, 3000));
        std::atomic<bool> returned(false);
        // `returned` is set after both calls, so a stop or destruction that waits for the very
        // callback it runs in leaves it false and the wait below runs out.
        auto stopInside = [&] {
            int cp = cp_;
            DORVCPProfile::GetInstance()->Stop(cp);
            DORVCPProfile::DestroyInstance();
            returned = true;
        };
        // Both hooks check the row's kind, so just the callback under test triggers the stop, even
        // if other calls arrive in the same row.
        recorder_.on_call = [&](SyncCall const& call) {
            if ((row.kind == RESULT && call.slot == "Optional") ||
                (row.kind == EVENT && call.slot == "Event"))
                stopInside();
        };
        notices_.on_call = [&](int status, std::string const&) {
            if (row.kind == DEVICE && status == 1) stopInside();
        };
        if (row.kind == RESULT) {
            int id = 0;
            ASSERT_EQ(0, device->OptionalCommand("10.1.2.3", "Ping", "", "", id));
        } else if (row.kind == EVENT) {
            server_->SendEvent(ScriptedSyncServer::kEventPath,
                               ScriptedSyncServer::PropertySet({{"SyncState", "Idle"}}));
        } else {
            ASSERT_TRUE(server_->SayByeBye());
        }
        EXPECT_TRUE(qnd_test::WaitUntil([&] { return returned.load(); }, 5000));
        // The stop cancelled the subscription.
        EXPECT_TRUE(qnd_test::WaitUntil([&] { return server_->Unsubscribes() == 1; }, 3000));
        // The hooks refer to `row`, `returned` and `stopInside`, which end with this iteration, so
        // they are cleared before the next row starts the profile again.
        recorder_.on_call = nullptr;
        notices_.on_call = nullptr;
        device.reset();
        // StartWithDevice() builds the new server before it assigns `server_`, so without this
        // reset the old server would still run beside the new one.
        server_.reset();
    }
}

}  // namespace
