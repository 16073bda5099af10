// The device list against scripted devices on a peer host, found by discovery: every kind of
// device classified as a table (each row of the type table, versions, the maker's TV with and
// without its capability marker, CE devices, renderers whose Sink takes images, audio or both,
// servers with and without uploads), announced once its capability answer came; lists and
// single devices by mask, domain, interface and address; listeners hearing devices come and go;
// answers that come at once; devices found before the device list registered; listeners that
// call the device list from inside; a stop while a listener asks for the device list.
#include "control/ControlSettings.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "generic_cp/DeviceListListener.h"
#include "generic_cp/DeviceListSettings.h"
#include "generic_cp/QuendaliDeviceListMgr.h"
#include "tests/generic_cp/DeviceListHarness.h"
#include "tests/generic_cp/GenericHarness.h"
#include "tests/support/FakePeers.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

using lontavo::devicelistmanager::QuendaliDeviceListMgr;
using qnd_test::DescribedDevice;
using qnd_test::DlmCall;
using qnd_test::DlmLog;
using qnd_test::GcpLog;
using qnd_test::RecordingListener;
using qnd_test::ScriptedPeerDevice;

// Ends in a colon, so a type and its version can follow directly: kUpnp + std::string("CE:1")
// gives urn:schemas-upnp-org:device:CE:1. One side of that plus has to be a std::string, since two
// character arrays cannot be added.
const char kUpnp[] = "urn:schemas-upnp-org:device:";

// The version is a field of its own after the word. Maker("ZaziRAZedive2", "2") therefore ends in
// ZaziRAZedive2:2, where the first 2 belongs to the type's name and the second is the version.
std::string Maker(const std::string& word, const std::string& version = "1") {
    return std::string("urn:") + lontavo::devicelistmanager::kMakerNamespace + ":device:" + word +
           ":" + version;
}

// Sets just the type and the name; the other fields keep the defaults of DescribedDevice. Callers
// fill in services and extra elements before Add, which takes the description by value, so later
// changes to the caller's copy do not reach the device.
DescribedDevice Spec(const std::string& type, const std::string& name) {
    DescribedDevice spec;
    spec.device_type = type;
    spec.friendly_name = name;
    return spec;
}

// The out arguments of a GetProtocolInfo answer. Source stays empty because the devices asked here
// are renderers. The sink text goes in as it is, so it must be valid inside XML.
std::string Sink(const std::string& sink) {
    return "<Source></Source><Sink>" + sink + "</Sink>";
}

// The stack under test runs beside scripted devices on a peer host made anew for each test. The
// tests set up listeners, start the stack with StartStack and read what the listeners heard from
// DlmLog, by device key.
class DeviceListTest : public qnd_test::GenericStackTest {
  protected:
    void SetUp() override {
        GenericStackTest::SetUp();
        DlmLog::Clear();
        // Made without a check, because the private network may be absent. Each test first
        // requires that network and then asserts host_->Ok() itself.
        host_.reset(new qnd_test::PeerHost());
    }
    void TearDown() override {
        // The devices stop while the stack still runs, and the log is cleared last, so that calls
        // made during the stack's own stop do not show up in the next test.
        for (auto& device : devices_) device->Device().Stop();
        GenericStackTest::TearDown();
        DlmLog::Clear();
    }
    // A scripted device on the host, started; its index in devices_.
    ScriptedPeerDevice& Add(DescribedDevice spec, bool searchable = true) {
        char uuid[64];
        // The index is printed as twelve decimal digits after adding 0xd00, which is 3328: the
        // first device ends in 000000003328, the second in 000000003329. The ids thus differ
        // within a test and keep the 36 characters of a UUID.
        std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-%012zu", devices_.size() + 0xd00);
        // The vector holds pointers, so the references that Add returns stay valid when later
        // calls make the vector grow.
        devices_.emplace_back(new ScriptedPeerDevice(host_.get(), uuid, std::move(spec), searchable));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return a reference.
        EXPECT_TRUE(devices_.back()->Start()) << devices_.back()->Device().Error();
        return *devices_.back();
    }
    // A renderer with a ConnectionManager answering GetProtocolInfo with `sink`.
    ScriptedPeerDevice& Renderer(const std::string& name, const std::string& sink,
                                 const std::string& version = "1", int delay_ms = 0,
                                 const std::string& extra = std::string(),
                                 bool searchable = true) {
        DescribedDevice spec = Spec(kUpnp + std::string("MediaRenderer:") + version, name);
        // The order matters: the 1 passed to Answer below, and the path /ctl/1 used by later
        // tests, mean the first service in this list.
        spec.services = {qnd_test::ConnectionManager(), qnd_test::AVTransport()};
        spec.extra_elements = extra;
        ScriptedPeerDevice& device = Add(spec, searchable);
        device.Answer(1, "GetProtocolInfo", Sink(sink), delay_ms);
        return device;
    }
    // A media server answering GetSearchCapabilities with `caps`.
    ScriptedPeerDevice& Server(const std::string& name, std::vector<std::string> const& actions,
                               const std::string& caps, const std::string& version = "1") {
        DescribedDevice spec = Spec(kUpnp + std::string("MediaServer:") + version, name);
        // ContentDirectory comes first here, so that Answer(1, ...) below reaches the service that
        // is asked for its search capabilities.
        spec.services = {qnd_test::ContentDirectory(actions), qnd_test::ConnectionManager()};
        ScriptedPeerDevice& device = Add(spec);
        device.Answer(1, "GetSearchCapabilities", "<SearchCaps>" + caps + "</SearchCaps>");
        return device;
    }
    std::string Key(const ScriptedPeerDevice& device) const {
        // The key that listeners and lists give as the UDN: the device's own UDN, a plus sign and
        // the name of the local interface it was found on, in the form uuid:nobody+qndv0a.
        return device.Key(host_->NearName());
    }
    // Waits until listener `n` heard `change` of every device.
    bool AllHeard(int n, int change, int timeout_ms = 10000) {
        // Looks for at least one call per device, in whatever order they come. It does not notice
        // a second call, so tests that need exactly one check DlmLog::Count afterwards. With no
        // devices added it succeeds at once.
        return GcpLog::WaitUntil(
            [&] {
                for (auto const& device : devices_)
                    if (DlmLog::Count(n, Key(*device), change) == 0) return false;
                return true;
            },
            timeout_ms);
    }
    // The UDNs of a device list (destroyed), or {"<code>"} on failure.
    std::set<std::string> Listed(unsigned long mask) {
        QuendaliList* list = nullptr;
        const int rc = GetDeviceList(mask, &list);
        // A failure becomes a set with one entry such as <-1020>, which no UDN looks like. Callers
        // can then compare lists and error codes with the same EXPECT_EQ.
        if (rc != 0) return {"<" + std::to_string(rc) + ">"};
        std::set<std::string> udns;
        for (ListNode* node = QuendaliListGetHead(list); node; node = QuendaliListGetNext(list, node))
            udns.insert(static_cast<QuendaliDevice*>(QuendaliListGetElementByPtr(node))->UDN);
        // The UDNs were copied into strings above, so the list and its records can go before the
        // set is returned.
        QuendaliListDestroy(list);
        return udns;
    }

