// The renderer functions of the flat interface: argument checks before any lookup, results
// before the start and after the stop, and a scripted renderer on loopback (listed in
// discovery) whose requests show what each function sends and whose answers reach the slots
// of the renderer table under the request ids the functions handed out. The table is a copy
// of the caller's, and a stop called from inside a result returns at once.
#include "flat_api/DeferredStops.h"
#include "flat_api/MrcpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "renderer_cp/MRCPProfile.h"
#include "tests/flat_api/FlatTestTools.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <algorithm>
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

const char kNoSuchUdn[] = "uuid:00000000-0000-4000-8000-0000000000ee+lo";

// Every function with each text or out-pointer argument null in turn: 9000 and the id left as
// it was, also before any start (so no lookup ran: that would give 9002). A null UDN of a
// function acting on one renderer is a renderer that is not there: 9001 (the play functions
// check it with their records: 9000).
TEST(RendererArguments, EveryNullArgumentIs9000AndWritesNothing) {
    const char* u = "uuid:1";
    Metadata metadata{};
    char title[] = "Evening Tone";
    char mime[] = "audio/x-wav";
    metadata.title = title;
    metadata.mime_type = mime;
    playitemslist items{};
    iteminfo* none = nullptr;
    items.items = &none;
    playlistitems entry{};
    char* uri = nullptr;
    char* text = nullptr;
    protocolinfo* protocols = nullptr;
    struct Row {
        std::string name;
        std::function<int(int*)> call;
    };
    const std::vector<Row> rows = {
        {"Stop udn", [](int* id) { return MrcpStop(nullptr, id); }},
        {"Stop id", [&](int*) { return MrcpStop(u, nullptr); }},
        {"Seek mode", [&](int* id) { return MrcpSeek(u, nullptr, 10, id); }},
        {"Pause", [&](int*) { return MrcpPause(u, nullptr); }},
        {"Resume", [](int* id) { return MrcpResume(nullptr, id); }},
        {"Next", [](int* id) { return MrcpNext(nullptr, id); }},
        {"Previous", [&](int*) { return MrcpPrevious(u, nullptr); }},
        {"GetMediaInfo", [](int* id) { return MrcpGetMediaInfo(nullptr, id); }},
        {"GetTransportInfo", [&](int*) { return MrcpGetTransportInfo(u, nullptr); }},
        {"GetPlayPosition", [](int* id) { return MrcpGetPlayPosition(nullptr, id); }},
        {"GetPlayerState id",
         [&](int*) {
             int state = -5;
             return MrcpGetPlayerState(u, &state, nullptr);
         }},
        {"GetVolume", [](int* id) { return MrcpGetVolume(nullptr, id); }},
        {"SetVolume", [&](int*) { return MrcpSetVolume(u, 5, nullptr); }},
        {"GetMute", [](int* id) { return MrcpGetMute(nullptr, id); }},
        {"SetMute", [&](int*) { return MrcpSetMute(u, true, nullptr); }},
        {"GetDeviceStatusInfo", [](int* id) { return MrcpGetDeviceStatusInfo(nullptr, id); }},
        {"CreateParty", [&](int*) { return MrcpCreateParty(u, nullptr); }},
        {"JoinParty party", [&](int* id) { return MrcpJoinParty(u, nullptr, id); }},
        {"LeaveParty", [](int* id) { return MrcpLeaveParty(nullptr, id); }},
        {"XGetZoomPort", [&](int*) { return MrcpXGetZoomPort(u, nullptr); }},
        {"XGetStoppedReason", [&](int*) { return MrcpXGetStoppedReason(u, nullptr); }},
        {"XSkipDynamicBuffer", [](int* id) { return MrcpXSkipDynamicBuffer(nullptr, id); }},
        {"XStartSlideShow", [&](int*) { return MrcpXStartSlideShow(u, 3, nullptr); }},
        {"XStopSlideShow", [](int* id) { return MrcpXStopSlideShow(nullptr, id); }},
        {"XSetAutoSlideShowMode",
         [&](int*) { return MrcpXSetAutoSlideShowMode(u, true, nullptr); }},
        {"XSetSlideShowEffectHint",
         [](int* id) { return MrcpXSetSlideShowEffectHint(nullptr, false, id); }},
        {"XSetBGMVolume", [&](int*) { return MrcpXSetBGMVolume(u, 9, nullptr); }},
        {"XSetBGM", [&](int*) { return MrcpXSetBGM(u, nullptr, nullptr); }},
        {"XSetPlaylist album",
         [&](int* id) { return MrcpXSetPlaylist(u, nullptr, &entry, "1", "1", false, id); }},
        {"XSetPlaylist page",
         [&](int* id) { return MrcpXSetPlaylist(u, "A", &entry, nullptr, "1", false, id); }},
        {"XSetPlaylist total",
         [&](int* id) { return MrcpXSetPlaylist(u, "A", &entry, "1", nullptr, false, id); }},
        {"XUpdatePlayList list",
         [&](int* id) { return MrcpXUpdatePlayList(u, "A", nullptr, "1", "1", "u", false, id); }},
        {"XUpdatePlayList update",
         [&](int* id) {
             return MrcpXUpdatePlayList(u, "A", &entry, "1", "1", nullptr, false, id);
         }},
        {"XUpdatePlayList empty album",
         [&](int* id) { return MrcpXUpdatePlayList(u, "", &entry, "1", "1", "u", false, id); }},
        {"Play items", [&](int* id) { return MrcpPlay(u, nullptr, id); }},
        {"Play id", [&](int*) { return MrcpPlay(u, &items, nullptr); }},
        {"PlayEx udn", [&](int* id) { return MrcpPlayEx(nullptr, &items, "REL_TIME", 3, id); }},
        {"PlayLocalContent path",
         [&](int* id) { return MrcpPlayLocalContent(u, nullptr, &metadata, 0, id, &uri); }},
        {"PlayLocalContent metadata",
         [&](int* id) { return MrcpPlayLocalContent(u, "/a.wav", nullptr, 0, id, &uri); }},
        {"PlayLocalContent start",
         [&](int* id) { return MrcpPlayLocalContent(u, "/a.wav", &metadata, -1, id, &uri); }},
        {"PlayLocalContentEx2 item",
         [&](int* id) {
             return MrcpPlayLocalContentEx2(u, "/a.wav", &metadata, 0, nullptr, id, &uri);
         }},
        {"PlayLocalContentEx2 id",
         [&](int*) {
             return MrcpPlayLocalContentEx2(u, "/a.wav", &metadata, 0, &items, nullptr, &uri);
         }},
        {"PlayWebContent uri",
         [&](int* id) { return MrcpPlayWebContent(u, nullptr, &metadata, nullptr, id); }},
        {"PlayWebContentEx start",
         [&](int* id) {
             return MrcpPlayWebContentEx(u, "http://w/a", &metadata, nullptr, -2, id);
         }},
        {"PlayRelayContent metadata",
         [&](int* id) {
             return MrcpPlayRelayContent(u, "http://w/a", nullptr, nullptr, id, &uri);
         }},
        {"PlayRelayContentEx id",
         [&](int*) {
             return MrcpPlayRelayContentEx(u, "http://w/a", &metadata, nullptr, 0, nullptr, &uri);
         }},
        {"SetNextTransportUri", [&](int*) { return MrcpSetNextTransportUri(u, nullptr, nullptr); }},
        {"SetNextLocalTransportUri path",
         [&](int* id) {
             return MrcpSetNextLocalTransportUri(u, nullptr, &metadata, nullptr, id, &uri);
         }},
        {"GetDeviceDescription udn",
         [&](int*) { return MrcpGetDeviceDescription(nullptr, &text); }},
        {"GetDeviceDescription out", [&](int*) { return MrcpGetDeviceDescription(u, nullptr); }},
        {"GetServiceDescription type",
         [&](int*) { return MrcpGetServiceDescription(u, nullptr, &text); }},
        {"GetProtocolInfo empty udn", [&](int*) { return MrcpGetProtocolInfo("", &protocols); }},
        {"GetProtocolInfo out", [&](int*) { return MrcpGetProtocolInfo(u, nullptr); }},
        {"MRCPGetDeviceList", [](int*) { return MRCPGetDeviceList(nullptr); }},
        {"Subscribe", [](int*) { return MrcpSubscribe(nullptr); }},
        {"UnSubscribe", [](int*) { return MrcpUnSubscribe(nullptr); }},
    };
    const std::vector<std::string> nullUdn = {
        "Stop udn",         "Resume",           "Next",
        "GetMediaInfo",     "GetPlayPosition",  "GetVolume",
        "GetMute",          "GetDeviceStatusInfo", "LeaveParty",
        "XSkipDynamicBuffer", "XStopSlideShow", "XSetSlideShowEffectHint",
        "GetDeviceDescription udn", "Subscribe", "UnSubscribe"};
    for (Row const& row : rows) {
        int id = -5;
        const bool udn = std::find(nullUdn.begin(), nullUdn.end(), row.name) != nullUdn.end();
        EXPECT_EQ(udn ? MRCP_DEVICE_NOT_FOUND : MRCP_INVALID_ARGUMENT, row.call(&id)) << row.name;
        EXPECT_EQ(-5, id) << row.name;
    }
    EXPECT_EQ(nullptr, uri);
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(nullptr, protocols);
    // Without a table nothing starts; without a start nothing stops.
    EXPECT_EQ(1, StartMrcp(nullptr));
    StopMrcp();
    MrcpSetUserAgent(nullptr);
    EXPECT_EQ(nullptr, lontavo::flatapi::MrcpCallbackTable::Current());
    // Before any start the arguments are valid and the control point is not there.
    int id = -5;
    EXPECT_EQ(MRCP_NOT_STARTED, MrcpGetVolume(u, &id));
    EXPECT_EQ(-5, id);
    EXPECT_EQ(MRCP_NOT_STARTED, MrcpPlayLocalContent(u, "/a.wav", &metadata, 0, &id, &uri));
    deviceinfo* list = reinterpret_cast<deviceinfo*>(0x1);
    EXPECT_EQ(MRCP_NOT_STARTED, MRCPGetDeviceList(&list));
    EXPECT_EQ(reinterpret_cast<deviceinfo*>(0x1), list);
    EXPECT_EQ(MRCP_NOT_STARTED, MRCPRescanNetwork());
    EXPECT_EQ(nullptr, MrcpGetUserAgent());
}

