/*
 * Gives the media server tests their scripted parts: servers put into the device list by hand, a
 * text dump of browse results, recorders for callbacks, a fixture that runs the network stack, and
 * a small SOAP client. A test lists a server, keeps the returned key and uses it for every later
 * lookup. Callbacks arriving on other threads are stored under a mutex, and the test waits on the
 * recorder instead of sleeping. The fixture brings the layers up in a fixed order and takes them
 * down in reverse, with the singletons that use them destroyed first.
 */
#include "tests/server_cp/ServerCpTestTools.h"
#include "tests/support/TestTime.h"

#include "control/CPControl.h"
#include "discovery/Device.h"
#include "discovery/DeviceDescriptionParser.h"
#include "discovery/DeviceList.h"
#include "network/IpInfo.h"
#include "network/NetworkLayer.h"
#include "server_cp/FolderItem.h"
#include "server_cp/MSCPManager.h"
#include "server_cp/MSCPProfile.h"
#include "server_cp/MSCPSettings.h"
#include "streaming/StreamingInterface.h"
#include "utils/StringUtils.h"
#include "utils/Timer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace qnd_test {

using lontavo::profile_utils::BrowseItems;
using lontavo::profile_utils::FolderItem;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using qnd_upnp::cp_discovery::Device;
using qnd_upnp::cp_discovery::DeviceList;

