// Description and SCPD fetching against a scripted device on a second host: readiness after
// the last SCPD whatever the order of the answers, root and embedded devices announced one by
// one, a failing SCPD dropping its device without notice, time-outs and failed exchanges with
// their one retry, refused answers, the checks of what a datagram names, the byebye sender
// rule, a flood of announcements that leaves threads and descriptors bounded, and one host's
// share of the device list.
#include "discovery/CPDiscoveryManager.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "platform/LogCapture.h"
#include "tests/discovery/DiscoveryStack.h"
#include "tests/support/FakePeers.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/RefusedCalls.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <thread>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::CountNotices;
using qnd_test::FakeRoute;
using qnd_test::FakeUpnpDevice;
using qnd_test::WaitUntil;

const std::string kRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";
const std::string kServer = "urn:schemas-upnp-org:device:MediaServer:1";

FakeRoute Answer(std::string body, int delay_ms = 0) {
    FakeRoute route;
    route.body = std::move(body);
    route.delay_ms = delay_ms;
    return route;
}

int CountEntries(const char* dir) {
    int count = 0;
    if (DIR* d = ::opendir(dir)) {
        while (::readdir(d) != nullptr) ++count;
        ::closedir(d);
    }
    return count;
}

class FetchTest : public qnd_test::DiscoveryStackTest {
  protected:
    void SetUp() override {
        qnd_test::DiscoveryStackTest::SetUp();
        if (!qnd_test::InPrivateNetwork()) return;
        host_.reset(new qnd_test::PeerHost());
        ASSERT_TRUE(host_->Ok()) << host_->Error();
        Activate(*host_);
    }
    void TearDown() override {
        qnd_test::DiscoveryStackTest::TearDown();
        host_.reset();
    }
    // A fake device on the host with the given description routes, started.
    std::unique_ptr<FakeUpnpDevice> Device(const std::string& uuid, bool answer_search = true) {
        FakeUpnpDevice::Options options;
        options.host = host_.get();
        options.uuid = uuid;
        options.answer_search = answer_search;
        std::unique_ptr<FakeUpnpDevice> device(new FakeUpnpDevice(options));
        return device;
    }
    std::string Key(const std::string& udn) { return udn + "+" + host_->NearName(); }
    // The uuid of row `index` of a test's `series` of devices.
    static std::string RowUuid(int series, int index) {
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-0000000%03d%02d", series, index);
        return uuid;
    }
    std::unique_ptr<qnd_test::PeerHost> host_;
};

TEST_F(FetchTest, RootAndEmbeddedAnnouncedOnceEachAfterTheirLastScpdWhateverTheOrder) {
    QND_REQUIRE_PRIVATE_NETWORK();
    auto device = Device("5a1e0000-0000-4000-8000-00000000a001");
    const std::string embedded = "uuid:5a1e0000-0000-4000-8000-00000000a002";
    device->SetRoute("/desc.xml",
                     Answer(qnd_test::MakeDescription(
                         device->Udn(), kRenderer, "Hall Unit", {"/s1.xml", "/s2.xml", "/s3.xml"},
                         {qnd_test::MakeEmbeddedDevice(embedded, kServer, "Hall Store",
                                                       {"/e1.xml", "/e2.xml"})})));
    // Answers arrive in the reverse order of the requests.
    device->SetRoute("/s1.xml", Answer(qnd_test::MakeScpd("A"), 400));
    device->SetRoute("/s2.xml", Answer(qnd_test::MakeScpd("B"), 200));
    device->SetRoute("/s3.xml", Answer(qnd_test::MakeScpd("C"), 0));
    device->SetRoute("/e1.xml", Answer(qnd_test::MakeScpd("D"), 300));
    device->SetRoute("/e2.xml", Answer(qnd_test::MakeScpd("E"), 0));
    ASSERT_TRUE(device->Start()) << device->Error();
    StartDiscovery();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return CountNotices(Key(device->Udn()), 1) == 1 && CountNotices(Key(embedded), 1) == 1;
        },
        5000));
    device->Notify("ssdp:alive");
    SearchNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, CountNotices(Key(device->Udn()), 1));
    EXPECT_EQ(1, CountNotices(Key(embedded), 1));
    for (const qnd_test::Notice& n : qnd_test::Notices()) EXPECT_TRUE(n.scpds_complete) << n.udn;
    std::string scpd;
    EXPECT_EQ(0, GetServiceDescription(Key(device->Udn()), "Fake1", scpd));
    EXPECT_EQ(qnd_test::MakeScpd("A"), scpd);
    // Each SCPD was asked for once, by path, with the request template.
    int scpd_requests = 0;
    for (const std::string& path : device->Paths()) scpd_requests += path != "/desc.xml" ? 1 : 0;
    EXPECT_EQ(5, scpd_requests);
}

