// The server functions of the flat interface: argument checks before any lookup, results
// before the start and after the stop, the profile id of a second start, and a scripted media
// server on a second host, found by SSDP, that leaves arguments out, answers with a container
// where an item belongs and has no friendly name. Its requests show what each
// function sends; a stop while an upload report runs never meets a freed adapter or table.
#include "flat_api/DeferredStops.h"
#include "flat_api/MscpAdapters.h"
#include "flat_api/MscpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "server_cp/MSCPProfile.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qnd_test::FlatCall;
using qnd_test::FlatRecorder;

// Has the shape of a real server key, as BadServerTest builds it: a device UDN, a plus sign and a
// network interface name. A refusal therefore comes from the lookup finding no such server, not
// from a malformed text.
const char kNoSuchUdn[] = "uuid:00000000-0000-4000-8000-0000000000ff+qndv0a";

// Every function with each text or out-pointer argument null in turn: 8000, and the id left
// as it was, also before any start (so no lookup ran: that would give 8006).
TEST(ServerArguments, EveryNullArgumentIs8000AndWritesNothing) {
    // Stands in for the UDN wherever another argument is the null one. No server is listed under
    // it, so a function that looked the server up first would not return the invalid argument
    // code.
    const char* u = "uuid:1";
    struct Row {
        std::string name;
        std::function<int(int*)> call;  // the id pointer it is given (may be passed on or not)
    };
    iteminfo item{};
    // Each row gets one argument wrong and the rest right, so a failing row names the check that
    // is absent. Some lambdas hold references to u and item, so the rows must not outlive this
    // test body.
    const std::vector<Row> rows = {
        {"StartMscp table", [](int* id) { return StartMscp(nullptr, id); }},
        {"StartMscp id",
         [](int*) {
             // A usable table, so that the null id pointer is the one thing left to refuse.
             MscpInitCallbacks table = FlatRecorder::Table();
             return StartMscp(&table, nullptr);
         }},
        {"MSCPGetDeviceList", [](int*) { return MSCPGetDeviceList(nullptr); }},
        {"GetSearchCapabilities udn",
         [](int* id) { return MscpGetSearchCapabilities(nullptr, id); }},
        {"GetSearchCapabilities id", [&](int*) { return MscpGetSearchCapabilities(u, nullptr); }},
        {"GetSortCapabilities", [](int* id) { return MscpGetSortCapabilities(nullptr, id); }},
        {"GetSystemUpdateID", [&](int*) { return MscpGetSystemUpdateID(u, nullptr); }},
        {"Browse udn", [](int* id) { return MscpBrowse(nullptr, "0", 0, 10, 1, id); }},
        {"Browse object", [&](int* id) { return MscpBrowse(u, nullptr, 0, 10, 1, id); }},
        {"Search container", [&](int* id) { return MscpSearch(u, nullptr, "*", 0, 10, id); }},
        {"Search criteria", [&](int* id) { return MscpSearch(u, "0", nullptr, 0, 10, id); }},
        {"CreateObject container", [&](int* id) { return MscpCreateObject(u, nullptr, item, id); }},
        {"CreateObject id", [&](int*) { return MscpCreateObject(u, "0", item, nullptr); }},
        {"DestroyObject", [&](int* id) { return MscpDestroyObject(u, nullptr, id); }},
        {"ImportResource source", [&](int* id) { return MscpImportResource(u, nullptr, "d", id); }},
        {"ImportResource destination",
         [&](int* id) { return MscpImportResource(u, "s", nullptr, id); }},
        {"ExportResource", [&](int* id) { return MscpExportResource(u, "s", nullptr, id); }},
        {"DeleteResource", [&](int* id) { return MscpDeleteResource(u, nullptr, id); }},
        {"StopTransfer", [&](int* id) { return MscpStopTransfer(u, nullptr, id); }},
        {"GetTransferProgress", [&](int* id) { return MscpGetTransferProgress(u, nullptr, id); }},
        {"GetProtocolInfo", [](int* id) { return MscpGetProtocolInfo(nullptr, id); }},
        {"XSetBookMark", [&](int* id) { return MscpXSetBookMark(u, 1, 2, nullptr, 30, id); }},
        {"GetDeviceDescription udn",
         [](int*) {
             // A valid place for the answer, so the null UDN alone causes the refusal. Nothing is
             // handed out on a refusal, so there is nothing to free.
             char* text = nullptr;
             return MscpGetDeviceDescription(nullptr, &text);
         }},
        {"GetDeviceDescription out", [&](int*) { return MscpGetDeviceDescription(u, nullptr); }},
        {"GetServiceDescription type",
         [&](int*) {
             char* text = nullptr;
             return MscpGetServiceDescription(u, nullptr, &text);
         }},
        {"GetServiceDescription out",
         [&](int*) { return MscpGetServiceDescription(u, "ContentDirectory", nullptr); }},
        {"Subscribe null", [](int*) { return MscpSubscribe(nullptr); }},
        {"Subscribe empty", [](int*) { return MscpSubscribe(""); }},
        {"UnSubscribe empty", [](int*) { return MscpUnSubscribe(""); }},
        {"PostObject destination",
         [](int* id) { return MscpPostObject(nullptr, "/tmp/a.mp3", "audio/mpeg", id); }},
        {"PostObject source",
         [](int* id) { return MscpPostObject("http://h:1/u", nullptr, "a", id); }},
        {"PostObject mime",
         [](int* id) { return MscpPostObject("http://h:1/u", "/a", nullptr, id); }},
        {"PostObject id", [](int*) { return MscpPostObject("http://h:1/u", "/a", "a", nullptr); }},
    };
    for (Row const& row : rows) {
        // Set again for each row. -5 differs from a real id, which is above 0, and from the 0 that
        // MscpPostObject writes when a transfer can't start, so either write would show. Rows that
        // ignore the pointer pass the second check trivially.
        int id = -5;
        EXPECT_EQ(MSCP_INVALID_ARGUMENT, row.call(&id)) << row.name;
        EXPECT_EQ(-5, id) << row.name;
    }
    // Functions without a result refuse a null text without effect.
    MscpSetUserAgent(nullptr);
    StopMscp(nullptr);
    // Also covers the StartMscp rows above: a start refused for its arguments must not have
    // published a table.
    EXPECT_EQ(nullptr, lontavo::flatapi::MscpCallbackTable::Current());
}

