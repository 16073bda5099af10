// The renderer listener adapters: every result reaches its slot of the renderer table with its
// fixed action name and record, faults reach the error slot, events become EventVar chains (an
// empty value kept as ""), device changes the device slot; a NULL slot drops its kind only,
// and the table in force is a copy of the caller's, which may be released once it is handed
// over.
#include "flat_api/MrcpAdapters.h"
#include "flat_api/MrcpCallbackTable.h"
#include "tests/flat_api/FlatTestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using lontavo::flatapi::MrcpAdapters;
using lontavo::flatapi::MrcpCallbackTable;
using lontavo::mrcp::MediaRendererEvent;
using qnd_test::FlatCall;
using qnd_test::FlatRecorder;

// Calls the renderer adapters directly with made-up results and checks what arrives in the
// recorder's callback table. The fixture installs that table before each test and takes it out
// afterwards; CallsOf empties the recorder, runs the adapter calls and returns what they left
// there. Ordinary results are checked from one table of rows, while faults, NULL slots, events,
// device changes and table replacement have tests of their own. The installed table, the recorder
// and the allocation failure switch are shared by all tests, so each must be put back after use.
const std::string kUdn = "uuid:4e6f7274-6800-4000-8000-00000000c0de+qndv0a";
// What the recorder stores for a NULL string. It lets a row tell a NULL field from an empty one.
const std::string N = "<null>";

class RendererAdapters : public ::testing::Test {
  protected:
    void SetUp() override {
        FlatRecorder::Clear();
        ASSERT_EQ(0, MrcpCallbackTable::Install(FlatRecorder::RendererTable()));
    }
    // The table goes first, so no adapter call can reach the recorder after it has been emptied.
    void TearDown() override {
        MrcpCallbackTable::Clear();
        FlatRecorder::Clear();
    }
    // The calls one adapter call made.
    std::vector<std::shared_ptr<FlatCall> > CallsOf(std::function<void()> const& adapterCall) {
        // Emptied first so that the result holds only what this one call made. The calls are read
        // straight after it without any wait, so the adapters have to call the slots before they
        // return.
        FlatRecorder::Clear();
        adapterCall();
        return FlatRecorder::Calls();
    }
    // The adapters are one shared instance, which outlives each fixture; the reference is only a
    // shorter way to reach it.
    MrcpAdapters& adapters_ = MrcpAdapters::Instance();
};

// One adapter call and the single record it must produce. The shape depends on the slot: avs gives
// five texts and three numbers, rcs one text and one number, wha three texts and four numbers.
struct ResultRow {
    const char* what;
    std::function<void(MrcpAdapters&)> deliver;  // request id 41, result 0 unless said
    const char* slot;
    const char* action;
    // The first entry is the UDN in every row. In the avs slot the URI, the duration, the zoom
    // port and a last free text follow, each NULL when the action does not supply it.
    std::vector<std::string> texts;
    // For avs these are the position, the transport state and the stop reason, so a seek to 95
    // reads 95, 4, 0 and a playing state reads -1, 2, 0.
    std::vector<long long> numbers;
};