// The scripted renderer on loopback, listed in discovery, and the renderer control point
// started with the recorder's table.
class RendererFunctionsTest : public qnd_test::FlatNetworkTest {
  protected:
    void SetUp() override {
        qnd_test::FlatNetworkTest::SetUp();
        qnd_test::FakeUpnpDevice::Options options;
        options.ip = "127.0.0.1";
        options.uuid = "4e6f7274-6800-4000-8000-00000000c0de";
        options.answer_search = false;
        device_.reset(new qnd_test::FakeUpnpDevice(options));
        const std::string description = qnd_test::ReadFlatData("scripted-renderer.xml");
        ASSERT_FALSE(description.empty());
        device_->SetRoute("/desc.xml", qnd_test::FakeRoute{200, description, "", 0, false});
        Answer("/ctl/cm", "GetProtocolInfo",
               "<Source></Source><Sink>http-get:*:audio/mpeg:*</Sink>");
        ASSERT_TRUE(device_->Start()) << device_->Error();
        key_ = qnd_test::ListDescription(description, device_->Location(), device_->Ip(),
                                         device_->Port(), "127.0.0.1", "lo");
        ASSERT_FALSE(key_.empty());
        MrcpInitCallbacks table = FlatRecorder::RendererTable();
        ASSERT_EQ(0, StartMrcp(&table));
        // The caller's table may go at once: the control point keeps a copy.
        std::memset(&table, 0, sizeof table);
    }
    void TearDown() override {
        FlatRecorder::OnCall(nullptr);
        StopMrcp();
        lontavo::flatapi::DeferredStops::Drain();
        qnd_test::FlatNetworkTest::TearDown();
        device_.reset();
    }

