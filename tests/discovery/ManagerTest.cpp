// The discovery manager and the receiver's rules without real devices: the URL rules, the
// request template, the M-SEARCH datagrams and their overlap refusal, the registry's limits,
// the periodic rescan (also switched from inside a device callback while it runs), the
// argument and result table of the interface functions, and the SSDP receiver's helpers.
#include "discovery/CPDiscoveryManager.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoveryListener.h"
#include "discovery/NowRequesting.h"
#include "discovery/UrlRules.h"
#include "platform/LogCapture.h"
#include "tests/discovery/DiscoveryStack.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "tests/support/FakePeers.h"
#include "utils/ErrorCodes.h"
#include "utils/Timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::WaitUntil;

// Drives the URL checks, request building, request registry, search sending and interface
// functions directly, largely from tables of inputs and expected results. The plain tests use no
// peer. Those on SearchTest set up a second host in a private network, activate the interface to
// it and read the multicast datagrams from UDP sockets there. The manager, listener, timers and
// settings are shared by the whole process, so a plain test that touches them ends by terminating
// or resetting them. Within a test the order of calls matters, because later expectations count on
// the state that earlier calls left.
std::string kRenderer() {
    return "urn:schemas-upnp-org:device:MediaRenderer:1";
}

TEST(UrlRulesTest, LocationAndServiceUrlsAreCheckedBeforeAnyFetch) {
    struct Row {
        const char* url;
        const char* sender;
        int result;
        const char* host;
        // The rows with 0 and 65536 sit just outside the valid port range, and a URL with no port
        // at all is refused as well.
        int port;
        // A URL that ends after the port gives the path "/", as the second row expects.
        const char* path;
    } const rows[] = {
        {"http://10.1.2.3:80/d.xml", "10.1.2.3", 0, "10.1.2.3", 80, "/d.xml"},
        {"HTTP://10.1.2.3:49152", "10.1.2.9", 0, "10.1.2.3", 49152, "/"},
        {"http://127.0.0.1:8200/d.xml", "127.0.0.1", 0, "127.0.0.1", 8200, "/d.xml"},
        {"http://127.0.0.1:8200/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://127.9.9.9:8200/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"https://10.1.2.3:443/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"ftp://10.1.2.3:21/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://10.1.2.3/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://10.1.2.3:0/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://10.1.2.3:65536/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://10.1.2.3:x/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://printer.local:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://010.1.2.3:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://10.1.2:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://10.1.2.256:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://user@10.1.2.3:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://0.0.0.0:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://0.1.2.3:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://239.255.255.250:1900/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://224.0.0.1:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
        {"http://255.255.255.255:80/d.xml", "10.1.2.3", 4001, "", 0, ""},
    };
    for (const Row& row : rows) {
        std::string host, path;
        int port = 0;
        EXPECT_EQ(row.result, CheckLocationUrl(row.url, row.sender, host, port, path)) << row.url;
        // A refused row ends here, so its empty host, zero port and empty path are fillers that
        // are not compared.
        if (row.result != 0) continue;
        EXPECT_EQ(row.host, host) << row.url;
        EXPECT_EQ(row.port, port) << row.url;
        EXPECT_EQ(row.path, path) << row.url;
    }
    // Service URLs name the LOCATION's host; control and event URLs may leave the port out
    // (http's 80), an SCPD URL may not.
    struct ServiceRow {
        const char* url;
        bool portOptional;
        int result;
        int port;
        const char* path;
    } const services[] = {
        {"http://10.1.2.3:80/s.xml", false, 0, 80, "/s.xml"},
        {"http://10.1.2.4:80/s.xml", false, 4001, 0, ""},
        {"http://127.0.0.1:80/s.xml", false, 4001, 0, ""},
        {"http://10.1.2.3/s.xml", false, 4001, 0, ""},
        {"http://10.1.2.3/ctl", true, 0, 80, "/ctl"},
        {"HTTP://10.1.2.3", true, 0, 80, "/"},
        {"http://10.1.2.3:8080/ctl", true, 0, 8080, "/ctl"},
        {"http://10.1.2.4/ctl", true, 4001, 0, ""},
        {"http://10.1.2.3:/ctl", true, 4001, 0, ""},
        {"http:///ctl", true, 4001, 0, ""},
    };
    for (const ServiceRow& row : services) {
        std::string host, path;
        int port = 0;
        EXPECT_EQ(row.result,
                  CheckServiceUrl(row.url, "10.1.2.3", host, port, path, row.portOptional))
            << row.url;
        if (row.result != 0) continue;
        EXPECT_EQ("10.1.2.3", host) << row.url;
        EXPECT_EQ(row.port, port) << row.url;
        EXPECT_EQ(row.path, path) << row.url;
    }
}

// Three cases are covered. A URL starting with http in either letter case passes through
// unchanged. Any other is joined to the URL base if there is one. Without a base, a leading slash
// attaches it to host and port, and anything else goes below the directory in the last argument.
// The rtsp row is not taken as absolute, so it ends up below "/dmr" as if it were a relative path.
TEST(UrlRulesTest, ServiceUrlsJoinTheirBaseWithOneSlash) {
    struct Row {
        const char* url;
        // Empty means there is no base. A base with a path keeps it: "x.xml" on ".../base" becomes
        // ".../base/x.xml".
        const char* urlBase;
        const char* expected;
    } const rows[] = {
        {"/upnp/cds.xml", "", "http://192.168.1.20:80/upnp/cds.xml"},
        {"/x.xml", "http://192.168.1.20:80/", "http://192.168.1.20:80/x.xml"},
        {"/x.xml", "http://192.168.1.20:80", "http://192.168.1.20:80/x.xml"},
        {"x.xml", "http://192.168.1.20:80/", "http://192.168.1.20:80/x.xml"},
        {"x.xml", "http://192.168.1.20:80/base", "http://192.168.1.20:80/base/x.xml"},
        {"HTTP://192.168.1.21:81/y.xml", "", "HTTP://192.168.1.21:81/y.xml"},
        {"rtsp://192.168.1.21:81/y.xml", "",
         "http://192.168.1.20:80/dmr/rtsp://192.168.1.21:81/y.xml"},
        {"cds.xml", "", "http://192.168.1.20:80/dmr/cds.xml"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, FormServiceUrl(row.url, row.urlBase, "192.168.1.20", 80,
                                               "http://192.168.1.20:80/dmr"))
            << row.url << " on " << row.urlBase;
    }
}

// The whole request is compared as one string, so a change in header order, letter case or spacing
// fails here, as does a missing blank line at the end.
TEST(RequestTemplateTest, DescriptionRequestsKeepTheTemplateByteForByte) {
    EXPECT_EQ(std::string("GET /upnp/cds.xml HTTP/1.1\r\nHOST: 192.168.1.20:80\r\n"
                          "ACCEPT-ENCODING: deflate\r\nACCEPT-LANGUAGE: en-us\r\n"
                          "Connection: close\r\nUSER-AGENT: Agent/1.0\r\n"
                          "Content-Length: 0\r\n\r\n"),
              FormDescriptionRequest("/upnp/cds.xml", "192.168.1.20", 80, "Agent/1.0"));
    // An empty agent keeps its header line with nothing after the space; the line is not dropped.
    EXPECT_EQ(std::string("GET /d HTTP/1.1\r\nHOST: 10.0.0.2:8200\r\nACCEPT-ENCODING: deflate\r\n"
                          "ACCEPT-LANGUAGE: en-us\r\nConnection: close\r\nUSER-AGENT: \r\n"
                          "Content-Length: 0\r\n\r\n"),
              FormDescriptionRequest("/d", "10.0.0.2", 8200, ""));
}

// The USN helper returns the text before "::", or all of it when there is none. It strips a single
// leading space, so "  uuid:abc" with two spaces comes back as " uuid:abc" with one.
TEST(SsdpReceiverTest, UsnKindAndUrlHelpers) {
    boost::shared_ptr<DiscoveryListener> listener = DiscoveryListener::GetInstance();
    struct {
        const char* usn;
        int result;
        // Compared in failing rows too: the empty USN gives 2200 and leaves the string empty.
        const char* udn;
    } const usns[] = {
        {"uuid:1234::urn:schemas-upnp-org:device:MediaRenderer:1", 0, "uuid:1234"},
        {"uuid:1234::upnp:rootdevice", 0, "uuid:1234"},
        {"uuid:1234", 0, "uuid:1234"},
        {" uuid:abc::upnp:rootdevice", 0, "uuid:abc"},
        {"  uuid:abc", 0, " uuid:abc"},
        {"", 2200, ""},
    };
    for (const auto& row : usns) {
        std::string udn;
        EXPECT_EQ(row.result, listener->RetrieveUDN(row.usn, udn)) << row.usn;
        EXPECT_EQ(row.udn, udn) << row.usn;
    }
    // An address passes only with a scheme and a numeric port; no default port is filled in.
    struct {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    } const urls[] = {
        {"http://192.168.1.20:80/dmr/desc.xml", true, "192.168.1.20", 80, "/dmr/desc.xml"},
        {"http://192.168.1.20:80", true, "192.168.1.20", 80, "/"},
        {"http://192.168.1.20/desc.xml", false, "", 0, ""},
        {"192.168.1.20:80/desc.xml", false, "", 0, ""},
        {"http://192.168.1.20:x/desc.xml", false, "", 0, ""},
    };
    for (const auto& row : urls) {
        std::string host, path;
        int port = 0;
        EXPECT_EQ(row.ok, listener->ParseURI(row.url, host, port, path)) << row.url;
        if (!row.ok) continue;
        EXPECT_EQ(row.host, host);
        EXPECT_EQ(row.port, port);
        EXPECT_EQ(row.path, path);
    }
    std::string base;
    // The last path segment is cut off together with its slash, giving the same form of directory
    // that FormServiceUrl takes as its last argument.
    EXPECT_TRUE(listener->ParseLocationURL("http://192.168.1.20:80/a/b.xml", base));
    EXPECT_EQ("http://192.168.1.20:80/a", base);
    EXPECT_FALSE(listener->ParseLocationURL("nothing", base));
    // Ends the instance obtained at the top, so that no later test inherits it.
    DiscoveryListener::Terminate();
}

// Requests are refused per key and when too many wait; the rest wait and go as the limits in
// flight allow: SCPDs first, a few per device, a few per host, a few in all.
TEST(RegistryTest, RequestsWaitWithinTheLimitsAndAreRefusedPerKeyOrWhenTooManyWait) {
    // The limits are small enough for a few requests to reach each of them, and different enough
    // to tell which one held a request back.
    DiscoverySettings settings;
    settings.max_requests_in_flight = 6;
    settings.max_requests_per_host = 3;
    settings.max_scpd_requests_per_device = 2;
    settings.max_requests_waiting = 10;
    settings.max_requests_waiting_per_host = 5;
    SetDiscoverySettings(settings);
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    // A request for a device description has an empty service id, which is how the name list below
    // tells it from an SCPD request.
    auto description = [](const std::string& key, const std::string& host) {
        return boost::shared_ptr<NowRequesting>(new NowRequesting(
            key, "http://" + host + ":80/d", "/d", host, 80, "http://" + host + ":80", "", host));
    };
    auto scpd = [](const std::string& key, const std::string& service) {
        return boost::shared_ptr<NowRequesting>(
            new NowRequesting(key, service, "/s.xml", "10.0.0.1", 80, ""));
    };
    // Lists what may be sent now, as "udn" for a description and "udn/service" for an SCPD.
    // TakeSendable also moves those requests into flight, so each call changes what the next one
    // returns.
    auto taken = [&] {
        std::vector<std::string> names;
        for (const auto& request : manager->TakeSendable())
            names.push_back(request->udn_ + (request->service_id_.empty() ? "" : "/") +
                            request->service_id_);
        return names;
    };
    qnd_platform::LogCaptureScope capture;
    // AddNowRequesting returns 0 when the request is accepted and 1 when it is refused. SCPD
    // requests of one device are told apart by service id, so S1, S2 and S3 are all accepted once.
    EXPECT_EQ(0, manager->AddNowRequesting(description("uuid:a", "10.0.0.1")));
    EXPECT_EQ(1, manager->AddNowRequesting(description("uuid:a", "10.0.0.1")));
    EXPECT_EQ(0, manager->AddNowRequesting(scpd("uuid:b", "S1")));
    EXPECT_EQ(1, manager->AddNowRequesting(scpd("uuid:b", "S1")));
    EXPECT_EQ(0, manager->AddNowRequesting(scpd("uuid:b", "S2")));
    EXPECT_EQ(0, manager->AddNowRequesting(scpd("uuid:b", "S3")));
    // Refused although no description of uuid:b was added: the SCPD requests registered under that
    // UDN are enough to block it.
    EXPECT_EQ(1, manager->AddNowRequesting(description("uuid:b", "10.0.0.1")));
    // SCPDs first, two of the device; the third request to 10.0.0.1 is the description.
    EXPECT_EQ((std::vector<std::string>{"uuid:b/S1", "uuid:b/S2", "uuid:a"}), taken());
    // S3 is all that still waits. It is held twice over, by the two SCPDs of uuid:b in flight and
    // by the three requests to 10.0.0.1.
    EXPECT_EQ(std::vector<std::string>{}, taken());
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(0, manager->AddNowRequesting(
                         description("uuid:h" + std::to_string(i), "10.0.0." + std::to_string(i))));
    }
    // 10.0.0.1 is full (h1 waits), three more fill the six in flight (h5 waits).
    EXPECT_EQ((std::vector<std::string>{"uuid:h2", "uuid:h3", "uuid:h4"}), taken());
    // This count covers waiting and in-flight requests together, 3 + 6 = 9, while InFlightCount
    // covers the six alone.
    EXPECT_EQ(3u + 6u, manager->NowRequestingCount());
    EXPECT_EQ(6u, manager->InFlightCount());
    // Waiting: b/S3, h1 and h5. Five may wait for one host, ten in all.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(0,
                  manager->AddNowRequesting(description("uuid:x" + std::to_string(i), "10.0.0.1")));
    EXPECT_EQ(1, manager->AddNowRequesting(description("uuid:x4", "10.0.0.1")));
    EXPECT_TRUE(
        capture.Contains("Too many requests waiting (6, 5 to 10.0.0.1): [uuid:x4] dropped"));
    // Four requests to hosts not used so far raise the waiting total from six to ten. The next one
    // is refused by the overall limit, although nothing waits for its own host.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(0, manager->AddNowRequesting(
                         description("uuid:y" + std::to_string(i), "10.0.1." + std::to_string(i))));
    EXPECT_EQ(1, manager->AddNowRequesting(description("uuid:y5", "10.0.1.5")));
    // No request has been removed since the last take, so all six places in flight are still
    // occupied.
    EXPECT_EQ(std::vector<std::string>{}, taken());
    // Clears the requests in flight as well as those waiting, hence the count of zero.
    manager->RemoveNowRequestingAll();
    EXPECT_EQ(0u, manager->NowRequestingCount());
    // The manager and the settings outlive the test, so without these two calls the small limits
    // would apply to the tests that follow.
    CPDiscoveryManager::Terminate();
    ResetDiscoverySettings();
}