TEST_F(FetchTest, DeviceWhoseScpdFailsIsDroppedWithoutNoticeWhileItsSiblingIsAnnounced) {
    QND_REQUIRE_PRIVATE_NETWORK();
    auto device = Device("5a1e0000-0000-4000-8000-00000000b001");
    const std::string embedded = "uuid:5a1e0000-0000-4000-8000-00000000b002";
    device->SetRoute(
        "/desc.xml",
        Answer(qnd_test::MakeDescription(
            device->Udn(), kRenderer, "Porch Unit", {"/s1.xml", "/missing.xml"},
            {qnd_test::MakeEmbeddedDevice(embedded, kServer, "Porch Store", {"/e1.xml"})})));
    device->SetRoute("/s1.xml", Answer(qnd_test::MakeScpd("A")));
    device->SetRoute("/e1.xml", Answer(qnd_test::MakeScpd("B")));
    ASSERT_TRUE(device->Start()) << device->Error();
    StartDiscovery();
    ASSERT_TRUE(WaitUntil([&] { return CountNotices(Key(embedded), 1) == 1; }, 5000));
    ASSERT_TRUE(WaitUntil(
        [&] { return !DeviceList::GetInstance()->IsDeviceAdded(Key(device->Udn())); }, 3000));
    EXPECT_EQ(0, CountNotices(Key(device->Udn()), 1));
    EXPECT_EQ(0, CountNotices(Key(device->Udn()), 2));
    DetailedDeviceInfo details;
    EXPECT_EQ(1, GetDeviceDetailInfo(Key(device->Udn()), &details));
}

TEST_F(FetchTest, SilentDescriptionServerIsAskedTwiceThenForgottenAndTheReplacedExchangeClosed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    auto device = Device("5a1e0000-0000-4000-8000-00000000c001", false);
    FakeRoute silent;
    silent.silent = true;
    device->SetRoute("/desc.xml", silent);
    ASSERT_TRUE(device->Start()) << device->Error();
    StartDiscovery();
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(device->Notify("ssdp:alive"));
    ASSERT_TRUE(WaitUntil([&] { return device->Paths().size() == 2; }, 4000));
    const auto second = std::chrono::steady_clock::now();
    // The second attempt follows the time-out (1.5 s here), with the same request target as
    // the first (the path), and the exchange it replaces has been closed rather than left open.
    EXPECT_GE(second - first, std::chrono::milliseconds(1300));
    for (const std::string& request : device->Requests())
        EXPECT_EQ(0u, request.find("GET /desc.xml HTTP/1.1\r\nHOST: " + device->Ip() + ":" +
                                   std::to_string(device->Port()) + "\r\n"))
            << request;
    EXPECT_TRUE(WaitUntil([&] { return device->ClosedByPeer() >= 1; }, 1000));
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    ASSERT_TRUE(WaitUntil([&] { return manager->NowRequestingCount() == 0; }, 3000));
    EXPECT_EQ(2u, device->Paths().size());
    EXPECT_FALSE(DeviceList::GetInstance()->IsDeviceAdded(Key(device->Udn())));
    // Forgotten: a later announcement asks again.
    device->SetRoute("/desc.xml",
                     Answer(qnd_test::MakeDescription(device->Udn(), kRenderer, "Late Unit", {})));
    ASSERT_TRUE(device->Notify("ssdp:alive"));
    EXPECT_TRUE(WaitUntil([&] { return CountNotices(Key(device->Udn()), 1) == 1; }, 3000));
}

