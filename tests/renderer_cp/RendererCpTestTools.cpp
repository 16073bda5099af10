/*
 * Gives the renderer suites a running control stack and two kinds of renderer to drive.
 * MrcpNetworkTest brings the services up before a test and takes them down after it.
 * ScriptedRenderer serves a description from a fake device and enters it in discovery's list
 * itself; its answer functions wrap text in SOAP envelopes and store them as routes, and its
 * request functions filter what the device has received. StartGmediarenderHost runs a real
 * gmediarender on a second host and leaves finding it to discovery.
 */
#include "tests/renderer_cp/RendererCpTestTools.h"

#include "control/CPControl.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MRCPSettings.h"
#include "renderer_cp/Mrcp.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/ListedDevices.h"
#include "utils/Timer.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace qnd_test {

using lontavo::mrcp::MRCPProfile;

// A file that cannot be opened adds no characters, so the result is an empty string, which
// ScriptedRenderer::Start takes as a missing fixture. Binary mode keeps the line ends as they are
// stored.
std::string ReadRendererData(std::string const& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

lontavo::profile_utils::MediaItem ServerMediaItem(std::string const& title,
                                                  lontavo::profile_utils::Item::ItemType type,
                                                  std::string const& mime, std::string const& uri) {
    using lontavo::profile_utils::Item;
    lontavo::profile_utils::MediaItem item;
    item.item_type = type;
    // At most three characters of the title go in: "Tone" gives "64$2$Ton". Titles that begin with
    // the same three characters share an id.
    item.objectID = "64$2$" + title.substr(0, 3);
    item.parentID = "64$2";
    item.title = title;
    // Any type other than IMAGE or AUDIO becomes a video item.
    item.upnp_class = type == Item::IMAGE   ? "object.item.imageItem.photo"
                      : type == Item::AUDIO ? "object.item.audioItem.musicTrack"
                                            : "object.item.videoItem";
    lontavo::profile_utils::ItemRes res;
    res.protocolInfo = "http-get:*:" + mime + ":*";
    res.uri = uri;
    item.resources.push_back(res);
    return item;
}

// The caller owns both objects through the two pointers. After a failure they still hold whatever
// was created before it, so a failed start leaves them set.
bool StartGmediarenderHost(std::unique_ptr<PeerHost>& host,
                           std::unique_ptr<GmediarenderPeer>& gmediarender, std::string& error) {
    host.reset(new PeerHost());
    if (!host->Ok()) {
        error = host->Error();
        return false;
    }
    GmediarenderPeer::Options options;
    options.host = host.get();
    // A sink that takes the samples at the pace of the clock: a tone plays in real time.
    options.sink = "fakeaudiosink";
    options.friendly_name = "Porch Speaker";
    gmediarender.reset(new GmediarenderPeer(options));
    if (!gmediarender->Start()) {
        error = gmediarender->Error();
        return false;
    }
    // Running before its link becomes an interface of the network layer: discovery's search
    // on the interface's arrival finds it, as an application's first search would.
    if (qnd_upnp::network_layer::NotifyNICAdded(host->NearName(), host->NearIp(),
                                                host->Netmask()) != 0) {
        error = "the interface was not added";
        return false;
    }
    return true;
}

// Looks the key up again on each try; a return of 0 counts as listed and the details are thrown
// away.
bool WaitUntilListed(std::string const& key, int timeout_ms) {
    return WaitUntil(
        [&] {
            qnd_upnp::cp_discovery::DetailedDeviceInfo info;
            return qnd_upnp::cp_discovery::GetDeviceDetailInfo(key, &info) == 0;
        },
        timeout_ms);
}

// The inner text goes in unescaped, so callers pass well-formed XML and escape argument values
// themselves.
std::string SoapEnvelope(std::string const& inner) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>\r\n";
}

// The description is also inserted as raw XML. The HTTP status is not part of this text;
// FaultAction adds the 500.
std::string SoapFault(int code, std::string const& description) {
    return SoapEnvelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
        std::to_string(code) + "</errorCode><errorDescription>" + description +
        "</errorDescription></UPnPError></detail></s:Fault>");
}

// The shortened settings are stored before the services start, so control is initialized with them
// already in place.
void MrcpNetworkTest::SetUp() {
    control_settings_.action_timeout_ms = 3000;
    control_settings_.subscribe_answer_timeout_ms = 3000;
    control_settings_.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control_settings_);
    lontavo::mrcp::MRCPSettings settings;
    settings.terminate_poll_ms = 5;
    lontavo::mrcp::SetMRCPSettings(settings);
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::streaming::InitializeStreamingManager();
    qnd_upnp::cp_control::Initialize();
}

// The listeners go first because they point at recorder_, a member of the fixture that dies with
// it. The services then end in the reverse of their start order, timers last, and the settings,
// shared beyond this fixture, are put back for the next test.
void MrcpNetworkTest::TearDown() {
    MRCPProfile* profile = MRCPProfile::GetInstance();
    profile->SetPlaybackReponseListener(nullptr);
    profile->SetRCSReponseListener(nullptr);
    profile->SetEventListener(nullptr);
    profile->SetDeviceStatusListener(nullptr);
    MRCPProfile::DestroyInstance();
    lontavo::mrcp::Mrcp::DestroyInstance();
    qnd_upnp::cp_control::Terminate();
    qnd_upnp::cp_discovery::DeviceList::Terminate();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
    qnd_upnp::cp_control::ResetControlSettings();
    lontavo::mrcp::ResetMRCPSettings();
}