// Adds nothing to its base; it gives the tests that watch real search datagrams a suite name of
// their own.
class SearchTest : public qnd_test::DiscoveryStackTest {};

TEST_F(SearchTest, SearchDatagramsGroupsAndTheOverlapRefusal) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    Activate(host);
    // One socket for each multicast group, both on port 1900. The second group is there for the
    // file transfer type, whose search goes to both.
    qnd_test::UdpPeer standard(host.FarIp(), 1900, &host, "239.255.255.250");
    qnd_test::UdpPeer second(host.FarIp(), 1900, &host, "239.255.255.177");
    ASSERT_TRUE(standard.Ok() && second.Ok());
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    // Both sockets hear both groups (they share the port): each keeps its own group's copies.
    auto drain = [](qnd_test::UdpPeer& peer, const std::string& st, const std::string& group) {
        std::vector<std::string> got;
        std::string datagram;
        // Reads until 150 ms pass without a datagram. Datagrams with another search target or
        // group are taken from the socket and dropped.
        while (peer.Receive(&datagram, 150)) {
            if (datagram.find("ST: " + st + "\r\n") != std::string::npos &&
                datagram.find("HOST: " + group + ":1900\r\n") != std::string::npos)
                got.push_back(datagram);
        }
        return got;
    };
    ASSERT_EQ(0, manager->Rescan("ssdp:all"));
    std::vector<std::string> all = drain(standard, "ssdp:all", "239.255.255.250");
    // One search puts two copies of its datagram on the wire for a group.
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(
        std::string("M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nMX: 4\r\nMAN: \"ssdp:discover\"\r\n"
                    "HOST: 239.255.255.250:1900\r\n\r\n"),
        all[0]);
    // Every search is refused while "ssdp:all" is in its validity window.
    EXPECT_EQ(1, manager->Rescan(kRenderer()));
    // The polled condition is the search itself. The attempt that finally returns 0 has also
    // started the renderer search, which is why the next call for that type is refused.
    EXPECT_TRUE(WaitUntil([&] { return manager->Rescan(kRenderer()) == 0; }, 3000));
    EXPECT_EQ(1, manager->Rescan(kRenderer()));
    // Outside an "ssdp:all" window the refusal goes by type, so the open renderer search does not
    // hold back a server search.
    EXPECT_EQ(0, manager->Rescan("urn:schemas-upnp-org:device:MediaServer:1"));
    const std::string transfer = std::string(kFileTransferDeviceType) + ":1";
    EXPECT_EQ(0, manager->Rescan(transfer));
    // The file transfer search is expected as two copies in each group, four datagrams in all.
    EXPECT_EQ(2u, drain(standard, transfer, "239.255.255.250").size());
    EXPECT_EQ(2u, drain(second, transfer, "239.255.255.177").size());
    EXPECT_EQ(0u, drain(second, kRenderer(), "239.255.255.177").size());
    // Cancelled searches refuse nothing.
    manager->CancelRescanTimers();
    EXPECT_EQ(0, manager->Rescan(kRenderer()));
    // A search whose validity timer cannot start leaves no record behind.
    manager->CancelRescanTimers();
    // Without the timer manager the validity timer cannot start. Two accepted searches in a row
    // for one type show that the first left nothing behind to refuse the second.
    qnd_upnp::utils::Timer::TerminateManager();
    EXPECT_EQ(0, manager->Rescan(kRenderer()));
    EXPECT_EQ(0, manager->Rescan(kRenderer()));
    // Timers are shared by the process, so they must be running again before another test needs
    // them.
    qnd_upnp::utils::Timer::InitializeManager();
}