    // A 200 answer of `action` on `path` with these output elements.
    void Answer(std::string const& path, std::string const& action,
                std::string const& outputs = std::string(), int status = 200) {
        qnd_test::FakeRoute route;
        route.status = status;
        route.body =
            Envelope("<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:Any:1\">" +
                     outputs + "</u:" + action + "Response>");
        device_->SetRoute(path, route);
    }
    static std::string Envelope(std::string const& inner) {
        return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
               "envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<s:Body>" +
               inner + "</s:Body></s:Envelope>\r\n";
    }
    // The last request that named `action` in its SOAPACTION header, of those from the
    // `from`th on.
    std::string LastRequest(std::string const& action, std::size_t from = 0) {
        std::string found;
        const std::vector<std::string> requests = device_->Requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (requests[i].find("#" + action + "\"") != std::string::npos) found = requests[i];
        return found;
    }
    // The call of slot `slot` (or of the error slot) under `id`.
    std::shared_ptr<FlatCall> WaitForResult(int id, const char* slot) {
        return FlatRecorder::WaitFor(
            [&](FlatCall const& c) {
                return c.id == static_cast<unsigned>(id) &&
                       (c.slot == slot || c.slot == "mrcp_error");
            },
            8000);
    }

    std::unique_ptr<qnd_test::FakeUpnpDevice> device_;
    std::string key_;
};

struct ActionRow {
    const char* what;
    const char* path;    // control path answered
    const char* action;  // SOAP action sent and answered
    const char* outputs;
    std::function<int(const char*, int*)> call;
    std::vector<std::string> sent;  // texts the request holds
    const char* slot;
    const char* name;  // action name of the slot call
    std::function<void(FlatCall const&)> check;
};

