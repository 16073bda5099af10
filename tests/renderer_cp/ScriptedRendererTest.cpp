// Renderer actions against a scripted renderer on loopback: what each answer becomes at the
// listeners and under which request id, what each failed answer becomes (exactly one
// OnErrorResponseReceived), the time-out, an answer for a renderer that left, and the SOAP
// requests the actions write.
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/Mrcp.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MRCPProfile;
using lontavo::mrcp::Mrcp;
using qnd_test::FakeRoute;
using qnd_test::MrcpCall;

// Drives the real control-point code over loopback: a test loads an answer into the scripted
// renderer, sends an action through the MediaRenderer object, then reads back what the recorder
// got. The request id ties the steps together, since an action hands out its id at once while its
// result arrives later on another thread. Answers have to be loaded before the action is sent, and
// settings changed before the call that depends on them. The tables in the tests pair what goes
// over the wire with the recorded call, or with the request text, that must come of it.
class ScriptedRendererTest : public qnd_test::MrcpNetworkTest {
  protected:
    // The scripted renderer must be running before GetMediaRenderer asks for it by key, and the
    // recorder is installed before any test action is sent. A failed ASSERT here makes gtest skip
    // the test body, so the tests use renderer_ without a null check.
    void SetUp() override {
        qnd_test::MrcpNetworkTest::SetUp();
        std::string error;
        ASSERT_TRUE(scripted_.Start(error)) << error;
        InstallRecorder();
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted_.Key(), renderer_));
        ASSERT_TRUE(renderer_);
    }
    // The test's own reference goes before the base fixture tears down, so this fixture does not
    // keep a renderer object alive through that. TearDown also runs after a failed SetUp, when
    // renderer_ may still be empty, and reset() on an empty pointer does nothing.
    void TearDown() override {
        renderer_.reset();
        qnd_test::MrcpNetworkTest::TearDown();
    }
    // Sends one action and waits for its call; the only call of its id.
    MrcpCall One(std::function<int(MediaRenderer&, int&)> const& send, int timeout_ms = 5000) {
        // Starting from 0 lets the check for an id above 0 prove that the action wrote one. The id
        // is the only key by which the answer can be found at the recorder.
        int id = 0;
        EXPECT_EQ(0, send(*renderer_, id));
        EXPECT_GT(id, 0);
        EXPECT_TRUE(recorder_.WaitForId(id, timeout_ms)) << "no answer for id " << id;
        // Nothing else may follow for the same id.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<MrcpCall> calls = recorder_.CallsOf(id);
        EXPECT_EQ(1u, calls.size());
        // With no call recorded, front() on the empty vector would be undefined behaviour. A
        // default MrcpCall is returned instead, and the EXPECTs above have already failed the
        // test.
        return calls.empty() ? MrcpCall() : calls.front();
    }

    qnd_test::ScriptedRenderer scripted_;
    // Tests that rescan fetch this pointer again, because the object it holds is then no longer
    // the one the profile works with.
    boost::shared_ptr<MediaRenderer> renderer_;
};

// The path, service, action and outputs make up the scripted answer, while slot, value and texts
// are what the recorder must show for it. Value is compared for every row, so a row without a
// numeric output still has to give the number the recorder then holds: -1 for SetVolume and Seek,
// 0 for Play and Stop. Texts is compared only when it is not empty.
struct AnswerRow {
    const char* what;
    std::function<int(MediaRenderer&, int&)> send;
    const char* path;
    const char* service;
    const char* action;
    const char* outputs;
    const char* slot;
    long value;
    std::vector<std::string> texts;
};