    // In the order of adding. Tests use the position as the device's index, and the table of the
    // classification test depends on it.
    std::vector<std::unique_ptr<ScriptedPeerDevice> > devices_;
};

// Builds one device per row, lets the stack find them together, and compares each announcement
// with its row. The same devices then serve to check which masks list which of them.
TEST_F(DeviceListTest, EveryKindOfDeviceIsClassifiedAndAnnouncedWithItsCapabilities) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // What the announcement of one device must carry. The rows expect "<null>" in search and cap
    // where the device gives no such text, and the server that answers with an empty SearchCaps
    // expects it as well.
    struct Row {
        std::string name;
        uint32_t mask;
        std::string flags;
        int year, width, height;
        std::string search;
        std::string cap;
    };
    // Runs in step with devices_: rows[i] describes devices_[i]. A device added without a row, or
    // a row without a device, would shift every comparison after it.
    std::vector<Row> rows;
    // The device is passed just to have Add run as part of the call: the argument is evaluated
    // first and appends to devices_, then the body appends the row, so both get the same index.
    auto add = [&](ScriptedPeerDevice& device, Row row) {
        (void)device;
        rows.push_back(row);
    };
    {
        DescribedDevice tv = Spec(Maker("ZaziRAZedive"), "Den TV");
        tv.manufacturer = "CORVANE Electronics";
        tv.model_description = "Corvane LED TV";
        // The row below expects Resolution=1920x1080 to come out as width 1920 and height 1080,
        // and the words after it as the flags isZoomable, isWebURLPlayable and isNavigateInPause.
        // The capability text itself is expected in lower case.
        tv.extra_elements =
            "<qor:ProductCap>Resolution=1920x1080,ImageZoom,WebURIPlayable,NavigateInPause"
            "</qor:ProductCap><qnd:X_productType>Screen</qnd:X_productType>"
            "<qnd:X_firmwareVersion>T-2.3</qnd:X_firmwareVersion><qor:deviceID>qor-77</qor:deviceID>";
        add(Add(tv), {"maker's TV with its capability marker", 0x40010,
                      "isZoomable isWebURLPlayable isNavigateInPause isTVControlable isCorvaneTV",
                      2012, 1920, 1080, "<null>",
                      "resolution=1920x1080,imagezoom,weburiplayable,navigateinpause"});
        DescribedDevice plain = Spec(Maker("ZaziRAZedive2"), "Hall TV");
        plain.manufacturer = "Corvane";
        plain.model_description = "Corvane Smart TV";
        add(Add(plain), {"maker's TV without it", 0x40010, "isTVControlable isCorvaneTV", 0, 0, 0,
                         "<null>", "<null>"});
        // No manufacturer is set here, so the row expects the TV mask without isCorvaneTV: the
        // type decides the mask, the maker decides that flag. Version 2 must be accepted like
        // version 1.
        DescribedDevice later = Spec(Maker("ZaziRAZedive2", "2"), "Attic TV");
        add(Add(later), {"TV of version 2 by another maker", 0x40010, "isTVControlable", 0, 0, 0,
                         "<null>", "<null>"});
        // Shares its manufacturer with the TVs above but has a CE type and a description that
        // names no TV, so it must end as 0x80020 and not as 0x40010.
        DescribedDevice bar = Spec(kUpnp + std::string("CE:1"), "Soundbar");
        bar.manufacturer = "Corvane";
        bar.model_description = "Soundbar";
        add(Add(bar), {"CE device of the maker, not a TV", 0x80020, "isCEControlable", 0, 0, 0,
                       "<null>", "<null>"});
        add(Add(Spec(Maker("Printer"), "Printer")),
            {"maker's printer", 0x80020, "isCEControlable", 0, 0, 0, "<null>", "<null>"});
        // CreateObject among the actions is what makes this server take uploads: bit 0x1 joins
        // 0x10000 and isDownloadable is set. The next server lacks it and stays at 0x10000.
        add(Server("Upload Shelf", {"Browse", "Search", "CreateObject", "GetSearchCapabilities"},
                   "dc:title,upnp:class"),
            {"server with uploads and search", 0x10001, "isDownloadable isSearchable", 0, 0, 0,
             "dc:title,upnp:class", "<null>"});
        add(Server("Plain Shelf", {"Browse", "GetSearchCapabilities"}, "", "2"),
            {"server of version 2 without either", 0x10000, "", 0, 0, 0, "<null>", "<null>"});
        // Image types in the Sink add bit 0x2 to the renderer code 0x20000. The audio renderer
        // below adds 0x4 instead.
        add(Renderer("Frame", "http-get:*:image/jpeg:*,http-get:*:image/png:*"),
            {"renderer for images", 0x20002, "isImageSinkSupported isSupportImage", 0, 0, 0,
             "<null>", "<null>"});
        // The content type is a bare star, so just the profile name in the last field can tell
        // that this Sink takes audio.
        add(Renderer("Radio", "http-get:*:*:DLNA.ORG_PN=MP3", "3"),
            {"renderer of version 3 for audio", 0x20004, "isAVSinkSupported isSupportAudio", 0, 0, 0,
             "<null>", "<null>"});
        // Both Sink bits together: 0x20002 and 0x20004 give 0x20006. The extras are spread over
        // the description, the actions, a service and the Sink, so each of these sources has to be
        // read for the row's flags to come out.
        DescribedDevice screen = Spec(kUpnp + std::string("MediaRenderer:1"), "Screen");
        screen.extra_elements = "<kvtl:ProductCap>SeekOnPaused</kvtl:ProductCap>";
        screen.services = {qnd_test::ConnectionManager(),
                           qnd_test::AVTransport({"Play", "X_SetSlideShowEffectHint"}),
                           {"urn:schemas-corvane-com:service:X_RiderUvorAzova:1", {"CreateParty"}, "", ""}};
        // Added before its row, because the answer has to be set on the device first. The row
        // still lands on the same index, as no other device is added in between.
        ScriptedPeerDevice& full = Add(screen);
        full.Answer(1, "GetProtocolInfo",
                    Sink("http-get:*:image/jpeg:*,http-get:*:video/mp4:*,"
                         "http-get:*:*:corvane.com_DIDLS_IMAGE=1"));
        add(full, {"renderer for images and video with the vendor extras", 0x20006,
                   "isImageSinkSupported isAVSinkSupported isSupportVideo isSupportImage "
                   "isSupportImagePlayList isSlideshowSupport isSeekOnPaused isRiderUvorAzova",
                   0, 0, 0, "<null>", "<null>"});
        // Types that carry no subtype bit and no flags. The last one matches no row of the type
        // table, gets mask 0 and must still be announced and listed among all devices.
        const std::pair<std::string, uint32_t> others[] = {
            {Maker("RemoteControlReceiver"), 0x100000},
            {Maker("FileTransferServer"), 0x200000},
            {std::string("urn:") + lontavo::devicelistmanager::kMakerDomainNamespace +
                 ":device:SyncServer:1",
             0x400000},
            {Maker("MediaPrinter"), 0x800000},
            {Maker("Personal"), 0x1000000},
            {kUpnp + std::string("Basic:1"), 0},
        };
        for (auto const& other : others)
            add(Add(Spec(other.first, "Other")),
                {other.first, other.second, "", 0, 0, 0, "<null>", "<null>"});
    }
    // Mask 0 hears devices of whatever type, including the one whose own mask is 0. Registering
    // before the start means that no early announcement can be missed.
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ASSERT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        DlmCall call;
        // Looked up by key, because the announcements come in the order in which discovery and the
        // capability answers finish, not in the order of the table.
        ASSERT_TRUE(DlmLog::Last(1, Key(*devices_[i]), DEVICE_CHANGE_ADDED, call));
        EXPECT_EQ(1, DlmLog::Count(1, Key(*devices_[i]), DEVICE_CHANGE_ADDED));
        EXPECT_EQ(rows[i].mask, call.mask) << std::hex << call.mask;
        EXPECT_EQ(rows[i].flags, call.flags);
        EXPECT_EQ(rows[i].year, call.year);
        EXPECT_EQ(rows[i].width, call.width);
        EXPECT_EQ(rows[i].height, call.height);
        EXPECT_EQ(rows[i].search, call.search_capability);
        EXPECT_EQ(rows[i].cap, call.product_cap);
        EXPECT_EQ(2, call.domain);
        EXPECT_EQ("Fake Unit", call.model_name);
    }
    DlmCall tv;
    ASSERT_TRUE(DlmLog::Last(1, Key(*devices_[0]), DEVICE_CHANGE_ADDED, tv));

    // Lists by mask are made from the generic control point and completed from the cache.
    auto keys = [&](std::vector<int> const& indexes) {
        // Turns positions in the table into keys, so that the expected lists below read as row
        // numbers.
        std::set<std::string> out;
        for (int i : indexes) out.insert(Key(*devices_[static_cast<std::size_t>(i)]));
        return out;
    };
    // Rows 0 to 2 are TVs, 3 and 4 CE devices, 5 and 6 servers, 7 to 9 renderers, 10 to 15 the
    // remaining types. A mask with just the type code lists every subtype of it, as 0x40000 does
    // here.
    EXPECT_EQ(keys({0, 1, 2}), Listed(0x40010));
    EXPECT_EQ(keys({0, 1, 2}), Listed(0x40000));
    EXPECT_EQ(keys({3, 4}), Listed(0x80020));
    EXPECT_EQ(keys({5}), Listed(0x10001));
    EXPECT_EQ(keys({5, 6}), Listed(0x10000));
    EXPECT_EQ(keys({7, 9}), Listed(0x20002));
    EXPECT_EQ(keys({8, 9}), Listed(0x20004));
    // A device must have all the subtype bits asked for: the image renderer (0x20002) and the
    // audio renderer (0x20004) each lack one, so 0x20006 leaves row 9 alone.
    EXPECT_EQ(keys({9}), Listed(0x20006));
    EXPECT_EQ(keys({10}), Listed(0x100000));
    EXPECT_EQ(keys({14}), Listed(0x1000000));
    std::vector<int> all;
    for (std::size_t i = 0; i < devices_.size(); ++i) all.push_back(static_cast<int>(i));
    EXPECT_EQ(keys(all), Listed(0x80000000));  // the "all devices" mask lists every device
    // The type code is compared as a whole and not bit by bit: 0x30000 is 0x10000 and 0x20000
    // together, yet it lists neither servers nor renderers. The next mask joins the server code
    // with a subtype bit that no server here has.
    EXPECT_EQ(std::set<std::string>{"<-1020>"}, Listed(0x30000));
    EXPECT_EQ(std::set<std::string>{"<-1020>"}, Listed(0x10010));
}