// Each row is delivered alone and must cause exactly one call. All rows share request id 41, so
// the id check also proves that it is passed through unchanged.
TEST_F(RendererAdapters, EveryResultReachesItsSlotWithItsActionNameAndRecord) {
    const int id = 41;
    const errorcodes ok = QND_SUCCESS;
    boost::shared_ptr<lontavo::mrcp::MediaInfo> info(new lontavo::mrcp::MediaInfo());
    info->CurrentURI = "http://10.0.0.5:3434/8113";
    info->MediaDuration = "00:03:12";
    boost::shared_ptr<lontavo::mrcp::WHAInfo> party(new lontavo::mrcp::WHAInfo());
    // The four values after the name differ from one another or sit beside a different argument,
    // so a swapped field shows up in the party status row.
    party->FriendlyName = "Loft Speaker";
    party->DeviceStatus = 2;
    party->PartyId = "party-7";
    party->PartyState = 1;
    party->Volume = 35;
    // The record of a plain transport action: no position (-1), state 4 and reason 0. Rows that
    // report a position or a known state replace just that entry.
    std::vector<long long> transport = {-1, 4, 0};
    // The X_ actions use 0 for position and state instead of -1 and 4, so the two defaults cannot
    // be merged.
    std::vector<long long> zeroed = {0, 0, 0};
    const std::vector<std::string> bare = {kUdn, N, N, N, N};
    // The lambdas capture the locals above by reference, so the rows must not be used beyond this
    // test's scope.
    const std::vector<ResultRow> rows = {
        {"play", [&](MrcpAdapters& a) { a.playback.OnPlayResponseReceived(kUdn, ok, id); }, "avs",
         "Play", bare, transport},
        {"play broken off",
         [&](MrcpAdapters& a) {
             // A failed result fills the same record as a good one. Only its code differs, and
             // that is checked after the loop.
             a.playback.OnPlayResponseReceived(kUdn, MRCP_RESPONSE_FAILED, id);
         },
         "avs", "Play", bare, transport},
        {"stop", [&](MrcpAdapters& a) { a.playback.OnStopResponseReceived(kUdn, ok, id); }, "avs",
         "Stop", bare, transport},
        {"seek",
         [&](MrcpAdapters& a) { a.playback.OnSeekResponseReceived(kUdn, 95, ok, id); },
         "avs",
         "Seek",
         bare,
         {95, 4, 0}},
        {"pause", [&](MrcpAdapters& a) { a.playback.OnPauseResponseReceived(kUdn, ok, id); }, "avs",
         "Pause", bare, transport},
        {"media info",
         [&](MrcpAdapters& a) { a.playback.OnGetMediaInfoResponseReceived(kUdn, info, ok, id); },
         "avs",
         "GetMediaInfo",
         {kUdn, "http://10.0.0.5:3434/8113", "00:03:12", N, N},
         transport},
        {"next uri",
         [&](MrcpAdapters& a) { a.playback.OnSetNextAVTransportURIResponseReceived(kUdn, ok, id); },
         "avs", "SetNextAVTransportURI", bare, transport},
        {"resume", [&](MrcpAdapters& a) { a.playback.OnResumeResponseReceived(kUdn, ok, id); },
         "avs", "Resume", bare, transport},
        {"previous", [&](MrcpAdapters& a) { a.playback.OnPreviousResponseReceived(kUdn, ok, id); },
         "avs", "Previous", bare, transport},
        {"next", [&](MrcpAdapters& a) { a.playback.OnNextResponseReceived(kUdn, ok, id); }, "avs",
         "Next", bare, transport},
        {"position",
         [&](MrcpAdapters& a) { a.playback.OnGetPlayPositionResponseReceived(kUdn, 63, ok, id); },
         "avs",
         "GetPlayPosition",
         bare,
         {63, 4, 0}},
        {"transport playing",
         [&](MrcpAdapters& a) {
             // The playing state comes out as 2 in the second number, while position and reason
             // keep their defaults.
             lontavo::mrcp::MediaRendererState state = lontavo::mrcp::MEDIA_RENDERER_PLAYING;
             a.playback.OnGetTransportInfoResponseReceived(kUdn, ok, id, state);
         },
         "avs",
         "GetTransportInfo",
         bare,
         {-1, 2, 0}},
        {"transport unknown value",
         [&](MrcpAdapters& a) {
             // A value cast in from outside the known states must come out as 4, the same number
             // as in a record that carries no state.
             lontavo::mrcp::MediaRendererState state =
                 static_cast<lontavo::mrcp::MediaRendererState>(9);
             a.playback.OnGetTransportInfoResponseReceived(kUdn, ok, id, state);
         },
         "avs", "GetTransportInfo", bare, transport},
        {"zoom port",
         [&](MrcpAdapters& a) {
             // The two strings land in the fourth and fifth texts, behind the NULL URI and
             // duration.
             a.playback.OnXGetZoomPortResponseReceived(kUdn, ok, id, "7676", "zoom=2");
         },
         "avs",
         "X_GetZoomPort",
         {kUdn, N, N, "7676", "zoom=2"},
         zeroed},
        {"stopped by the control point",
         [&](MrcpAdapters& a) {
             // STOPPED_CP gives reason 1 and is the one reason in these rows whose extra text is
             // passed on.
             a.playback.OnXGetStoppedReasonResponseReceived(kUdn, ok, id, "STOPPED_CP", "remote");
         },
         "avs",
         "X_GetStoppedReason",
         {kUdn, N, N, N, "remote"},
         {0, 0, 1}},
        {"stopped by the user",
         [&](MrcpAdapters& a) {
             // Reason 0, and the text "key" is dropped: the record must show NULL in the fifth
             // place, not the string.
             a.playback.OnXGetStoppedReasonResponseReceived(kUdn, ok, id, "STOPPED_USER", "key");
         },
         "avs",
         "X_GetStoppedReason",
         bare,
         {0, 0, 0}},
        {"stopped on error",
         [&](MrcpAdapters& a) {
             // Reason 2. The empty extra text also arrives as NULL here, not as an empty string.
             a.playback.OnXGetStoppedReasonResponseReceived(kUdn, ok, id, "STOPPED_ERROR", "");
         },
         "avs",
         "X_GetStoppedReason",
         bare,
         {0, 0, 2}},
        {"stopped at the end",
         [&](MrcpAdapters& a) {
             a.playback.OnXGetStoppedReasonResponseReceived(kUdn, ok, id, "STOPPED_FINISHED", "");
         },
         "avs",
         "X_GetStoppedReason",
         bare,
         {0, 0, 3}},
        {"stopped for another reason",
         [&](MrcpAdapters& a) {
             // A reason outside the four handled above falls to 4, and its text is dropped like
             // that of the others.
             a.playback.OnXGetStoppedReasonResponseReceived(kUdn, ok, id, "STOPPED_LID", "x");
         },
         "avs",
         "X_GetStoppedReason",
         bare,
         {0, 0, 4}},
        {"set playlist",
         [&](MrcpAdapters& a) { a.playback.OnXSetPlaylistResponseReceived(kUdn, ok, id); }, "avs",
         "X_SetPlayList", bare, zeroed},
        {"update playlist",
         [&](MrcpAdapters& a) { a.playback.OnXUpdatePlaylistResponseReceived(kUdn, ok, id); },
         "avs", "X_UpdatePlayList", bare, zeroed},
        {"skip buffer",
         [&](MrcpAdapters& a) { a.playback.OnXSkipDynamicBufferResponseReceived(kUdn, ok, id); },
         "avs", "X_SkipDynamicBuffer", bare, zeroed},
        {"bgm", [&](MrcpAdapters& a) { a.playback.OnXSetBGMListResponseReceived(kUdn, ok, id); },
         "avs", "X_SetBGM", bare, zeroed},
        {"bgm volume",
         [&](MrcpAdapters& a) { a.playback.OnXSetBGMVolumeResponseReceived(kUdn, ok, id); }, "avs",
         "X_SetBGMVolume", bare, zeroed},
        {"start slideshow",
         [&](MrcpAdapters& a) { a.playback.OnXStartSlideShowResponseReceived(kUdn, ok, id); },
         "avs", "X_StartSlideShow", bare, zeroed},
        {"stop slideshow",
         [&](MrcpAdapters& a) { a.playback.OnXStopSlideShowResponseReceived(kUdn, ok, id); }, "avs",
         "X_StopSlideShow", bare, zeroed},
        {"get volume",
         [&](MrcpAdapters& a) { a.rendering.OnGetVolumeResponseReceived(kUdn, 27, ok, id); },
         "rcs",
         "GetVolume",
         {kUdn},
         {27}},
        {"set volume",
         [&](MrcpAdapters& a) { a.rendering.OnSetVolumeResponseReceived(kUdn, -1, ok, id); },
         "rcs",
         "SetVolume",
         {kUdn},
         {0}},
        {"get mute",
         [&](MrcpAdapters& a) { a.rendering.OnGetMuteResponseReceived(kUdn, true, ok, id); },
         "rcs",
         "GetMute",
         {kUdn},
         {1}},
        {"set mute",
         [&](MrcpAdapters& a) { a.rendering.OnSetMuteResponseReceived(kUdn, true, ok, id); },
         "rcs",
         "SetMute",
         {kUdn},
         {0}},
        {"auto slideshow",
         [&](MrcpAdapters& a) {
             // Setters report no value, so the number is 0. The set mute row shows this most
             // clearly: true goes in and 0 comes out.
             a.rendering.OnXSetAutoSlideShowModeResponseReceived(kUdn, ok, id);
         },
         "rcs",
         "SetAutoSlideShowMode",
         {kUdn},
         {0}},
        {"effect hint",
         [&](MrcpAdapters& a) { a.rendering.OnXSetSlideShowEffectHintReceived(kUdn, ok, id); },
         "rcs",
         "SetSlideShowEffectHint",
         {kUdn},
         {0}},
        {"party status",
         [&](MrcpAdapters& a) {
             // The first number is the separate argument 3; the other three come from the party
             // object in the order device status 2, party state 1, volume 35.
             a.rendering.OnWHAGetDeviceStatusInfoResponseReceived(kUdn, party, 3, ok, id);
         },
         "wha",
         "GetDeviceStatusInfo",
         {kUdn, "Loft Speaker", "party-7"},
         {3, 2, 1, 35}},
        {"create party",
         [&](MrcpAdapters& a) {
             // There is no party object here, so the name is NULL and the last three numbers are
             // 0. Only the party id and the first number are filled.
             a.rendering.OnWHACreatePartyResponseReceived(kUdn, "party-9", 1, ok, id);
         },
         "wha",
         "CreateParty",
         {kUdn, N, "party-9"},
         {1, 0, 0, 0}},
        {"join party",
         [&](MrcpAdapters& a) { a.rendering.OnWHAJoinPartyResponseReceived(kUdn, 1, ok, id); },
         "wha",
         "JoinPartyt",
         {kUdn, N, N},
         {1, 0, 0, 0}},
        {"leave party",
         [&](MrcpAdapters& a) { a.rendering.OnWHALeavePartyResponseReceived(kUdn, 0, ok, id); },
         "wha",
         "LeaveParty",
         {kUdn, N, N},
         {0, 0, 0, 0}},
    };
    for (ResultRow const& row : rows) {
        std::vector<std::shared_ptr<FlatCall> > calls = CallsOf([&] { row.deliver(adapters_); });
        // Asserted, not expected, because the next line reads the first element; an adapter that
        // calls nothing must end the test here.
        ASSERT_EQ(1u, calls.size()) << row.what;
        FlatCall const& call = *calls[0];
        EXPECT_EQ(row.slot, call.slot) << row.what;
        EXPECT_EQ(static_cast<unsigned>(id), call.id) << row.what;
        EXPECT_EQ(row.action, call.action) << row.what;
        // Both vectors are compared whole, so a field too many or too few fails just like a wrong
        // value.
        EXPECT_EQ(row.texts, call.texts) << row.what;
        EXPECT_EQ(row.numbers, call.numbers) << row.what;
    }
    // The code of the result is passed on.
    std::vector<std::shared_ptr<FlatCall> > broken =
        CallsOf([&] { adapters_.playback.OnPlayResponseReceived(kUdn, MRCP_RESPONSE_FAILED, id); });
    // The loop checks no codes, so the failure code is delivered once more on its own.
    ASSERT_EQ(1u, broken.size());
    EXPECT_EQ(MRCP_RESPONSE_FAILED, broken[0]->code);
}