namespace {

// Returns a connected socket that the caller must close, or -1. A failed connect closes the socket
// here, so there is nothing to release in that case.
int Connect(std::string const& ip, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    // Ten seconds for each blocking send or receive, so a server that stops answering cannot hang
    // the test run. The options are set before connecting so that they are in force from the first
    // call on.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Prints every field, also the empty ones, so the layout never depends on the data. The golden
// files hold these lines, and a change of name or order here means making them anew.
std::string ResLine(const char* kind, ItemRes const& res) {
    std::ostringstream out;
    out << "  " << kind << " size=" << res.size << " protocolInfo=" << res.protocolInfo
        << " uri=" << res.uri << " importUri=" << res.importUri << " duration=" << res.duration
        << " bitrate=" << res.bitrate << " resolution=" << res.resolution
        << " mime=" << res.mime_type << " suffix=" << res.suffix << "\n";
    return out.str();
}

// Keeps a missing text apart from an empty one, which would otherwise look the same in a recorded
// call.
std::string TextOf(boost::shared_ptr<std::string> const& text) {
    return text ? *text : std::string("<null>");
}

}  // namespace

// Reads in binary mode so that line ends and non-UTF-8 bytes reach the parser unchanged. A file
// that cannot be opened gives an empty string and no error, so callers have to check for that
// where it matters.
std::string ReadData(std::string const& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fills in a device by hand, as if its description had been fetched and parsed, so no server has
// to run for tests that only need the list entry. Control and event paths are stored as given,
// relative to the server.
std::string ListScriptedServer(std::string const& udn, std::string const& ip, int port,
                               std::string const& localIp,
                               std::vector<ScriptedService> const& services,
                               std::string const& friendlyName) {
    boost::shared_ptr<Device> device(new Device());
    device->deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
    device->friendlyName = friendlyName;
    device->modelName = "Scripted Model";
    device->deviceIp = ip;
    device->port = port;
    device->location = "http://" + ip + ":" + std::to_string(port) + "/desc/root.xml";
    device->locationBaseUrl = "http://" + ip + ":" + std::to_string(port) + "/desc";
    device->localIp = localIp;
    device->interfaceName = "qndtest";
    device->rawDescription = "<root/>";
    // The list key combines the udn with the interface name, so it differs from the plain udn
    // passed in. Callers must use the returned value for lookups.
    device->udn = qnd_upnp::cp_discovery::MakeDeviceKey(udn, device->interfaceName);
    device->icons.push_back({"image/png", "48", "48", "24", "/icons/small.png"});
    for (ScriptedService const& service : services) {
        qnd_upnp::cp_discovery::ServiceInfo info;
        info.serviceType = service.type;
        // Takes the part after the colon before the name. In
        // "urn:schemas-upnp-org:service:ContentDirectory:1" the search starts three characters
        // from the end, in front of the last colon, and so finds the one before ContentDirectory;
        // the id ends in "ContentDirectory:1". This counts on a version of one digit.
        info.serviceId = "urn:upnp-org:serviceId:" +
                         service.type.substr(service.type.rfind(':', service.type.size() - 3) + 1);
        info.SCPDURL = "/scpd.xml";
        info.controlURL = service.control_path;
        info.eventSubURL = service.event_path;
        info.scpd = "<scpd/>";
        device->services.push_back(info);
    }
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    // Held from the insertion until the device is marked ready, so a thread that takes the same
    // mutex never finds it half set up. The mutex is recursive, so list methods may lock it again
    // on this thread.
    boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
    list->Add(device);
    device->ready = true;
    return device->udn;
}

void UnlistDevice(std::string const& key) {
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    boost::lock_guard<boost::recursive_mutex> lock(list->Mutex());
    // Lookup and removal happen under one lock, so the device cannot be removed by another thread
    // in between. A key that finds nothing is ignored.
    boost::shared_ptr<Device> device = list->GetDeviceByUdn(key);
    if (device) list->RemoveDeviceHierarchy(device);
}

// Turns a result into text that can be compared as a whole: one counter line, the icons, then the
// objects in the order they were received. Attributes, properties and resources are not sorted, so
// their order is part of what a comparison checks.
std::string DumpBrowseItems(BrowseItems const& items) {
    std::ostringstream out;
    out << "UpdateID=" << items.UpdateID << " TotalMatches=" << items.TotalMatches
        << " NumberReturned=" << items.NumberReturned << " server=" << items.server_name << "\n";
    for (auto const& icon : items.icons)
        out << "icon " << icon.mime_type << " " << icon.width << "x" << icon.height << "x"
            << icon.depth << " " << icon.url << "\n";
    for (boost::shared_ptr<Item> const& item : items.items) {
        // The type field decides the cast, with no check at run time. An object marked as
        // CONTAINER must really be a FolderItem and any other a MediaItem.
        if (item->item_type == Item::CONTAINER) {
            FolderItem const& folder = static_cast<FolderItem const&>(*item);
            out << "container id=" << folder.id << " parentID=" << folder.parentID
                << " childCount=" << folder.childCount << " searchable=" << folder.searchable
                << " restricted=" << folder.restricted << " title=" << folder.title
                << " class=" << folder.upnp_class << "\n";
            continue;
        }
        MediaItem const& media = static_cast<MediaItem const&>(*item);
        // The kind is printed as its number, so the golden files depend on the values of the
        // enumeration.
        out << "item type=" << static_cast<int>(media.item_type) << " id=" << media.objectID
            << " parentID=" << media.parentID << " title=" << media.title << " date=" << media.date
            << " class=" << media.upnp_class << "\n";
        for (auto const& a : media.attributes)
            out << "  attribute " << a.name << "=" << a.value << "\n";
        for (auto const& p : media.properties)
            out << "  property " << p.name << "=" << p.value << "\n";
        for (auto const& r : media.resources) out << ResLine("res", r);
        for (auto const& t : media.thumbnails) out << ResLine("thumbnail", t);
    }
    return out.str();
}

// All callbacks end here. The call is stored and the waiting threads are woken before the hook
// runs, so a test that waits for a call cannot assume that its hook has finished.
void MscpRecorder::Record(MscpCall call) {
    std::function<void(MscpCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // The hook is copied under the lock and called after it is released. A hook may therefore
        // call Calls or one of the wait methods, which would deadlock on this mutex if it were
        // still held.
        hook = on_call;
        changed_.notify_all();
    }
    if (hook) hook(call);
}

void MscpRecorder::OnBrowseResponseReceived(const int& id, int result, const BrowseItems& items) {
    // The values stand for call name, id, result, texts, browse items and single object. Parts a
    // callback does not deliver stay empty.
    MscpCall call{"Browse", id, result, {}, items, {}};
    Record(call);
}
void MscpRecorder::OnSearchResponseReceived(const int& id, int result, const BrowseItems& items) {
    Record(MscpCall{"Search", id, result, {}, items, {}});
}
void MscpRecorder::OnCreateObjectResponseReceived(const int& id, int result,
                                                  boost::shared_ptr<Item> item) {
    Record(MscpCall{"CreateObject", id, result, {}, {}, item});
}
void MscpRecorder::OnImportResourceResponseReceived(const int& id, int result,
                                                    boost::shared_ptr<std::string>& text) {
    Record(MscpCall{"ImportResource", id, result, {TextOf(text)}, {}, {}});
}
void MscpRecorder::OnExportResourceResponseReceived(const int& id, int result,
                                                    boost::shared_ptr<std::string>& text) {
    Record(MscpCall{"ExportResource", id, result, {TextOf(text)}, {}, {}});
}
void MscpRecorder::OnSearchCapabilitiesResponseReceived(const int& id, int result,
                                                        boost::shared_ptr<std::string>& text) {
    Record(MscpCall{"SearchCapabilities", id, result, {TextOf(text)}, {}, {}});
}
void MscpRecorder::OnSortCapabilitiesResponseReceived(const int& id, int result,
                                                      boost::shared_ptr<std::string>& text) {
    Record(MscpCall{"SortCapabilities", id, result, {TextOf(text)}, {}, {}});
}
void MscpRecorder::OnSystemUpdateIDResponseReceived(const int& id, int result,
                                                    boost::shared_ptr<std::string>& text) {
    Record(MscpCall{"SystemUpdateID", id, result, {TextOf(text)}, {}, {}});
}
void MscpRecorder::OnDestroyObjectResponseReceived(const int& id, int result) {
    Record(MscpCall{"DestroyObject", id, result, {}, {}, {}});
}
void MscpRecorder::OnDeleteResourceResponseReceived(const int& id, int result) {
    Record(MscpCall{"DeleteResource", id, result, {}, {}, {}});
}
void MscpRecorder::OnStopTransferResponseReceived(const int& id, int result) {
    Record(MscpCall{"StopTransfer", id, result, {}, {}, {}});
}
void MscpRecorder::OnTransferProgressResponseReceived(const int& id, int result,
                                                      boost::shared_ptr<std::string>& status,
                                                      boost::shared_ptr<std::string>& length,
                                                      boost::shared_ptr<std::string>& total) {
    Record(MscpCall{
        "TransferProgress", id, result, {TextOf(status), TextOf(length), TextOf(total)}, {}, {}});
}
void MscpRecorder::OnProtocoInfoResponseReceived(const int& id, int result,
                                                 boost::shared_ptr<std::string>& source,
                                                 boost::shared_ptr<std::string>& sink) {
    Record(MscpCall{"ProtocolInfo", id, result, {TextOf(source), TextOf(sink)}, {}, {}});
}
void MscpRecorder::OnXSetBookMarkResponseReceived(const int& id, int result) {
    Record(MscpCall{"XSetBookMark", id, result, {}, {}, {}});
}
// The error code takes the place of the result, so a match on "Error" can read it there.
void MscpRecorder::OnErrorResponseReceived(const int& id, int code,
                                           boost::shared_ptr<std::string>& description) {
    Record(MscpCall{"Error", id, code, {TextOf(description)}, {}, {}});
}
void MscpRecorder::OnEventReceived(
    const std::string& udn, std::list<boost::shared_ptr<lontavo::mscp::MediaServerEvent> > events) {
    // Events belong to no request, so id and result are 0. The first text is the udn, followed by
    // one "name=value" entry per event in the order received.
    MscpCall call{"Event", 0, 0, {udn}, {}, {}};
    for (auto const& event : events) call.texts.push_back(event->name + "=" + event->value);
    Record(call);
}

// Counts all calls held so far, not just new ones, and returns at once if there are enough
// already. False means that the scaled time ran out.
bool MscpRecorder::WaitFor(std::size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms),
                             [&] { return calls_.size() >= count; });
}