TEST_F(ScriptedRendererTest, EachAnswerReachesItsListenerUnderItsRequestId) {
    // The rows pin down how lenient the parsing is. A RelTime of 1:02:03.500 gives 3600 + 120 + 3
    // = 3723 seconds with the fraction dropped, NOT_IMPLEMENTED gives 0 and a missing element -1.
    // A volume of "+7" is read as 7, but a leading blank makes it -1. Mute given as "true" counts
    // as 0. The party texts come in the listener's order, not the answer's, and "40dB" is cut to
    // "40".
    const AnswerRow rows[] = {
        {"position with fraction", [](MediaRenderer& r, int& id) { return r.GetPlayPosition(id); },
         "/ctl/avt", "AVTransport:2", "GetPositionInfo",
         "<Track>1</Track><RelTime>1:02:03.500</RelTime>", "GetPositionInfo", 3723, {}},
        {"position not implemented",
         [](MediaRenderer& r, int& id) { return r.GetPlayPosition(id); }, "/ctl/avt",
         "AVTransport:2", "GetPositionInfo", "<RelTime>NOT_IMPLEMENTED</RelTime>",
         "GetPositionInfo", 0, {}},
        {"position absent", [](MediaRenderer& r, int& id) { return r.GetPlayPosition(id); },
         "/ctl/avt", "AVTransport:2", "GetPositionInfo", "", "GetPositionInfo", -1, {}},
        {"volume", [](MediaRenderer& r, int& id) { return r.GetVolume(id); }, "/ctl/rcs",
         "RenderingControl:1", "GetVolume", "<CurrentVolume>37</CurrentVolume>", "GetVolume", 37,
         {}},
        {"volume with a sign", [](MediaRenderer& r, int& id) { return r.GetVolume(id); },
         "/ctl/rcs", "RenderingControl:1", "GetVolume", "<CurrentVolume>+7</CurrentVolume>",
         "GetVolume", 7, {}},
        {"volume with a blank", [](MediaRenderer& r, int& id) { return r.GetVolume(id); },
         "/ctl/rcs", "RenderingControl:1", "GetVolume", "<CurrentVolume> 7</CurrentVolume>",
         "GetVolume", -1, {}},
        {"set volume", [](MediaRenderer& r, int& id) { return r.SetVolume(20, id); }, "/ctl/rcs",
         "RenderingControl:1", "SetVolume", "", "SetVolume", -1, {}},
        {"mute", [](MediaRenderer& r, int& id) { return r.GetMute(id); }, "/ctl/rcs",
         "RenderingControl:1", "GetMute", "<CurrentMute>1</CurrentMute>", "GetMute", 1, {}},
        {"mute as a word", [](MediaRenderer& r, int& id) { return r.GetMute(id); }, "/ctl/rcs",
         "RenderingControl:1", "GetMute", "<CurrentMute>true</CurrentMute>", "GetMute", 0, {}},
        {"set mute", [](MediaRenderer& r, int& id) { return r.SetMute(true, id); }, "/ctl/rcs",
         "RenderingControl:1", "SetMute", "", "SetMute", 0, {}},
        {"transport", [](MediaRenderer& r, int& id) { return r.GetTransportInfo(id); },
         "/ctl/avt", "AVTransport:2", "GetTransportInfo",
         "<CurrentTransportState>PAUSED_PLAYBACK</CurrentTransportState>"
         "<CurrentTransportStatus>OK</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>",
         "GetTransportInfo", 3, {}},
        {"resume is a play", [](MediaRenderer& r, int& id) { return r.Resume(id); }, "/ctl/avt",
         "AVTransport:2", "Play", "", "Play", 0, {}},
        {"stop", [](MediaRenderer& r, int& id) { return r.Stop(id); }, "/ctl/avt",
         "AVTransport:2", "Stop", "", "Stop", 0, {}},
        {"pause", [](MediaRenderer& r, int& id) { return r.Pause(id); }, "/ctl/avt",
         "AVTransport:2", "Pause", "", "Pause", 0, {}},
        {"next", [](MediaRenderer& r, int& id) { return r.Next(id); }, "/ctl/avt",
         "AVTransport:2", "Next", "", "Next", 0, {}},
        {"previous", [](MediaRenderer& r, int& id) { return r.Previous(id); }, "/ctl/avt",
         "AVTransport:2", "Previous", "", "Previous", 0, {}},
        {"seek", [](MediaRenderer& r, int& id) { return r.Seek("REL_TIME", 75, id); },
         "/ctl/avt", "AVTransport:2", "Seek", "", "Seek", -1, {}},
        {"stopped reason", [](MediaRenderer& r, int& id) { return r.XGetStoppedReason(id); },
         "/ctl/avt", "AVTransport:2", "X_GetStoppedReason",
         "<StoppedReason>EOS</StoppedReason><StoppedReasonData>Q&amp;A</StoppedReasonData>",
         "X_GetStoppedReason", 0, {"EOS", "Q&A"}},
        {"party status", [](MediaRenderer& r, int& id) { return r.GetDeviceStatusInfo(id); },
         "/ctl/party", "X_RiderUvorAzova:1", "GetDeviceStatusInfo",
         "<DeviceStatus>2</DeviceStatus><FriendlyName>Den &amp; Hall</FriendlyName>"
         "<PartyId>p-9</PartyId><PartyState>1</PartyState><Volume>40dB</Volume>"
         "<ActionStatus>0</ActionStatus>",
         "GetDeviceStatusInfo", 0, {"Den & Hall", "2", "p-9", "1", "40"}},
        {"create party", [](MediaRenderer& r, int& id) { return r.CreateParty(id); },
         "/ctl/party", "X_RiderUvorAzova:1", "CreateParty", "<PartyId>p-10</PartyId>",
         "CreateParty", -1, {"p-10"}},
    };
    // Every row to listeners that may block (their results come on the response pool), then
    // to listeners that only record (on the client thread that read the answer).
    for (bool recordsOnly : {false, true}) {
        // The flag is set before the recorder is installed again, so that the whole table runs
        // with the new kind of listener. Changing the order would leave the first rows of a pass
        // with a recorder installed under the old flag.
        recorder_.records_only = recordsOnly;
        InstallRecorder();
        const char* thread = recordsOnly ? "qnd-client-" : "qnd-disp-rsp-";
        for (AnswerRow const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " to " + thread);
            // The answer has to be in place before One sends the action, as the client may read it
            // before One even starts to wait.
            scripted_.AnswerOk(row.path, row.service, row.action, row.outputs);
            MrcpCall call = One(row.send);
            EXPECT_EQ(row.slot, call.slot);
            EXPECT_EQ(0, call.result);
            EXPECT_EQ(scripted_.Key(), call.udn);
            EXPECT_EQ(row.value, call.value);
            if (!row.texts.empty()) {
                EXPECT_EQ(row.texts, call.texts);
            }
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test: the result is 0 for a thread such as "qnd-client-1" and npos for one of
            // the other pool.
            EXPECT_EQ(0u, call.thread.rfind(thread, 0)) << call.thread;
        }
    }
}