// Playback and rendering faults share one slot and are told apart by action name and request id,
// so one adapter of each group is called.
TEST_F(RendererAdapters, FaultsOfBothGroupsReachTheErrorSlot) {
    boost::shared_ptr<std::string> description(new std::string("Transition not available"));
    // A fault may come without a description. The null pointer must reach the slot as a NULL
    // string and not be dereferenced.
    boost::shared_ptr<std::string> none;
    int code = 701;
    std::vector<std::shared_ptr<FlatCall> > calls = CallsOf([&] {
        adapters_.playback.OnErrorResponseReceived(kUdn, "Pause", 12, code, description);
        adapters_.rendering.OnErrorResponseReceived(kUdn, "SetVolume", 13, code, none);
    });
    // The recorder keeps the order of the calls, so index 0 is the playback fault and index 1 the
    // rendering one.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("mrcp_error", calls[0]->slot);
    EXPECT_EQ(12u, calls[0]->id);
    EXPECT_EQ("Pause", calls[0]->action);
    EXPECT_EQ(701, calls[0]->code);
    EXPECT_EQ(std::vector<std::string>{"Transition not available"}, calls[0]->texts);
    EXPECT_EQ(13u, calls[1]->id);
    EXPECT_EQ("SetVolume", calls[1]->action);
    EXPECT_EQ(std::vector<std::string>{N}, calls[1]->texts);
}

