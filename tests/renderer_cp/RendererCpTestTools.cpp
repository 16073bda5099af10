#include "tests/renderer_cp/RendererCpTestTools.h"

#include "control/CPControl.h"
#include "discovery/DeviceList.h"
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

std::string ReadRendererData(std::string const& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SoapEnvelope(std::string const& inner) {
    return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>\r\n";
}

std::string SoapFault(int code, std::string const& description) {
    return SoapEnvelope(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
        std::to_string(code) + "</errorCode><errorDescription>" + description +
        "</errorDescription></UPnPError></detail></s:Fault>");
}

void MrcpRecorder::Record(MrcpCall call) const {
    std::function<void(MrcpCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        hook = on_call;
        changed_.notify_all();
    }
    if (hook) hook(call);
}

namespace {
MrcpCall Make(const char* slot, std::string const& udn, int id, int result, long value = 0) {
    MrcpCall call;
    call.slot = slot;
    call.udn = udn;
    call.id = id;
    call.result = result;
    call.value = value;
    return call;
}
}  // namespace

void MrcpRecorder::OnPlayResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) {
    Record(Make("Play", udn, id, result));
}
void MrcpRecorder::OnStopResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) {
    Record(Make("Stop", udn, id, result));
}
void MrcpRecorder::OnSeekResponseReceived(const std::string& udn, const long& position,
                                          errorcodes result, const int& id) {
    Record(Make("Seek", udn, id, result, position));
}
void MrcpRecorder::OnPauseResponseReceived(const std::string& udn, errorcodes result,
                                           const int& id) {
    Record(Make("Pause", udn, id, result));
}
void MrcpRecorder::OnGetMediaInfoResponseReceived(std::string udn,
                                                  boost::shared_ptr<lontavo::mrcp::MediaInfo>& info,
                                                  errorcodes result, const int& id) {
    MrcpCall call = Make("GetMediaInfo", udn, id, result);
    if (info) call.media = *info;
    Record(call);
}
void MrcpRecorder::OnSetNextAVTransportURIResponseReceived(std::string udn, errorcodes result,
                                                           const int& id) {
    Record(Make("SetNextAVTransportURI", udn, id, result));
}
void MrcpRecorder::OnResumeResponseReceived(const std::string& udn, errorcodes result,
                                            const int& id) {
    Record(Make("Resume", udn, id, result));
}
void MrcpRecorder::OnPreviousResponseReceived(const std::string& udn, errorcodes result,
                                              const int& id) {
    Record(Make("Previous", udn, id, result));
}
void MrcpRecorder::OnNextResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) {
    Record(Make("Next", udn, id, result));
}
void MrcpRecorder::OnGetPlayPositionResponseReceived(const std::string& udn, const long& position,
                                                     errorcodes result, const int& id) {
    Record(Make("GetPositionInfo", udn, id, result, position));
}
void MrcpRecorder::OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                           const int& id, const int& code,
                                           boost::shared_ptr<std::string>& description) {
    MrcpCall call = Make("Error", udn, id, code);
    call.texts = {action, description ? *description : std::string("<null>")};
    Record(call);
}
void MrcpRecorder::OnGetTransportInfoResponseReceived(const std::string& udn, errorcodes result,
                                                      const int& id,
                                                      lontavo::mrcp::MediaRendererState& state) {
    Record(Make("GetTransportInfo", udn, id, result, state));
}
void MrcpRecorder::OnXGetZoomPortResponseReceived(const std::string& udn, errorcodes result,
                                                  const int& id, const std::string& port,
                                                  const std::string& additional) {
    MrcpCall call = Make("X_GetZoomPort", udn, id, result);
    call.texts = {port, additional};
    Record(call);
}
void MrcpRecorder::OnXGetStoppedReasonResponseReceived(const std::string& udn, errorcodes result,
                                                       const int& id, const std::string& reason,
                                                       const std::string& data) {
    MrcpCall call = Make("X_GetStoppedReason", udn, id, result);
    call.texts = {reason, data};
    Record(call);
}
void MrcpRecorder::OnXSetPlaylistResponseReceived(const std::string& udn, errorcodes result,
                                                  const int& id) {
    Record(Make("X_SetPlayList", udn, id, result));
}
void MrcpRecorder::OnXUpdatePlaylistResponseReceived(const std::string& udn, errorcodes result,
                                                     const int& id) {
    Record(Make("X_UpdatePlayList", udn, id, result));
}
void MrcpRecorder::OnXSkipDynamicBufferResponseReceived(const std::string& udn,
                                                        errorcodes result, const int& id) {
    Record(Make("X_SkipDynamicBuffer", udn, id, result));
}
void MrcpRecorder::OnXSetBGMListResponseReceived(const std::string& udn, errorcodes result,
                                                 const int& id) {
    Record(Make("X_SetBGM", udn, id, result));
}
void MrcpRecorder::OnXSetBGMVolumeResponseReceived(const std::string& udn, errorcodes result,
                                                   const int& id) {
    Record(Make("X_SetBGMVolume", udn, id, result));
}
void MrcpRecorder::OnXStartSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                                     const int& id) {
    Record(Make("X_StartSlideShow", udn, id, result));
}
void MrcpRecorder::OnXStopSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                                    const int& id) {
    Record(Make("X_StopSlideShow", udn, id, result));
}
void MrcpRecorder::OnGetVolumeResponseReceived(const std::string& udn, const int& volume,
                                               errorcodes result, const int& id) {
    Record(Make("GetVolume", udn, id, result, volume));
}
void MrcpRecorder::OnSetVolumeResponseReceived(const std::string& udn, const int& volume,
                                               errorcodes result, const int& id) {
    Record(Make("SetVolume", udn, id, result, volume));
}
void MrcpRecorder::OnGetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                             const int& id) {
    Record(Make("GetMute", udn, id, result, mute ? 1 : 0));
}
void MrcpRecorder::OnSetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                             const int& id) {
    Record(Make("SetMute", udn, id, result, mute ? 1 : 0));
}
void MrcpRecorder::OnWHAGetDeviceStatusInfoResponseReceived(
    const std::string& udn, boost::shared_ptr<lontavo::mrcp::WHAInfo>& info, const int& status,
    errorcodes result, const int& id) {
    MrcpCall call = Make("GetDeviceStatusInfo", udn, id, result, status);
    if (info)
        call.texts = {info->FriendlyName, std::to_string(info->DeviceStatus), info->PartyId,
                      std::to_string(info->PartyState), std::to_string(info->Volume)};
    Record(call);
}
void MrcpRecorder::OnWHACreatePartyResponseReceived(const std::string& udn,
                                                    const std::string& partyId, const int& status,
                                                    errorcodes result, const int& id) {
    MrcpCall call = Make("CreateParty", udn, id, result, status);
    call.texts = {partyId};
    Record(call);
}
void MrcpRecorder::OnWHAJoinPartyResponseReceived(const std::string& udn, const int& status,
                                                  errorcodes result, const int& id) {
    Record(Make("JoinParty", udn, id, result, status));
}
void MrcpRecorder::OnWHALeavePartyResponseReceived(const std::string& udn, const int& status,
                                                   errorcodes result, const int& id) {
    Record(Make("LeaveParty", udn, id, result, status));
}
void MrcpRecorder::OnXSetAutoSlideShowModeResponseReceived(const std::string& udn,
                                                           errorcodes result, const int& id) {
    Record(Make("X_SetAutoSlideShowMode", udn, id, result));
}
void MrcpRecorder::OnXSetSlideShowEffectHintReceived(const std::string& udn, errorcodes result,
                                                     const int& id) {
    Record(Make("X_SetSlideShowEffectHint", udn, id, result));
}
void MrcpRecorder::OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                           const int& id, int& code,
                                           boost::shared_ptr<std::string>& description) {
    MrcpCall call = Make("RcsError", udn, id, code);
    call.texts = {action, description ? *description : std::string("<null>")};
    Record(call);
}
void MrcpRecorder::OnEventReceived(
    const std::string& udn,
    std::list<boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> > events) {
    MrcpCall call = Make("Event", udn, 0, 0);
    for (auto const& event : events) call.texts.push_back(event->name + "=" + event->value);
    Record(call);
}
void MrcpRecorder::OnDeviceStatusChanged(lontavo::mrcp::MRCPDeviceStatus status,
                                         boost::shared_ptr<std::string>& name,
                                         boost::shared_ptr<std::string>& udn) const {
    MrcpCall call = Make("Device", *udn, 0, 0, status);
    call.texts = {*name};
    Record(call);
}