// Checks the record that GetDevice hands out, who frees it, and the list requests that filter by
// domain, interface and local address on top of the mask.
TEST_F(DeviceListTest, SingleDevicesAndListsByDomainInterfaceAndAddress) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // A wide icon: its own width and height reach the record.
    ScriptedPeerDevice& screen =
        Renderer("Screen", "http-get:*:image/jpeg:*,http-get:*:audio/mpeg:*", "1", 0,
                 "<iconList><icon><mimetype>image/png</mimetype><width>120</width>"
                 "<height>48</height><depth>24</depth><url>/icons/wide.png</url></icon>"
                 "</iconList>");
    // The second device gives the mask something to leave out: it shares domain, interface and
    // local address with the renderer, so a filter that forgot the mask would return two entries
    // further down.
    ScriptedPeerDevice& shelf = Server("Shelf", {"Browse", "CreateObject"}, "dc:title");
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ASSERT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED));

    std::string key = Key(screen);
    QuendaliDevice* device = static_cast<QuendaliDevice*>(newQuendaliDevice());  // replaced
    // The type code alone finds the renderer, whose full mask is 0x20006. The pointer passed in
    // must be null or a record that GetDevice may free. The key goes as &key[0] because the
    // parameter is a plain char pointer.
    ASSERT_EQ(0, GetDevice(0x20000, &key[0], &device));
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(0x20006u, device->typeMask);
    EXPECT_STREQ("Screen", device->name);
    // IPAddr is the device's end of the connection, localIPAddr and boundInterfaceName this
    // side's. The request by local address further down compares with the second of these.
    EXPECT_STREQ(host_->FarIp().c_str(), device->IPAddr);
    EXPECT_STREQ(host_->NearIp().c_str(), device->localIPAddr);
    EXPECT_STREQ(host_->NearName().c_str(), device->boundInterfaceName);
    EXPECT_EQ(1, device->isSupportImage);
    EXPECT_EQ(1, device->isSupportAudio);
    ASSERT_EQ(1, QuendaliListGetLength(device->iconList));
    // The icon belongs to the record. It must not be used after the next successful GetDevice,
    // which frees that record.
    const QuendaliIcon* icon =
        static_cast<const QuendaliIcon*>(QuendaliListGetElementByIndex(device->iconList, 0));
    EXPECT_STREQ("image/png", icon->mimeType);
    EXPECT_EQ(120, icon->width);
    EXPECT_EQ(48, icon->height);
    EXPECT_EQ(24, icon->depth);
    ASSERT_EQ(0, GetDevice(0x20006, &key[0], &device));  // the old record freed first
    freeQuendaliDevice(device);
    // GetDevice frees a record it is handed, so the pointer to the one just freed must not be
    // passed in again.
    device = nullptr;
    // The cached mask decides: a renderer is no server that takes uploads.
    EXPECT_EQ(DLM_NOT_FOUND, GetDevice(0x10001, &key[0], &device));
    char unknown[] = "uuid:nobody+qndv0a";
    EXPECT_EQ(DLM_NOT_FOUND, GetDevice(0x20000, unknown, &device));
    // A failed lookup leaves the pointer as it was, so there is nothing to free here and it can be
    // used for the next request.
    EXPECT_EQ(nullptr, device);
    std::string server = Key(shelf);
    ASSERT_EQ(0, GetDevice(0x10001, &server[0], &device));
    EXPECT_STREQ("dc:title", device->searchCapability);
    EXPECT_EQ(1, device->isDownloadable);
    freeQuendaliDevice(device);

    boost::shared_ptr<QuendaliDeviceListMgr> manager = QuendaliDeviceListMgr::getInstance();
    // The value in other matches neither the interface name nor the local address, so it serves as
    // the wrong value for both kinds of request.
    std::string near_name = host_->NearName(), near_ip = host_->NearIp(), other = "10.99.0.1";
    // Each lambda makes one filtered request and is called in the loop below. They hold the
    // strings above by reference, so those strings have to outlive the loop.
    const struct {
        const char* name;
        std::function<int(QuendaliList**)> list;
        int rc;
    } rows[] = {
        {"domain", [&](QuendaliList** l) { return manager->getDeviceListforDomain(0x20000, 2, l); }, 0},
        {"other domain", [&](QuendaliList** l) { return manager->getDeviceListforDomain(0x20000, 1, l); },
         DLM_NOT_FOUND},
        {"interface",
         [&](QuendaliList** l) { return manager->getDeviceListforInterface(0x20000, &near_name[0], l); }, 0},
        {"other interface",
         [&](QuendaliList** l) { return manager->getDeviceListforInterface(0x20000, &other[0], l); },
         DLM_NOT_FOUND},
        {"local address",
         [&](QuendaliList** l) { return manager->getDeviceListforNIC(0x20004, &near_ip[0], l); }, 0},
        {"other local address",
         [&](QuendaliList** l) { return manager->getDeviceListforNIC(0x20004, &other[0], l); },
         DLM_NOT_FOUND},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        QuendaliList* list = nullptr;
        EXPECT_EQ(row.rc, row.list(&list));
        // Where nothing matches, the length must read 0 even if list is still null. Where
        // something matches, the single entry is the renderer, because the server's type code
        // differs.
        EXPECT_EQ(row.rc == 0 ? 1 : 0, QuendaliListGetLength(list));
        if (list) {
            EXPECT_STREQ(key.c_str(),
                         static_cast<QuendaliDevice*>(QuendaliListGetElementByIndex(list, 0))->UDN);
            QuendaliListDestroy(list);
        }
    }
}