TEST_F(FetchTest, FailedExchangeIsRetriedAfterThePauseThenForgotten) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // Resets every connection after reading the request: the network layer answers with its
    // canned 500 at once.
    qnd_test::HttpPeer resetting(host_->FarIp(), 0,
                                 {qnd_test::HttpPeer::AwaitRequest(), qnd_test::HttpPeer::Reset()},
                                 host_.get());
    ASSERT_TRUE(resetting.Ok());
    FakeUpnpDevice::Options options;
    options.host = host_.get();
    options.answer_search = false;
    FakeUpnpDevice announcer(options);
    ASSERT_TRUE(announcer.Start());
    StartDiscovery();
    const std::string location =
        "http://" + host_->FarIp() + ":" + std::to_string(resetting.Port()) + "/desc.xml";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(announcer.Notify("ssdp:alive", location));
    ASSERT_TRUE(WaitUntil([&] { return resetting.Accepted() == 2; }, 1400));
    // Well before the 1.5 s time-out: the pause (300 ms) after the failed first attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1200));
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    ASSERT_TRUE(WaitUntil([&] { return manager->NowRequestingCount() == 0; }, 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(2, resetting.Accepted());
}

TEST_F(FetchTest, RefusedAnswersListNothing) {
    QND_REQUIRE_PRIVATE_NETWORK();
    DiscoverySettings settings = qnd_test::ShortDiscoveryAndRescan();
    settings.max_body_bytes = 4096;
    SetDiscoverySettings(settings);
    StartDiscovery();
    struct Row {
        const char* what;
        int status;
        std::string extra_headers;
        std::string body_prefix;
        std::size_t padding;
        bool listed;
        std::size_t attempts;
    } const rows[] = {
        {"deflate-coded body", 200, "Content-Encoding: deflate\r\n", "", 0, false, 1},
        // Cut off by the network layer while reading: a failed exchange, tried once more.
        {"body above the cap", 200, "", "", 5000, false, 2},
        {"status 301", 301, "", "", 0, false, 1},
        {"status 199-like 404", 404, "", "", 0, false, 1},
        {"HTML error page", 200, "", "  <HTML><body>no</body></HTML>", 0, false, 1},
        {"identity coding", 200, "Content-Encoding: identity\r\n", "", 0, true, 1},
        {"status 204 with a body", 204, "", "", 0, true, 1},
    };
    int index = 0;
    for (const Row& row : rows) {
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-0000000d%04d", index++);
        auto device = Device(uuid, false);
        FakeRoute route;
        route.status = row.status;
        route.extra_headers = row.extra_headers;
        route.body = row.body_prefix.empty()
                         ? qnd_test::MakeDescription(device->Udn(), kRenderer, row.what, {})
                         : row.body_prefix;
        // Padding inside the document keeps it a valid description.
        if (row.padding > 0)
            route.body.insert(route.body.find("<device>"),
                              "<!--" + std::string(row.padding, 'x') + "-->");
        device->SetRoute("/desc.xml", route);
        ASSERT_TRUE(device->Start()) << row.what;
        ASSERT_TRUE(device->Notify("ssdp:alive"));
        ASSERT_TRUE(WaitUntil([&] { return device->Paths().size() == 1; }, 2000)) << row.what;
        boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
        ASSERT_TRUE(WaitUntil([&] { return manager->NowRequestingCount() == 0; }, 2000))
            << row.what;
        EXPECT_EQ(row.listed,
                  static_cast<bool>(DeviceList::GetInstance()->IsDeviceAdded(Key(device->Udn()))))
            << row.what;
        EXPECT_EQ(row.attempts, device->Paths().size()) << row.what;
    }
}

TEST_F(FetchTest, ListedDeviceCapCountsWholeHierarchiesAndStopsFetchesWhenReached) {
    QND_REQUIRE_PRIVATE_NETWORK();
    DiscoverySettings settings = qnd_test::ShortDiscoveryAndRescan();
    settings.max_listed_devices = 3;
    SetDiscoverySettings(settings);
    StartDiscovery();
    qnd_platform::LogCaptureScope capture;
    // Root and embedded device of A take two places, B's two do not fit in the one left, C's
    // root does; then the list is full and D is not even asked for its description.
    struct Row {
        const char* uuid;
        bool embedded;
        bool listed;
        std::size_t requests;
    } const rows[] = {
        {"5a1e0000-0000-4000-8000-000000020001", true, true, 1},
        {"5a1e0000-0000-4000-8000-000000020002", true, false, 1},
        {"5a1e0000-0000-4000-8000-000000020003", false, true, 1},
        {"5a1e0000-0000-4000-8000-000000020004", false, false, 0},
    };
    std::vector<std::unique_ptr<FakeUpnpDevice> > devices;
    for (const Row& row : rows) {
        devices.push_back(Device(row.uuid, false));
        FakeUpnpDevice& device = *devices.back();
        std::vector<std::string> embedded;
        if (row.embedded)
            embedded.push_back(
                qnd_test::MakeEmbeddedDevice(device.Udn() + "-e", kServer, "Part", {}));
        device.SetRoute("/desc.xml", Answer(qnd_test::MakeDescription(device.Udn(), kRenderer,
                                                                      "Capped", {}, embedded)));
        ASSERT_TRUE(device.Start());
        ASSERT_TRUE(device.Notify("ssdp:alive"));
        boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(WaitUntil([&] { return manager->NowRequestingCount() == 0; }, 2000))
            << row.uuid;
        EXPECT_EQ(row.requests, device.Paths().size()) << row.uuid;
        EXPECT_EQ(row.listed ? 1 : 0, CountNotices(Key(device.Udn()), 1)) << row.uuid;
    }
    EXPECT_EQ(3u, DeviceList::GetInstance()->Size());
    EXPECT_TRUE(capture.Contains("Device list full, [" + Key(devices[1]->Udn()) + "] not listed"));
    EXPECT_TRUE(capture.Contains("Device list full, [" + Key(devices[3]->Udn()) + "] not fetched"));
}

TEST_F(FetchTest, WhatADatagramNamesIsCheckedBeforeAnythingIsFetched) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // A server on this host's loopback, named by a datagram from the other host.
    qnd_test::HttpPeer local("127.0.0.1", 0, {qnd_test::HttpPeer::AwaitRequest()});
    ASSERT_TRUE(local.Ok());
    auto device = Device("5a1e0000-0000-4000-8000-00000000e001", false);
    ASSERT_TRUE(device->Start());
    StartDiscovery();
    const std::string far = host_->FarIp();
    const std::string p = std::to_string(device->Port());
    const std::string locations[] = {
        "http://127.0.0.1:" + std::to_string(local.Port()) + "/desc.xml",
        "https://" + far + ":" + p + "/desc.xml",
        "http://" + far + "/desc.xml",
        "http://" + far + ":0/desc.xml",
        "http://localhost:" + p + "/desc.xml",
        "http://0.0.0.0:" + p + "/desc.xml",
        "http://239.255.255.250:" + p + "/desc.xml",
        "http://255.255.255.255:" + p + "/desc.xml",
    };
    qnd_platform::LogCaptureScope capture;
    int n = 0;
    for (const std::string& location : locations)
        ASSERT_TRUE(
            device->Notify("ssdp:alive", location,
                           "uuid:5a1e0000-0000-4000-8000-0000000e10" + std::to_string(n++)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, local.Accepted());
    EXPECT_EQ(0, device->Accepted());
    EXPECT_EQ(0u, CPDiscoveryManager::GetInstance()->NowRequestingCount());
    // Each refusal is logged with what was refused (the port-less one by the URL split).
    for (const std::string& location : locations) {
        if (location == "http://" + far + "/desc.xml") continue;
        bool logged = false;
        for (const qnd_platform::LogRecord& line : capture.Lines())
            logged = logged || (line.text.find("[" + location + "]") != std::string::npos &&
                                line.text.find("refused") != std::string::npos);
        EXPECT_TRUE(logged) << location;
    }
    EXPECT_TRUE(capture.Contains("No IP value"));
}

// Absolute control and event URLs may leave the port out (http's 80): the device and its
// embedded device are listed. Another host is still refused, and an SCPD URL needs its port.
TEST_F(FetchTest, AbsoluteControlAndEventUrlsWithoutAPortNamePort80) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartDiscovery();
    const std::string far = host_->FarIp();
    struct Row {
        const char* what;
        std::string from;
        std::string to;
        bool listed;
    } const rows[] = {
        {"control URL", "<controlURL>/ctl/1</controlURL>",
         "<controlURL>http://" + far + "/ctl/1</controlURL>", true},
        {"event URL", "<eventSubURL>/evt/1</eventSubURL>",
         "<eventSubURL>HTTP://" + far + "/evt/1</eventSubURL>", true},
        {"control URL of another host", "<controlURL>/ctl/1</controlURL>",
         "<controlURL>http://10.9.9.9/ctl/1</controlURL>", false},
        {"SCPD URL", "<SCPDURL>/s1.xml</SCPDURL>", "<SCPDURL>http://" + far + "/s1.xml</SCPDURL>",
         false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string uuid = RowUuid(5, index++);
        auto device = Device(uuid, false);
        const std::string embedded = device->Udn() + "-e";
        std::string description = qnd_test::MakeDescription(
            device->Udn(), kRenderer, "Attic", {"/s1.xml"},
            {qnd_test::MakeEmbeddedDevice(embedded, kServer, "Attic Store", {"/s1.xml"})});
        // Both devices' URLs take the form of the row.
        for (std::string::size_type at; (at = description.find(row.from)) != std::string::npos;)
            description.replace(at, row.from.size(), row.to);
        device->SetRoute("/desc.xml", Answer(description));
        device->SetRoute("/s1.xml", Answer(qnd_test::MakeScpd("Play")));
        ASSERT_TRUE(device->Start());
        ASSERT_TRUE(device->Notify("ssdp:alive"));
        boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
        ASSERT_TRUE(WaitUntil(
            [&] { return !device->Paths().empty() && manager->NowRequestingCount() == 0; }, 3000));
        EXPECT_EQ(row.listed ? 1 : 0, CountNotices(Key(device->Udn()), 1));
        EXPECT_EQ(row.listed ? 1 : 0, CountNotices(Key(embedded), 1));
    }
}

// After a search, a listed device that answers it or announces itself is valid again, so the
// probe that follows leaves it alone even though its description server is gone; a device that
// stays silent is probed away.
TEST_F(FetchTest, AnAnswerOrAnAnnouncementAfterASearchKeepsAListedDeviceFromTheProbe) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartDiscovery();
    enum Shows { kAnswersTheSearch, kAnnouncesItself, kStaysSilent };
    struct Row {
        const char* what;
        Shows shows;
        bool kept;
    } const rows[] = {
        {"search answer", kAnswersTheSearch, true},
        {"ssdp:alive", kAnnouncesItself, true},
        {"silence", kStaysSilent, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string uuid = RowUuid(6, index++);
        auto served = Device(uuid, false);
        served->SetRoute("/desc.xml",
                         Answer(qnd_test::MakeDescription(served->Udn(), kRenderer, "Hall", {})));
        ASSERT_TRUE(served->Start());
        ASSERT_TRUE(served->Notify("ssdp:alive"));
        const std::string key = Key(served->Udn());
        ASSERT_TRUE(WaitUntil([&] { return CountNotices(key, 1) == 1; }, 3000));
        // The description server goes: a probe of the listed address now fails. The device
        // itself still speaks SSDP from another socket.
        served->Stop();
        auto speaking = Device(uuid, row.shows == kAnswersTheSearch);
        ASSERT_TRUE(speaking->Start());
        SearchNow();
        if (row.shows == kAnnouncesItself) {
            ASSERT_TRUE(speaking->Notify("ssdp:alive"));
        }
        if (row.kept) {
            // Past the validity check (600 ms) and its probe (1 s).
            std::this_thread::sleep_for(std::chrono::milliseconds(2200));
            EXPECT_TRUE(DeviceList::GetInstance()->IsDeviceAdded(key));
            EXPECT_EQ(0, CountNotices(key, 2));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return CountNotices(key, 2) == 1; }, 3000));
            EXPECT_FALSE(DeviceList::GetInstance()->IsDeviceAdded(key));
        }
        if (row.shows == kAnswersTheSearch) {
            EXPECT_GE(speaking->SearchesAnswered(), 1);
        }
    }
}