bool MrcpRecorder::WaitUntil(std::function<bool(MrcpCall const&)> const& match, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (MrcpCall const& call : calls_)
            if (match(call)) return true;
        return false;
    });
}

bool MrcpRecorder::WaitForId(int id, int timeout_ms) {
    return WaitUntil(
        [id](MrcpCall const& call) {
            return call.id == id && call.slot != "Event" && call.slot != "Device";
        },
        timeout_ms);
}

std::vector<MrcpCall> MrcpRecorder::CallsOf(int id) {
    std::vector<MrcpCall> found;
    std::lock_guard<std::mutex> lock(mutex_);
    for (MrcpCall const& call : calls_)
        if (call.id == id && call.slot != "Event" && call.slot != "Device") found.push_back(call);
    return found;
}

std::vector<MrcpCall> MrcpRecorder::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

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
FakeUpnpDevice::Options ScriptedOptions() {
    FakeUpnpDevice::Options options;
    options.ip = "127.0.0.1";
    options.uuid = "7d3c2b1a-0000-4000-8000-00000000a220";
    options.answer_search = false;
    return options;
}
}  // namespace

ScriptedRenderer::ScriptedRenderer() : device_(ScriptedOptions()) {}

bool ScriptedRenderer::Start(std::string& error) {
    const std::string description = ReadRendererData("scripted-renderer.xml");
    if (description.empty()) {
        error = "no description fixture";
        return false;
    }
    device_.SetRoute("/desc.xml", FakeRoute{200, description, "", 0, false});
    AnswerOk("/ctl/cm", "ConnectionManager:1", "GetProtocolInfo",
             "<Source></Source><Sink>http-get:*:audio/mpeg:*</Sink>");
    if (!device_.Start()) {
        error = device_.Error();
        return false;
    }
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

void ScriptedRenderer::AnswerOk(std::string const& path, std::string const& service,
                                std::string const& action, std::string const& outputs) {
    FakeRoute route;
    route.body = SoapEnvelope("<u:" + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:" +
                              service + "\">" + outputs + "</u:" + action + "Response>");
    device_.SetRoute(path, route);
}

}  // namespace qnd_test