TEST_F(RendererFunctionsTest, EveryActionSendsItsRequestAndItsAnswerReachesItsSlot) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const std::vector<ActionRow> rows = {
        {"stop",
         "/ctl/avt",
         "Stop",
         "",
         MrcpStop,
         {"<InstanceID>0</InstanceID>"},
         "avs",
         "Stop",
         nullptr},
        {"seek",
         "/ctl/avt",
         "Seek",
         "",
         [](const char* u, int* id) { return MrcpSeek(u, "REL_TIME", 75, id); },
         {"<Unit>REL_TIME</Unit>", "<Target>00:01:15</Target>"},
         "avs",
         "Seek",
         nullptr},
        {"pause", "/ctl/avt", "Pause", "", MrcpPause, {}, "avs", "Pause", nullptr},
        {"resume",
         "/ctl/avt",
         "Play",
         "",
         MrcpResume,
         {"<Speed>1</Speed>"},
         "avs",
         "Play",
         nullptr},
        {"next", "/ctl/avt", "Next", "", MrcpNext, {}, "avs", "Next", nullptr},
        {"previous", "/ctl/avt", "Previous", "", MrcpPrevious, {}, "avs", "Previous", nullptr},
        {"media info",
         "/ctl/avt",
         "GetMediaInfo",
         "<NrTracks>1</NrTracks><MediaDuration>0:03:05</MediaDuration><CurrentURI>http://10.9.8.7/"
         "t.mp3</CurrentURI>",
         MrcpGetMediaInfo,
         {},
         "avs",
         "GetMediaInfo",
         [](FlatCall const& c) {
             EXPECT_EQ("http://10.9.8.7/t.mp3", c.texts[1]);
             EXPECT_EQ("0:03:05", c.texts[2]);
         }},
        {"transport info",
         "/ctl/avt",
         "GetTransportInfo",
         "<CurrentTransportState>PAUSED_PLAYBACK</CurrentTransportState>"
         "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>",
         MrcpGetTransportInfo,
         {},
         "avs",
         "GetTransportInfo",
         [](FlatCall const& c) { EXPECT_EQ(3, c.numbers[1]); }},
        {"position",
         "/ctl/avt",
         "GetPositionInfo",
         "<Track>1</Track><RelTime>0:00:42</RelTime>",
         MrcpGetPlayPosition,
         {},
         "avs",
         "GetPlayPosition",
         [](FlatCall const& c) { EXPECT_EQ(42, c.numbers[0]); }},
        {"get volume",
         "/ctl/rcs",
         "GetVolume",
         "<CurrentVolume>33</CurrentVolume>",
         MrcpGetVolume,
         {"<Channel>Master</Channel>"},
         "rcs",
         "GetVolume",
         [](FlatCall const& c) { EXPECT_EQ(33, c.numbers[0]); }},
        {"set volume",
         "/ctl/rcs",
         "SetVolume",
         "",
         [](const char* u, int* id) { return MrcpSetVolume(u, 18, id); },
         {"<DesiredVolume>18</DesiredVolume>"},
         "rcs",
         "SetVolume",
         nullptr},
        {"get mute",
         "/ctl/rcs",
         "GetMute",
         "<CurrentMute>1</CurrentMute>",
         MrcpGetMute,
         {},
         "rcs",
         "GetMute",
         [](FlatCall const& c) { EXPECT_EQ(1, c.numbers[0]); }},
        {"set mute",
         "/ctl/rcs",
         "SetMute",
         "",
         [](const char* u, int* id) { return MrcpSetMute(u, true, id); },
         {"<DesiredMute>1</DesiredMute>"},
         "rcs",
         "SetMute",
         nullptr},
        {"party status",
         "/ctl/party",
         "GetDeviceStatusInfo",
         "<ActionStatus>0</ActionStatus><FriendlyName>Loft</FriendlyName><DeviceStatus>1"
         "</DeviceStatus><PartyId>p-4</PartyId><PartyState>2</PartyState><Volume>40</Volume>",
         MrcpGetDeviceStatusInfo,
         {},
         "wha",
         "GetDeviceStatusInfo",
         [](FlatCall const& c) {
             EXPECT_EQ((std::vector<std::string>{c.texts[0], "Loft", "p-4"}), c.texts);
             EXPECT_EQ((std::vector<long long>{0, 1, 2, 40}), c.numbers);
         }},
        {"create party",
         "/ctl/party",
         "CreateParty",
         "<ActionStatus>0</ActionStatus><PartyId>p-5</PartyId>",
         MrcpCreateParty,
         {},
         "wha",
         "CreateParty",
         [](FlatCall const& c) { EXPECT_EQ("p-5", c.texts[2]); }},
        {"join party",
         "/ctl/party",
         "JoinParty",
         "<ActionStatus>0</ActionStatus>",
         [](const char* u, int* id) { return MrcpJoinParty(u, "p-5 & co", id); },
         {"<PartyId>p-5 &amp; co</PartyId>"},
         "wha",
         "JoinPartyt",
         nullptr},
        {"leave party",
         "/ctl/party",
         "LeaveParty",
         "<ActionStatus>0</ActionStatus>",
         MrcpLeaveParty,
         {},
         "wha",
         "LeaveParty",
         nullptr},
        {"zoom port",
         "/ctl/avt",
         "X_GetZoomPort",
         "<Port>8811</Port><AdditionalInfo>z</AdditionalInfo>",
         MrcpXGetZoomPort,
         {},
         "avs",
         "X_GetZoomPort",
         [](FlatCall const& c) { EXPECT_EQ("8811", c.texts[3]); }},
        {"stopped reason",
         "/ctl/avt",
         "X_GetStoppedReason",
         "<StoppedReason>STOPPED_CP</StoppedReason><StoppedReasonData>other app"
         "</StoppedReasonData>",
         MrcpXGetStoppedReason,
         {},
         "avs",
         "X_GetStoppedReason",
         [](FlatCall const& c) {
             EXPECT_EQ(1, c.numbers[2]);
             EXPECT_EQ("other app", c.texts[4]);
         }},
        {"skip buffer",
         "/ctl/avt",
         "X_SkipDynamicBuffer",
         "",
         MrcpXSkipDynamicBuffer,
         {},
         "avs",
         "X_SkipDynamicBuffer",
         nullptr},
        {"start slideshow at 0 s",
         "/ctl/avt",
         "X_StartSlideShow",
         "",
         [](const char* u, int* id) { return MrcpXStartSlideShow(u, 0, id); },
         {"<Interval>1</Interval>"},
         "avs",
         "X_StartSlideShow",
         nullptr},
        {"stop slideshow",
         "/ctl/avt",
         "X_StopSlideShow",
         "",
         MrcpXStopSlideShow,
         {},
         "avs",
         "X_StopSlideShow",
         nullptr},
        {"auto slideshow",
         "/ctl/rcs",
         "X_SetAutoSlideShowMode",
         "",
         [](const char* u, int* id) { return MrcpXSetAutoSlideShowMode(u, true, id); },
         {"<AutoSlideShowMode>ON</AutoSlideShowMode>"},
         "rcs",
         "SetAutoSlideShowMode",
         nullptr},
        {"effect hint",
         "/ctl/rcs",
         "X_SetSlideShowEffectHint",
         "",
         [](const char* u, int* id) { return MrcpXSetSlideShowEffectHint(u, false, id); },
         {"<SlideShowEffectHint>OFF</SlideShowEffectHint>"},
         "rcs",
         "SetSlideShowEffectHint",
         nullptr},
        {"bgm volume",
         "/ctl/avt",
         "X_SetBGMVolume",
         "",
         [](const char* u, int* id) { return MrcpXSetBGMVolume(u, 12, id); },
         {"<BackgroundMusicVolume>12</BackgroundMusicVolume>"},
         "avs",
         "X_SetBGMVolume",
         nullptr},
    };
    for (ActionRow const& row : rows) {
        Answer(row.path, row.action, row.outputs);
        int id = -5;
        ASSERT_EQ(0, row.call(key_.c_str(), &id)) << row.what;
        ASSERT_GT(id, 0) << row.what;
        std::shared_ptr<FlatCall> call = WaitForResult(id, row.slot);
        ASSERT_TRUE(call) << row.what;
        EXPECT_EQ(row.slot, call->slot)
            << row.what << ": "
            << qnd_test::TextOrNull(call->texts.empty() ? nullptr : call->texts[0].c_str());
        EXPECT_EQ(row.name, call->action) << row.what;
        EXPECT_EQ(0, call->code) << row.what;
        ASSERT_FALSE(call->texts.empty()) << row.what;
        EXPECT_EQ(key_, call->texts[0]) << row.what;
        const std::string request = LastRequest(row.action);
        ASSERT_FALSE(request.empty()) << row.what;
        EXPECT_EQ(0u, request.find(std::string("POST ") + row.path + " ")) << row.what;
        for (std::string const& text : row.sent)
            EXPECT_NE(std::string::npos, request.find(text)) << row.what << ": " << text;
        if (row.check) row.check(*call);
    }
}

