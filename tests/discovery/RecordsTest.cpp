// The public device records and the functions that read the device list: descriptions recorded
// from real peers give the brief and detailed records field by field; lookups by key, type and
// service; domains and local addresses by the active interfaces.
#include "discovery/ControlPoint.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::MakeDevice;

// Flattens a brief record into labelled lines, so one string comparison covers the fields and the
// icon order, and a failure shows which line differs. The expected strings in the tests repeat
// these labels in this order, so a change here must be made there too.
std::string Text(const DeviceInfo& info) {
    std::ostringstream out;
    out << "friendlyName=" << info.friendlyName << "\nudn=" << info.udn
        << "\ndisplayName=" << info.displayName << "\ndeviceType=" << info.deviceType
        << "\ninterfaceName=" << info.interfaceName << "\n";
    for (const auto& icon : info.iconList)
        out << "icon=" << icon.mimetype << " " << icon.url << " " << icon.width << " "
            << icon.height << " " << icon.depth << "\n";
    return out.str();
}

// The detailed counterpart. The description goes in by its length only, which keeps a failure
// readable; where its content matters, a test compares the raw text separately.
std::string Text(const DetailedDeviceInfo& info) {
    std::ostringstream out;
    out << "friendlyName=" << info.friendlyName << "\nudn=" << info.udn
        << "\ndeviceIp=" << info.deviceIp << "\nlocalIp=" << info.localIp
        << "\ninterfaceName=" << info.interfaceName << "\nurlBase=" << info.urlBase
        << "\nport=" << info.port << "\nlocation=" << info.location
        << "\nserialNumber=" << info.serialNumber << "\nmanufacturer=" << info.manufacturer
        << "\nmodelName=" << info.modelName << "\nmodelNumber=" << info.modelNumber
        << "\ndeviceType=" << info.deviceType << "\nlocationBase=" << info.locationBase
        << "\ndescription=" << info.description.size() << " bytes"
        << "\ndisplayName=" << info.displayName << "\n";
    for (const auto& icon : info.iconList)
        out << "icon=" << icon.mimetype << " " << icon.url << " " << icon.width << " "
            << icon.height << " " << icon.depth << "\n";
    // The brackets make the two reserved fields visible even when they are empty: the expected
    // lines start with "service=[][] ", so a stray value in either one breaks the comparison.
    for (const auto& service : info.serviceList)
        out << "service=[" << service.reserved1 << "][" << service.reserved2 << "] "
            << service.serviceType << " " << service.serviceId << " " << service.SCPDURL << " "
            << service.controlURL << " " << service.eventSubURL << "\n";
    out << "domain=" << info.domain << "\nmodelDescription=" << info.modelDescription << "\n";
    return out.str();
}

// The network layer with interfaces reported by the host (no traffic is sent).
class RecordsTest : public qnd_test::DiscoveryNetworkTest {
  protected:
    // The ASSERT leaves only this helper when it fails; the calling test is marked as failed but
    // runs on, so later mismatches may just follow from an interface that was not accepted.
    void Report(const char* name, const char* ip, const char* netmask) {
        ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(name, ip, netmask));
    }
};

// A device key is the UDN, a plus sign and the name of the interface the device was seen on. The
// part after the plus must match the interface name given to Report and ListDescribedDevice, or
// the lookups by key find nothing.
const char kServerKey[] = "uuid:4d696e69-444c-164e-9d41-00a1b2c3d4e5+qndv0a";
const char kRendererKey[] = "uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0+qndv0a";