TEST_F(FetchTest, ByebyeCountsOnlyFromTheAddressThatAnnouncedTheDevice) {
    QND_REQUIRE_PRIVATE_NETWORK();
    QND_SKIP_IF_REFUSED(RefusedMulticastInterface);
    auto device = Device("5a1e0000-0000-4000-8000-00000000f001");
    device->SetRoute("/desc.xml",
                     Answer(qnd_test::MakeDescription(device->Udn(), kRenderer, "Den Unit", {})));
    ASSERT_TRUE(device->Start());
    StartDiscovery();
    ASSERT_TRUE(WaitUntil([&] { return CountNotices(Key(device->Udn()), 1) == 1; }, 4000));
    // The same byebye from this host's own address (looped back to it) is not the device's.
    qnd_test::UdpPeer other(host_->NearIp(), 0, nullptr, "239.255.255.250");
    ASSERT_TRUE(other.Ok());
    const std::string byebye =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: "
        "upnp:rootdevice\r\nNTS: ssdp:byebye\r\nUSN: " +
        device->Udn() + "::upnp:rootdevice\r\n\r\n";
    ASSERT_TRUE(other.SendTo("239.255.255.250", 1900, byebye));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, CountNotices(Key(device->Udn()), 2));
    ASSERT_TRUE(device->Notify("ssdp:byebye"));
    EXPECT_TRUE(WaitUntil([&] { return CountNotices(Key(device->Udn()), 2) == 1; }, 1000));
}