// Raised after both switch calls have returned, so a callback stuck in either of them leaves the
// count short.
std::atomic<int> g_switches(0);

// Switches the periodic rescan off and on from inside a device callback, with the observer
// lock held, while the periodic searches run.
void SwitchingCallback(int, DeviceEventType, DeviceInfo*) {
    // Off before on, so that every callback leaves the rescan enabled for the next notice.
    DisableAutoRescanFeature();
    EnableAutoRescanFeature();
    ++g_switches;
}

TEST_F(SearchTest, PeriodicRescanSearchesRegisteredTypesAndCanBeSwitchedFromACallback) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    Activate(host);
    qnd_test::UdpPeer standard(host.FarIp(), 1900, &host, "239.255.255.250");
    DiscoverySettings settings = qnd_test::ShortDiscoveryAndRescan();
    // With a period of 100 ms, several rounds fit easily into the ten seconds that the receive
    // loop below can last.
    settings.rescan_period_ms = 100;
    settings.validity_delay_ms = 50;
    SetDiscoverySettings(settings);
    StartDiscovery(false);
    int id = 0;
    ASSERT_EQ(0, RegisterCP(kRenderer(), "", &SwitchingCallback, &id));
    // The second call arrives while the rescan is already on. It must not leave a search running
    // that the switch-off at the end fails to stop.
    EnableAutoRescanFeature();
    EnableAutoRescanFeature();
    int searches = 0;
    std::string datagram;
    // Counts datagrams, so each copy of a search counts. A silent 100 ms or a datagram of another
    // type uses up one of the hundred tries.
    for (int i = 0; i < 100 && searches < 6; ++i) {
        if (standard.Receive(&datagram, 100) &&
            datagram.find("ST: " + kRenderer()) != std::string::npos)
            ++searches;
    }
    EXPECT_GE(searches, 6);
    // Device notices that switch the rescan while it fires: no deadlock, no second timer.
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    // Twenty notices at least 10 ms apart take 200 ms or more, so the switching overlaps the 100
    // ms rescan period. Each device has its own UDN and the registered type.
    for (int i = 0; i < 20; ++i) {
        boost::shared_ptr<Device> device =
            qnd_test::MakeDevice("uuid:s" + std::to_string(i), kRenderer());
        manager->NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(20, g_switches.load());
    DisableAutoRescanFeature();
    // Longer than one rescan period, so a search already under way can finish. The loop then
    // empties the socket, and the final check listens for three further periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    while (standard.Receive(&datagram, 50)) {
    }
    EXPECT_FALSE(standard.Receive(&datagram, 300)) << "still searching after the switch-off";
    UnRegisterCP(id);
}