TEST_F(RendererFunctionsTest, FaultsReachTheErrorSlotAndUnknownRenderersAre9001) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::FakeRoute fault;
    fault.status = 500;
    fault.body = Envelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
        "<errorDescription>Transition not available</errorDescription></UPnPError></detail>"
        "</s:Fault>");
    device_->SetRoute("/ctl/avt", fault);
    int id = -5;
    ASSERT_EQ(0, MrcpPause(key_.c_str(), &id));
    std::shared_ptr<FlatCall> call = WaitForResult(id, "mrcp_error");
    ASSERT_TRUE(call);
    EXPECT_EQ("mrcp_error", call->slot);
    EXPECT_EQ(701, call->code);
    EXPECT_EQ("Pause", call->action);
    EXPECT_EQ(std::vector<std::string>{"Transition not available"}, call->texts);

    // An unknown renderer: 9001 and, by each function's rule, the id untouched or 0.
    id = -5;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, MrcpStop(kNoSuchUdn, &id));
    EXPECT_EQ(-5, id);
    int state = -5;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, MrcpGetPlayerState(kNoSuchUdn, &state, &id));
    EXPECT_EQ(-5, state);
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, MrcpXGetStoppedReason(kNoSuchUdn, &id));
    EXPECT_EQ(0, id);
    Metadata metadata{};
    char title[] = "Evening Tone";
    metadata.title = title;
    id = -5;
    char* uri = nullptr;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND,
              MrcpPlayLocalContent(kNoSuchUdn, "/a.wav", &metadata, 0, &id, &uri));
    EXPECT_EQ(0, id);
    EXPECT_EQ(nullptr, uri);
    id = -5;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND,
              MrcpPlayWebContent(kNoSuchUdn, "http://10.9.8.7/a.mp3", &metadata, nullptr, &id));
    EXPECT_EQ(-5, id);
    char* text = nullptr;
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, MrcpGetDeviceDescription(kNoSuchUdn, &text));
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, MrcpSubscribe(kNoSuchUdn));
    EXPECT_EQ(nullptr, text);
}