// Looks through the stored calls again after each notification, so a match that came before the
// wait counts as well. The match function runs with the mutex held and must not call back into the
// recorder.
bool MscpRecorder::WaitUntil(std::function<bool(MscpCall const&)> const& match, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms), [&] {
        for (MscpCall const& call : calls_)
            if (match(call)) return true;
        return false;
    });
}

// Returns a copy, so the test can go through it while further callbacks arrive.
std::vector<MscpCall> MscpRecorder::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Stores status number, name and udn as one text separated by blanks. Both pointers are
// dereferenced, so the caller must not pass null.
void DeviceRecorder::OnDeviceStatusChanged(lontavo::mscp::MSCPDeviceStatus status,
                                           boost::shared_ptr<std::string>& name,
                                           boost::shared_ptr<std::string>& udn) const {
    std::function<void(int, std::string const&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::to_string(static_cast<int>(status)) + " " + *name + " " + *udn);
        hook = on_call;
    }
    // Called without the lock, for the same reason as in MscpRecorder, and given the status and
    // udn but not the name.
    if (hook) hook(static_cast<int>(status), *udn);
}

std::vector<std::string> DeviceRecorder::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Settings come first so that the layers start with them: short polls let termination finish
// quickly, and the timeouts keep a failing request from holding up the test for long. The timer
// manager starts before the layers and control last, on top of network and streaming.
void MscpNetworkTest::SetUp() {
    control_settings_.action_timeout_ms = 3000;
    control_settings_.subscribe_answer_timeout_ms = 3000;
    control_settings_.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control_settings_);
    lontavo::mscp::MSCPSettings settings;
    settings.terminate_poll_ms = 5;
    lontavo::mscp::SetMSCPSettings(settings);
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::streaming::InitializeStreamingManager();
    qnd_upnp::cp_control::Initialize();
}