// Runs as one sequence: ids, the default agent and the device list carry over from call to call
// until Terminate.
TEST(InterfaceTest, ArgumentsAndResults) {
    // Before Initialize the functions work on a manager that hears nothing.
    int id = -5;
    // An empty device type is refused and the id is left alone, hence the odd starting value.
    EXPECT_EQ(1, RegisterCP("", "", &qnd_test::RecordEvent, &id));
    EXPECT_EQ(-5, id);
    EXPECT_EQ(0, RegisterCP(kRenderer(), "Agent/1", &qnd_test::RecordEvent, &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(0, RegisterCP(kRenderer(), "", &qnd_test::RecordEvent, &id));
    EXPECT_EQ(2, id);
    EXPECT_EQ(0, UnRegisterCP(2));
    // Removing an id that was never given out also returns 0.
    EXPECT_EQ(0, UnRegisterCP(77));
    std::string agent = "x";
    GetDefaultUserAgent(agent);
    EXPECT_EQ("", agent);
    // The string holds eleven characters including a zero byte, and the agent is kept only up to
    // that byte.
    SetDefaultUserAgent(std::string("Mine/2\0tail", 11));
    GetDefaultUserAgent(agent);
    EXPECT_EQ("Mine/2", agent);
    // Starts with two entries so that the size check below shows that the failed calls left the
    // caller's list as it was.
    std::list<DeviceInfo> devices(2);
    EXPECT_EQ(1, GetDeviceList("", &devices));
    EXPECT_EQ(1, GetDeviceList("upnp:rootdevice", nullptr));
    EXPECT_EQ(1, GetDeviceList("upnp:rootdevice", &devices));
    EXPECT_EQ(2u, devices.size());
    DetailedDeviceInfo details;
    EXPECT_EQ(1, GetDeviceDetailInfo("", &details));
    EXPECT_EQ(1, GetDeviceDetailInfo("uuid:none+eth0", nullptr));
    EXPECT_EQ(1, GetDeviceDetailInfo("uuid:none+eth0", &details));
    // Handed to each failing call in turn; the check at the end shows that none of them wrote to
    // it.
    std::string text = "kept";
    EXPECT_EQ(1, GetDeviceDescription("", text));
    EXPECT_EQ(1, GetDeviceDescription("uuid:none", text));
    EXPECT_EQ(1, GetServiceDescription("", "X", text));
    EXPECT_EQ(1, GetServiceDescription("uuid:none", "", text));
    EXPECT_EQ(1, GetServiceDescription("uuid:none", "X", text));
    EXPECT_EQ(1, GetProductCap("", text));
    EXPECT_EQ(1, GetProductCap("uuid:none", text));
    EXPECT_EQ("kept", text);
    DeviceDomainType domain = DEVICE_DOMAIN_THIS_HOST;
    // This one does write its result on bad input: an empty address sets the domain to unknown,
    // which is why the variable starts with another value.
    getDeviceDomain("", domain);
    EXPECT_EQ(DEVICE_DOMAIN_UNKNOWN, domain);
    std::string local = "unchanged";
    // For an address with no known interface the output keeps its old text, unlike the domain
    // above.
    getDeviceInterface("10.200.0.9", local);
    EXPECT_EQ("unchanged", local);
    // No results are checked from here to Terminate; the calls just have to return while discovery
    // has not been initialized.
    SetRescanConnectTimeout(10);
    Rescan("ssdp:all");
    RescanForRegisteredCP();
    EnableAutoRescanFeature();
    DisableAutoRescanFeature();
    Terminate();
    // After Terminate a fresh manager starts with the defaults.
    GetDefaultUserAgent(agent);
    EXPECT_EQ("", agent);
    EXPECT_EQ(0, RegisterCP(kRenderer(), "", &qnd_test::RecordEvent, &id));
    // Ids count from 1 again, since the earlier registrations went with the old manager.
    EXPECT_EQ(1, id);
    Terminate();
}

}  // namespace