void MrcpNetworkTest::InstallRecorder() {
    MRCPProfile* profile = MRCPProfile::GetInstance();
    profile->SetPlaybackReponseListener(&recorder_);
    profile->SetRCSReponseListener(&recorder_);
    profile->SetEventListener(&recorder_);
    profile->SetDeviceStatusListener(&recorder_);
}

namespace {
// Must match the UUID text in the description fixture, since Start searches for exactly this
// string.
const char kFixtureUuid[] = "7d3c2b1a-0000-4000-8000-00000000a220";

// The device leaves searches unanswered, which is why Start has to list it by hand.
FakeUpnpDevice::Options ScriptedOptions(std::string const& uuid) {
    FakeUpnpDevice::Options options;
    options.ip = "127.0.0.1";
    options.uuid = uuid;
    options.answer_search = false;
    return options;
}

// The action name of a SOAP request ("" for another request).
std::string ActionOf(std::string const& request) {
    // A header ending in "AVTransport:1#Play" in quotes yields "Play". The header name is matched
    // in this exact case.
    const std::string::size_type line = request.find("SOAPACTION: \"");
    if (line == std::string::npos) return std::string();
    const std::string::size_type hash = request.find('#', line);
    // Without a '#', this search starts at npos and finds nothing, so the check below covers both
    // positions.
    const std::string::size_type quote = request.find('"', hash);
    if (hash == std::string::npos || quote == std::string::npos) return std::string();
    return request.substr(hash + 1, quote - hash - 1);
}
}  // namespace

ScriptedRenderer::ScriptedRenderer() : ScriptedRenderer(Options()) {}

ScriptedRenderer::ScriptedRenderer(Options const& options)
    : options_(options), device_(ScriptedOptions(options.uuid)) {}

bool ScriptedRenderer::Start(std::string& error) {
    std::string description = ReadRendererData(options_.description);
    if (description.empty()) {
        error = "no description fixture";
        return false;
    }
    // Gives each renderer its own identity, so one fixture can serve several. The first occurrence
    // is replaced; sizeof counts the closing NUL, hence 36 characters and not 37.
    const std::string::size_type uuid = description.find(kFixtureUuid);
    if (uuid != std::string::npos)
        description.replace(uuid, sizeof kFixtureUuid - 1, options_.uuid);
    device_.SetRoute("/desc.xml", FakeRoute{200, description, "", 0, false});
    // Set for the whole path, so another action sent there gets this same answer unless it is
    // scripted by name.
    AnswerOk("/ctl/cm", "ConnectionManager:1", "GetProtocolInfo",
             "<Source></Source><Sink>" + options_.sink + "</Sink>");
    if (!device_.Start()) {
        error = device_.Error();
        return false;
    }
    // Done once the device runs, as it passes on the device's location, address and port.
    key_ = ListDescription(description, device_.Location(), device_.Ip(), device_.Port(),
                           "127.0.0.1", "lo");
    if (key_.empty()) {
        error = "the description was not listed";
        return false;
    }
    return true;
}

void ScriptedRenderer::Answer(std::string const& path, FakeRoute const& route) {
    device_.SetRoute(path, route);
}

// Service "AVTransport:1" with action "Play" gives a PlayResponse element in that service's
// namespace. The outputs are raw XML.
void ScriptedRenderer::AnswerOk(std::string const& path, std::string const& service,
                                std::string const& action, std::string const& outputs) {
    FakeRoute route;
    route.body =
        SoapEnvelope("<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:" + service +
                     "\">" + outputs + "</u:" + action + "Response>");
    device_.SetRoute(path, route);
}

// The delay should stay below the fixture's 3000 ms action time-out if the answer is meant to
// arrive: a Play delayed by 2500 ms still does.
void ScriptedRenderer::AnswerAction(std::string const& path, std::string const& service,
                                    std::string const& action, std::string const& outputs,
                                    int delay_ms) {
    FakeRoute route;
    route.body =
        SoapEnvelope("<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:" + service +
                     "\">" + outputs + "</u:" + action + "Response>");
    route.delay_ms = delay_ms;
    // The action is joined to the path, as in "/ctl/avt#Play". FaultAction builds the same key.
    device_.SetRoute(path + "#" + action, route);
}

void ScriptedRenderer::FaultAction(std::string const& path, std::string const& action, int code,
                                   std::string const& description) {
    FakeRoute route;
    route.status = 500;
    route.body = SoapFault(code, description);
    device_.SetRoute(path + "#" + action, route);
}

// Reads the device's whole log on each call, so earlier requests are included again. Names must
// match in full.
std::vector<std::string> ScriptedRenderer::RequestsOf(std::string const& action) {
    std::vector<std::string> found;
    for (std::string const& request : device_.Requests())
        if (ActionOf(request) == action) found.push_back(request);
    return found;
}

// Requests without a SOAP action, such as a fetch of the description, give an empty name and are
// skipped.
std::vector<std::string> ScriptedRenderer::Actions() {
    std::vector<std::string> names;
    for (std::string const& request : device_.Requests()) {
        const std::string name = ActionOf(request);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace qnd_test