// The settings are reset at the very end, because the short poll intervals should still apply
// while the layers shut down.
void MscpNetworkTest::TearDown() {
    lontavo::mscp::MSCPProfile::DestroyInstance();
    lontavo::mscp::MSCPManager::DestroyInstance();
    qnd_upnp::cp_control::Terminate();
    DeviceList::Terminate();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
    qnd_upnp::cp_control::ResetControlSettings();
    lontavo::mscp::ResetMSCPSettings();
}

// The assertions leave only this function. A test that must not go on after a failure has to check
// for a fatal failure itself.
void MscpNetworkTest::StartEventServer(std::string const& name, std::string const& ip,
                                       std::string const& netmask) {
    // The interface is announced before the server is configured, so the server has an address to
    // work with.
    ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(name, ip, netmask));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
}

// Sends one request over its own connection and returns the raw answer, status line and headers
// included. It returns an empty string if the connection fails.
std::string PostSoap(std::string const& ip, int port, std::string const& path,
                     std::string const& soapAction, std::string const& body) {
    int fd = Connect(ip, port);
    if (fd < 0) return std::string();
    // HTTP/1.0 with "Connection: close" asks the server to end the answer by closing, which spares
    // this client from reading lengths or chunks. Content-Length counts bytes, which is what size
    // gives for a std::string.
    std::string request = "POST " + path + " HTTP/1.0\r\nHost: " + ip + ":" + std::to_string(port) +
                          "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" +
                          soapAction + "\"\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    // Ends when the server closes, on an error or after ten silent seconds, and keeps what has
    // arrived by then. The limit on reads stops a server that never ends its answer.
    for (int reads = 0; reads < 100000; ++reads) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string BodyOf(std::string const& answer) {
    // The first empty line separates headers and body, and its four characters are skipped. An
    // answer without one, such as the empty string of a failed PostSoap, gives an empty body.
    std::string::size_type end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

}  // namespace qnd_test