// Devices that share a host all announce themselves at once: their description and SCPD
// requests wait their turn (four at a time to one host) instead of being dropped, and every
// one is listed.
TEST_F(FetchTest, DevicesOfOneHostAreAllListedFourRequestsAtATime) {
    QND_REQUIRE_PRIVATE_NETWORK();
    const int kDevices = 12;
    // One server on the host serves the descriptions and SCPDs of all twelve devices.
    auto shelf = Device("5a1e0000-0000-4000-8000-000000030000", false);
    std::vector<std::string> udns;
    for (int i = 0; i < kDevices; ++i) {
        const std::string udn = "uuid:" + RowUuid(3, i + 1);
        udns.push_back(udn);
        const std::string n = std::to_string(i);
        shelf->SetRoute(
            "/d" + n + ".xml",
            Answer(qnd_test::MakeDescription(udn, kRenderer, "Shelf " + n, {"/s" + n + ".xml"}),
                   100));
        shelf->SetRoute("/s" + n + ".xml", Answer(qnd_test::MakeScpd("Play"), 100));
    }
    ASSERT_TRUE(shelf->Start()) << shelf->Error();
    StartDiscovery();
    for (int i = 0; i < kDevices; ++i) {
        const std::string location = "http://" + shelf->Ip() + ":" + std::to_string(shelf->Port()) +
                                     "/d" + std::to_string(i) + ".xml";
        ASSERT_TRUE(shelf->Notify("ssdp:alive", location, udns[i] + "::upnp:rootdevice"));
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& udn : udns)
                if (CountNotices(Key(udn), 1) != 1) return false;
            return true;
        },
        5000));
    EXPECT_EQ(static_cast<std::size_t>(2 * kDevices), shelf->Paths().size());
    EXPECT_LE(shelf->MostOpen(), 4);
    // A request is counted out after its device's notice went out.
    EXPECT_TRUE(WaitUntil(
        [] { return CPDiscoveryManager::GetInstance()->NowRequestingCount() == 0; }, 2000));
}