// A NULL slot drops its own kind of result only: faults still reach the error slot.
TEST_F(RendererAdapters, ANullSlotDropsItsResultsOnly) {
    // A changed copy of the recorder's table. Installing it replaces the one from SetUp, and
    // TearDown clears whichever is in force.
    MrcpInitCallbacks table = FlatRecorder::RendererTable();
    table.avs_response = nullptr;
    table.event = nullptr;
    ASSERT_EQ(0, MrcpCallbackTable::Install(table));
    boost::shared_ptr<std::string> description(new std::string("Action Failed"));
    std::list<boost::shared_ptr<MediaRendererEvent> > events(
        1, boost::shared_ptr<MediaRendererEvent>(new MediaRendererEvent{"Volume", "20"}));
    // Five results are delivered. The stop and the slideshow both belong to the missing avs slot
    // and the event to the missing event slot, which leaves the fault and the volume.
    std::vector<std::shared_ptr<FlatCall> > calls = CallsOf([&] {
        adapters_.playback.OnStopResponseReceived(kUdn, QND_SUCCESS, 3);
        adapters_.playback.OnXStartSlideShowResponseReceived(kUdn, QND_SUCCESS, 4);
        adapters_.event.OnEventReceived(kUdn, events);  // the chain is freed, not leaked
        adapters_.playback.OnErrorResponseReceived(kUdn, "Stop", 5, 501, description);
        adapters_.rendering.OnGetVolumeResponseReceived(kUdn, 10, QND_SUCCESS, 6);
    });
    // Exactly two calls, with the fault first: this shows that a Stop fault goes to the error slot
    // and does not depend on the avs slot.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("mrcp_error", calls[0]->slot);
    EXPECT_EQ(5u, calls[0]->id);
    EXPECT_EQ("rcs", calls[1]->slot);
    // And no table at all: nothing is called.
    MrcpCallbackTable::Clear();
    // The event is included so that its chain is also handled when there is no table to deliver it
    // to.
    EXPECT_TRUE(CallsOf([&] {
                    adapters_.playback.OnPlayResponseReceived(kUdn, QND_SUCCESS, 7);
                    adapters_.event.OnEventReceived(kUdn, events);
                }).empty());
}