// Devices arrive while the stack runs and then say goodbye. Each listener must hear one add and
// one removal of its own device and nothing of the others.
TEST_F(DeviceListTest, ListenersByMaskHearDevicesComeAndGoOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    // Registered after the start: listener 1 for either Sink kind, 2 for TVs, 3 for servers.
    ASSERT_EQ(0, RegisterListener(0x20002, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0x20004, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0x40010, &RecordingListener<2>));
    ASSERT_EQ(0, RegisterListener(0x10000, &RecordingListener<3>));
    ScriptedPeerDevice& screen = Renderer("Screen", "http-get:*:image/jpeg:*,http-get:*:video/mp4:*");
    DescribedDevice tv = Spec(Maker("ZaziRAZedive"), "Den TV");
    ScriptedPeerDevice& den = Add(tv);
    ScriptedPeerDevice& shelf = Server("Shelf", {"Browse"}, "");
    // The stack started before these devices existed, so they announce themselves now and do not
    // have to wait for its next search.
    for (auto const& device : devices_) device->Device().Notify("ssdp:alive");
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            return DlmLog::Count(1, Key(screen), 1) == 1 && DlmLog::Count(2, Key(den), 1) == 1 &&
                   DlmLog::Count(3, Key(shelf), 1) == 1;
        },
        10000));
    for (auto const& device : devices_) device->Device().Notify("ssdp:byebye");
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            return DlmLog::Count(1, Key(screen), 2) == 1 && DlmLog::Count(2, Key(den), 2) == 1 &&
                   DlmLog::Count(3, Key(shelf), 2) == 1;
        },
        10000));
    // Leaves time for a repeated or misdirected call to arrive before the total is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Three devices with one add and one removal each. The renderer has both Sink bits and so
    // matches both masks of listener 1; a call per mask would make the total eight.
    EXPECT_EQ(6u, DlmLog::Calls().size());
    // The removal carries what the cache held: the renderer's Sink bits.
    DlmCall gone;
    ASSERT_TRUE(DlmLog::Last(1, Key(screen), 2, gone));
    // By now the device is gone and cannot be asked again, so the Sink bits 0x2 and 0x4 have to
    // come from what was kept since its answer.
    EXPECT_EQ(0x20006u, gone.mask);
    EXPECT_EQ("Screen", gone.name);
    // Gone from the lists too.
    EXPECT_EQ(std::set<std::string>{"<-1020>"}, Listed(0x40010));
}

// Renderers and servers that answer their capability question at once: every one is announced
// exactly once, however early its answer comes.
TEST_F(DeviceListTest, AnswersThatComeAtOnceAnnounceEveryDevice) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    for (int i = 0; i < 24; ++i) {
        // Every third device is a server, which makes 8 servers and 16 renderers, so both kinds of
        // capability question are in progress at the same time.
        if (i % 3 == 2)
            Server("Shelf " + std::to_string(i), {"Browse", "Search"}, "dc:title");
        else
            Renderer("Screen " + std::to_string(i), "http-get:*:image/jpeg:*");
    }
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    EXPECT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED, 15000));
    // AllHeard returns on the first call for each device. This pause lets a second one arrive
    // before the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto const& device : devices_) {
        DlmCall call;
        ASSERT_TRUE(DlmLog::Last(1, Key(*device), 1, call)) << Key(*device);
        EXPECT_EQ(1, DlmLog::Count(1, Key(*device), 1)) << Key(*device);
        // The expected flags are chosen by the announced mask. The servers have Search but no
        // CreateObject, hence 0x10000 without the upload bit.
        EXPECT_EQ(call.mask == 0x10000 ? "isSearchable" : "isImageSinkSupported isSupportImage",
                  call.flags);
    }
}