// The metadata travels as escaped XML inside the SOAP answer and must be unescaped exactly once.
// One pass turns "&lt;" into "<" and "&amp;amp;" into "&amp;", which leaves a well-formed
// document; a second pass would leave a bare "&" in the title and break it.
TEST_F(ScriptedRendererTest, MetadataArrivesAsADocumentAndExtraValuesGoToWriteStatus) {
    scripted_.AnswerOk(
        "/ctl/avt", "AVTransport:2", "GetMediaInfo",
        "<NrTracks>3 tracks</NrTracks><MediaDuration>0:03:10</MediaDuration>"
        "<CurrentURI>http://10.0.0.5:9000/a.mp3?x=1&amp;y=2</CurrentURI>"
        "<CurrentURIMetaData>&lt;DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
        "&gt;&lt;item&gt;&lt;dc:title&gt;Salt &amp;amp; Pepper&lt;/dc:title&gt;&lt;/item&gt;"
        "&lt;/DIDL-Lite&gt;</CurrentURIMetaData><NextURI></NextURI>"
        "<NextURIMetaData>NOT_IMPLEMENTED</NextURIMetaData><PlayMedium>NETWORK</PlayMedium>"
        "<RecordMedium>NOT_IMPLEMENTED</RecordMedium><WriteStatus>NOT_IMPLEMENTED</WriteStatus>"
        "<X_Extra>last</X_Extra>");
    MrcpCall call = One([](MediaRenderer& r, int& id) { return r.GetMediaInfo(id); });
    // An assertion, not an expectation, because the media fields say nothing if the call went to
    // another slot.
    ASSERT_EQ("GetMediaInfo", call.slot);
    // "3 tracks" counts as 3: the digits at the front are used and the rest is ignored.
    EXPECT_EQ(3, call.media.NrTracks);
    EXPECT_EQ("http://10.0.0.5:9000/a.mp3?x=1&y=2", call.media.CurrentURI);
    EXPECT_EQ("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item>"
              "<dc:title>Salt &amp; Pepper</dc:title></item></DIDL-Lite>",
              call.media.CurrentURIMetaData);
    EXPECT_EQ("NETWORK", call.media.PlayMedium);
    // The answer's own WriteStatus is NOT_IMPLEMENTED, but the unknown X_Extra element after it is
    // what the listener sees in that field.
    EXPECT_EQ("last", call.media.WriteStatus);
}

