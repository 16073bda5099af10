#include "tests/discovery/DiscoveryTestTools.h"

#include "discovery/DeviceList.h"
#include "network/NetworkLayer.h"
#include "streaming/StreamingInterface.h"
#include "tests/support/ListedDevices.h"
#include "utils/Timer.h"

#include <fstream>
#include <sstream>

namespace qnd_test {

using namespace qnd_upnp::cp_discovery;

namespace {

// Empty values leave no line, so a dump shows only what was set. With indent 2, name "udn" and
// value "uuid:1" it appends "  udn=uuid:1".
void Line(std::string& out, int indent, const char* name, const std::string& value) {
    if (value.empty()) return;
    out += std::string(static_cast<std::size_t>(indent), ' ') + name + "=" + value + "\n";
}

std::mutex g_heard_mutex;
std::vector<HeardEvent> g_heard;  // guarded by g_heard_mutex

}  // namespace

// Copies the strings out of the device, so the record does not depend on the device outliving the
// call.
void RecordEvent(int controlPointId, DeviceEventType event, DeviceInfo* device) {
    std::lock_guard<std::mutex> lock(g_heard_mutex);
    g_heard.push_back(
        HeardEvent{controlPointId, event, device->udn, device->friendlyName, device->displayName});
}

std::vector<HeardEvent> Heard() {
    std::lock_guard<std::mutex> lock(g_heard_mutex);
    return g_heard;
}

// The list outlives a single test and the fixture's SetUp does not empty it, so a test that counts
// events has to call this first.
void ClearHeard() {
    std::lock_guard<std::mutex> lock(g_heard_mutex);
    g_heard.clear();
}

// Fields go two spaces deeper than their "device" line, and children start at that depth: a root
// at 0 has fields at 2, its child's "device" line at 2 and that child's fields at 4. The fixed
// field order lets whole dumps be compared as strings.
std::string DumpDevice(const Device& device, int indent) {
    std::string out(static_cast<std::size_t>(indent), ' ');
    out += "device\n";
    const int in = indent + 2;
    Line(out, in, "udn", device.udn);
    Line(out, in, "major", device.specVersionMajor);
    Line(out, in, "minor", device.specVersionMinor);
    Line(out, in, "dlnaCap", device.dlnaCap);
    Line(out, in, "deviceType", device.deviceType);
    Line(out, in, "friendlyName", device.friendlyName);
    Line(out, in, "manufacturer", device.manufacturer);
    Line(out, in, "manufacturerURL", device.manufacturerURL);
    Line(out, in, "modelDescription", device.modelDescription);
    Line(out, in, "modelName", device.modelName);
    Line(out, in, "modelNumber", device.modelNumber);
    Line(out, in, "modelURL", device.modelURL);
    Line(out, in, "urlBase", device.urlBase);
    Line(out, in, "UPC", device.UPC);
    Line(out, in, "serialNumber", device.serialNumber);
    Line(out, in, "presentationURL", device.presentationURL);
    // The separators make the value non-empty, so each icon, service and additional field gets a
    // line even if its parts are blank. List order is kept, so a reordering changes the dump.
    for (const DeviceIcon& icon : device.icons)
        Line(out, in, "icon",
             icon.mimetype + " " + icon.width + "x" + icon.height + "x" + icon.depth + " " +
                 icon.url);
    for (const ServiceInfo& service : device.services)
        Line(out, in, "service",
             service.serviceType + " " + service.serviceId + " " + service.SCPDURL + " " +
                 service.controlURL + " " + service.eventSubURL);
    for (const AdditionalFieldInfo& field : device.additionalFields)
        Line(out, in, "field", field.name + " " + field.value);
    // Recurses after the parent's own lines are written; the pointers must not be null.
    for (const boost::shared_ptr<Device>& child : device.embeddedDevices)
        out += DumpDevice(*child, in);
    return out;
}

std::string ReadFixture(const std::string& name) {
    // Binary mode keeps line endings as stored, so parsers see the exact bytes of the fixture.
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each call makes a new record. Fields not set here keep the defaults of Device, and friendlyName
// derives from the key: "uuid:1" becomes "Device uuid:1".
boost::shared_ptr<Device> MakeDevice(const std::string& udn, const std::string& type,
                                     const std::string& ip, int port,
                                     const std::string& interfaceName) {
    boost::shared_ptr<Device> device(new Device());
    device->udn = udn;
    device->deviceType = type;
    device->friendlyName = "Device " + udn;
    device->deviceIp = ip;
    device->port = port;
    device->interfaceName = interfaceName;
    device->ready = true;
    return device;
}

std::vector<std::string> RecordingObservable::Searches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return searches_;
}

std::vector<std::string> RecordingObservable::Drops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return drops_;
}

// The call is recorded whatever search_result is, so a test can make the search fail and still see
// which type was asked for.
int RecordingObservable::SearchForObserver(const std::string& deviceType) {
    std::lock_guard<std::mutex> lock(mutex_);
    searches_.push_back(deviceType);
    return search_result;
}

void RecordingObservable::DropRequestsOf(const std::string& deviceKey) {
    std::lock_guard<std::mutex> lock(mutex_);
    drops_.push_back(deviceKey);
}

void DiscoveryNetworkTest::SetUp() {
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::streaming::InitializeStreamingManager();
}

// The device list ends first, while the services below it still run; the rest stops in reverse
// order of SetUp.
void DiscoveryNetworkTest::TearDown() {
    DeviceList::Terminate();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
}

void DiscoveryNetworkTest::Activate(PeerHost const& peer) {
    ASSERT_EQ(
        0, qnd_upnp::network_layer::NotifyNICAdded(peer.NearName(), peer.NearIp(), peer.Netmask()));
}

}  // namespace qnd_test