TEST_F(RendererFunctionsTest, QueriesAnswerAtOnceFromWhatIsKnown) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Nothing learnt yet: state 4, and nothing is sent for it.
    int state = -5, id = -5;
    ASSERT_EQ(0, MrcpGetPlayerState(key_.c_str(), &state, &id));
    EXPECT_EQ(4, state);
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, MrcpGetPlayerState(key_.c_str(), nullptr, &id));
    Answer("/ctl/avt", "GetTransportInfo",
           "<CurrentTransportState>PLAYING</CurrentTransportState>");
    ASSERT_EQ(0, MrcpGetTransportInfo(key_.c_str(), &id));
    ASSERT_TRUE(WaitForResult(id, "avs"));
    ASSERT_EQ(0, MrcpGetPlayerState(key_.c_str(), &state, &id));
    EXPECT_EQ(2, state);
    EXPECT_EQ(0, id);

    char* description = nullptr;
    ASSERT_EQ(0, MrcpGetDeviceDescription(key_.c_str(), &description));
    ASSERT_NE(nullptr, description);
    EXPECT_NE(nullptr, std::strstr(description, "<modelName>MA-12</modelName>"));
    std::free(description);
    description = nullptr;
    // A device listed without its service descriptions gives an empty text (the live test
    // reads a real one).
    ASSERT_EQ(0, MrcpGetServiceDescription(key_.c_str(), "RenderingControl", &description));
    ASSERT_NE(nullptr, description);
    std::free(description);

    deviceinfo* list = nullptr;
    ASSERT_EQ(0, MRCPGetDeviceList(&list));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(key_, list->udn);
    EXPECT_STREQ("Loft Speaker & Lamp", list->device_name);
    EXPECT_EQ(nullptr, list->next);
    FreeDeviceInfoList(list);
    EXPECT_EQ(0, MRCPRescanNetwork());

    EXPECT_EQ(nullptr, MrcpGetUserAgent());
    MrcpSetUserAgent("DLNADOC/1.50 Fernhill/3.1");
    char* agent = MrcpGetUserAgent();
    ASSERT_NE(nullptr, agent);
    EXPECT_STREQ("DLNADOC/1.50 Fernhill/3.1", agent);
    std::free(agent);
    Answer("/ctl/rcs", "GetMute", "<CurrentMute>0</CurrentMute>");
    ASSERT_EQ(0, MrcpGetMute(key_.c_str(), &id));
    ASSERT_TRUE(WaitForResult(id, "rcs"));
    EXPECT_NE(std::string::npos,
              LastRequest("GetMute").find("USER-AGENT: DLNADOC/1.50 Fernhill/3.1"));
}