// The actions that need a started control point, with a UDN and an id pointer.
std::vector<std::pair<std::string, std::function<int(const char*, int*)> > > Actions() {
    // All arguments except the UDN are acceptable, so the return code depends on the UDN and on
    // whether the control point runs. The lambdas capture nothing and can outlive this function.
    // Those that leave the int pointer unnamed have no id to report. The description rows drop
    // their text, which suits callers that expect a failure.
    return {
        {"GetSearchCapabilities",
         [](const char* u, int* id) { return MscpGetSearchCapabilities(u, id); }},
        {"GetSortCapabilities",
         [](const char* u, int* id) { return MscpGetSortCapabilities(u, id); }},
        {"GetSystemUpdateID", [](const char* u, int* id) { return MscpGetSystemUpdateID(u, id); }},
        {"Browse", [](const char* u, int* id) { return MscpBrowse(u, "0", 0, 10, 1, id); }},
        {"Search", [](const char* u, int* id) { return MscpSearch(u, "0", "*", 0, 10, id); }},
        {"CreateObject",
         [](const char* u, int* id) { return MscpCreateObject(u, "0", iteminfo{}, id); }},
        {"DestroyObject", [](const char* u, int* id) { return MscpDestroyObject(u, "1", id); }},
        {"ImportResource",
         [](const char* u, int* id) { return MscpImportResource(u, "s", "d", id); }},
        {"ExportResource",
         [](const char* u, int* id) { return MscpExportResource(u, "s", "d", id); }},
        {"DeleteResource", [](const char* u, int* id) { return MscpDeleteResource(u, "r", id); }},
        {"StopTransfer", [](const char* u, int* id) { return MscpStopTransfer(u, "3", id); }},
        {"GetTransferProgress",
         [](const char* u, int* id) { return MscpGetTransferProgress(u, "3", id); }},
        {"GetProtocolInfo", [](const char* u, int* id) { return MscpGetProtocolInfo(u, id); }},
        {"XSetBookMark",
         [](const char* u, int* id) { return MscpXSetBookMark(u, 1, 2, "1", 30, id); }},
        {"GetDeviceDescription",
         [](const char* u, int*) {
             char* text = nullptr;
             return MscpGetDeviceDescription(u, &text);
         }},
        {"GetServiceDescription",
         [](const char* u, int*) {
             char* text = nullptr;
             return MscpGetServiceDescription(u, "ContentDirectory", &text);
         }},
        {"Subscribe", [](const char* u, int*) { return MscpSubscribe(u); }},
        {"UnSubscribe", [](const char* u, int*) { return MscpUnSubscribe(u); }},
    };
}

// Lifecycle tests that need no second host. profile_id_ and started_ come from the base fixture; a
// test that stops the control point itself clears started_, so that the fixture's record matches
// the real state.
class ServerLifecycleTest : public qnd_test::FlatNetworkTest {
  protected:
    // Runs the whole action table against one UDN and expects the same code from each row. The id
    // must stay at -5: a failed action leaves the caller without an id to wait for.
    void ExpectEveryActionGives(int code, const char* udn) {
        for (auto const& action : Actions()) {
            int id = -5;
            EXPECT_EQ(code, action.second(udn, &id)) << action.first;
            EXPECT_EQ(-5, id) << action.first;
        }
    }
};