// Turns a chain into "name=value" lines in chain order, so that order and content are compared in
// one step. A NULL chain gives no lines.
std::vector<std::string> EventLines(EventVar const* list) {
    std::vector<std::string> lines;
    for (; list; list = list->next)
        lines.push_back(qnd_test::TextOrNull(list->name) + "=" + qnd_test::TextOrNull(list->value));
    return lines;
}

TEST_F(RendererAdapters, EventsBecomeChainsInOrderWithEmptyValuesKept) {
    auto event = [](const char* name, const char* value) {
        return boost::shared_ptr<MediaRendererEvent>(new MediaRendererEvent{name, value});
    };
    // The third variable has an empty value on purpose: it must keep its place in the chain and
    // not be skipped or cut the chain short.
    std::list<boost::shared_ptr<MediaRendererEvent> > events = {
        event("InstanceID", "0"), event("TransportState", "PLAYING"),
        event("CurrentTrackMetaData", ""), event("AVTransportURI", "http://10.0.0.5:3434/8113")};
    std::vector<std::shared_ptr<FlatCall> > calls =
        CallsOf([&] { adapters_.event.OnEventReceived(kUdn, events); });
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("mrcp_event", calls[0]->slot);
    EXPECT_EQ(std::vector<std::string>{kUdn}, calls[0]->texts);
    EXPECT_EQ((std::vector<std::string>{
                  "InstanceID=0", "TransportState=PLAYING",
                  "CurrentTrackMetaData=", "AVTransportURI=http://10.0.0.5:3434/8113"}),
              EventLines(calls[0]->events));
    ASSERT_NE(nullptr, calls[0]->events->next->next->value);  // "" and not NULL

    // An event without variables reaches the slot with a NULL chain.
    calls = CallsOf([&] { adapters_.event.OnEventReceived(kUdn, {}); });
    // An empty list is still an event, so the slot is called once; a slot function must therefore
    // accept a NULL chain.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(nullptr, calls[0]->events);

    // A chain that cannot be built whole is dropped (and freed: the leak check sees it).
    for (long failing = 0; failing < 4; ++failing) {
        // The argument is the number of allocations that still succeed, so the rounds fail the
        // first, second, third and fourth in turn. Each of the four variables needs memory, so
        // every round hits the chain at a different stage.
        lontavo::flatapi::FailAllocationAfter(failing);
        calls = CallsOf([&] { adapters_.event.OnEventReceived(kUdn, events); });
        // Switched off before the check, because the failure setting is shared and would otherwise
        // reach the later rounds and tests.
        lontavo::flatapi::FailAllocationAfter(-1);
        EXPECT_TRUE(calls.empty()) << failing;
    }
}