// The functions whose renderer operation builds a document or runs a play sequence: server
// items, web and relayed URIs and next tracks (SetAVTransportURI or SetNextAVTransportURI,
// then Play for the plays, reported as "Play" under the first request's id), slideshow
// playlists and background music (their documents escaped once on the wire).
TEST_F(RendererFunctionsTest, PlaysPlaylistsAndBackgroundMusicSendTheirRequests) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The content server serves on the renderer's interface.
    Activate("lo", "127.0.0.1", "255.0.0.0");
    for (const char* action : {"SetAVTransportURI", "Play", "SetNextAVTransportURI",
                               "X_SetPlayList", "X_UpdatePlayList", "X_SetBGM"})
        Answer(std::string("/ctl/avt#") + action, action);

    // A server's audio item with one resource the renderer's Sink list accepts.
    qnd_test::FlatAudioItem song("a-7", "Tide & Stone", "http://10.9.8.7/tide.mp3", "audio/mpeg");
    char serverName[] = "Cellar Library";
    playitemslist& play = song.list;
    play.server_name = serverName;
    char title[] = "Tide & Stone", mime[] = "audio/mpeg";
    Metadata metadata{};
    metadata.title = title;
    metadata.mime_type = mime;
    char artist[] = "Wren Hollis", album[] = "Low Water";
    AlbumDetails details{};
    details.artist = artist;
    details.album_title = album;

    char date[] = "2026-05-01", picture[] = "http://10.9.8.7/shore.jpg";
    playlistitems entry{};
    entry.size = 4096;
    entry.type = 0;
    entry.date = date;
    entry.uri = picture;
    char music[] = "http://10.9.8.7/calm.mp3";
    bgmitems bgm{};
    bgm.title = title;
    bgm.album = album;
    bgm.artist = artist;
    bgm.uri = music;

    const qnd_test::ScopedTempDir scoped_dir("qnd-flat-next");
    const std::string dir = scoped_dir.Path();
    const std::string path = dir + "/Second Tide.mp3";
    ASSERT_TRUE(qnd_test::WriteFile(path, std::string(2048, '\x55')));

    struct Row {
        const char* what;
        std::function<int(const char*, int*, char**)> call;
        const char* first;              // the request the function sends
        std::vector<std::string> sent;  // texts of that request ("<served>": the served URI)
        bool played;                    // Play follows, and the result is "Play"
        const char* name;               // action name of the result
        bool serves;                    // a served URI is handed out
    };
    const std::vector<Row> rows = {
        {"server item",
         [&](const char* u, int* id, char**) { return MrcpPlay(u, &play, id); },
         "SetAVTransportURI",
         {"<CurrentURI>http://10.9.8.7/tide.mp3</CurrentURI>", "Tide &amp;amp; Stone"},
         true,
         "Play",
         false},
        {"server item with a seek unit",
         [&](const char* u, int* id, char**) { return MrcpPlayEx(u, &play, nullptr, -1, id); },
         "SetAVTransportURI",
         {"<CurrentURI>http://10.9.8.7/tide.mp3</CurrentURI>"},
         true,
         "Play",
         false},
        {"web URI",
         [&](const char* u, int* id, char**) {
             return MrcpPlayWebContent(u, "http://10.9.8.7/web.mp3", &metadata, &details, id);
         },
         "SetAVTransportURI",
         {"<CurrentURI>http://10.9.8.7/web.mp3</CurrentURI>", "Wren Hollis"},
         true,
         "Play",
         false},
        {"relayed URI",
         [&](const char* u, int* id, char** served) {
             return MrcpPlayRelayContent(u, " \thttp://127.0.0.1:9/relay.mp3\r\n", &metadata,
                                         nullptr, id, served);
         },
         "SetAVTransportURI",
         {"<CurrentURI><served></CurrentURI>"},
         true,
         "Play",
         true},
        {"next server item",
         [&](const char* u, int* id, char**) { return MrcpSetNextTransportUri(u, &song.item, id); },
         "SetNextAVTransportURI",
         {"<NextURI>http://10.9.8.7/tide.mp3</NextURI>"},
         false,
         "SetNextAVTransportURI",
         false},
        {"next local file",
         [&](const char* u, int* id, char** served) {
             return MrcpSetNextLocalTransportUri(u, path.c_str(), &metadata, nullptr, id, served);
         },
         "SetNextAVTransportURI",
         {"<NextURI><served></NextURI>"},
         false,
         "SetNextAVTransportURI",
         true},
        {"slideshow playlist",
         [&](const char* u, int* id, char**) {
             return MrcpXSetPlaylist(u, "Shore & Sea", &entry, "1", "3", false, id);
         },
         "X_SetPlayList",
         {"<AlbumTitle>Shore &amp; Sea</AlbumTitle>", "http://10.9.8.7/shore.jpg"},
         false,
         "X_SetPlayList",
         false},
        {"playlist update",
         [&](const char* u, int* id, char**) {
             return MrcpXUpdatePlayList(u, "Shore & Sea", &entry, nullptr, nullptr, "ADD", false,
                                        id);
         },
         "X_UpdatePlayList",
         {"<AlbumTitle>Shore &amp; Sea</AlbumTitle>", "http://10.9.8.7/shore.jpg"},
         false,
         "X_UpdatePlayList",
         false},
        {"background music",
         [&](const char* u, int* id, char**) { return MrcpXSetBGM(u, &bgm, id); },
         "X_SetBGM",
         {"http://10.9.8.7/calm.mp3", "Low Water"},
         false,
         "X_SetBGM",
         false},
    };
    for (Row const& row : rows) {
        const std::size_t before = device_->Requests().size();
        FlatRecorder::Clear();
        int id = -5;
        char* served = reinterpret_cast<char*>(0x1);
        ASSERT_EQ(0, row.call(key_.c_str(), &id, &served)) << row.what;
        ASSERT_GT(id, 0) << row.what;
        std::string uri;
        if (row.serves) {
            ASSERT_NE(reinterpret_cast<char*>(0x1), served) << row.what;
            uri = qnd_test::TextOrNull(served);
            std::free(served);
            EXPECT_EQ(0u, uri.find("http://127.0.0.1:")) << row.what << ": " << uri;
        } else {
            EXPECT_EQ(reinterpret_cast<char*>(0x1), served) << row.what;
        }
        std::shared_ptr<FlatCall> call = WaitForResult(id, "avs");
        ASSERT_TRUE(call) << row.what;
        EXPECT_EQ("avs", call->slot) << row.what;
        EXPECT_EQ(row.name, call->action) << row.what;
        EXPECT_EQ(0, call->code) << row.what;
        const std::string request = LastRequest(row.first, before);
        ASSERT_FALSE(request.empty()) << row.what;
        for (std::string text : row.sent) {
            const std::string::size_type mark = text.find("<served>");
            if (mark != std::string::npos) text.replace(mark, 8, uri);
            EXPECT_NE(std::string::npos, request.find(text)) << row.what << ": " << text;
        }
        EXPECT_EQ(row.played, !LastRequest("Play", before).empty()) << row.what;
    }
}