// Covers devices that discovery already holds when the device list registers with it. The renderer
// still has to be asked for its capabilities first, while the TV needs no answer.
TEST_F(DeviceListTest, DevicesFoundBeforeTheRegistrationAreAnnouncedWhenItRegisters) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    DescribedDevice spec = Spec(kUpnp + std::string("MediaRenderer:1"), "Early Screen");
    spec.services = {qnd_test::ConnectionManager()};
    ScriptedPeerDevice& early = Add(spec, false);  // answers no search: only listed
    early.Answer(1, "GetProtocolInfo", Sink("http-get:*:audio/mpeg:*"));
    DescribedDevice tv_spec = Spec(Maker("ZaziRAZedive"), "Early TV");
    ScriptedPeerDevice& tv = Add(tv_spec, false);
    // Puts both descriptions into discovery's list directly. The devices answer no search, so the
    // device list can learn of them just by looking at what is already known when it registers.
    before_device_list_ = [&] {
        for (ScriptedPeerDevice* device : {&early, &tv})
            ASSERT_FALSE(qnd_test::ListDescription(
                             qnd_test::MakeScriptedDescription(device->Spec()),
                             device->Device().Location(), device->Device().Ip(),
                             device->Device().Port(), host_->NearIp(), host_->NearName())
                             .empty());
    };
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ASSERT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED));
    DlmCall call;
    ASSERT_TRUE(DlmLog::Last(1, Key(early), 1, call));
    // Audio in the Sink gives 0x20000 plus 0x4: the question was asked and answered for a device
    // found before the registration too.
    EXPECT_EQ(0x20004u, call.mask);
    EXPECT_EQ(1, DlmLog::Count(1, Key(tv), 1));
}

// Listeners call the device list from inside, on the device thread (a TV, told at once) and
// on a response thread (a renderer, told when its answer comes).
TEST_F(DeviceListTest, ListenersMayCallTheDeviceListFromInside) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // Four renderers and four TVs, so eight announcements, on which the counts of 8 below rest.
    for (int i = 0; i < 4; ++i) {
        Renderer("Screen " + std::to_string(i), "http-get:*:video/mp4:*");
        Add(Spec(Maker("ZaziRAZedive2"), "TV " + std::to_string(i)));
    }
    // Counts on the heap: a late call may run after this body has returned.
    struct Counts {
        std::atomic<int> inside{0}, listed{0}, done{0}, serial{0};
    };
    auto counts = std::make_shared<Counts>();
    // Runs inside the recording listener, on the stack's own threads. If the device list held a
    // lock during the call, the requests below could block on it. The counts are captured by value
    // as a shared pointer, which keeps them alive for a late call.
    DlmLog::on_call = [counts](DlmCall const& call) {
        ++counts->inside;
        QuendaliList* list = nullptr;
        // The mask keeps the type code and drops the subtype bits: 0x20004 becomes 0x20000 and
        // 0x40010 becomes 0x40000. The type must already be listable during the announcement, so
        // listed has to reach 8.
        if (GetDeviceList(call.mask & 0xFFFF0000u, &list) == 0) {
            ++counts->listed;
            QuendaliListDestroy(list);
        }
        QuendaliDevice* device = nullptr;
        std::string udn = call.udn;
        if (GetDevice(call.mask & 0xFFFF0000u, &udn[0], &device) == 0) freeQuendaliDevice(device);
        // A mask of each call's own: calls run side by side, and a removal takes every
        // registration of its mask, so two calls sharing one could take each other's.
        const unsigned long mask = 0x8000000ul + static_cast<unsigned long>(++counts->serial);
        // The masks run from 0x8000001 upwards, a type code that no device here has, so listener 9
        // is registered and removed without matching an announcement.
        EXPECT_EQ(0, RegisterListener(mask, &RecordingListener<9>));
        EXPECT_EQ(0, RemoveListener(mask, &RecordingListener<9>));
        // The search makes devices answer again while their announcement is still being delivered.
        // Known devices must not be announced again for it, or inside would pass 8.
        RescanDeviceByType(call.mask);
        ++counts->done;
    };
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ASSERT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED));
    // Waits for done and not for inside, because AllHeard can return while a listener is still in
    // the middle of its requests.
    ASSERT_TRUE(GcpLog::WaitUntil([&] { return counts->done.load() == 8; }, 5000));
    EXPECT_EQ(8, counts->inside.load());
    EXPECT_EQ(8, counts->listed.load());
}

// The stop reaches discovery, which waits for a device call in progress; that call's listener
// asks for the device list meanwhile. A watchdog turns a deadlock into a failure.
TEST_F(DeviceListTest, AStopWhileAListenerAsksForTheDeviceListEnds) {
    // Makes the two sides overlap on purpose: the listener holds its call open until the stop
    // begins and then calls into the device list, while the main thread waits inside
    // TerminateDeviceListMgr.
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    std::atomic<bool> stopping(false), entered(false);
    std::atomic<int> answer(1);
    DlmLog::on_call = [&](DlmCall const&) {
        entered = true;
        // Waits at most 500 times 10 ms, about five seconds, for the test to begin the stop. The
        // bound lets the call end even if the test gives up before that.
        for (int i = 0; i < 500 && !stopping; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // stopping is set just before the stop is called, so this pause gives the stop time to get
        // under way before the request below meets it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QuendaliList* list = nullptr;
        answer = GetDeviceList(0x40000, &list);
        if (list) QuendaliListDestroy(list);
    };
    ASSERT_EQ(0, RegisterListener(0x40000, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ScriptedPeerDevice& tv = Add(Spec(Maker("ZaziRAZedive"), "Den TV"));
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            // Repeated on each poll, since a single notice is a datagram and may be lost. Once the
            // TV is known, further notices bring no new announcement.
            tv.Device().Notify("ssdp:alive");
            return entered.load();
        },
        8000));
    std::atomic<bool> finished(false);
    // Gives the stop 1500 times 20 ms, about 30 seconds. Threads that block each other cannot be
    // joined or unwound, so ending the process is the one way left to report it.
    std::thread watchdog([&] {
        for (int i = 0; i < 1500 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!finished) {
            std::fprintf(stderr, "watchdog: the stop and a listener deadlocked\n");
            std::abort();
        }
    });
    // Set before the stop is called: the other way round, the stop would wait for the listener and
    // the listener for this flag until its five seconds ran out.
    stopping = true;
    EXPECT_EQ(0, TerminateDeviceListMgr());
    // Tells the fixture that the device list and the stack are already down, so that TearDown does
    // not take them for running.
    device_list_ = false;
    started_ = false;
    finished = true;
    watchdog.join();
    // Whatever the code, the request has to fail: a device list that is stopping must not hand out
    // devices any more.
    EXPECT_NE(0, answer.load());
}

