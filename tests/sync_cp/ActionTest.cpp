// The three sync-manager actions against a scripted SyncServer: what goes on the wire (the
// arguments in order, the caller's texts escaped exactly once, the SOAPACTION line and the
// user agent), and every form of answer reaching exactly one listener slot under the request
// id: results with and without "Result", UPnP faults, bodies that are no SOAP or empty,
// statuses without a body, a late answer and silence; a device that leaves before its answer;
// actions that cannot be sent; the bookkeeping of the actions in flight; and texts that look
// escaped, or hold control characters, read back by libxml2 on the server's side.
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DORVCPProfile.h"
#include "sync_cp/DorvServiceTypes.h"
#include "tests/support/StrictXml.h"
#include "tests/sync_cp/SyncCpTestTools.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using lontavo::dorvcp::DORVCPManager;
using lontavo::dorvcp::DORVCPProfile;
using lontavo::dorvcp::DorvDevice;
using qnd_test::ScriptedSyncServer;
using qnd_test::SyncCall;
using qnd_test::SyncReply;

class ActionTest : public qnd_test::SyncCpStackTest {
  protected:
    // A started profile and one announced server, its device object found.
    void SetUpDevice() {
        device_ = StartWithDevice();
        ASSERT_TRUE(device_);
    }
    // The calls of one request id once it got one, after a grace time for a second one.
    std::vector<SyncCall> AnswerOf(int id, int timeout_ms = 4000) {
        qnd_test::WaitUntil([&] { return !recorder_.CallsFor(id).empty(); }, timeout_ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return recorder_.CallsFor(id);
    }
    boost::shared_ptr<DorvDevice> device_;
};

TEST_F(ActionTest, EachActionSendsItsArgumentsInOrderWithTheCallersTextsEscapedOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    DORVCPProfile::GetInstance()->SetUserAgent("QND-Sync-Test/1.0");
    SetUpDevice();
    // Texts as a user types them: markup characters, quotes, and what only looks escaped.
    const std::string model = "Tom & Jerry's \"Desk\" <PC>";
    const std::string looks = "50%&amp;up";
    const std::string modelSent = "Tom &amp; Jerry&apos;s &quot;Desk&quot; &lt;PC&gt;";
    const std::string looksSent = "50%&amp;amp;up";
    server_->SetReply(
        "OptionalCommand",
        ScriptedSyncServer::Success("OptionalCommand", {{"Result", "done &amp; &lt;kept&gt;"}}));
    struct Row {
        const char* action;
        std::function<int(int&)> call;
        std::vector<std::string> names;
        std::vector<std::string> sent;
        const char* slot;
        const char* result;
    } rows[] = {
        {"SetSyncConnectionInfo",
         [&](int& id) {
             return device_->SetSyncConnectionInfo("10.1.2.3", "4321", model, looks, id);
         },
         {"IPAddress", "PortNumber", "DeviceModel", "ConnectionType"},
         {"10.1.2.3", "4321", modelSent, looksSent},
         "SetSync",
         "Accepted"},
        {"SetAutoSyncConnectionInfo",
         [&](int& id) {
             return device_->SetAutoSyncConnectionInfo("uuid:phone", "10.1.2.3", "", model, "wifi",
                                                       id);
         },
         {"UniqueDeviceID", "IPAddress", "PortNumber", "DeviceModel", "ConnectionType"},
         {"uuid:phone", "10.1.2.3", "", modelSent, "wifi"},
         "SetAutoSync",
         "Accepted"},
        {"OptionalCommand",
         [&](int& id) { return device_->OptionalCommand("10.1.2.3", "Eject", looks, "", id); },
         {"IPAddress", "CommandName", "Argument1", "Argument2"},
         {"10.1.2.3", "Eject", looksSent, ""},
         "Optional",
         "done & <kept>"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.action);
        const std::size_t before = server_->Actions().size();
        int id = 0;
        ASSERT_EQ(0, row.call(id));
        EXPECT_GT(id, 0);
        std::vector<SyncCall> calls = AnswerOf(id);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(row.slot, calls[0].slot);
        EXPECT_EQ(0, calls[0].code);
        EXPECT_EQ(std::vector<std::string>{row.result}, calls[0].texts);
        std::vector<qnd_test::SyncRequest> actions = server_->Actions();
        ASSERT_EQ(before + 1, actions.size());
        qnd_test::SyncRequest const& sent = actions.back();
        EXPECT_EQ(row.action, sent.action);
        EXPECT_EQ("\"" + lontavo::dorvcp::DorvSyncManagerServiceType() + "#" + row.action + "\"",
                  sent.soap_action);
        EXPECT_EQ(ScriptedSyncServer::kControlPath, sent.path);
        EXPECT_EQ("QND-Sync-Test/1.0",
                  qnd_test::ScriptedGenaDevice::HeaderOf(sent.request, "USER-AGENT"));
        EXPECT_EQ(row.names, sent.ArgumentNames());
        for (std::size_t i = 0; i < row.names.size(); ++i)
            EXPECT_EQ(row.sent[i], sent.Argument(row.names[i])) << row.names[i];
    }
}

// What the caller sends is what the server reads, and what the server answers is what the
// caller gets: each escaped or unescaped once. Control characters that XML does not allow are
// left out of the body, which libxml2 then reads.
TEST_F(ActionTest, TextsGoAndComeBackAsGivenAndControlCharactersAreLeftOut) {
    QND_REQUIRE_PRIVATE_NETWORK();
    if (!qnd_test::StrictXmlAvailable()) GTEST_SKIP() << "libxml2 is not in this build";
    SetUpDevice();
    for (qnd_test::TextRoundTrip const& row : qnd_test::TextRoundTrips()) {
        SCOPED_TRACE(row.what);
        server_->SetReply("OptionalCommand", ScriptedSyncServer::Success(
                                                 "OptionalCommand", {{"Result", row.answered}}));
        int id = 0;
        ASSERT_EQ(0, device_->OptionalCommand("10.1.2.3", "Echo", row.text, "", id));
        std::vector<SyncCall> calls = AnswerOf(id);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(std::vector<std::string>{row.read}, calls[0].texts);
        std::vector<std::string> sent;
        std::string error;
        ASSERT_TRUE(qnd_test::StrictXmlTexts(server_->Actions().back().body, "Argument1", sent,
                                             error))
            << error << "\n" << server_->Actions().back().body;
        EXPECT_EQ(std::vector<std::string>{row.read}, sent);
    }
}

TEST_F(ActionTest, EveryAnswerReachesExactlyOneSlotUnderItsRequestId) {
    QND_REQUIRE_PRIVATE_NETWORK();
    SetUpDevice();
    auto success = [](std::vector<std::pair<std::string, std::string> > outputs) {
        return ScriptedSyncServer::Success("SetSyncConnectionInfo", outputs);
    };
    SyncReply late = success({{"Result", "late"}});
    late.delay_ms = 400;
    SyncReply silent;
    silent.silent = true;
    struct Row {
        const char* what;
        SyncReply reply;
        const char* slot;
        int code;
        const char* text;
    } rows[] = {
        {"result", success({{"Result", "7"}}), "SetSync", 0, "7"},
        {"no Result among the outputs", success({{"Status", "x"}}), "SetSync", 0, ""},
        {"two Results: the last", success({{"Result", "a"}, {"Result", "b"}}), "SetSync", 0, "b"},
        {"late result", late, "SetSync", 0, "late"},
        {"response element without outputs", success({}), "SetSync", 0, ""},
        {"200 without a body", ScriptedSyncServer::Raw(200, ""), "Error", 501, "Action Failed"},
        {"200 with a page that is no SOAP", ScriptedSyncServer::Raw(200, "<html>busy</html>"),
         "Error", 501, "Action Failed"},
        {"UPnP fault", ScriptedSyncServer::Fault(402, "Invalid Args"), "Error", 402,
         "Invalid Args"},
        {"UPnP fault without description", ScriptedSyncServer::Fault(718, ""), "Error", 718,
         "Action Failed"},
        {"500 with a page that is no XML", ScriptedSyncServer::Raw(500, "oops <b>down"), "Error",
         500, "Action Failed"},
        {"500 without a body", ScriptedSyncServer::Raw(500, ""), "Error", 500, "Action Failed"},
        {"404 without a body", ScriptedSyncServer::Raw(404, ""), "Error", 404, "Action Failed"},
        {"silence", silent, "Error", 801, "Action Timeout"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        server_->SetReply("SetSyncConnectionInfo", row.reply);
        int id = 0;
        ASSERT_EQ(0, device_->SetSyncConnectionInfo("10.1.2.3", "4321", "Desk", "usb", id));
        std::vector<SyncCall> calls = AnswerOf(id);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(row.slot, calls[0].slot);
        EXPECT_EQ(row.code, calls[0].code);
        EXPECT_EQ(std::vector<std::string>{row.text}, calls[0].texts);
    }
    // Every answered action left the list of actions in flight.
    EXPECT_TRUE(DORVCPManager::GetInstance()->ControlActionReferences().empty());
}

TEST_F(ActionTest, DeviceThatLeavesBeforeItsAnswerStillGetsOneAnswer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    SetUpDevice();
    // The device says goodbye while its answer is held, and answers once it is unlisted.
    SyncReply reply = ScriptedSyncServer::Success("OptionalCommand", {{"Result", "ok"}});
    reply.before_answer = [&] {
        server_->SayByeBye();
        qnd_test::WaitUntil(
            [&] {
                boost::shared_ptr<DorvDevice> listed;
                return !DORVCPManager::GetInstance()->isDorvDeviceAdded(Key(*server_), listed);
            },
            3000);
    };
    server_->SetReply("OptionalCommand", reply);
    int id = 0;
    ASSERT_EQ(0, device_->OptionalCommand("10.1.2.3", "Ping", "", "", id));
    std::vector<SyncCall> calls = AnswerOf(id, 6000);
    // The device did it: reported as it came.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Optional", calls[0].slot);
    EXPECT_EQ(0, calls[0].code);
    EXPECT_EQ(std::vector<std::string>{"ok"}, calls[0].texts);
    EXPECT_EQ(2u, notices_.Calls().size());
}

// The usual order of an application: the framework's first search finds the server, then the
// control point starts and its listeners are set. The device object was made at the start.
TEST_F(ActionTest, AServerKnownBeforeTheStartIsAnsweredByTheListenersSetAfterIt) {
    QND_REQUIRE_PRIVATE_NETWORK();
    server_ = StartServer();
    ASSERT_TRUE(server_->Announce());
    ASSERT_TRUE(WaitDiscovered(*server_));
    DORVCPProfile* profile = DORVCPProfile::GetInstance();
    ASSERT_EQ(0, profile->Start("1", cp_));
    std::list<boost::shared_ptr<DorvDevice> > listed;
    ASSERT_EQ(0, profile->GetDorvDeviceList(listed));
    ASSERT_EQ(1u, listed.size());
    ASSERT_EQ(0, profile->SetActionResponseListener(&recorder_));
    ASSERT_EQ(0, profile->SetEventListener(&recorder_));
    int id = 0;
    ASSERT_EQ(0, listed.front()->OptionalCommand("10.1.2.3", "Ping", "", "", id));
    std::vector<SyncCall> calls = AnswerOf(id);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("Optional", calls[0].slot);
    EXPECT_EQ(std::vector<std::string>{"Accepted"}, calls[0].texts);
}

TEST_F(ActionTest, ActionsThatCannotBeSentOrReportedGiveNoAnswer) {
    QND_REQUIRE_PRIVATE_NETWORK();
    SetUpDevice();
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::GetInstance();
    // An unknown device: nothing is sent and the id stays untouched.
    int id = -7;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND,
              manager->ActionInvoke("uuid:absent+" + host_->NearName(), "OptionalCommand",
                                    lontavo::dorvcp::DorvSyncManagerServiceType(), {}, id));
    EXPECT_EQ(-7, id);
    // A device without an action listener is asked all the same; its answer reaches no one.
    device_->SetActionResponseListener(nullptr);
    ASSERT_EQ(0, device_->OptionalCommand("10.1.2.3", "Ping", "", "", id));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return server_->Actions().size() == 1; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(recorder_.Calls().empty());
}

TEST_F(ActionTest, CancelledActionsLeaveTheListAndAnAnswerBeforeItsIdLeavesNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    SetUpDevice();
    SyncReply silent;
    silent.silent = true;
    server_->SetReply("SetAutoSyncConnectionInfo", silent);
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::GetInstance();
    std::list<int> sent;
    for (int i = 0; i < 3; ++i) {
        int id = 0;
        ASSERT_EQ(0, device_->SetAutoSyncConnectionInfo("uuid:phone", "10.1.2.3", "1", "Desk",
                                                        "usb", id));
        sent.push_back(id);
    }
    EXPECT_EQ(sent, manager->ControlActionReferences());
    manager->CancelAllControlActionReferences();
    EXPECT_TRUE(manager->ControlActionReferences().empty());
    // Past their time-out: none of them is answered.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(control_settings_.action_timeout_ms + 500));
    EXPECT_TRUE(recorder_.Calls().empty());

    // An answer that overtakes the return of its sending call leaves no id behind.
    manager->OnResponseReceived(4242, 200, "", nullptr);
    manager->AddControlActionReference(4242);
    EXPECT_TRUE(manager->ControlActionReferences().empty());
    // Answers of actions whose record went with a cancel are not kept for good.
    for (int id = 5000; id < 10000; ++id) manager->OnResponseReceived(id, 200, "", nullptr);
    EXPECT_LE(manager->EarlyAnswerCount(), 64u);
    manager->CancelAllControlActionReferences();
    EXPECT_EQ(0u, manager->EarlyAnswerCount());
}

}  // namespace