TEST_F(ServerLifecycleTest, ActionsNeedAStartedControlPointAndAKnownServer) {
    qnd_test::AcceptedRegistration accepted;
    // A marker address that is compared but not dereferenced or freed. It tells a call that left
    // the pointer alone from one that wrote null, which a null start value could not do.
    deviceinfo* list = reinterpret_cast<deviceinfo*>(0x1);
    // The UDN is unknown as well, so this also fixes the order of the checks: the missing start is
    // reported before the unknown server.
    ExpectEveryActionGives(MSCP_NOT_STARTED, kNoSuchUdn);
    // The list and rescan functions answer a plain 1 before the start, and the failed list call
    // leaves the marker in place. After the start the same call returns 0 and overwrites it with
    // null.
    EXPECT_EQ(1, MSCPGetDeviceList(&list));
    EXPECT_EQ(reinterpret_cast<deviceinfo*>(0x1), list);
    EXPECT_EQ(1, MSCPRescanNetwork());

    // 7 is the profile id these tests expect from a start. The same number comes back from a
    // second start and is passed to the device callback further down.
    EXPECT_EQ(7, StartServerCp());
    ExpectEveryActionGives(MSCP_DEVICE_OR_URI_FAILED, kNoSuchUdn);
    // No server known: the list is empty, and the caller's pointer says so.
    EXPECT_EQ(0, MSCPGetDeviceList(&list));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(0, MSCPRescanNetwork());
    int transfer = -5;
    // The arguments are all present, but the source file does not exist. Unlike a null argument,
    // which leaves the id alone, this failure writes 0 over the -5.
    EXPECT_EQ(1, MscpPostObject("http://10.1.2.3/upload", "/nonexistent/file.mp3", "audio/mpeg",
                                &transfer));
    EXPECT_EQ(0, transfer);
    // No transfer with this id was started, so there is nothing to stop and the call reports 1.
    EXPECT_EQ(1, MscpPostObjectStopTransfer(4242));

    StopMscp(&profile_id_);
    started_ = false;
    // After the stop the actions must answer just as they did before the first start, not with the
    // unknown server code of the running state.
    ExpectEveryActionGives(MSCP_NOT_STARTED, kNoSuchUdn);
    EXPECT_EQ(1, MSCPGetDeviceList(&list));
    EXPECT_EQ(1, MSCPRescanNetwork());
    EXPECT_EQ(nullptr, lontavo::flatapi::MscpCallbackTable::Current());
}

TEST_F(ServerLifecycleTest, ASecondStartHandsOutTheSameIdAndTheNewTable) {
    qnd_test::AcceptedRegistration accepted;
    EXPECT_EQ(7, StartServerCp());
    // Zeroed, with a single slot filled below. That lets the test tell a full replacement of the
    // table from a merge with the recorder's table, which would leave object_list set.
    MscpInitCallbacks second{};
    // A lambda without captures converts to a plain function pointer, so the published slot can be
    // compared with this one by address.
    second.common_result = [](unsigned, errorcodes) {};
    // Starts at 0 so that the 7 checked below must have been written by the second start.
    int again = 0;
    ASSERT_EQ(0, StartMscp(&second, &again));
    EXPECT_EQ(7, again);
    std::shared_ptr<const MscpInitCallbacks> table = lontavo::flatapi::MscpCallbackTable::Current();
    ASSERT_TRUE(table);
    EXPECT_EQ(second.common_result, table->common_result);
    EXPECT_EQ(nullptr, table->object_list);
    // One stop is enough after two starts, and the id from the second start serves for it. The
    // starts are not counted: the table is gone right afterwards.
    StopMscp(&again);
    started_ = false;
    EXPECT_EQ(nullptr, lontavo::flatapi::MscpCallbackTable::Current());
    // And a start after the stop registers again.
    EXPECT_EQ(7, StartServerCp());
}

TEST_F(ServerLifecycleTest, TheUserAgentIsNullUntilSet) {
    qnd_test::AcceptedRegistration accepted;
    StartServerCp();
    EXPECT_EQ(nullptr, MscpGetUserAgent());
    // An empty text counts as no user agent, so the getter gives null for it and not an empty
    // string.
    MscpSetUserAgent("");
    EXPECT_EQ(nullptr, MscpGetUserAgent());
    MscpSetUserAgent("DLNADOC/1.50 Lantern/2.0");
    // The getter hands out a text that belongs to the caller, who releases it with free. Null is a
    // normal answer, so callers have to test for it first.
    char* agent = MscpGetUserAgent();
    ASSERT_NE(nullptr, agent);
    EXPECT_STREQ("DLNADOC/1.50 Lantern/2.0", agent);
    std::free(agent);
}