// Listens on the SSDP port on the peer's side and checks which search targets go out for a type
// code: one for each row of the type table that has this code.
TEST_F(DeviceListTest, SearchesByTypeGoForEveryRowOfTheTypeCode) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    qnd_test::UdpPeer group(host_->FarIp(), 1900, host_.get(), "239.255.255.250");
    ASSERT_TRUE(group.Ok());
    const struct {
        unsigned long mask;
        // Targets that have to be heard at least once. Others may be heard beside them, such as
        // those of the stack's own searches. The TV code has two rows in the type table and so
        // needs two targets.
        std::vector<std::string> targets;
    } rows[] = {
        {0x40010, {Maker("ZaziRAZedive"), Maker("ZaziRAZedive2")}},
        {0x10001, {kUpnp + std::string("MediaServer:1")}},
        {0x80000000, {"u"}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::to_string(row.mask));
        std::multiset<std::string> heard;
        // Search requests are datagrams and may be lost, so the search is repeated up to 20 times,
        // listening 300 ms after each. One attempt must bring every target of the row.
        for (int attempt = 0; attempt < 20; ++attempt) {
            EXPECT_EQ(0, RescanDeviceByType(row.mask));
            heard = qnd_test::SearchTargetsHeard(group, 300);
            bool all = true;
            for (std::string const& target : row.targets) all = all && heard.count(target) > 0;
            if (all) break;
        }
        for (std::string const& target : row.targets) EXPECT_GT(heard.count(target), 0u) << target;
    }
    // A code without rows searches nothing and succeeds; ssdp:all for everything.
    SearchTargetsHeard(group, 300);
    // The call above has emptied the socket of what earlier searches left behind, so whatever is
    // heard next was sent after this request.
    EXPECT_EQ(0, RescanDeviceByType(0x30000));
    EXPECT_TRUE(qnd_test::SearchTargetsHeard(group, 300).empty());
    std::multiset<std::string> heard;
    // Ends as soon as ssdp:all is heard, for the same reason as the attempts above: a single
    // request may get lost.
    for (int attempt = 0; attempt < 20 && heard.count("ssdp:all") == 0; ++attempt) {
        EXPECT_EQ(0, RescanDevice());
        heard = qnd_test::SearchTargetsHeard(group, 300);
    }
    EXPECT_GT(heard.count("ssdp:all"), 0u);
}

// How many capability questions (POSTs to its ConnectionManager) a scripted device got.
int Questions(ScriptedPeerDevice& device) {
    int count = 0;
    // Holds for devices whose first service is the ConnectionManager. Paths keeps the requests of
    // the whole run, so the count grows over departures and returns.
    for (std::string const& path : device.Device().Paths()) count += path == "/ctl/1" ? 1 : 0;
    return count;
}

// A result of 0 means that discovery holds the device. Tests wait for this to turn false after a
// goodbye, because a new alive that overtakes the removal would just refresh the known device and
// cause no new question.
bool KnownToDiscovery(std::string const& key) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    return qnd_upnp::cp_discovery::GetDeviceDetailInfo(key, &info) == 0;
}

// A route that takes the request and sends nothing back, so that the question ends by the control
// point's time-out.
qnd_test::FakeRoute Silent() {
    qnd_test::FakeRoute route;
    route.silent = true;
    return route;
}

// The first question goes unanswered, the renderer leaves and comes back, and its second
// question is answered after the first one's time-out would have come: announced once, with
// the capabilities of that answer, and listed with them.
TEST_F(DeviceListTest, ARendererThatLeavesAndReturnsIsAnnouncedWithItsNewAnswer) {
    // Guards against the late end of the first question: its time-out belongs to a device that has
    // left, and must neither announce the returned one early nor take the place of its real
    // answer.
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // The second answer comes `margin` before the second question's time-out, and more than
    // that after the first question's time-out would have come.
    const int margin = qnd_test::ScaledMs(400);
    control_.action_timeout_ms = qnd_test::ScaledMs(3000);
    qnd_upnp::cp_control::SetControlSettings(control_);
    // Not searchable, so the device appears when the test sends its notice and not at a moment set
    // by a search. The empty answer set by Renderer is replaced by the silent route before the
    // stack starts.
    ScriptedPeerDevice& screen = Renderer("Screen", "", "1", 0, "", false);
    screen.Device().SetRoute("/ctl/1", Silent());
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    const std::string key = Key(screen);
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            screen.Device().Notify("ssdp:alive");
            // Exactly one question, although the notice may go out several times: an alive from a
            // device already known does not ask again. A second question here would let the wait
            // fail.
            return Questions(screen) == 1;
        },
        8000));
    // Unscaled: the first question at 0 would time out at 3000 ms. The pause of 500 puts the
    // second at 500 or later, its answer comes 2600 after it, so at 3100 or later, and its own
    // time-out at 3500 or later. The answer thus lies between the two time-outs.
    std::this_thread::sleep_for(std::chrono::milliseconds(margin + 100));
    // Its second question is answered past the first one's time-out.
    screen.Answer(1, "GetProtocolInfo", Sink("http-get:*:image/jpeg:*,http-get:*:video/mp4:*"),
                  control_.action_timeout_ms - margin);
    ASSERT_TRUE(screen.Device().Notify("ssdp:byebye"));
    // The next alive has to find the device gone, or it would count as a refresh and the second
    // question would not be asked.
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return !KnownToDiscovery(key); }, 5000));
    ASSERT_TRUE(qnd_test::WaitUntil(
        [&] {
            screen.Device().Notify("ssdp:alive");
            return Questions(screen) == 2;
        },
        8000));
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return DlmLog::Count(1, key, 1) > 0; }, 8000));
    // Time for a second announcement to show, such as one from the first question, before the
    // count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DlmCall call;
    ASSERT_TRUE(DlmLog::Last(1, key, DEVICE_CHANGE_ADDED, call));
    EXPECT_EQ(1, DlmLog::Count(1, key, DEVICE_CHANGE_ADDED));
    EXPECT_EQ(0, DlmLog::Count(1, key, DEVICE_CHANGE_REMOVED));  // never heard added before
    EXPECT_EQ(0x20006u, call.mask) << std::hex << call.mask;
    EXPECT_EQ("isImageSinkSupported isAVSinkSupported isSupportVideo isSupportImage", call.flags);
    std::string udn = key;
    QuendaliDevice* device = nullptr;
    // The list's own record must have the new answer as well, not just the announcement: the image
    // bit is part of the mask asked for.
    ASSERT_EQ(0, GetDevice(0x20002, &udn[0], &device));
    EXPECT_EQ(1, device->isSupportImage);
    freeQuendaliDevice(device);
}

