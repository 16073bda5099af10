// Renderer events as gmediarender sends them (NOTIFY bodies recorded from it in a namespace,
// tests/renderer_cp/data/gmediarender-events) and the edge cases around them: what is reported
// to the event listener and what is dropped, the player state they move, and the start offset
// that waits for PLAYING when the renderer offers Seek in its own spelling.
#include "control/CPUtilsArgument.h"
#include "renderer_cp/EventHandler.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "tests/renderer_cp/DidlReader.h"
#include "tests/renderer_cp/MrcpRecorder.h"
#include "tests/renderer_cp/RendererCpTestTools.h"
#include "utils/XmlEscape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using lontavo::mrcp::EventHandler;
using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MediaRendererImpl;
using lontavo::mrcp::MediaRendererState;
using lontavo::mrcp::MRCPProfile;
using qnd_test::MrcpCall;
using qnd_upnp::cp_utils::CPUtilsArgumentList;

std::string Recorded(std::string const& name) {
    return qnd_test::ReadRendererData("gmediarender-events/" + name);
}

std::string Escaped(std::string const& text) {
    std::string escaped;
    qnd_upnp::utils::XmlEscapeValue(text, escaped);
    return escaped;
}

// A NOTIFY body whose LastChange holds `event` (escaped once, as renderers send it).
std::string NotifyOf(std::string const& event) {
    return "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">\n<e:property>\n"
           "<LastChange>" +
           Escaped(event) + "</LastChange>\n</e:property>\n</e:propertyset>\n";
}

std::string AvtEvent(std::string const& inner) {
    return "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">" +
           inner + "</InstanceID></Event>";
}

// The value of a reported "name=value" text, "?" when the event does not carry it.
std::string ValueIn(MrcpCall const& call, std::string const& name) {
    for (std::string const& text : call.texts)
        if (text.compare(0, name.size() + 1, name + "=") == 0) return text.substr(name.size() + 1);
    return "?";
}

// One NOTIFY in a row of them: what the listener hears of it and the player state after it.
struct EventStep {
    const char* what;
    std::string body;
    bool reported;
    MediaRendererState state;
    const char* variable;  // a variable the report carries, with its value
    const char* value;
};

// A handler over a renderer that is not in any list, as control and eventing would drive it.
class RendererEventTest : public ::testing::Test {
  protected:
    RendererEventTest() : handler_(&renderer_, &renderer_) {
        renderer_.SetDeviceUID("uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0+veth-near");
        handler_.SetEventListner(&recorder_);
    }
    // Delivers `body`; the report it made, or a call with slot "none".
    MrcpCall Deliver(std::string const& body) {
        recorder_.Clear();
        handler_.OnEventReceived(body);
        std::vector<MrcpCall> calls = recorder_.Calls();
        if (calls.empty()) {
            MrcpCall none;
            none.slot = "none";
            return none;
        }
        EXPECT_EQ(1u, calls.size());
        return calls.front();
    }
    MediaRendererState State() {
        MediaRendererState state = lontavo::mrcp::MEDIA_RENDERER_UNKNOWN;
        int unused = 0;
        renderer_.GetPlayerState(state, unused);
        return state;
    }
    MediaRendererImpl renderer_;
    EventHandler handler_;
    qnd_test::MrcpRecorder recorder_;
};