// A device's services are capped (64 by default): a description listing more is refused with
// a log line before anything is fetched, and one at the cap has its SCPDs fetched two at a
// time; the process's descriptors stay within the limit either way.
TEST_F(FetchTest, ServicesAreCappedAndFetchedAFewAtATime) {
    QND_REQUIRE_PRIVATE_NETWORK();
    StartDiscovery();
    struct Row {
        int services;
        bool listed;
        int scpd_requests;
        int most_open;
    } const rows[] = {{4000, false, 0, 1}, {64, true, 64, 2}, {65, false, 0, 1}};
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.services);
        const std::string uuid = RowUuid(4, index++);
        auto device = Device(uuid, false);
        std::vector<std::string> paths;
        for (int i = 0; i < row.services; ++i) paths.push_back("/scpd/" + std::to_string(i));
        device->SetRoute("/desc.xml",
                         Answer(qnd_test::MakeDescription(device->Udn(), kServer, "Wide", paths)));
        for (const std::string& path : paths)
            device->SetRoute(path, Answer(qnd_test::MakeScpd("Browse"), 10));
        ASSERT_TRUE(device->Start());
        const int fds_before = CountEntries("/proc/self/fd");
        int fds_most = fds_before;
        qnd_platform::LogCaptureScope capture;
        ASSERT_TRUE(device->Notify("ssdp:alive"));
        boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
        ASSERT_TRUE(WaitUntil(
            [&] {
                fds_most = std::max(fds_most, CountEntries("/proc/self/fd"));
                return device->Paths().size() >= 1 && manager->NowRequestingCount() == 0;
            },
            8000));
        EXPECT_LE(fds_most, fds_before + 8);
        EXPECT_EQ(row.listed ? 1 : 0, CountNotices(Key(device->Udn()), 1));
        EXPECT_EQ(static_cast<std::size_t>(1 + row.scpd_requests), device->Paths().size());
        EXPECT_LE(device->MostOpen(), row.most_open);
        if (!row.listed) {
            EXPECT_TRUE(capture.Contains("Description of [" + Key(device->Udn()) +
                                         "] refused: a device of " + std::to_string(row.services) +
                                         " services, at most 64"));
        }
    }
}