// Status and body are sent by the scripted renderer; code and description are what the listener
// must be told, which differ from the HTTP status in these rows.
struct FaultRow {
    const char* what;
    int status;
    std::string body;
    int code;
    const char* description;
};

TEST_F(ScriptedRendererTest, EveryFailedAnswerReachesOnErrorResponseReceivedOnce) {
    // Only a readable UPnP fault keeps its own code and text. A bare 401 becomes 606, and the
    // other failures become 501, among them answers with status 200 whose body is empty, is not
    // SOAP, or is a valid envelope for GetMute when GetVolume was asked.
    const FaultRow rows[] = {
        {"UPnP fault", 500, qnd_test::SoapFault(718, "Invalid InstanceID"), 718,
         "Invalid InstanceID"},
        {"HTML 500 page", 500, "<html><body><h1>500 Internal Server Error</h1></body></html>", 501,
         "Action Failed"},
        {"404 page", 404, "<html><head><title>Not Found</title></head></html>", 501,
         "Action Failed"},
        {"bare 401", 401, "", 606, "Action not authorized"},
        {"bare 500", 500, "", 501, "Action Failed"},
        {"200 without a body", 200, "", 501, "Action Failed"},
        {"200 with no SOAP envelope", 200, "OK", 501, "Action Failed"},
        {"200 naming another action", 200,
         qnd_test::SoapEnvelope("<u:GetMuteResponse xmlns:u=\"urn:schemas-upnp-org:service:"
                                "RenderingControl:1\"><CurrentMute>0</CurrentMute>"
                                "</u:GetMuteResponse>"),
         501, "Action Failed"},
    };
    for (FaultRow const& row : rows) {
        SCOPED_TRACE(row.what);
        // A new route for each row, so that nothing set for an earlier row is carried over.
        FakeRoute route;
        route.status = row.status;
        route.body = row.body;
        scripted_.Answer("/ctl/rcs", route);
        MrcpCall call = One([](MediaRenderer& r, int& id) { return r.GetVolume(id); });
        EXPECT_EQ("RcsError", call.slot);
        EXPECT_EQ(row.code, call.result);
        // The error call carries the action's name first and the description second. The extra
        // parentheses are needed because the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        EXPECT_EQ((std::vector<std::string>{"GetVolume", row.description}), call.texts);
    }
    // The transport group has its own error slot.
    FakeRoute fault;
    fault.status = 500;
    fault.body = qnd_test::SoapFault(701, "Transition not available");
    scripted_.Answer("/ctl/avt", fault);
    MrcpCall call = One([](MediaRenderer& r, int& id) { return r.Pause(id); });
    EXPECT_EQ("Error", call.slot);
    EXPECT_EQ(701, call.result);
    EXPECT_EQ((std::vector<std::string>{"Pause", "Transition not available"}), call.texts);
    // So has the vendor slideshow hint, which belongs to rendering control.
    scripted_.Answer("/ctl/rcs", fault);
    // The same fault body is used as for Pause, so the different slot comes from the service the
    // action belongs to and not from the error code.
    call = One([](MediaRenderer& r, int& id) { return r.XSetSlideShowEffectHint(true, id); });
    EXPECT_EQ("RcsError", call.slot);
    EXPECT_EQ(701, call.result);
}