// A departure reaches the device slot, and the server control point, which reads the UDN
// again after the adapter's call to take the server off its list, still has it to compare.
TEST_F(ServerLifecycleTest, AServerDepartureReachesTheTableAndLeavesTheUdnToTheCaller) {
    qnd_test::AcceptedRegistration accepted;
    StartServerCp();
    // Puts the server on the list from a description file, without discovery or a second host. The
    // result is the key under which the server is listed; an empty one means that the listing
    // failed.
    const std::string key = qnd_test::ListDescription(
        qnd_test::ReadFlatData("bad-server-description.xml"), "http://10.61.0.2:8200/desc.xml",
        "10.61.0.2", 8200, "10.61.0.1", "qndtest");
    ASSERT_FALSE(key.empty());
    deviceinfo* list = nullptr;
    ASSERT_EQ(0, MSCPGetDeviceList(&list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(key, list->udn);
    // The caller owns the whole list and gives it back through this function, not with free on
    // single entries.
    FreeDeviceInfoList(list);

    // Describes the departing server under the same key as the listed one. The name is set by hand
    // here, which makes it recognisable in the recorded call.
    qnd_upnp::cp_discovery::DeviceInfo device;
    device.friendlyName = "Brackwater Shelf";
    device.udn = key;
    device.deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
    // Calls the notification function directly on this thread, so the recorded calls can be read
    // on the next line without waiting.
    lontavo::mscp::Device_Notification_Callback(7, qnd_upnp::cp_discovery::DEVICE_EVENT_REMOVED,
                                                &device);
    std::vector<std::shared_ptr<FlatCall> > calls = FlatRecorder::Calls();
    // Exactly one call: listing the server by hand reported no arrival, and the departure is
    // reported once.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(QND_DEVICE_REMOVED, calls[0]->code);
    EXPECT_EQ((std::vector<std::string>{key, "Brackwater Shelf"}), calls[0]->texts);
}

// An upload client (or GENA, or discovery) that loaded an adapter before the stop may call it
// after StopMscp returned, as the upload client does for the rest of a batch of reports: the
// adapter is still there, the table of the call that was running stays valid to its end, and
// a call after the stop reaches no slot.
TEST_F(ServerLifecycleTest, AStopNeverFreesAnAdapterOrTableStillInUse) {
    qnd_test::AcceptedRegistration accepted;
    StartServerCp();
    // Two signals put the threads in a fixed order: entered tells the test that the first report
    // is inside the slot, and release lets that report return once the stop is done.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls(0);
    FlatRecorder::OnCall([&](FlatCall const& call) {
        // The slot name is tested first, so calls counts transport reports alone. The first report
        // finds 0 and blocks; a second one would raise the count to 2 and return without blocking,
        // which also keeps entered from being set twice.
        if (call.slot != "transport_status" || calls++ != 0) return;
        entered.set_value();
        // The wait has a limit, so a failure elsewhere can't leave the upload thread blocked and
        // the join below hanging for good.
        released.wait_for(std::chrono::seconds(10));
    });
    // A plain pointer taken before the stop, with no share in the adapter's lifetime. It is valid
    // in the second report only if the stop leaves the adapter in place.
    MSCPAPITransportStatusNotify const* adapter =
        &lontavo::flatapi::MscpAdapters::Instance().transport;
    std::thread upload([adapter] {
        // The first report runs into the stop, the second goes through the same adapter after it.
        for (int report = 0; report < 2; ++report) {
            boost::shared_ptr<lontavo::mscp::_TransportItemStatus> status(
                new lontavo::mscp::_TransportItemStatus());
            status->transfer_id = 5;
            status->status = 2;
            adapter->OnTransportStatusChanged(status);
        }
    });
    // The stop must not begin before the first report is inside the slot, or no call would be
    // using the table when it is withdrawn.
    EXPECT_EQ(std::future_status::ready, entered.get_future().wait_for(qnd_test::Scaled(10000)));
    // The slot is still blocked here, so the table is taken away while a call through it is
    // running. Releasing the slot before this line would lose that overlap.
    StopMscp(&profile_id_);
    started_ = false;
    release.set_value();
    upload.join();
    // Two reports were sent and one was counted: the second found no table and was dropped. The
    // recorder's own total agrees, so it did not reach some other slot either.
    EXPECT_EQ(1, calls.load());
    EXPECT_EQ(1u, FlatRecorder::Calls().size());
}

// The scripted server: found by SSDP on a second host, with the recorder's table.
class BadServerTest : public qnd_test::FlatNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::FlatNetworkTest::SetUp();
        // Without a private network the fixture stays empty and host_ and device_ are null. Each
        // test of this class therefore begins with QND_REQUIRE_PRIVATE_NETWORK before it touches
        // them.
        if (!qnd_test::InPrivateNetwork()) return;
        host_.reset(new qnd_test::PeerHost());
        ASSERT_TRUE(host_->Ok()) << host_->Error();
        qnd_test::FakeUpnpDevice::Options options;
        // The device keeps a plain pointer to the host, so host_ has to outlive device_.
        options.host = host_.get();
        options.uuid = "b4d5e7e7-0000-4000-8000-00000000bad1";
        options.device_type = "urn:schemas-upnp-org:device:MediaServer:1";
        device_.reset(new qnd_test::FakeUpnpDevice(options));
        description_ = qnd_test::ReadFlatData("bad-server-description.xml");
        ASSERT_FALSE(description_.empty());
        // The documents are in place before the device starts to announce itself, so the first
        // fetch after discovery finds them.
        Route("/desc.xml", description_);
        // The service description offers just Browse, yet the tests also send Search, CreateObject
        // and others. The functions under test send an action whether or not the server describes
        // it.
        Route("/cds.xml", qnd_test::MakeScpd("Browse"));
        Route("/cms.xml", qnd_test::MakeScpd("GetProtocolInfo"));
        Route("/icon.png", "png");
        ASSERT_TRUE(device_->Start()) << device_->Error();
        Activate(host_->NearName(), host_->NearIp(), host_->Netmask());
        StartServerCp();
        // The same server seen through another interface would get another key, so the interface
        // name is part of it.
        key_ = device_->Udn() + "+" + host_->NearName();
        // Discovery runs in the background, and an action sent before the server is listed would
        // be refused as an unknown server. The arrival is kept because a test looks at its texts.
        added_ = FlatRecorder::WaitFor(
            [&](FlatCall const& c) { return c.slot == "device" && c.code == QND_DEVICE_ADDED; },
            15000);
        ASSERT_TRUE(added_) << "the scripted server was not found";
    }
    void TearDown() override {
        // The base fixture is torn down first, while the scripted server is still there to talk
        // to. The device goes next and the host last, since the device points to it.
        qnd_test::FlatNetworkTest::TearDown();
        device_.reset();
        host_.reset();
    }

    // Setting a path again replaces its earlier answer. The tests depend on this, because the
    // ContentDirectory actions all go to the same control path.
    void Route(std::string const& path, std::string const& body, int status = 200) {
        qnd_test::FakeRoute route;
        route.status = status;
        route.body = body;
        device_->SetRoute(path, route);
    }

    // The body of the last request to `path`.
    std::string LastBody(std::string const& path) {
        std::vector<std::string> requests = device_->Requests();
        // Searches from the newest request backwards, since the same control path is used many
        // times in one test.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            // The spaces on both sides match the path as it stands in a request line, so /ctl/cds
            // is not found inside a longer path.
            if (it->find(" " + path + " ") == std::string::npos) continue;
            // An empty line ends the HTTP headers; the 4 added below skips its two line breaks. A
            // request without that line yields an empty body.
            std::string::size_type end = it->find("\r\n\r\n");
            return end == std::string::npos ? std::string() : it->substr(end + 4);
        }
        return std::string();
    }

    // Runs an action whose answer comes from `path` (scripted first); its one result.
    std::shared_ptr<FlatCall> Run(std::string const& slot, std::string const& path,
                                  std::string const& answer,
                                  std::function<int(const char*, int*)> const& action,
                                  int status = 200) {
        // The answer must be set before the action is called, because the request goes out on
        // another thread and could otherwise meet the previous answer.
        Route(path, answer, status);
        int id = 0;
        EXPECT_EQ(0, action(key_.c_str(), &id)) << slot;
        EXPECT_GT(id, 0);
        // Waits for the id as well as the slot. Several runs in one test report to the same slot,
        // and an earlier result must not be taken for this one.
        std::shared_ptr<FlatCall> call =
            FlatRecorder::WaitForId(slot, static_cast<unsigned>(id), 5000);
        EXPECT_TRUE(call) << slot << " " << id;
        // On a timeout the caller gets an empty call, so its checks fail one by one instead of
        // crashing on a null pointer.
        return call ? call : std::make_shared<FlatCall>();
    }

    // Declared before device_, so that it is also destroyed after it if TearDown did not reset
    // them.
    std::unique_ptr<qnd_test::PeerHost> host_;
    std::unique_ptr<qnd_test::FakeUpnpDevice> device_;
    // description_ is the exact text served, kept to compare with what the flat interface returns;
    // key_ is the UDN the functions take for this server.
    std::string description_, key_;
    std::shared_ptr<FlatCall> added_;
};