// Renderers that never answer GetProtocolInfo come and go (alive, byebye after a while,
// alive, byebye): whatever the timing against the question's time-out, every listener hears a
// removal only of a device it heard added, and the adds and removes pair up.
TEST_F(DeviceListTest, FlappingRenderersPairEveryListenersAddsAndRemoves) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    control_.action_timeout_ms = qnd_test::ScaledMs(700);
    qnd_upnp::cp_control::SetControlSettings(control_);
    // The second row stays twice the time-out, 1400 ms unscaled, so in each of the two cycles the
    // question times out, the renderer is announced without an answer and then removed: two pairs.
    // In the first row the goodbye comes while the question is still open, so just the pairing is
    // checked.
    const struct {
        const char* name;
        int stay_ms;  // from the question to the byebye
        int pairs;    // adds (and removes) each listener hears; -1: as the timing falls
    } rows[] = {
        {"leaves before its question times out", 100, -1},
        {"leaves after it", 2 * control_.action_timeout_ms, 2},
    };
    std::vector<ScriptedPeerDevice*> renderers;
    for (auto const& row : rows) {
        ScriptedPeerDevice& renderer = Renderer(row.name, "", "1", 0, "", false);
        renderer.Device().SetRoute("/ctl/1", Silent());
        renderers.push_back(&renderer);
    }
    // The three masks match a renderer in different ways: by none given, by type code and as all
    // devices. None names a subtype bit, so they match even when the Sink stays unknown.
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_EQ(0, RegisterListener(0x20000, &RecordingListener<2>));
    ASSERT_EQ(0, RegisterListener(0x80000000, &RecordingListener<3>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    for (std::size_t r = 0; r < renderers.size(); ++r) {
        SCOPED_TRACE(rows[r].name);
        ScriptedPeerDevice& renderer = *renderers[r];
        const std::string key = Key(renderer);
        for (int cycle = 1; cycle <= 2; ++cycle) {
            ASSERT_TRUE(qnd_test::WaitUntil(
                [&] {
                    renderer.Device().Notify("ssdp:alive");
                    // The count is taken over both cycles, so the second arrival has to bring it
                    // to 2. Reaching it shows that the return was treated as a new device and
                    // asked again.
                    return Questions(renderer) == cycle;
                },
                8000));
            std::this_thread::sleep_for(std::chrono::milliseconds(rows[r].stay_ms));
            ASSERT_TRUE(renderer.Device().Notify("ssdp:byebye"));
            ASSERT_TRUE(qnd_test::WaitUntil([&] { return !KnownToDiscovery(key); }, 5000));
        }
    }
    // Past every time-out: a late one would show now.
    std::this_thread::sleep_for(std::chrono::milliseconds(control_.action_timeout_ms + 600));
    for (std::size_t r = 0; r < renderers.size(); ++r) {
        SCOPED_TRACE(rows[r].name);
        const std::string key = Key(*renderers[r]);
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(n);
            int adds = 0, removes = 0;
            for (DlmCall const& call : DlmLog::Calls()) {
                if (call.listener != n || call.udn != key) continue;
                if (call.change == DEVICE_CHANGE_ADDED)
                    ++adds;
                else
                    ++removes;
                // Checked after each call and not just at the end: add, add, remove, remove would
                // finish with equal counts, but breaks the second rule at its second call, where
                // adds is 2 and removes 0.
                EXPECT_LE(removes, adds);
                EXPECT_LE(adds, removes + 1);
            }
            EXPECT_EQ(adds, removes);
            if (rows[r].pairs >= 0) {
                EXPECT_EQ(rows[r].pairs, adds);
            }
        }
    }
}

// A UDN as long as a description may make it (its key with the interface is over 100
// characters), beside a short one: both announced, listed and found by their keys.
TEST_F(DeviceListTest, AUdnOfAnyLengthIsAnnouncedAndFound) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // The first id has 24 characters and 70 more, 94 in all. With uuid: in front that makes 99,
    // and the plus sign and the interface name take the key past 100.
    const std::string uuids[] = {"5a1e0000-0000-4000-8000-" + std::string(70, 'a'),
                                 "5a1e0000-0000-4000-8000-00000000beef"};
    ASSERT_EQ(94u, uuids[0].size());
    for (std::string const& uuid : uuids) {
        DescribedDevice spec = Spec(kUpnp + std::string("MediaRenderer:1"), "Screen " + uuid.substr(30));
        spec.services = {qnd_test::ConnectionManager()};
        // Built here and not through Add, which makes up its own ids.
        devices_.emplace_back(new ScriptedPeerDevice(host_.get(), uuid, spec));
        ASSERT_TRUE(devices_.back()->Start());
        devices_.back()->Answer(1, "GetProtocolInfo", Sink("http-get:*:image/png:*"));
    }
    ASSERT_EQ(0, RegisterListener(0x20002, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ASSERT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED));
    EXPECT_GT(Key(*devices_[0]).size(), 100u);
    // Both keys must come back whole: a key cut at a fixed length would make the lookup fail or
    // the UDN in the record differ.
    for (auto const& device : devices_) {
        std::string key = Key(*device);
        EXPECT_EQ(1, DlmLog::Count(1, key, DEVICE_CHANGE_ADDED)) << key;
        QuendaliDevice* record = nullptr;
        ASSERT_EQ(0, GetDevice(0x20002, &key[0], &record)) << key;
        EXPECT_STREQ(key.c_str(), record->UDN);
        freeQuendaliDevice(record);
    }
    // The extra parentheses keep the comma between the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ((std::set<std::string>{Key(*devices_[0]), Key(*devices_[1])}), Listed(0x20002));
}

// The start's walk over the devices already known and discovery's notices may both bring one
// arrival: a TV is announced once however many of them meet.
TEST_F(DeviceListTest, NoticesThatMeetTheStartsWalkAnnounceADeviceOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    ScriptedPeerDevice& tv = Add(Spec(Maker("ZaziRAZedive"), "Den TV"));
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));
    ASSERT_TRUE(AllHeard(1, DEVICE_CHANGE_ADDED));
    // A control point of the test's own, registered to obtain the same kind of device records that
    // discovery passes to the device list's listener.
    qnd_test::TypeList types({"upnp:rootdevice"});
    int cp = -1;
    ASSERT_EQ(0, RegisterCP(types.Head(), nullptr, &cp));
    CPDeviceInfo* known = nullptr;
    ASSERT_EQ(0, ::GetDeviceList(cp, "upnp:rootdevice", &known));
    std::vector<std::thread> notices;
    // Four threads bring the same arrival at once, on top of the one that already announced the
    // TV. Five arrivals in all must lead to one call.
    for (int i = 0; i < 4; ++i)
        notices.emplace_back(
            [known] { QuendaliDeviceListMgr::UPNPDeviceListener(CP_DEVICE_ADDED, known); });
    // The threads read the list behind known, so they have to end before it is freed. A TV is
    // announced without a question, so no call is outstanding after the join.
    for (std::thread& notice : notices) notice.join();
    FreeDeviceList(known);
    EXPECT_EQ(0, UnRegisterCP(cp));
    EXPECT_EQ(1, DlmLog::Count(1, Key(tv), DEVICE_CHANGE_ADDED));
}