TEST_F(ScriptedRendererTest, AnActionWithoutAnswerTimesOutWith801) {
    // The short time-out must be in force before the action is sent. At 600 ms it ends well inside
    // the 5000 ms that One waits, so a missing time-out shows up as a missing call.
    control_settings_.action_timeout_ms = 600;
    qnd_upnp::cp_control::SetControlSettings(control_settings_);
    FakeRoute silent;
    silent.silent = true;
    scripted_.Answer("/ctl/avt", silent);
    MrcpCall call = One([](MediaRenderer& r, int& id) { return r.Stop(id); }, 5000);
    EXPECT_EQ("Error", call.slot);
    EXPECT_EQ(801, call.result);
    EXPECT_EQ((std::vector<std::string>{"Stop", "Action Timeout"}), call.texts);
}

// A rescan drops the renderer objects while answers are on their way: each is reported as it
// came, under its own id; only a play sequence, which cannot go on, ends with 9001. The object
// made again for the renderer is not taken for the one that sent the actions.
TEST_F(ScriptedRendererTest, AnswersInFlightAcrossARescanKeepTheirResults) {
    // Long enough for the rescan to come first, on a busy machine too.
    const int kHeldMs = qnd_test::ScaledMs(800);
    // Twice the hold, so a held answer arrives before its action times out: with a hold of 800 ms
    // the limit is 1600 ms. Only the silent row is meant to reach it.
    control_settings_.action_timeout_ms = 2 * kHeldMs;
    qnd_upnp::cp_control::SetControlSettings(control_settings_);
    // Builds a successful answer that is held back for kHeldMs, which is the gap in which the
    // rescan has to happen.
    auto ok = [&](const char* service, const char* action, std::string const& outputs) {
        FakeRoute route;
        route.body = qnd_test::SoapEnvelope(std::string("<u:") + action +
                                            "Response xmlns:u=\"urn:schemas-upnp-org:service:" +
                                            service + "\">" + outputs + "</u:" + action +
                                            "Response>");
        route.delay_ms = kHeldMs;
        return route;
    };
    FakeRoute fault;
    fault.status = 500;
    fault.body = qnd_test::SoapFault(718, "Invalid Instance Given");
    fault.delay_ms = kHeldMs;
    FakeRoute silent;
    silent.silent = true;
    const lontavo::profile_utils::MediaItem song = qnd_test::ServerMediaItem(
        "Song", lontavo::profile_utils::Item::AUDIO, "audio/mpeg", "http://10.60.0.2:8200/1.mp3");
    // Held has the form path#Action and names the single request that gets the special answer.
    // Value is checked only for rows that end in neither an error slot nor Play; in the others its
    // 0 is a filler.
    struct Row {
        const char* what;
        const char* held;  // the request whose answer comes after the rescan
        FakeRoute answer;
        std::function<int(MediaRenderer&, int&)> send;
        const char* slot;
        int result;
        long value;
    };
    const Row rows[] = {
        {"a fault keeps its code", "/ctl/rcs#SetVolume", fault,
         [](MediaRenderer& r, int& id) { return r.SetVolume(30, id); }, "RcsError", 718, 0},
        {"a success keeps its values", "/ctl/rcs#GetVolume",
         ok("RenderingControl:1", "GetVolume", "<CurrentVolume>5</CurrentVolume>"),
         [](MediaRenderer& r, int& id) { return r.GetVolume(id); }, "GetVolume", 0, 5},
        {"the state as the answer gives it", "/ctl/avt#GetTransportInfo",
         ok("AVTransport:1", "GetTransportInfo",
            "<CurrentTransportState>PAUSED_PLAYBACK</CurrentTransportState>"),
         [](MediaRenderer& r, int& id) { return r.GetTransportInfo(id); }, "GetTransportInfo", 0,
         lontavo::mrcp::MEDIA_RENDERER_PAUSED},
        {"the caller's Seek", "/ctl/avt#Seek", ok("AVTransport:1", "Seek", ""),
         [](MediaRenderer& r, int& id) { return r.Seek("REL_TIME", 20, id); }, "Seek", 0, -1},
        {"a Resume", "/ctl/avt#Play", ok("AVTransport:1", "Play", ""),
         [](MediaRenderer& r, int& id) { return r.Resume(id); }, "Play", 0, 0},
        {"a time-out is 801", "/ctl/avt#Stop", silent,
         [](MediaRenderer& r, int& id) { return r.Stop(id); }, "Error", 801, 0},
        {"a play sequence at its SetAVTransportURI", "/ctl/avt#SetAVTransportURI",
         ok("AVTransport:1", "SetAVTransportURI", ""),
         [&](MediaRenderer& r, int& id) {
             // Song is const and shared by the rows, so each send plays its own copy and whatever
             // Play does to its argument stays there.
             lontavo::profile_utils::MediaItem item = song;
             return r.Play(item, id);
         },
         "Play", 9001, 0},
        {"a play sequence at its Play", "/ctl/avt#Play", ok("AVTransport:1", "Play", ""),
         [&](MediaRenderer& r, int& id) {
             lontavo::profile_utils::MediaItem item = song;
             return r.Play(item, id);
         },
         "Play", 9001, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // Both steps of a play sequence are first set to answer without a hold, which also clears
        // what an earlier row held back. The row's own answer must come last, or these lines would
        // overwrite it. For the row held at Play, SetAVTransportURI thus answers quickly and the
        // sequence gets as far as its Play request.
        scripted_.AnswerAction("/ctl/avt", "AVTransport:1", "SetAVTransportURI");
        scripted_.AnswerAction("/ctl/avt", "AVTransport:1", "Play");
        scripted_.Answer(row.held, row.answer);
        // The paths used in this table, with their "#", are 9 characters long, so
        // "/ctl/rcs#SetVolume" leaves "SetVolume". A row with a path of another length, such as
        // /ctl/party, would be cut in the wrong place.
        const std::string action = std::string(row.held).substr(9);
        const std::size_t before = scripted_.RequestsOf(action).size();
        int id = 0;
        ASSERT_EQ(0, row.send(*renderer_, id));
        // The rescan may only start once the renderer has the request; before that the action
        // might not be in flight at all. Counting from the earlier total keeps requests of
        // previous rows from ending the wait too soon.
        ASSERT_TRUE(qnd_test::WaitUntil(
            [&] { return scripted_.RequestsOf(action).size() > before; }, 5000));
        ASSERT_EQ(0, Mrcp::GetInstance()->RescanNetwork());
        ASSERT_TRUE(recorder_.WaitForId(id, 5000));
        // Time for a wrong second call under the same id to show up before the calls are counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<MrcpCall> calls = recorder_.CallsOf(id);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(row.slot, calls[0].slot);
        EXPECT_EQ(row.result, calls[0].result);
        EXPECT_EQ(scripted_.Key(), calls[0].udn);
        if (std::string(row.slot) != "Error" && std::string(row.slot) != "RcsError" &&
            std::string(row.slot) != "Play") {
            EXPECT_EQ(row.value, calls[0].value);
        }
        // The renderer is made again from discovery's list for the next row.
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted_.Key(), renderer_));
    }

    // A play of the old object answered while the new one plays: each play request gets its
    // own answer, and the new object's sequence is not taken over by the old one's answer.
    scripted_.AnswerAction("/ctl/avt", "AVTransport:1", "Play");
    // Only SetAVTransportURI is held, and for the same time in both sequences, so the old object's
    // answer falls due while the new object is still waiting for its own. That is the moment at
    // which the two could be mixed up.
    scripted_.AnswerAction("/ctl/avt", "AVTransport:1", "SetAVTransportURI", "", kHeldMs);
    lontavo::profile_utils::MediaItem first = song;
    int oldId = 0;
    ASSERT_EQ(0, renderer_->Play(first, oldId));
    ASSERT_EQ(0, Mrcp::GetInstance()->RescanNetwork());
    ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted_.Key(), renderer_));
    const std::size_t plays = scripted_.RequestsOf("Play").size();
    lontavo::profile_utils::MediaItem second = song;
    int newId = 0;
    ASSERT_EQ(0, renderer_->Play(second, newId));
    ASSERT_TRUE(recorder_.WaitForId(oldId, 5000));
    ASSERT_TRUE(recorder_.WaitForId(newId, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(1u, recorder_.CallsOf(oldId).size());
    EXPECT_EQ(9001, recorder_.CallsOf(oldId)[0].result);
    ASSERT_EQ(1u, recorder_.CallsOf(newId).size());
    EXPECT_EQ("Play", recorder_.CallsOf(newId)[0].slot);
    EXPECT_EQ(0, recorder_.CallsOf(newId)[0].result);
    // The old sequence ends at 9001 without sending its Play, so exactly one more Play request,
    // that of the new object, may have reached the renderer.
    EXPECT_EQ(plays + 1, scripted_.RequestsOf("Play").size());
}

// Soap_action picks out the request; each text in present must occur in it and none of those in
// absent may.
struct RequestRow {
    const char* what;
    std::function<int(MediaRenderer&, int&)> send;
    const char* soap_action;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(ScriptedRendererTest, ActionsWriteTheirArgumentsEscapedOnce) {
    // The expected texts include the line breaks between arguments, so they fix the order as well
    // as the values. Seek turns 3725 seconds into 01:02:05 (3600 + 120 + 5). A party id is taken
    // as plain text: "&" is sent as "&amp;", and an id that already reads "a&amp;b" is escaped
    // again to "a&amp;amp;b", so the renderer decodes exactly what the caller passed.
    const RequestRow rows[] = {
        {"set volume 0", [](MediaRenderer& r, int& id) { return r.SetVolume(0, id); },
         "urn:schemas-upnp-org:service:RenderingControl:1#SetVolume",
         {"<InstanceID>0</InstanceID>\r\n<Channel>Master</Channel>\r\n<DesiredVolume>0</DesiredVolume>"},
         {}},
        {"unmute", [](MediaRenderer& r, int& id) { return r.SetMute(false, id); },
         "urn:schemas-upnp-org:service:RenderingControl:1#SetMute",
         {"<DesiredMute>0</DesiredMute>"}, {}},
        {"resume", [](MediaRenderer& r, int& id) { return r.Resume(id); },
         "urn:schemas-upnp-org:service:AVTransport:2#Play",
         {"<InstanceID>0</InstanceID>\r\n<Speed>1</Speed>"}, {}},
        {"stop the slideshow", [](MediaRenderer& r, int& id) { return r.XStopSlideShow(id); },
         "urn:schemas-upnp-org:service:AVTransport:2#X_StopSlideShow", {}, {"InstanceID"}},
        {"skip the buffer", [](MediaRenderer& r, int& id) { return r.X_SkipDynamicBuffer(id); },
         "urn:schemas-upnp-org:service:AVTransport:2#X_SkipDynamicBuffer", {}, {"InstanceID"}},
        {"slideshow interval", [](MediaRenderer& r, int& id) { return r.XStartSlideShow(-3, id); },
         "urn:schemas-upnp-org:service:AVTransport:2#X_StartSlideShow",
         {"<Interval>-3</Interval>"}, {"InstanceID"}},
        {"seek in time", [](MediaRenderer& r, int& id) { return r.Seek("REL_TIME", 3725, id); },
         "urn:schemas-upnp-org:service:AVTransport:2#Seek",
         {"<Unit>REL_TIME</Unit>\r\n<Target>01:02:05</Target>"}, {}},
        {"auto slideshow", [](MediaRenderer& r, int& id) { return r.XSetAutoSlideShowMode(false, id); },
         "urn:schemas-upnp-org:service:RenderingControl:1#X_SetAutoSlideShowMode",
         {"<AutoSlideShowMode>OFF</AutoSlideShowMode>"}, {}},
        {"party id with markup",
         [](MediaRenderer& r, int& id) {
             std::string party = "Hall & \"Den\" <2>";
             return r.JoinParty(party, id);
         },
         "urn:schemas-lontavo-com:service:X_RiderUvorAzova:1#JoinParty",
         {"<PartyId>Hall &amp; &quot;Den&quot; &lt;2&gt;</PartyId>"}, {"&amp;amp;", "InstanceID"}},
        {"party id already escaped",
         [](MediaRenderer& r, int& id) {
             std::string party = "a&amp;b";
             return r.JoinParty(party, id);
         },
         "urn:schemas-lontavo-com:service:X_RiderUvorAzova:1#JoinParty",
         {"<PartyId>a&amp;amp;b</PartyId>"}, {}},
    };
    // Only the requests matter here, so the three control paths answer with a bare 500. That still
    // gives One the single call it waits for, and its content is ignored.
    scripted_.Answer("/ctl/avt", FakeRoute{500, "", "", 0, false});
    scripted_.Answer("/ctl/rcs", FakeRoute{500, "", "", 0, false});
    scripted_.Answer("/ctl/party", FakeRoute{500, "", "", 0, false});
    for (RequestRow const& row : rows) {
        SCOPED_TRACE(row.what);
        const std::size_t before = scripted_.Requests().size();
        One(row.send);
        std::vector<std::string> requests = scripted_.Requests();
        std::vector<std::string> sent;
        // Only requests sent since this row began are looked at, and the action is matched
        // together with its quotes, so a longer action name or an unrelated request does not
        // count.
        for (std::size_t i = before; i < requests.size(); ++i)
            if (requests[i].find(std::string("\"") + row.soap_action + "\"") != std::string::npos)
                sent.push_back(requests[i]);
        ASSERT_EQ(1u, sent.size());
        const std::string& request = sent.front();
        for (std::string const& text : row.present)
            EXPECT_NE(std::string::npos, request.find(text)) << request;
        for (std::string const& text : row.absent)
            EXPECT_EQ(std::string::npos, request.find(text)) << request;
    }
}

TEST_F(ScriptedRendererTest, RefusedActionsSendNothing) {
    // The renderer's GetProtocolInfo, sent when its object was made, may still be on its way.
    auto actions = [&] {
        std::size_t count = 0;
        for (std::string const& request : scripted_.Requests())
            if (request.find("#GetProtocolInfo\"") == std::string::npos) ++count;
        return count;
    };
    const std::size_t before = actions();
    int id = 0;
    EXPECT_EQ(MRCP_INVALID_ARGUMENT, renderer_->SetVolume(-1, id));
    EXPECT_EQ(MRCP_INVALID_ARGUMENT, renderer_->XSetBGMVolume(-5, id));
    lontavo::mrcp::MRCPSettings settings = lontavo::mrcp::GetMRCPSettings();
    // The scripted renderer's party service does not start with this prefix, so CreateParty finds
    // no service to send to and reports the device as not found.
    settings.party_service_prefix = "urn:schemas-elsewhere-org:service:X_Party:";
    lontavo::mrcp::SetMRCPSettings(settings);
    EXPECT_EQ(MRCP_DEVICE_NOT_FOUND, renderer_->CreateParty(id));
    // The id is shared by the three refused calls and still 0, so none of them handed out an id
    // that a caller might wait for.
    EXPECT_EQ(0, id);
    // A request sent by mistake would leave on another thread, so it gets time to arrive before
    // the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(before, actions());
}

}  // namespace

namespace {

TEST_F(ScriptedRendererTest, AResumeAfterAStopPlaysAndSendsNoFurtherStop) {
    scripted_.AnswerOk("/ctl/avt", "AVTransport:2", "Stop");
    MrcpCall stop = One([](MediaRenderer& r, int& id) { return r.Stop(id); });
    EXPECT_EQ("Stop", stop.slot);
    scripted_.AnswerOk("/ctl/avt", "AVTransport:2", "Play");
    // Taken after the Stop has been answered, so the Stop the test itself sent lies before this
    // index and only a further one would be found.
    const std::size_t before = scripted_.Requests().size();
    MrcpCall play = One([](MediaRenderer& r, int& id) { return r.Resume(id); });
    EXPECT_EQ("Play", play.slot);
    EXPECT_EQ(0, play.result);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::string> requests = scripted_.Requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        EXPECT_EQ(std::string::npos, requests[i].find("#Stop\"")) << requests[i];
}

}  // namespace