// A stop called from a result slot returns at once; no further result reaches the table, the
// stop completes on the stop thread, and a start afterwards works again.
TEST_F(RendererFunctionsTest, AStopFromInsideAResultReturnsAtOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    std::shared_ptr<std::promise<void> > returned = std::make_shared<std::promise<void> >();
    std::future<void> stopped = returned->get_future();
    std::shared_ptr<std::atomic<bool> > once = std::make_shared<std::atomic<bool> >(false);
    FlatRecorder::OnCall([returned, once](FlatCall const& call) {
        if (call.slot != "rcs" || once->exchange(true)) return;
        StopMrcp();
        returned->set_value();
    });
    Answer("/ctl/rcs", "GetVolume", "<CurrentVolume>7</CurrentVolume>");
    int id = 0;
    ASSERT_EQ(0, MrcpGetVolume(key_.c_str(), &id));
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(qnd_test::Scaled(10000)))
        << "the stop inside the result did not return";
    // The control point is gone for the caller at once.
    EXPECT_EQ(MRCP_NOT_STARTED, MrcpGetVolume(key_.c_str(), &id));
    lontavo::flatapi::DeferredStops::Drain();
    EXPECT_FALSE(lontavo::flatapi::DeferredStops::Pending());
    EXPECT_EQ(nullptr, lontavo::flatapi::MrcpCallbackTable::Current());
    // The one result (the renderer, listed before the start, was reported by the start).
    std::size_t results = 0;
    for (std::shared_ptr<FlatCall> const& call : FlatRecorder::Calls())
        if (call->slot != "mrcp_device") ++results;
    EXPECT_EQ(1u, results);

    MrcpInitCallbacks table = FlatRecorder::RendererTable();
    ASSERT_EQ(0, StartMrcp(&table));
    ASSERT_EQ(0, MrcpGetVolume(key_.c_str(), &id));
    std::shared_ptr<FlatCall> again = WaitForResult(id, "rcs");
    ASSERT_TRUE(again);
    EXPECT_EQ(7, again->numbers[0]);
}

}  // namespace