// Takes one description through the whole path: it is parsed into the device list, read back as a
// brief and as a detailed record, and finally handed to a control point's callback.
TEST_F(RecordsTest, ARecordedMediaServerGivesItsBriefAndDetailedRecords) {
    QND_REQUIRE_PRIVATE_NETWORK();
    Report("qndv0a", "10.60.0.1", "255.255.255.0");
    const std::string description = qnd_test::ReadFixture("minidlna-rootDesc.xml");
    ASSERT_TRUE(qnd_test::ListDescribedDevice(description, "http://10.60.0.2:8200/rootDesc.xml",
                                              "10.60.0.2", 8200, "10.60.0.1", "qndv0a"));
    std::list<DeviceInfo> devices(1);  // the list is appended to
    ASSERT_EQ(0, GetDeviceList("urn:schemas-upnp-org:device:MediaServer:1", &devices));
    // One blank entry was there before and one device matches, which makes 2. A function that
    // cleared the list first would give 1. The new record is at the back, where the comparison
    // below takes it from.
    ASSERT_EQ(2u, devices.size());
    // The brief record keeps the icon URLs as relative paths. The detailed record further down has
    // the same four icons in the same order, but with absolute URLs.
    const std::string icons =
        "icon=image/png /icons/sm.png 48 48 24\n"
        "icon=image/png /icons/lrg.png 120 120 24\n"
        "icon=image/jpeg /icons/sm.jpg 48 48 24\n"
        "icon=image/jpeg /icons/lrg.jpg 120 120 24\n";
    EXPECT_EQ(std::string("friendlyName=Attic Library\nudn=") + kServerKey +
                  "\ndisplayName=Attic Library\n"
                  "deviceType=urn:schemas-upnp-org:device:MediaServer:1\n"
                  "interfaceName=qndv0a\n" +
                  icons,
              Text(devices.back()));

    DetailedDeviceInfo details;
    ASSERT_EQ(0, GetDeviceDetailInfo(kServerKey, &details));
    EXPECT_EQ(std::string("friendlyName=Attic Library\nudn=") + kServerKey +
                  "\ndeviceIp=10.60.0.2\nlocalIp=10.60.0.1\ninterfaceName=qndv0a\nurlBase=\n"
                  "port=8200\nlocation=http://10.60.0.2:8200/rootDesc.xml\n"
                  "serialNumber=00000000\nmanufacturer=Justin Maggard\nmodelName=Attic Shelf\n"
                  "modelNumber=1.3.0\ndeviceType=urn:schemas-upnp-org:device:MediaServer:1\n"
                  "locationBase=http://10.60.0.2:8200\ndescription=" +
                  std::to_string(description.size()) +
                  " bytes\ndisplayName=Attic Library\n"
                  "icon=image/png http://10.60.0.2:8200/icons/sm.png 48 48 24\n"
                  "icon=image/png http://10.60.0.2:8200/icons/lrg.png 120 120 24\n"
                  "icon=image/jpeg http://10.60.0.2:8200/icons/sm.jpg 48 48 24\n"
                  "icon=image/jpeg http://10.60.0.2:8200/icons/lrg.jpg 120 120 24\n"
                  "service=[][] urn:schemas-upnp-org:service:ContentDirectory:1 "
                  "urn:upnp-org:serviceId:ContentDirectory /ContentDir.xml /ctl/ContentDir "
                  "/evt/ContentDir\n"
                  "service=[][] urn:schemas-upnp-org:service:ConnectionManager:1 "
                  "urn:upnp-org:serviceId:ConnectionManager /ConnectionMgr.xml "
                  "/ctl/ConnectionMgr /evt/ConnectionMgr\n"
                  "service=[][] urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1 "
                  "urn:microsoft.com:serviceId:X_MS_MediaReceiverRegistrar "
                  "/X_MS_MediaReceiverRegistrar.xml /ctl/X_MS_MediaReceiverRegistrar "
                  "/evt/X_MS_MediaReceiverRegistrar\n"
                  "domain=2\nmodelDescription=MiniDLNA on Linux\n",
              Text(details));

    // A control point's callback gets the same brief record without the display name.
    qnd_test::ClearHeard();
    // The control point is driven directly through Update with the device taken from the list, so
    // exactly one event is expected. The count is an ASSERT because the lines after it index the
    // first entry.
    ControlPoint cp("upnp:rootdevice", "", &qnd_test::RecordEvent);
    boost::shared_ptr<Device> device = DeviceList::GetInstance()->IsDeviceAdded(kServerKey);
    cp.Update(DEVICE_STATUS_ADDED, device);
    ASSERT_EQ(1u, qnd_test::Heard().size());
    EXPECT_EQ("", qnd_test::Heard()[0].displayName);
    EXPECT_EQ("Attic Library", qnd_test::Heard()[0].friendlyName);
}

