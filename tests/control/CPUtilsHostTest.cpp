// Host line and control URL of a listed device, from the records discovery hands out.
#include "control/CPUtils.h"

#include "discovery/Device.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "platform/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <string>

using namespace qnd_upnp::cp_utils;
using qnd_upnp::cp_discovery::Device;
using qnd_upnp::cp_discovery::DeviceList;
using qnd_upnp::cp_discovery::ServiceInfo;

namespace {

// The part after '+' is the interface name that Listed also stores in interfaceName. A look-up
// needs the whole key: the same UDN without its suffix is refused in the Refusals table.
const char kServer[] = "uuid:4d696e69-0000-0000-0000-00a1b2c3d4e5+qndv0a";
const char kRenderer[] = "uuid:0f1e2d3c-0000-0000-0000-a5b4c3d2e1f0+qndv0a";
const char kNoAddress[] = "uuid:no-address+qndv0a";
const char kUnready[] = "uuid:unready+qndv0a";

// Each service gets the same minimal description, so the services in these tests differ only by
// type and control URL.
ServiceInfo Service(const std::string& type, const std::string& controlURL) {
    ServiceInfo service;
    service.serviceType = type;
    service.controlURL = controlURL;
    service.scpd = "<scpd/>";
    return service;
}

// Fills in what the four devices have in common and marks the device ready. The URL base, the
// location and the services are left to SetUp, because they decide how a control URL is resolved.
boost::shared_ptr<Device> Listed(const std::string& key, const std::string& ip, int port) {
    boost::shared_ptr<Device> device(new Device());
    device->udn = key;
    device->deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
    device->friendlyName = "Attic Library";
    device->deviceIp = ip;
    device->port = port;
    device->interfaceName = "qndv0a";
    device->ready = true;
    return device;
}

// Devices listed the way discovery lists a described device: a server without URLBase (its
// relative URLs resolve against the LOCATION), a renderer with one, a device without address
// and one whose service descriptions are still outstanding.
class HostAndControlUri : public ::testing::Test {
  protected:
    // Runs before each test and fills the shared list with one device for each way a look-up can
    // go.
    void SetUp() override {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        boost::shared_ptr<Device> server = Listed(kServer, "10.60.0.2", 8200);
        server->location = "http://10.60.0.2:8200/rootDesc.xml";
        server->locationBaseUrl = "http://10.60.0.2:8200";
        // The order counts: an empty type is expected to pick the first service, ContentDirectory.
        // The third control URL has no leading slash, so joining must add one, and the last is
        // empty, so no URL can be formed from it.
        server->services = {
            Service("urn:schemas-upnp-org:service:ContentDirectory:1", "/ctl/ContentDir"),
            Service("urn:schemas-upnp-org:service:ConnectionManager:1", "/ctl/ConnectionMgr"),
            Service("urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1", "ctl/X_MS"),
            Service("urn:schemas-upnp-org:service:ScheduledRecording:1", "")};
        boost::shared_ptr<Device> renderer = Listed(kRenderer, "10.60.0.3", 49494);
        renderer->urlBase = "http://10.60.0.3:49494";
        renderer->services = {
            Service("urn:schemas-upnp-org:service:AVTransport:1", "/upnp/control/rendertransport1"),
            Service("urn:schemas-upnp-org:service:RenderingControl:1", "http://10.60.0.4:1400/rc")};
        // Only the address is missing. Port and service are present, so a refusal of this device
        // can't come from the service search.
        boost::shared_ptr<Device> noAddress = Listed(kNoAddress, "", 80);
        noAddress->services = {Service("urn:schemas-upnp-org:service:ContentDirectory:1", "/c")};
        boost::shared_ptr<Device> unready = Listed(kUnready, "10.60.0.5", 80);
        // The key is listed and has an address, yet the look-up must fail with the same log line
        // as for an unknown key.
        unready->ready = false;
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a partly
        // filled list.
        for (const auto& device : {server, renderer, noAddress, unready})
            ASSERT_EQ(0, list->Add(device));
    }
    // The list is one shared instance that outlives the fixture object. It is ended after each
    // test because the next SetUp adds the same four keys and expects 0 for each.
    void TearDown() override { DeviceList::Terminate(); }
};

// The type is both input and output: a short name, a name in other letter case, a longer fragment
// or an empty string goes in, and the full service type comes out. "connectionmanager", for
// example, returns as "urn:schemas-upnp-org:service:ConnectionManager:1".
TEST_F(HostAndControlUri, ResolvesTheServiceAndItsUrl) {
    struct {
        const char* udn;
        const char* type;
        const char* fullType;
        const char* host;
        const char* url;
    } const rows[] = {
        {kServer, "ContentDirectory", "urn:schemas-upnp-org:service:ContentDirectory:1",
         "HOST:10.60.0.2:8200", "http://10.60.0.2:8200/ctl/ContentDir"},
        {kServer, "connectionmanager", "urn:schemas-upnp-org:service:ConnectionManager:1",
         "HOST:10.60.0.2:8200", "http://10.60.0.2:8200/ctl/ConnectionMgr"},
        {kServer, "", "urn:schemas-upnp-org:service:ContentDirectory:1", "HOST:10.60.0.2:8200",
         "http://10.60.0.2:8200/ctl/ContentDir"},
        {kServer, "X_MS_MediaReceiverRegistrar",
         "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1", "HOST:10.60.0.2:8200",
         "http://10.60.0.2:8200/ctl/X_MS"},
        {kRenderer, "service:AVTransport:1", "urn:schemas-upnp-org:service:AVTransport:1",
         "HOST:10.60.0.3:49494", "http://10.60.0.3:49494/upnp/control/rendertransport1"},
        {kRenderer, "RenderingControl", "urn:schemas-upnp-org:service:RenderingControl:1",
         "HOST:10.60.0.3:49494", "http://10.60.0.4:1400/rc"},
    };
    for (const auto& row : rows) {
        // The row's type is copied because the call overwrites it with the full type.
        std::string type = row.type, host, url;
        EXPECT_EQ(0, GetHostAndControlUri(row.udn, type, host, url)) << row.type;
        EXPECT_EQ(row.fullType, type);
        EXPECT_EQ(row.host, host);
        EXPECT_EQ(row.url, url);
        // Discovery's narrow look-up gives the same answer without the whole record.
        std::string narrowType = row.type, narrowHost, narrowUrl;
        // This call gets strings of its own, so values left by the first call can't make its
        // checks pass.
        EXPECT_EQ(0, qnd_upnp::cp_discovery::GetServiceControlInfo(row.udn, narrowType,
                                                                     narrowHost, narrowUrl))
            << row.type;
        EXPECT_EQ(row.fullType, narrowType);
        EXPECT_EQ(row.host, narrowHost);
        EXPECT_EQ(row.url, narrowUrl);
    }
}

// The host line is written before the service is searched. A missing service or an empty control
// URL therefore leaves a filled host and an untouched URL, while a failure to find the device or
// its address leaves both as they were.
TEST_F(HostAndControlUri, Refusals) {
    struct {
        const char* label;
        std::string udn;
        const char* type;
        const char* host;  // "-": not written
        const char* logged;
    } const rows[] = {
        {"no service of the type", kServer, "RenderingControl", "HOST:10.60.0.2:8200",
         "Error in Forming control URI"},
        {"service without controlURL", kServer, "ScheduledRecording", "HOST:10.60.0.2:8200",
         "Error in Forming control URI"},
        {"device without address", kNoAddress, "ContentDirectory", "-", "ip address empty!"},
        {"unknown device", "uuid:unknown+qndv0a", "ContentDirectory", "-",
         "GetDeviceDetailInfo failed!"},
        {"bare UDN of a device found through an interface",
         "uuid:4d696e69-0000-0000-0000-00a1b2c3d4e5", "ContentDirectory", "-",
         "GetDeviceDetailInfo failed!"},
        {"device not ready", kUnready, "ContentDirectory", "-", "GetDeviceDetailInfo failed!"},
        {"empty key", "", "ContentDirectory", "-", "GetDeviceDetailInfo failed!"},
    };
    for (const auto& row : rows) {
        qnd_platform::LogCaptureScope capture;
        // "-" can't be a real result, so it tells an output that was never written from one that
        // was cleared.
        std::string type = row.type, host = "-", url = "-";
        EXPECT_EQ(1, GetHostAndControlUri(row.udn, type, host, url)) << row.label;
        EXPECT_EQ(row.host, host) << row.label;
        // Holds for all rows, also for those where the host line was already written.
        EXPECT_EQ("-", url) << row.label;
        EXPECT_TRUE(qnd_platform::CapturedLogContains(row.logged)) << row.label;
        std::string narrowType = row.type, narrowHost = "-", narrowUrl;
        EXPECT_EQ(1, qnd_upnp::cp_discovery::GetServiceControlInfo(row.udn, narrowType,
                                                                     narrowHost, narrowUrl))
            << row.label;
        EXPECT_EQ(row.host, narrowHost) << row.label;
    }
}

}  // namespace