// Works on one character at a time and does not look at its own output, so an ampersand is escaped
// once per pass. Text that is already escaped gets a second layer: "&amp;" becomes "&amp;amp;".
std::string Escape(std::string const& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Wraps an action's answer arguments in a SOAP envelope; "Browse" gives a BrowseResponse element
// in the namespace of version 1 of the service. inner is inserted as it is, so it must already be
// well-formed XML.
std::string Soap(std::string const& action, std::string const& service, std::string const& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
           action + "Response xmlns:u=\"urn:schemas-upnp-org:service:" + service + ":1\">" + inner +
           "</u:" + action + "Response></s:Body></s:Envelope>";
}

// Result is a text argument, so the DIDL-Lite document inside it has to be escaped as a whole.
// With no objects it holds an empty document, which is a valid answer with no hits.
std::string Didl(std::string const& objects) {
    return "<Result>" +
           Escape(
               "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
               "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">" +
               objects + "</DIDL-Lite>") +
           "</Result>";
}

// A child of the container below: its parentID is 7, the container's own id.
const char kTrack[] =
    "<item id=\"7$1\" parentID=\"7\" restricted=\"1\"><dc:title>Lantern</dc:title>"
    "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
    "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"4000\">http://10.9.9.9/7-1.mp3</res>"
    "</item>";
const char kContainer[] =
    "<container id=\"7\" parentID=\"0\" restricted=\"1\"><dc:title>Crates</dc:title>"
    "<upnp:class>object.container.storageFolder</upnp:class></container>";

TEST_F(BadServerTest, MissingArgumentsAndAContainerForAnItemReachTheTableSafely) {
    QND_REQUIRE_PRIVATE_NETWORK();
    EXPECT_EQ(key_, added_->texts[0]);
    // The server has no friendly name, and the device slot gets an empty text for it, not a null
    // pointer.
    EXPECT_EQ("", added_->texts[1]);

    std::shared_ptr<FlatCall> call = Run(
        "protocol_info", "/ctl/cms",
        Soap("GetProtocolInfo", "ConnectionManager", "<Source>http-get:*:audio/mpeg:*</Source>"),
        [](const char* u, int* id) { return MscpGetProtocolInfo(u, id); });
    // The answer carries Source but no Sink. The absent one reaches the slot as a null pointer,
    // which the recorder writes as its null mark, so that it can be told from an empty text.
    EXPECT_EQ((std::vector<std::string>{"http-get:*:audio/mpeg:*", "<null>"}), call->texts);

    call =
        Run("transfer_progress", "/ctl/cds",
            Soap("GetTransferProgress", "ContentDirectory",
                 "<TransferStatus>IN_PROGRESS</TransferStatus><TransferTotal>900</TransferTotal>"),
            [](const char* u, int* id) { return MscpGetTransferProgress(u, "3", id); });
    EXPECT_EQ(std::vector<std::string>{"IN_PROGRESS"}, call->texts);
    // The answer gives a total of 900 but no length. The length must arrive as 0, not as a
    // leftover value or a copy of the total.
    EXPECT_EQ(0u, call->length);

    // A container comes back where the created item is expected. This slot's text is the import
    // address of the new item, as the later CreateObject test shows, and without an item it is
    // null.
    call =
        Run("object_operation", "/ctl/cds",
            Soap("CreateObject", "ContentDirectory", "<ObjectID>7</ObjectID>" + Didl(kContainer)),
            [](const char* u, int* id) { return MscpCreateObject(u, "0", iteminfo{}, id); });
    EXPECT_EQ("CreateObject", call->action);
    EXPECT_EQ(std::vector<std::string>{"<null>"}, call->texts);

    const std::string fault =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
        "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode><errorDescription>"
        "No such object</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    // A SOAP fault travels with HTTP status 500. The result goes to the error slot instead of the
    // action's own slot, but under the id that the action returned, so a caller can still match
    // the two.
    call = Run(
        "error", "/ctl/cds", fault,
        [](const char* u, int* id) { return MscpDestroyObject(u, "404", id); }, 500);
    EXPECT_EQ(701, call->code);
    EXPECT_EQ(std::vector<std::string>{"No such object"}, call->texts);

    call = Run("object_list", "/ctl/cds",
               Soap("Browse", "ContentDirectory",
                    Didl(std::string(kContainer) + kTrack) +
                        "<NumberReturned>2</NumberReturned><TotalMatches>2</TotalMatches>"
                        "<UpdateID>3</UpdateID>"),
               [](const char* u, int* id) { return MscpBrowse(u, "0", 0, 10, 1, id); });
    EXPECT_EQ("Browse", call->action);
    EXPECT_EQ(0, call->code);
    // Both objects arrive in the order of the answer, 3 marking the container and 1 the item. Ids,
    // parents, titles and classes are those of the two constants above; what the answer lacks
    // shows as the null mark.
    EXPECT_EQ(
        (std::vector<std::string>{"3 7 0 Crates 0 <null> object.container.storageFolder",
                                  "1 7$1 7 Lantern -1 <null> object.item.audioItem.musicTrack"}),
        qnd_test::ObjectLines(call->list));
    ASSERT_NE(nullptr, call->list);
    // Here the absent friendly name is a null pointer, while the device slot above received an
    // empty text. A reader of the object list has to allow for null.
    EXPECT_EQ(nullptr, call->list->server_name);
    ASSERT_NE(nullptr, call->list->icons);
    // The icon address is complete, with the server's own host and port, so the receiver can fetch
    // it without knowing the description's address.
    EXPECT_EQ("http://" + device_->Ip() + ":" + std::to_string(device_->Port()) + "/icon.png",
              std::string(call->list->icons->url));
}

TEST_F(BadServerTest, ANamelessServerIsListedAndDescribed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    deviceinfo* list = nullptr;
    ASSERT_EQ(0, MSCPGetDeviceList(&list));
    ASSERT_NE(nullptr, list);
    // A nameless server still has a non-null device_name in the list, unlike server_name in an
    // object list.
    EXPECT_NE(nullptr, list->device_name);
    EXPECT_EQ(key_, list->udn);
    EXPECT_EQ(nullptr, list->next);
    FreeDeviceInfoList(list);
    EXPECT_EQ(0, MSCPRescanNetwork());

    char* text = nullptr;
    ASSERT_EQ(0, MscpGetDeviceDescription(key_.c_str(), &text));
    // The description comes back byte for byte as served, not rebuilt from the parsed device.
    EXPECT_EQ(description_, text);
    std::free(text);
    text = nullptr;
    ASSERT_EQ(0, MscpGetServiceDescription(key_.c_str(), "ContentDirectory", &text));
    // The short name ContentDirectory selects the right service: the other one's document offers
    // GetProtocolInfo and would differ.
    EXPECT_EQ(qnd_test::MakeScpd("Browse"), text);
    std::free(text);
}

// Each function sends what it promises: the browse flag, Search's filter and sort criteria,
// ImportResource's source and destination in their places, CreateObject's kind, title and
// resources only, the bookmark's values.
TEST_F(BadServerTest, RequestsCarryWhatTheFunctionsPromise) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // A successful answer with no objects. These runs are about the request, so the answer just
    // has to be accepted.
    const std::string empty = Didl("") +
                              "<NumberReturned>0</NumberReturned><TotalMatches>0</TotalMatches>"
                              "<UpdateID>1</UpdateID>";
    Run("object_list", "/ctl/cds", Soap("Browse", "ContentDirectory", empty),
        [](const char* u, int* id) { return MscpBrowse(u, "7", 0, 10, 0, id); });
    EXPECT_NE(std::string::npos,
              LastBody("/ctl/cds").find("<BrowseFlag>BrowseMetadata</BrowseFlag>"));
    // 0 asks for the object itself and 1 for its children. 5 is neither, and it is taken as a
    // request for the children, not refused.
    Run("object_list", "/ctl/cds", Soap("Browse", "ContentDirectory", empty),
        [](const char* u, int* id) { return MscpBrowse(u, "7", 0, 10, 5, id); });
    EXPECT_NE(std::string::npos,
              LastBody("/ctl/cds").find("<BrowseFlag>BrowseDirectChildren</BrowseFlag>"));

    std::shared_ptr<FlatCall> call =
        Run("object_list", "/ctl/cds", Soap("Search", "ContentDirectory", empty),
            [](const char* u, int* id) {
                return MscpSearch(u, "0", "dc:title contains \"Lantern\"", 0, 10, id);
            });
    EXPECT_EQ("Search", call->action);
    std::string body = LastBody("/ctl/cds");
    // MscpSearch has no filter or sort argument, so it must supply both itself: all properties,
    // and no sorting.
    EXPECT_NE(std::string::npos, body.find("<Filter>*</Filter>")) << body;
    // An empty element can be written in two ways that mean the same in XML, and either is
    // accepted.
    EXPECT_TRUE(body.find("<SortCriteria></SortCriteria>") != std::string::npos ||
                body.find("<SortCriteria/>") != std::string::npos)
        << body;

    call = Run("object_operation", "/ctl/cds",
               Soap("ImportResource", "ContentDirectory", "<TransferID>31</TransferID>"),
               [](const char* u, int* id) {
                   // The two addresses differ, so a swap of source and destination would show in
                   // the request.
                   return MscpImportResource(u, "http://10.9.9.9/from.mp3", "http://10.9.9.9/to/7",
                                             id);
               });
    EXPECT_EQ("ImportResource", call->action);
    // The transfer id is delivered as text, the form in which MscpStopTransfer and
    // MscpGetTransferProgress take it back.
    EXPECT_EQ(std::vector<std::string>{"31"}, call->texts);
    body = LastBody("/ctl/cds");
    EXPECT_NE(std::string::npos, body.find("<SourceURI>http://10.9.9.9/from.mp3</SourceURI>"))
        << body;
    EXPECT_NE(std::string::npos, body.find("<DestinationURI>http://10.9.9.9/to/7</DestinationURI>"))
        << body;

    // The answer and the destination differ from the import run, so the result of the earlier
    // action can't satisfy these checks.
    call = Run("object_operation", "/ctl/cds",
               Soap("ExportResource", "ContentDirectory", "<TransferID>32</TransferID>"),
               [](const char* u, int* id) {
                   return MscpExportResource(u, "http://10.9.9.9/from.mp3", "http://10.9.9.9/to/8",
                                             id);
               });
    EXPECT_EQ("ExportResource", call->action);
    body = LastBody("/ctl/cds");
    EXPECT_NE(std::string::npos, body.find("<SourceURI>http://10.9.9.9/from.mp3</SourceURI>"))
        << body;

    // The item to create: only the kind, the title and each resource's protocolInfo and URI go.
    char title[] = "Lantern & Song", date[] = "2021-04-02", cls[] = "object.item.audioItem";
    char artistName[] = "upnp:artist", artist[] = "The Lanterns";
    std::string own = "http://" + host_->NearIp() + ":3434/own.mp3";
    char protocol[] = "http-get:*:audio/mpeg:*";
    // The null at the end closes the property list after one entry.
    attributes property{artistName, artist, nullptr};
    resourceinfo res{};
    res.uri = &own[0];
    res.protocol_info = protocol;
    res.size = 4000;
    iteminfo item{};
    item.type = 1;
    item.object_name = title;
    // The date and the artist property are filled in so that the checks below can prove they are
    // left out of the request.
    item.date = date;
    item.upnp_class = cls;
    item.property_list = &property;
    item.resources = &res;
    // The server answers with a res element that has an importUri and no address of its own. That
    // attribute is the text the result slot must receive.
    const std::string created =
        "<item id=\"9\" parentID=\"0\" restricted=\"0\"><dc:title>Lantern &amp; Song</dc:title>"
        "<upnp:class>object.item.audioItem</upnp:class><res protocolInfo=\"http-get:*:audio/"
        "mpeg:*\" importUri=\"http://10.9.9.9/import/9\"></res></item>";
    call = Run("object_operation", "/ctl/cds",
               Soap("CreateObject", "ContentDirectory", "<ObjectID>9</ObjectID>" + Didl(created)),
               [&](const char* u, int* id) { return MscpCreateObject(u, "0", item, id); });
    EXPECT_EQ(std::vector<std::string>{"http://10.9.9.9/import/9"}, call->texts);
    body = LastBody("/ctl/cds");
    // The title is escaped twice: once as text in the DIDL-Lite document, and again when that
    // document becomes a text argument of the SOAP request. The ampersand thus ends as
    // "&amp;amp;".
    EXPECT_NE(std::string::npos, body.find("Lantern &amp;amp; Song")) << body;
    EXPECT_NE(std::string::npos, body.find("http-get:*:audio/mpeg:*")) << body;
    // These absences mean something because the checks above found the title in the same body; an
    // empty body would pass them as well.
    EXPECT_EQ(std::string::npos, body.find("2021-04-02")) << body;
    EXPECT_EQ(std::string::npos, body.find("The Lanterns")) << body;

    // The answer has no arguments, so success is reported through common_result with code 0.
    call = Run("common_result", "/ctl/cds", Soap("X_SetBookmark", "ContentDirectory", ""),
               [](const char* u, int* id) { return MscpXSetBookMark(u, 2, 11, "7$1", 95, id); });
    EXPECT_EQ(0, call->code);
    body = LastBody("/ctl/cds");
    EXPECT_NE(std::string::npos, body.find("X_SetBookmark")) << body;
    EXPECT_NE(std::string::npos, body.find("7$1")) << body;
    EXPECT_NE(std::string::npos, body.find("95")) << body;
}