// Differs from the media server case in three ways: the record has a non-empty urlBase, the local
// address has to be worked out, and the stored description is not byte for byte the fixture.
TEST_F(RecordsTest, ARecordedRendererResolvesItsIconsAgainstItsUrlBase) {
    QND_REQUIRE_PRIVATE_NETWORK();
    Report("qndv0a", "10.60.0.1", "255.255.255.0");
    const std::string description = qnd_test::ReadFixture("gmediarender-description.xml");
    // No local address recorded: the interface whose subnet holds the device gives it.
    boost::shared_ptr<Device> root = qnd_test::ListDescribedDevice(
        description, "http://10.60.0.2:49494/description.xml", "10.60.0.2", 49494, "", "qndv0a");
    ASSERT_TRUE(root);
    DetailedDeviceInfo details;
    ASSERT_EQ(0, GetDeviceDetailInfo(kRendererKey, &details));
    EXPECT_EQ(std::string("friendlyName=Porch Speaker\nudn=") + kRendererKey +
                  "\ndeviceIp=10.60.0.2\nlocalIp=10.60.0.1\ninterfaceName=qndv0a\n"
                  "urlBase=http://10.60.0.2:49494/\nport=49494\n"
                  "location=http://10.60.0.2:49494/description.xml\nserialNumber=\n"
                  "manufacturer=Ivo Clarysse, Henner Zeller\nmodelName=gmediarender\n"
                  "modelNumber=0.1\ndeviceType=urn:schemas-upnp-org:device:MediaRenderer:1\n"
                  "locationBase=http://10.60.0.2:49494\ndescription=" +
                  std::to_string(root->rawDescription.size()) +
                  " bytes\ndisplayName=Porch Speaker\n"
                  "icon=image/png http://10.60.0.2:49494/upnp/grender-64x64.png 64 64 24\n"
                  "icon=image/png http://10.60.0.2:49494/upnp/grender-128x128.png 128 128 24\n"
                  "service=[][] urn:schemas-upnp-org:service:AVTransport:1 "
                  "urn:upnp-org:serviceId:AVTransport /upnp/rendertransportSCPD.xml "
                  "/upnp/control/rendertransport1 /upnp/event/rendertransport1\n"
                  "service=[][] urn:schemas-upnp-org:service:ConnectionManager:1 "
                  "urn:upnp-org:serviceId:ConnectionManager /upnp/renderconnmgrSCPD.xml "
                  "/upnp/control/renderconnmgr1 /upnp/event/renderconnmgr1\n"
                  "service=[][] urn:schemas-upnp-org:service:RenderingControl:1 "
                  "urn:upnp-org:serviceId:RenderingControl /upnp/rendercontrolSCPD.xml "
                  "/upnp/control/rendercontrol1 /upnp/event/rendercontrol1\n"
                  "domain=2\nmodelDescription=gmediarender 0.1\n",
              Text(details));
    EXPECT_EQ('<', root->rawDescription[0]);  // the leading line break is gone

    // Service descriptions by a part of the type; the raw description.
    for (ServiceInfo& service : root->services)
        service.scpd = "<scpd>" + service.serviceId + "</scpd>";
    std::string text;
    // The type argument is matched as a substring, so "RenderingControl" is enough to find
    // "urn:schemas-upnp-org:service:RenderingControl:1".
    EXPECT_EQ(0, GetServiceDescription(kRendererKey, "RenderingControl", text));
    EXPECT_EQ("<scpd>urn:upnp-org:serviceId:RenderingControl</scpd>", text);
    // "service:" occurs in the types of all three services, and the first one in list order,
    // AVTransport, is returned. A caller that passes too short a part gets whichever service the
    // device lists first.
    EXPECT_EQ(0, GetServiceDescription(kRendererKey, "service:", text));
    EXPECT_EQ("<scpd>urn:upnp-org:serviceId:AVTransport</scpd>", text);
    EXPECT_EQ(1, GetServiceDescription(kRendererKey, "ContentDirectory", text));
    EXPECT_EQ(0, GetDeviceDescription(kRendererKey, text));
    EXPECT_EQ(root->rawDescription, text);
}