// 500 renderers, 50 on each of ten addresses, that never answer GetProtocolInfo: their
// questions wait their turn with the description requests, and the connections open to the
// peers stay within the limits in flight, per address and overall. The limits are counted
// when a place is taken and freed; a connection whose answer or time-out freed its place may
// still be closing on the peer's side when the next one opens, hence the margin of one
// round of time-outs.
TEST_F(DeviceListTest, SilentRenderersQuestionsStayWithinTheLimitsInFlight) {
    // Ten peers each serve fifty descriptions. The stack learns of them by notices, asks each
    // renderer once, and a sampling thread records how many connections are open meanwhile.
    QND_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    // Ten addresses with three places each would allow 30 at once, so the overall limit of 16
    // takes effect as well as the one per address.
    const int kAddresses = 10, kPerAddress = 50, kInFlight = 16, kPerHost = 3;
    qnd_upnp::cp_discovery::DiscoverySettings settings = qnd_test::ShortDiscoverySettings();
    settings.max_requests_in_flight = kInFlight;
    settings.max_requests_per_host = kPerHost;
    settings.rescan_period_ms = 600000;   // no searches, so no probes, meanwhile
    settings.validity_delay_ms = 600000;
    qnd_upnp::cp_discovery::SetDiscoverySettings(settings);
    // Each question keeps its place until this time-out. 500 questions with 16 at a time take at
    // least 32 rounds of 300 ms, close to ten seconds, well within the 90 seconds allowed below.
    control_.action_timeout_ms = 300;
    qnd_upnp::cp_control::SetControlSettings(control_);
    std::vector<std::unique_ptr<qnd_test::FakeUpnpDevice> > peers;
    std::vector<std::pair<std::string, std::string> > renderers;  // location, UDN
    // The peer's address up to and including its last dot. The ten addresses end in 10 to 19 and
    // are added to the peer's interface inside its network namespace.
    const std::string prefix = host_->FarIp().substr(0, host_->FarIp().rfind('.') + 1);
    for (int a = 0; a < kAddresses; ++a) {
        const std::string ip = prefix + std::to_string(10 + a);
        ASSERT_TRUE(qnd_test::RunCommand("ip netns exec " + host_->Namespace() + " ip addr add " +
                                         ip + "/24 dev " + host_->FarName()));
        qnd_test::FakeUpnpDevice::Options options;
        options.host = host_.get();
        options.ip = ip;
        options.answer_search = false;
        // Far above both limits, so that the peer itself does not hold down the number of
        // connections being measured.
        options.max_connections = 1000;
        peers.emplace_back(new qnd_test::FakeUpnpDevice(options));
        qnd_test::FakeUpnpDevice& peer = *peers.back();
        for (int i = 0; i < kPerAddress; ++i) {
            char uuid[64];
            // The address takes four digits and the renderer eight: renderer 7 on address 3 ends
            // in 000300000007, so the ids differ across all the peers.
            std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-%04d%08d", a, i);
            DescribedDevice spec = Spec(kUpnp + std::string("MediaRenderer:1"), "Silent");
            spec.udn = std::string("uuid:") + uuid;
            spec.services = {qnd_test::ConnectionManager()};
            qnd_test::FakeRoute description;
            description.body = qnd_test::MakeScriptedDescription(spec);
            peer.SetRoute("/d" + std::to_string(i) + ".xml", description);
            renderers.push_back({"/d" + std::to_string(i) + ".xml", spec.udn});
        }
        qnd_test::FakeRoute scpd;
        // One service description and one control path serve the fifty renderers of a peer, as
        // they have the same single service. Requests for /ctl/1 therefore count the questions to
        // the whole address.
        scpd.body = qnd_test::MakeScriptedScpd(qnd_test::ConnectionManager().actions);
        peer.SetRoute("/scpd/1.xml", scpd);
        peer.SetRoute("/ctl/1", Silent());
        ASSERT_TRUE(peer.Start()) << peer.Error();
    }
    ASSERT_EQ(0, RegisterListener(0, &RecordingListener<1>));
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_, true));

    // Samples the connections open to the peers until every renderer is announced.
    std::atomic<bool> sampling(true);
    // Just the sampler writes these, so comparing first and storing afterwards loses no update.
    // They are atomic because the test reads them from its own thread.
    std::atomic<int> most_total(0), most_per_host(0);
    std::thread sampler([&] {
        // An end of its own, later than the 90 seconds of the wait below, so that the thread stops
        // even if the flag is not cleared.
        const auto end = std::chrono::steady_clock::now() + qnd_test::Scaled(120000);
        while (sampling && std::chrono::steady_clock::now() < end) {
            int total = 0;
            for (auto const& peer : peers) {
                const int open = peer->Open();
                total += open;
                if (open > most_per_host) most_per_host = open;
            }
            if (total > most_total) most_total = total;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int a = 0; a < kAddresses; ++a)
        for (int i = 0; i < kPerAddress; ++i) {
            // The renderers were stored address by address, so number 5 on address 2 is entry 2 *
            // 50 + 5 = 105.
            auto const& renderer = renderers[static_cast<std::size_t>(a * kPerAddress + i)];
            const std::string location = "http://" + peers[a]->Ip() + ":" +
                                         std::to_string(peers[a]->Port()) + renderer.first;
            peers[a]->Notify("ssdp:alive", location, renderer.second + "::upnp:rootdevice");
        }
    const bool all = qnd_test::WaitUntil(
        [&] {
            int heard = 0;
            // Counts the adds of any renderer. Each question ends by its time-out, and the
            // renderer is then announced without an answer, so 500 calls are expected.
            for (DlmCall const& call : DlmLog::Calls()) heard += call.change == 1 ? 1 : 0;
            return heard >= kAddresses * kPerAddress;
        },
        90000);
    // The sampler has to end before the peers stop, because it reads their open connections.
    sampling = false;
    sampler.join();
    for (auto& peer : peers) peer->Stop();
    EXPECT_TRUE(all);
    int asked = 0;
    for (auto const& peer : peers)
        for (std::string const& path : peer->Paths()) asked += path == "/ctl/1" ? 1 : 0;
    // Exactly one question per renderer, 500 in total: a question that timed out is not asked
    // again, and none is dropped while waiting its turn.
    EXPECT_EQ(kAddresses * kPerAddress, asked);
    std::printf("most connections open: %d overall, %d to one address\n", most_total.load(),
                most_per_host.load());
    // Twice each limit, so 32 connections overall and 6 to one address: one round in progress and
    // one still closing.
    EXPECT_LE(most_total.load(), 2 * kInFlight);
    EXPECT_LE(most_per_host.load(), 2 * kPerHost);
}

}  // namespace