// A stop called from a result slot returns at once instead of waiting for the result that is
// being delivered on its own thread; the control point is stopped on the stop thread.
TEST_F(BadServerTest, AStopFromInsideAResultReturnsAtOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Shared and captured by value, because the hook runs on the delivering thread and may still
    // be finishing when this test body ends, for example after a failed assertion.
    std::shared_ptr<std::promise<void> > returned = std::make_shared<std::promise<void> >();
    std::future<void> stopped = returned->get_future();
    std::shared_ptr<std::atomic<bool> > once = std::make_shared<std::atomic<bool> >(false);
    int* profile = &profile_id_;
    FlatRecorder::OnCall([returned, once, profile](FlatCall const& call) {
        // exchange lets the first server_info result through and turns later ones away, so the
        // stop runs once and the promise is not set twice, which would throw.
        if (call.slot != "server_info" || once->exchange(true)) return;
        StopMscp(profile);
        returned->set_value();
    });
    // Scripted here without Run, because the test waits for the stop to return inside the slot,
    // not for the recorded result.
    Route("/ctl/cds", Soap("GetSystemUpdateID", "ContentDirectory", "<Id>4</Id>"));
    int id = 0;
    ASSERT_EQ(0, MscpGetSystemUpdateID(key_.c_str(), &id));
    // If the stop waited for the running result, it would wait for its own thread and not return;
    // the time limit turns that into a failure.
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(qnd_test::Scaled(10000)))
        << "the stop inside the result did not return";
    started_ = false;
    // The stop has returned but may still be at work on the stop thread. Draining waits for it,
    // and without that the two checks below could run too early.
    lontavo::flatapi::DeferredStops::Drain();
    FlatRecorder::OnCall(nullptr);
    EXPECT_EQ(nullptr, lontavo::flatapi::MscpCallbackTable::Current());
    // The key was valid a moment ago, so the code shows that the control point is really down and
    // not that the server is unknown.
    EXPECT_EQ(MSCP_NOT_STARTED, MscpGetSystemUpdateID(key_.c_str(), &id));
}

}  // namespace