// Three devices share the list: one ready and filled, one with the same type but not ready, and
// one ready without a description. Between them they separate "not found" from "found but nothing
// to give"; both are answered with 1.
TEST_F(RecordsTest, LookupsFindOnlyReadyDevicesByTheirWholeKey) {
    QND_REQUIRE_PRIVATE_NETWORK();
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    boost::shared_ptr<Device> ready = MakeDevice("uuid:1234+wlan0", "urn:x-test:device:Box:1");
    ready->rawDescription = "<root/>";
    // Both names are present on purpose. The expected result is "Tuner", so the prefixed field is
    // the one that is read and the bare one is ignored.
    ready->additionalFields = {{"ProductCap", "bare"}, {"qor:ProductCap", "Tuner"}};
    boost::shared_ptr<Device> unready = MakeDevice("uuid:5678+wlan0", "urn:x-test:device:Box:1");
    unready->ready = false;
    boost::shared_ptr<Device> empty = MakeDevice("uuid:empty+wlan0", "urn:x-test:device:Pad:1");
    // Only the bare name is set here, so the product cap lookup for this device has to fail
    // instead of falling back to it.
    empty->additionalFields = {{"ProductCap", "bare"}};
    for (const auto& device : {ready, unready, empty}) ASSERT_EQ(0, list->Add(device));

    DetailedDeviceInfo details;
    details.friendlyName = "untouched";
    std::string text = "untouched";
    // The lookups run while this table is being initialised, in the order written, and share one
    // record and one text. The order matters, because the checks after the loop look at what the
    // last successful call left there.
    struct {
        const char* name;
        int result;
    } const rows[] = {
        {"whole key", GetDeviceDetailInfo("uuid:1234+wlan0", &details)},
        {"bare UDN", GetDeviceDetailInfo("uuid:1234", &details)},
        {"not ready", GetDeviceDetailInfo("uuid:5678+wlan0", &details)},
        {"empty key", GetDeviceDetailInfo("", &details)},
        {"null record", GetDeviceDetailInfo("uuid:1234+wlan0", nullptr)},
        {"description", GetDeviceDescription("uuid:1234+wlan0", text)},
        {"description of an unready device", GetDeviceDescription("uuid:5678+wlan0", text)},
        {"empty description", GetDeviceDescription("uuid:empty+wlan0", text)},
        {"description, empty key", GetDeviceDescription("", text)},
        {"service of a device without services",
         GetServiceDescription("uuid:1234+wlan0", "Box", text)},
        {"service, empty type", GetServiceDescription("uuid:1234+wlan0", "", text)},
        {"service, unknown device", GetServiceDescription("uuid:9+wlan0", "Box", text)},
        {"product cap", GetProductCap("uuid:1234+wlan0", text)},
        {"product cap without the prefix", GetProductCap("uuid:empty+wlan0", text)},
        {"product cap, unknown device", GetProductCap("uuid:5678+wlan0", text)},
        {"product cap, empty key", GetProductCap("", text)},
    };
    // Matched to the rows by position, so a new row needs its result inserted at the same place.
    // The three zeros, at positions 0, 5 and 12, are the whole key, the description and the
    // product cap of the ready device.
    const int expected[] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1};
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i)
        EXPECT_EQ(expected[i], rows[i].result) << rows[i].name;
    // Filled by the first row. The failing lookups that followed were given the same record and
    // did not clear it.
    EXPECT_EQ("uuid:1234+wlan0", details.udn);
    EXPECT_EQ("Tuner", text);  // the last lookup that succeeded

    // GetDeviceList appends, and leaves the list as it was when nothing matches.
    std::list<DeviceInfo> devices(2);
    // The list starts with 2 blank entries and gains 1: two devices have this type, but the one
    // that is not ready is left out.
    EXPECT_EQ(0, GetDeviceList("urn:x-test:device:Box:1", &devices));
    EXPECT_EQ(3u, devices.size());
    EXPECT_EQ(1, GetDeviceList("urn:x-test:device:Absent:1", &devices));
    EXPECT_EQ(1, GetDeviceList("", &devices));
    EXPECT_EQ(1, GetDeviceList("upnp:rootdevice", nullptr));
    EXPECT_EQ(3u, devices.size());
    // "upnp:rootdevice" selects by readiness alone and not by type, so both ready devices are
    // added, the Box and the Pad: 3 + 2 = 5.
    EXPECT_EQ(0, GetDeviceList("upnp:rootdevice", &devices));
    EXPECT_EQ(5u, devices.size());
}