TEST_F(RendererEventTest, RecordedEventsReachTheListenerUnlessTheyOnlyRepeatTheState) {
    using namespace lontavo::mrcp;
    const std::string playingOnly = NotifyOf(AvtEvent("<TransportState val=\"PLAYING\"/>"));
    const std::vector<EventStep> steps = {
        {"initial AVTransport state", Recorded("avt-initial.xml"), true, MEDIA_RENDERER_STOPPED,
         "CurrentTransportActions", "PLAY"},
        // gmediarender sends its ConnectionManager state as a LastChange too.
        {"initial ConnectionManager state", Recorded("cm-initial.xml"), true,
         MEDIA_RENDERER_STOPPED, "CurrentConnectionIDs", "0"},
        {"initial RenderingControl state", Recorded("rcs-initial.xml"), true,
         MEDIA_RENDERER_STOPPED, "Volume", "100"},
        {"URI set", Recorded("avt-uri-set.xml"), true, MEDIA_RENDERER_STOPPED, "AVTransportURI",
         "http://10.77.0.1:8100/tone.wav"},
        {"playing", Recorded("avt-playing.xml"), true, MEDIA_RENDERER_PLAYING,
         "CurrentTransportActions", "PAUSE,STOP,SEEK"},
        // The state repeats, the track news does not: reported.
        {"playing again with its track", Recorded("avt-playing.xml"), true,
         MEDIA_RENDERER_PLAYING, "CurrentTrackURI", "http://10.77.0.1:8100/tone.wav"},
        {"a repeated state alone", playingOnly, false, MEDIA_RENDERER_PLAYING, nullptr, nullptr},
        {"duration", Recorded("avt-duration.xml"), true, MEDIA_RENDERER_PLAYING,
         "CurrentTrackDuration", "0:00:04"},
        {"paused", Recorded("avt-paused.xml"), true, MEDIA_RENDERER_PAUSED, "TransportState",
         "PAUSED_PLAYBACK"},
        // The channel attribute is not kept, the value is.
        {"volume", Recorded("rcs-volume.xml"), true, MEDIA_RENDERER_PAUSED, "Volume", "20"},
        {"stopped", Recorded("avt-stopped.xml"), true, MEDIA_RENDERER_STOPPED,
         "CurrentTransportActions", "PLAY,SEEK"},
        {"stopped again, alone", NotifyOf(AvtEvent("<TransportState val=\"STOPPED\"/>")), false,
         MEDIA_RENDERER_STOPPED, nullptr, nullptr},
    };
    for (EventStep const& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_FALSE(step.body.empty());
        const MrcpCall call = Deliver(step.body);
        EXPECT_EQ(step.state, State());
        if (!step.reported) {
            EXPECT_EQ("none", call.slot);
            continue;
        }
        ASSERT_EQ("Event", call.slot);
        EXPECT_EQ("uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0+veth-near", call.udn);
        ASSERT_FALSE(call.texts.empty());
        EXPECT_EQ("InstanceID=0", call.texts.front());
        EXPECT_EQ(step.value, ValueIn(call, step.variable));
    }
    // A metadata value arrives as the document itself.
    const MrcpCall uri = Deliver(Recorded("avt-uri-set.xml"));
    EXPECT_EQ(0u, ValueIn(uri, "AVTransportURIMetaData").find("<DIDL-Lite xmlns="));
}