// Only the two known states are passed on. The adapter takes the name before the UDN, while the
// recorded call has the UDN first, so the text checks also guard against swapping them.
TEST_F(RendererAdapters, AddedAndRemovedRenderersReachTheDeviceSlotOthersNot) {
    boost::shared_ptr<std::string> name(new std::string("Loft Speaker"));
    boost::shared_ptr<std::string> udn(new std::string(kUdn));
    std::vector<std::shared_ptr<FlatCall> > calls = CallsOf([&] {
        adapters_.device.OnDeviceStatusChanged(lontavo::mrcp::MRCP_DEVICE_ADDED, name, udn);
        adapters_.device.OnDeviceStatusChanged(lontavo::mrcp::MRCP_DEVICE_REMOVED, name, udn);
        // A status that is neither added nor removed. It must cause no call at all, which is why
        // three changes leave two records.
        adapters_.device.OnDeviceStatusChanged(static_cast<lontavo::mrcp::MRCPDeviceStatus>(2),
                                               name, udn);
    });
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(QND_DEVICE_ADDED, calls[0]->code);
    EXPECT_EQ((std::vector<std::string>{kUdn, "Loft Speaker"}), calls[0]->texts);
    EXPECT_EQ(QND_DEVICE_REMOVED, calls[1]->code);
    EXPECT_EQ((std::vector<std::string>{kUdn, "Loft Speaker"}), calls[1]->texts);
}

// The caller's table may go as soon as it was handed over: the copy in force keeps its slots.
TEST_F(RendererAdapters, TheTableInForceIsACopyOfTheCallers) {
    // Allocated on the heap so that the table can really be released before it is used; a local
    // variable would stay readable until the end of the test.
    MrcpInitCallbacks* callers =
        static_cast<MrcpInitCallbacks*>(std::malloc(sizeof(MrcpInitCallbacks)));
    ASSERT_NE(nullptr, callers);
    *callers = FlatRecorder::RendererTable();
    ASSERT_EQ(0, MrcpCallbackTable::Install(*callers));
    // Overwritten before the release, so a kept pointer would find garbage in the slots even if
    // the freed memory were not reused.
    std::memset(callers, 0xA5, sizeof(MrcpInitCallbacks));
    std::free(callers);
    std::vector<std::shared_ptr<FlatCall> > calls = CallsOf(
        [&] { adapters_.rendering.OnGetMuteResponseReceived(kUdn, false, QND_SUCCESS, 8); });
    // The slot is still called after the caller's memory is gone, which only a copy of the
    // contents can do.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("GetMute", calls[0]->action);
    // A copy that cannot be allocated leaves the one in force.
    lontavo::flatapi::FailAllocationAfter(0);
    // All slots of this table are NULL. Had it been taken over in spite of the failure, the rcs
    // slot checked at the end would be NULL as well.
    MrcpInitCallbacks other{};
    // Install returns 0 when the table is in force and 1 when its copy could not be allocated.
    EXPECT_EQ(1, MrcpCallbackTable::Install(other));
    lontavo::flatapi::FailAllocationAfter(-1);
    // Asserted first, since the next line reads a slot through the pointer: the failed install
    // must not have removed the earlier table.
    ASSERT_TRUE(MrcpCallbackTable::Current());
    EXPECT_NE(nullptr, MrcpCallbackTable::Current()->rcs_response);
}

}  // namespace