TEST_F(RecordsTest, DomainsAndLocalAddressesFollowTheActiveInterfacesInOrder) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Starts at a value the call should not produce, so that the check below proves the function
    // wrote its result even without an interface.
    DeviceDomainType domain = DEVICE_DOMAIN_THIS_HOST;
    getDeviceDomain("10.20.7.7", domain);
    EXPECT_EQ(DEVICE_DOMAIN_ELSEWHERE, domain);  // no active interface yet
    Report("eth7", "10.20.0.1", "255.255.0.0");
    Report("wlan7", "10.20.5.1", "255.255.255.0");
    struct {
        const char* ip;
        DeviceDomainType domain;
        const char* local;
    } const rows[] = {
        {"", DEVICE_DOMAIN_UNKNOWN, "kept"},
        {"10.20.0.1", DEVICE_DOMAIN_THIS_HOST, "10.20.0.1"},
        {"10.20.7.7", DEVICE_DOMAIN_SAME_SUBNET, "10.20.0.1"},
        // The first deciding interface wins: wlan7's own address lies in eth7's subnet.
        {"10.20.5.1", DEVICE_DOMAIN_SAME_SUBNET, "10.20.0.1"},
        {"192.0.2.1", DEVICE_DOMAIN_ELSEWHERE, "kept"},
    };
    for (const auto& row : rows) {
        getDeviceDomain(row.ip, domain);
        EXPECT_EQ(row.domain, domain) << row.ip;
        std::string local = "kept";
        getDeviceInterface(row.ip, local);
        EXPECT_EQ(row.local, local) << row.ip;
    }

    // Without a recorded local address and outside every subnet, the record still comes.
    boost::shared_ptr<Device> far = MakeDevice("uuid:far+eth7", "t:1", "192.0.2.1", 80, "eth7");
    far->locationBaseUrl = "http://192.0.2.1:80/dev";
    far->icons = {{"image/png", "1", "1", "1", "icon/1.png"}, {"image/png", "2", "2", "2", ""}};
    ASSERT_EQ(0, DeviceList::GetInstance()->Add(far));
    DetailedDeviceInfo details;
    ASSERT_EQ(0, GetDeviceDetailInfo("uuid:far+eth7", &details));
    EXPECT_EQ("", details.localIp);
    EXPECT_EQ(DEVICE_DOMAIN_ELSEWHERE, details.domain);
    // A relative URL resolves against the location base; one that cannot be formed is left
    // out of the detailed record only.
    ASSERT_EQ(1u, details.iconList.size());
    EXPECT_EQ("http://192.0.2.1:80/dev/icon/1.png", details.iconList.front().url);
    std::list<DeviceInfo> brief;
    ASSERT_EQ(0, GetDeviceList("t:1", &brief));
    // The brief record drops nothing and resolves nothing: both icons are there, and the first
    // still has its relative path.
    ASSERT_EQ(2u, brief.front().iconList.size());
    EXPECT_EQ("icon/1.png", brief.front().iconList.front().url);
}

}  // namespace