TEST_F(RendererEventTest, NotifiesWithoutAReadableLastChangeAreDropped) {
    struct Row {
        const char* what;
        std::string body;
        bool reported;
        std::size_t variables;
    } const rows[] = {
        // A standard ConnectionManager events its variables directly, not in LastChange.
        {"ConnectionManager variables",
         "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property>"
         "<SourceProtocolInfo></SourceProtocolInfo></e:property><e:property>"
         "<SinkProtocolInfo>http-get:*:audio/mpeg:*</SinkProtocolInfo></e:property>"
         "<e:property><CurrentConnectionIDs>0</CurrentConnectionIDs></e:property>"
         "</e:propertyset>",
         false, 0},
        {"not a property set", "<html>busy</html>", false, 0},
        {"LastChange that is no document", NotifyOf("<Event><InstanceID val=\"0\">"), false, 0},
        {"empty Event", NotifyOf("<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"/>"),
         true, 0},
        {"InstanceID alone", NotifyOf(AvtEvent("")), true, 1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        const MrcpCall call = Deliver(row.body);
        EXPECT_EQ(row.reported ? "Event" : "none", call.slot);
        if (row.reported) {
            EXPECT_EQ(row.variables, call.texts.size());
        }
    }
    // After the renderer is torn down nothing reaches its listener.
    handler_.UnRegisterListeners();
    EXPECT_EQ("none", Deliver(Recorded("avt-playing.xml")).slot);
}

// The start offset of a play waits for PLAYING; the renderer's event must offer Seek.
class StartOffsetOnEventTest : public qnd_test::MrcpNetworkTest {
  protected:
    void TearDown() override {
        renderer_.reset();
        qnd_test::MrcpNetworkTest::TearDown();
        scripted_.reset();
    }
    std::unique_ptr<qnd_test::ScriptedRenderer> scripted_;
    boost::shared_ptr<MediaRenderer> renderer_;
};

TEST_F(StartOffsetOnEventTest, TheOffsetGoesOutWhenThePlayingEventOffersSeekInAnyCase) {
    struct Row {
        const char* what;
        std::string actions;  // CurrentTransportActions of the PLAYING event ("-": none)
        bool sent;
    } const rows[] = {
        {"gmediarender's own spelling", "PAUSE,STOP,SEEK", true},
        {"the standard spelling", "Play,Stop,Pause,Seek", true},
        {"no Seek offered", "Play,Stop", false},
        {"no actions in the event", "-", true},
    };
    InstallRecorder();
    int n = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        renderer_.reset();
        qnd_test::ScriptedRenderer::Options options;
        options.uuid = "7d3c2b1a-0000-4000-8000-00000000a38" + std::to_string(n++);
        scripted_.reset(new qnd_test::ScriptedRenderer(options));
        std::string error;
        ASSERT_TRUE(scripted_->Start(error)) << error;
        ASSERT_EQ(0, MRCPProfile::GetInstance()->GetMediaRenderer(scripted_->Key(), renderer_));
        MediaRendererImpl* impl = static_cast<MediaRendererImpl*>(renderer_.get());
        std::list<lontavo::mrcp::ProtocolInformation> sink;
        ASSERT_TRUE(
            qnd_test::WaitUntil([&] { return renderer_->GetProtocolInfoList(sink) == 0; }, 5000));
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "SetAVTransportURI");
        // Play is answered late: its event comes first, as renderers send them.
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "Play", "", 2500);
        scripted_->AnswerAction("/ctl/avt", "AVTransport:1", "Seek");
        int id = 0;
        ASSERT_EQ(0, renderer_->PlayWebContent("http://10.60.0.9/tone.mp3", "audio/mpeg", "Tone",
                                               lontavo::mrcp::AlbumDetailsInformation(), 5, id));
        ASSERT_TRUE(qnd_test::WaitUntil([&] { return !scripted_->RequestsOf("Play").empty(); },
                                        5000));
        std::string inner = "<TransportState val=\"PLAYING\"/>";
        if (row.actions != "-")
            inner += "<CurrentTransportActions val=\"" + row.actions + "\"/>";
        // The renderer's side of its handler, given the event's variables.
        CPUtilsArgumentList variables;
        ASSERT_TRUE(EventHandler::_ParseLastChange(Escaped(AvtEvent(inner)), variables));
        EXPECT_TRUE(impl->OnEventReceived(variables));
        // Sent on the event, before the Play answer (after it a renderer that is not
        // subscribed would get the offset anyway).
        const bool seen = qnd_test::WaitUntil(
            [&] { return !scripted_->RequestsOf("Seek").empty(); }, row.sent ? 1500 : 500);
        EXPECT_EQ(row.sent, seen);
        EXPECT_TRUE(recorder_.CallsOf(id).empty());
        if (seen) {
            std::string target;
            ASSERT_TRUE(qnd_test::SoapArgumentWithXmlLayer(scripted_->RequestsOf("Seek")[0],
                                                           "Target", target));
            EXPECT_EQ("00:00:05", target);
        }
        ASSERT_TRUE(recorder_.WaitForId(id, 5000));
    }
}

}  // namespace