TEST_F(FetchTest, FloodOfAnnouncementsKeepsThreadsAndDescriptorsBoundedAndARealDeviceIsFound) {
    QND_REQUIRE_PRIVATE_NETWORK();
    // The silent host's four requests stay in flight for the whole test: a loaded run that
    // outlasted the short request limit saw them time out and four more go.
    DiscoverySettings settings = qnd_test::ShortDiscoveryAndRescan();
    settings.request_timeout_ms = 60000;
    SetDiscoverySettings(settings);
    qnd_test::PeerHost second(1);
    ASSERT_TRUE(second.Ok()) << second.Error();
    Activate(second);
    auto silent = Device("5a1e0000-0000-4000-8000-000000010001", false);
    FakeRoute hold;
    hold.silent = true;
    silent->SetRoute("/desc.xml", hold);
    ASSERT_TRUE(silent->Start());
    FakeUpnpDevice::Options options;
    options.host = &second;
    options.uuid = "5a1e0000-0000-4000-8000-000000010002";
    FakeUpnpDevice real(options);
    real.SetRoute("/desc.xml", Answer(qnd_test::MakeDescription(real.Udn(), kRenderer, "Real Unit",
                                                                {"/s.xml"})));
    real.SetRoute("/s.xml", Answer(qnd_test::MakeScpd("Play")));
    ASSERT_TRUE(real.Start());
    StartDiscovery(false);
    ASSERT_EQ(0, RegisterCP(kRenderer, "", &qnd_test::RecordNotice, &cp_id_));
    const int threads_before = CountEntries("/proc/self/task");
    const int fds_before = CountEntries("/proc/self/fd");
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) {
        char usn[80];
        std::snprintf(usn, sizeof usn, "uuid:%08x-0000-4000-8000-%012x::upnp:rootdevice",
                      static_cast<unsigned>(random()), static_cast<unsigned>(i));
        ASSERT_TRUE(silent->Notify("ssdp:alive", std::string(), usn));
    }
    // Four requests to the one silent host are in flight, 256 wait; every other announcement
    // is dropped.
    EXPECT_TRUE(WaitUntil([&] { return silent->Accepted() == 4; }, 2000));
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    EXPECT_TRUE(WaitUntil([&] { return manager->NowRequestingCount() == 4u + 256u; }, 2000));
    // A thread that has just ended can stay listed a moment (for milliseconds under an
    // emulator); the flood must not keep more.
    EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") <= threads_before + 4; },
                          1000))
        << CountEntries("/proc/self/task") << " threads, " << threads_before << " before";
    EXPECT_LE(CountEntries("/proc/self/fd"), fds_before + 16);
    const auto start = std::chrono::steady_clock::now();
    const std::string key = real.Udn() + "+" + second.NearName();
    ASSERT_TRUE(WaitUntil(
        [&] {
            real.Notify("ssdp:alive");
            return WaitUntil([&] { return CountNotices(key, 1) == 1; }, 200);
        },
        2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_LE(manager->InFlightCount(), 8u);
    EXPECT_LE(manager->NowRequestingCount(), 4u + 256u);
    EXPECT_LE(silent->Accepted(), 4);
}

TEST_F(FetchTest, OneHostFillsOnlyItsShareOfTheListAndAnotherHostIsStillListed) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost second(1);
    ASSERT_TRUE(second.Ok()) << second.Error();
    Activate(second);
    // One host serves 600 descriptions, each of its own UDN, and announces them all.
    const int kFlood = 600;
    auto flood = Device("5a1e0000-0000-4000-8000-000000030000", false);
    for (int i = 0; i < kFlood; ++i) {
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5a1e0000-0000-4000-8000-0000003%05d", i);
        flood->SetRoute("/d" + std::to_string(i) + ".xml",
                        Answer(qnd_test::MakeDescription(std::string("uuid:") + uuid, kRenderer,
                                                         "Flood " + std::to_string(i), {})));
    }
    ASSERT_TRUE(flood->Start()) << flood->Error();
    FakeUpnpDevice::Options options;
    options.host = &second;
    options.uuid = "5a1e0000-0000-4000-8000-000000031000";
    options.answer_search = false;  // found by its announcement alone
    FakeUpnpDevice real(options);
    real.SetRoute("/desc.xml", Answer(qnd_test::MakeDescription(real.Udn(), kRenderer,
                                                                "Other Host", {"/s.xml"})));
    real.SetRoute("/s.xml", Answer(qnd_test::MakeScpd("Play")));
    ASSERT_TRUE(real.Start()) << real.Error();
    StartDiscovery();
    qnd_platform::LogCaptureScope capture;
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    const std::string base = "http://" + flood->Ip() + ":" + std::to_string(flood->Port());
    // Announced again until nothing more is fetched: the requests waiting for one host are
    // bounded, so a host that may take every place needs more than one round.
    std::size_t listed = 0;
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < kFlood; ++i) {
            char usn[96];
            std::snprintf(usn, sizeof usn,
                          "uuid:5a1e0000-0000-4000-8000-0000003%05d::upnp:rootdevice", i);
            ASSERT_TRUE(flood->Notify("ssdp:alive", base + "/d" + std::to_string(i) + ".xml", usn));
        }
        // The datagrams are handled on their own threads: the requests they make are waited
        // for after a moment for the last of them.
        for (int settle = 0; settle < 2; ++settle) {
            std::this_thread::sleep_for(qnd_test::Scaled(200));
            ASSERT_TRUE(WaitUntil([&] { return manager->NowRequestingCount() == 0; }, 20000))
                << manager->NowRequestingCount();
        }
        if (list->Size() == listed) break;
        listed = list->Size();
    }
    EXPECT_EQ(64u, list->CountFromSender(flood->Ip()));
    EXPECT_TRUE(capture.Contains("Device list share of [" + flood->Ip() + "] full"));

    const std::string key = real.Udn() + "+" + second.NearName();
    const auto alive = std::chrono::steady_clock::now();
    ASSERT_TRUE(real.Notify("ssdp:alive"));
    EXPECT_TRUE(WaitUntil([&] { return CountNotices(key, 1) == 1; }, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - alive, qnd_test::Scaled(1000));
}

}  // namespace
