/*
 * Records what device-list listeners are told and sets up scripted devices for them to be told
 * about. Each listener call is turned into a plain summary, stored in one mutex-guarded log and
 * then passed to an optional hook; the queries work on copies of that log. A scripted device wraps
 * a fake UPnP device: its description is fixed on construction and served by Start, and the
 * answers of its control URLs are set by service number.
 */
#include "tests/generic_cp/DeviceListHarness.h"

#include <mutex>

namespace qnd_test {

namespace {

std::mutex g_mutex;
std::vector<DlmCall> g_calls;  // guarded by g_mutex

// Makes a null field visible as "<null>", so that a test can tell it from an empty one.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string("<null>");
}

}  // namespace

std::function<void(DlmCall const&)> DlmLog::on_call;

// Copies the fields by value, so the summary stays valid whatever becomes of the record. The
// listener number and the change are not part of a record; they stay 0 here until Record fills
// them in.
DlmCall Summarize(const QuendaliDevice& d) {
    DlmCall call;
    call.listener = 0;
    call.change = 0;
    call.udn = Text(d.UDN);
    call.name = Text(d.name);
    call.device_type = d.deviceType;
    call.model_name = Text(d.modelName);
    call.product_cap = Text(d.productCap);
    call.search_capability = Text(d.searchCapability);
    call.mask = d.typeMask;
    call.year = d.corvaneTVYear;
    call.width = d.TVWidthResolution;
    call.height = d.TVHeightResolution;
    call.domain = d.domain;
    const struct {
        const char* name;
        int value;
    } flags[] = {
        {"isDownloadable", d.isDownloadable},
        {"isSearchable", d.isSearchable},
        {"isImageSinkSupported", d.isImageSinkSupported},
        {"isAVSinkSupported", d.isAVSinkSupported},
        {"isSupportAudio", d.isSupportAudio},
        {"isSupportVideo", d.isSupportVideo},
        {"isSupportImage", d.isSupportImage},
        {"isSupportImagePlayList", d.isSupportImagePlayList},
        {"isSupportAudioPlayList", d.isSupportAudioPlayList},
        {"isSupportVideoPlayList", d.isSupportVideoPlayList},
        {"isZoomable", d.isZoomable},
        {"isRotatable", d.isRotatable},
        {"isMovable", d.isMovable},
        {"isSeekable", d.isSeekable},
        {"isWebURLPlayable", d.isWebURLPlayable},
        {"isNavigateInPause", d.isNavigateInPause},
        {"isSlideshowSupport", d.isSlideshowSupport},
        {"isZNPImageZoomable", d.isZNPImageZoomable},
        {"isZNPSlideShowSupport", d.isZNPSlideShowSupport},
        {"isTVControlable", d.isTVControlable},
        {"isCEControlable", d.isCEControlable},
        {"isLocalDevice", d.isLocalDevice},
        {"isCorvaneTV", d.isCorvaneTV},
        {"isSeekOnPaused", d.isSeekOnPaused},
        {"isRiderUvorAzova", d.isRiderUvorAzova},
    };
    // Joins the names of the set flags with single blanks in table order, for example
    // "isSearchable isZoomable". A test can thus compare all flags as one string, which makes the
    // order of the table part of the expected values.
    for (auto const& flag : flags)
        if (flag.value) call.flags += (call.flags.empty() ? "" : " ") + std::string(flag.name);
    return call;
}

// Returns a copy, so callers walk the log without the lock while listeners may still be adding to
// it.
std::vector<DlmCall> DlmLog::Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

// Drops the hook as well as the calls, so a test has to set on_call again after clearing.
void DlmLog::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    on_call = nullptr;
}

int DlmLog::Count(int listener, std::string const& udn, int change) {
    int count = 0;
    for (DlmCall const& call : Calls())
        count += call.listener == listener && call.udn == udn && call.change == change ? 1 : 0;
    return count;
}

// Walks the whole log and overwrites the result on every match, which leaves the latest one.
// Without a match the caller's object is not touched.
bool DlmLog::Last(int listener, std::string const& udn, int change, DlmCall& found) {
    bool any = false;
    for (DlmCall const& call : Calls())
        if (call.listener == listener && call.udn == udn && call.change == change) {
            found = call;
            any = true;
        }
    return any;
}

void DlmLog::Record(int listener, QuendaliDevice* device, DeviceChangeType change) {
    DlmCall call = Summarize(*device);
    call.listener = listener;
    call.change = static_cast<int>(change);
    std::function<void(DlmCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back(call);
        // The hook is copied under the lock but run after it is released. A hook that calls Calls,
        // Count or Clear would otherwise lock the same non-recursive mutex twice.
        hook = on_call;
    }
    if (hook) hook(call);
}

ScriptedPeerDevice::ScriptedPeerDevice(PeerHost const* host, std::string const& uuid,
                                       DescribedDevice spec, bool searchable)
    : spec_(std::move(spec)) {
    FakeUpnpDevice::Options options;
    options.host = host;
    options.uuid = uuid;
    options.device_type = spec_.device_type;
    options.answer_search = searchable;
    device_.reset(new FakeUpnpDevice(options));
    // The UDN is formed by the fake device, so it can only be entered in the description once that
    // device exists.
    spec_.udn = device_->Udn();
}

bool ScriptedPeerDevice::Start() {
    // The description and SCPDs are put in place before the device starts, so that its first
    // visitor already finds them.
    ServeScriptedDevice(*device_, spec_);
    return device_->Start();
}

void ScriptedPeerDevice::Answer(int n, std::string const& action, std::string const& arguments,
                                int delay_ms) {
    // Services are numbered from 1, so n must lie between 1 and the number of services; it picks
    // both the service type for the SOAP answer and the path, "/ctl/2" for the second.
    FakeRoute route;
    route.body = SoapAnswer(action, spec_.services[static_cast<std::size_t>(n - 1)].type, arguments);
    route.delay_ms = delay_ms;
    device_->SetRoute("/ctl/" + std::to_string(n), route);
}

std::string ScriptedPeerDevice::Key(std::string const& interfaceName) const {
    return spec_.udn + "+" + interfaceName;
}

// The list of actions is fixed here, unlike in the two helpers below, whose callers choose the
// actions and so decide which abilities the SCPD can show.
DescribedService ConnectionManager() {
    return {"urn:schemas-upnp-org:service:ConnectionManager:1",
            {"GetProtocolInfo", "GetCurrentConnectionIDs"}, "", ""};
}

DescribedService ContentDirectory(std::vector<std::string> const& actions) {
    return {"urn:schemas-upnp-org:service:ContentDirectory:1", actions, "", ""};
}

DescribedService AVTransport(std::vector<std::string> const& actions) {
    return {"urn:schemas-upnp-org:service:AVTransport:1", actions, "", ""};
}

}  // namespace qnd_test
