// The device list: display names, one entry per key, lookups by type and readiness, removal
// of whole hierarchies, and the validity procedure of a search against a second host.
#include "discovery/ControlPoint.h"
#include "discovery/DeviceList.h"
#include "streaming/StreamingInterface.h"
#include "tests/discovery/DiscoveryTestTools.h"
#include "tests/support/FakePeers.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace qnd_upnp::cp_discovery;
using qnd_test::MakeDevice;

// The mutex is recursive, so a thread that holds this lock can still call methods of the list that
// take it again. The tests below do call IsDeviceAdded and ResetDeviceListValidity with it held.
typedef boost::lock_guard<boost::recursive_mutex> ListLock;

// Ends with the colon, so a test only appends the version: kRenderer + "1" is a full device type.
const char kRenderer[] = "urn:schemas-upnp-org:device:MediaRenderer:";

// googletest builds a new fixture object for every test, so list_ is fetched anew each time.
// Together with the Terminate call in TearDown this keeps records of one test out of the next,
// which matters because the list is reached through a shared instance.
class DeviceListTest : public ::testing::Test {
  protected:
    void TearDown() override { DeviceList::Terminate(); }
    boost::shared_ptr<DeviceList> list_ = DeviceList::GetInstance();
};

// The keys of the records, in order.
std::vector<std::string> Keys(const DeviceRecordList& records) {
    // In these tests the udn field holds the whole list key, interface suffix included where there
    // is one. The order is kept, so comparisons check the order of the records too.
    std::vector<std::string> keys;
    for (const auto& device : records) keys.push_back(device->udn);
    return keys;
}

// A null result is turned into an empty vector, so a test sees a plain mismatch instead of
// dereferencing a null pointer.
std::vector<std::string> ListedKeys(DeviceList& list) {
    std::unique_ptr<DeviceRecordList> all = list.GetAllDevices();
    return all ? Keys(*all) : std::vector<std::string>();
}

// root -> (e1 -> e1a), e2, all on the same host.
boost::shared_ptr<Device> Hierarchy(DeviceList& list, const std::string& prefix,
                                    const std::string& ip, int port) {
    // The type of e1 is a renderer and the others have types of their own, but all share one
    // address and port, so they are reachable or unreachable together.
    boost::shared_ptr<Device> root =
        MakeDevice(prefix + "root", "urn:x-test:device:Hub:1", ip, port);
    boost::shared_ptr<Device> e1 =
        MakeDevice(prefix + "e1", std::string(kRenderer) + "1", ip, port);
    boost::shared_ptr<Device> e1a = MakeDevice(prefix + "e1a", "urn:x-test:device:Amp:1", ip, port);
    boost::shared_ptr<Device> e2 = MakeDevice(prefix + "e2", "urn:x-test:device:Dial:1", ip, port);
    e1->embeddedDevices.push_back(e1a);
    root->embeddedDevices.push_back(e1);
    root->embeddedDevices.push_back(e2);
    // Records are listed one by one: adding the root does not list its children, or the later Add
    // calls would return 1 for a key already present. The order root, e1, e1a, e2 is the one the
    // tests expect back. EXPECT is used because ASSERT needs a function that returns void.
    for (const auto& device : {root, e1, e1a, e2}) EXPECT_EQ(0, list.Add(device));
    return root;
}

// A second word of "TV" or "BD" in the model description becomes a tag in brackets before the
// friendly name. "DTV" and "X" give no tag, nor does a first word in lower case. An empty friendly
// name leaves the tag alone, "[BD]".
TEST_F(DeviceListTest, DisplayNameIsFormedFromEmptyOnEveryAdd) {
    struct {
        const char* model_description;
        const char* friendly_name;
        const char* display_name;
    } const rows[] = {
        {"Corvane TV 2012", "Living Room", "[TV]Living Room"},
        {"Corvane DTV", "Living Room", "Living Room"},
        {"Corvane X Y", "Living Room", "Living Room"},
        {"corvane TV 2012", "Living Room", "Living Room"},
        {"Corvane BD 5", "", "[BD]"},
        {"", "", ""},
    };
    // The counter makes a new key per row. The device of the previous row is still listed, and a
    // second one under the same key would be refused.
    int n = 0;
    for (const auto& row : rows) {
        boost::shared_ptr<Device> device = MakeDevice("uuid:n" + std::to_string(n++), "t:1");
        device->modelDescription = row.model_description;
        device->friendlyName = row.friendly_name;
        ASSERT_EQ(0, list_->Add(device));
        EXPECT_EQ(row.display_name, device->displayName) << row.model_description;
        // Listed again after leaving, the record keeps one copy of its name.
        list_->Remove(device);
        // Building on the old value instead of starting from empty would show here as a doubled
        // tag or name in the first row.
        ASSERT_EQ(0, list_->Add(device));
        EXPECT_EQ(row.display_name, device->displayName) << row.model_description;
    }
}

// Add returns 0 when the record was listed and 1 when it was refused. A refusal leaves the record
// listed earlier in place.
TEST_F(DeviceListTest, AKeyIsListedOnceAndUnreadyRecordsAreOnlyFoundByIsDeviceAdded) {
    boost::shared_ptr<Device> first = MakeDevice("uuid:k+wlan0", "t:1");
    boost::shared_ptr<Device> twin = MakeDevice("uuid:k+wlan0", "t:1");
    // A null pointer and a record with an empty key are both refused, so neither gets into the
    // list.
    EXPECT_EQ(1, list_->Add(boost::shared_ptr<Device>()));
    EXPECT_EQ(1, list_->Add(MakeDevice("", "t:1")));
    EXPECT_EQ(0, list_->Add(first));
    EXPECT_EQ(1, list_->Add(twin));
    EXPECT_EQ(1, list_->Add(first));
    EXPECT_EQ(std::vector<std::string>{"uuid:k+wlan0"}, ListedKeys(*list_));
    // This compares pointers, not keys: the list still holds `first`, not the refused `twin`.
    EXPECT_EQ(first, list_->IsDeviceAdded("uuid:k+wlan0"));

    // The flag is changed on a record that is already listed. It is read at lookup time, so no new
    // Add is needed for it to take effect, in either direction.
    first->ready = false;
    EXPECT_EQ(first, list_->IsDeviceAdded("uuid:k+wlan0"));
    EXPECT_FALSE(list_->GetDeviceByUdn("uuid:k+wlan0"));
    EXPECT_FALSE(list_->LockAndGetDeviceByUdn("uuid:k+wlan0"));
    EXPECT_TRUE(list_->GetDeviceListByType("upnp:rootdevice")->empty());
    first->ready = true;
    EXPECT_EQ(first, list_->LockAndGetDeviceByUdn("uuid:k+wlan0"));
    // The key is matched as a whole. The bare UDN does not find the record listed with its
    // interface suffix.
    EXPECT_FALSE(list_->LockAndGetDeviceByUdn("uuid:k"));

    // Removal by key frees the key, so the twin refused above can now be listed.
    list_->RemoveByUdn("uuid:k+wlan0");
    EXPECT_EQ(0, list_->Add(twin));
    EXPECT_EQ(twin, list_->IsDeviceAdded("uuid:k+wlan0"));
}

// The version filter applies only when both sides have a plain number. Asking for 2 leaves out "1"
// but keeps "x", "1.0" and the type without a version; asking for "x" filters nothing.
// MediaRendererPlus stays out because the name must match completely, and case counts. Here
// ssdp:all is treated like any other type and finds only "ssdp:odd", while upnp:rootdevice returns
// all ready records.
TEST_F(DeviceListTest, TypeQueriesMatchUpToTheLastColonAndByVersion) {
    const std::string r(kRenderer);
    const char* types[] = {"1", "2", "3", "x", "1.0"};
    for (const char* version : types)
        list_->Add(MakeDevice("uuid:r" + std::string(version), r + version));
    list_->Add(MakeDevice("uuid:bare", "urn:schemas-upnp-org:device:MediaRenderer"));
    list_->Add(MakeDevice("uuid:longer", "urn:schemas-upnp-org:device:MediaRendererPlus:3"));
    list_->Add(MakeDevice("uuid:odd", "ssdp:odd"));
    boost::shared_ptr<Device> unready = MakeDevice("uuid:unready", r + "2");
    // This record has a matching type and version, so its absence from the results below is due to
    // the flag alone.
    unready->ready = false;
    list_->Add(unready);
    struct {
        std::string type;
        std::vector<std::string> keys;
    } const rows[] = {
        {r + "2", {"uuid:r2", "uuid:r3", "uuid:rx", "uuid:r1.0", "uuid:bare"}},
        {r + "1", {"uuid:r1", "uuid:r2", "uuid:r3", "uuid:rx", "uuid:r1.0", "uuid:bare"}},
        {r + "x", {"uuid:r1", "uuid:r2", "uuid:r3", "uuid:rx", "uuid:r1.0", "uuid:bare"}},
        {"urn:schemas-upnp-org:device:mediarenderer:1", {}},
        {"ssdp:all", {"uuid:odd"}},
        {"upnp:rootdevice",
         {"uuid:r1", "uuid:r2", "uuid:r3", "uuid:rx", "uuid:r1.0", "uuid:bare", "uuid:longer",
          "uuid:odd"}},
    };
    for (const auto& row : rows) {
        std::unique_ptr<DeviceRecordList> found = list_->GetDeviceListByType(row.type);
        // A query without a match still gives a list, an empty one, as the lower-case row expects.
        ASSERT_TRUE(found);
        EXPECT_EQ(row.keys, Keys(*found)) << row.type;
    }
}

// Covers the two ways several records leave at once: by hierarchy and by interface. Both return
// what was removed so that the caller can report it.
TEST_F(DeviceListTest, HierarchiesLeaveWhole) {
    boost::shared_ptr<Device> root = Hierarchy(*list_, "uuid:a-", "10.1.1.1", 80);
    list_->Add(MakeDevice("uuid:other", "t:1"));
    // An embedded record that left earlier is not reported again.
    list_->Remove(root->embeddedDevices.back());
    // The order is the root first, then depth first through the children. e2 is missing because it
    // was no longer listed, although the root still refers to it.
    EXPECT_EQ((std::vector<std::string>{"uuid:a-root", "uuid:a-e1", "uuid:a-e1a"}),
              Keys(list_->RemoveDeviceHierarchy(root)));
    EXPECT_EQ(std::vector<std::string>{"uuid:other"}, ListedKeys(*list_));

    // By interface: the named interface's devices and those without one leave.
    list_->Add(MakeDevice("uuid:none", "t:1", "10.1.1.2", 80, ""));
    Hierarchy(*list_, "uuid:b-", "10.1.1.3", 80);
    list_->Add(MakeDevice("uuid:eth", "t:1", "10.1.1.4", 80, "eth0"));
    // uuid:other and the uuid:b- records were made with the default interface of MakeDevice,
    // uuid:none with an empty one. The result follows the order of listing, and the eth0 device
    // stays.
    std::unique_ptr<DeviceRecordList> gone = list_->RemoveAndGetDevicesByInterface("wlan0");
    ASSERT_TRUE(gone);
    EXPECT_EQ((std::vector<std::string>{"uuid:other", "uuid:none", "uuid:b-root", "uuid:b-e1",
                                        "uuid:b-e1a", "uuid:b-e2"}),
              Keys(*gone));
    EXPECT_EQ(std::vector<std::string>{"uuid:eth"}, ListedKeys(*list_));
}

// A holder of the list may lock it while Terminate runs and after: it is never freed under it.
TEST_F(DeviceListTest, TerminateNeverFreesTheListUnderAHolder) {
    list_->Add(MakeDevice("uuid:held", "t:1"));
    // Both flags are written by one thread and read by the other, so they have to be atomic.
    std::atomic<bool> locked{false}, terminated{false};
    std::thread holder([&] {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        {
            // Terminate has to wait for this lock. The main thread sets `terminated` only after
            // Terminate returns, so finding it still false after the sleep shows that the call did
            // not finish while the list was locked.
            ListLock lock(list->Mutex());
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(list->IsDeviceAdded("uuid:held"));
            EXPECT_FALSE(terminated);
        }
        qnd_test::WaitUntil([&] { return terminated.load(); }, 3000);
        ListLock lock(list->Mutex());
        // Terminate has emptied the list, but the object lives on through the holder's own pointer
        // and still accepts records.
        EXPECT_FALSE(list->IsDeviceAdded("uuid:held"));
        EXPECT_EQ(0, list->Add(MakeDevice("uuid:late", "t:1")));
    });
    ASSERT_TRUE(qnd_test::WaitUntil([&] { return locked.load(); }, 3000));
    boost::shared_ptr<DeviceList> old = list_;
    // The main thread gives up its own references before Terminate, so they cannot be what keeps
    // the list alive for the holder.
    list_.reset();
    old.reset();
    DeviceList::Terminate();
    terminated = true;
    // The join comes before the last check, so uuid:late has been added by then. A new instance
    // that lacks it is proven to be a different list from the one the holder kept.
    holder.join();
    list_ = DeviceList::GetInstance();
    EXPECT_FALSE(list_->IsDeviceAdded("uuid:late"));
}

// This fixture does not derive from DeviceListTest, so there is no list_ member and its tests
// fetch the instance themselves.
class ValidityTest : public qnd_test::DiscoveryNetworkTest {};

// Ignores every client event; the session only has to exist.
qnd_upnp::streaming::ClientAppCallbacks const kQuietClient = {
    [](int, int, qnd_upnp::streaming::HTTPException) {},
    [](int, int, qnd_upnp::streaming::ResHeaderInfo* header, void* body, unsigned int, bool) {
        // The callback owns the header and body it is given and has to free them even though it
        // ignores their content; the data callback below does the same.
        qnd_upnp::streaming::FreeResponseHeader(header);
        qnd_upnp::streaming::Free(body);
    },
    [](int, int, void* data, unsigned int, bool) { qnd_upnp::streaming::Free(data); },
    [](int, int, unsigned int) {},
};

// Clearing the flag marks a device as unconfirmed until it is heard from again. A device at an
// address with an open client session is spared for all four targets.
TEST_F(ValidityTest, ResetClearsTheSearchedReadyDevicesExceptThoseTheEngineTalksTo) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    qnd_test::HttpPeer busy(peer.FarIp(), 0, {qnd_test::HttpPeer::Silence(5000)}, &peer);
    ASSERT_TRUE(busy.Ok());
    int client = -1;
    // The session must stay open until the last row is checked, since it is what protects the
    // streaming device. It is stopped only after the loop.
    ASSERT_EQ(0, qnd_upnp::streaming::StartClient(&kQuietClient, peer.FarIp().c_str(), busy.Port(),
                                                  &client));

    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    const std::string renderer = std::string(kRenderer) + "1";
    // This device shares its address with the session; the others have addresses of their own.
    boost::shared_ptr<Device> streaming = MakeDevice("uuid:busy", renderer, peer.FarIp());
    boost::shared_ptr<Device> idle = MakeDevice("uuid:idle", renderer, "10.1.1.9");
    boost::shared_ptr<Device> server =
        MakeDevice("uuid:server", "urn:x-test:device:Box:1", "10.1.1.8");
    boost::shared_ptr<Device> unready = MakeDevice("uuid:unready", renderer, "10.1.1.7");
    unready->ready = false;
    for (const auto& device : {streaming, idle, server, unready}) ASSERT_EQ(0, list->Add(device));

    // The three flags are the expected values of `valid` after the reset. Unlike in the type
    // query, ssdp:all covers devices of every type here.
    struct {
        std::string target;
        bool streaming, idle, server;
    } const rows[] = {
        {renderer, true, false, true},
        {"urn:x-test:device:Box:1", true, true, false},
        {"ssdp:all", true, false, false},
        {"upnp:rootdevice", true, false, false},
    };
    for (const auto& row : rows) {
        // Flags cleared by the previous row are set again. The unready device is left out, so a
        // reset that touched it once would also show in the later rows.
        for (const auto& device : {streaming, idle, server}) device->valid = true;
        {
            ListLock lock(list->Mutex());
            list->ResetDeviceListValidity(row.target);
        }
        EXPECT_EQ(row.streaming, streaming->valid.load()) << row.target;
        EXPECT_EQ(row.idle, idle->valid.load()) << row.target;
        EXPECT_EQ(row.server, server->valid.load()) << row.target;
        EXPECT_TRUE(unready->valid.load()) << row.target;
    }
    qnd_upnp::streaming::StopClientTransfer(client);
    busy.Stop();
}

TEST_F(ValidityTest, UnreachableDevicesLeaveWithTheirHierarchyAndAreReportedOnce) {
    QND_REQUIRE_PRIVATE_NETWORK();
    qnd_test::PeerHost peer;
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    Activate(peer);
    qnd_test::HttpPeer up(peer.FarIp(), 0, {}, &peer);
    ASSERT_TRUE(up.Ok());
    const int down = 9;  // nothing listens there on the second host

    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    // The whole hierarchy points at the closed port, so its embedded records are as unreachable as
    // the root.
    boost::shared_ptr<Device> root = Hierarchy(*list, "uuid:gone-", peer.FarIp(), down);
    boost::shared_ptr<Device> alive = MakeDevice("uuid:alive", "t:1", peer.FarIp(), up.Port());
    boost::shared_ptr<Device> announced = MakeDevice("uuid:announced", "t:1", peer.FarIp(), down);
    ASSERT_EQ(0, list->Add(alive));
    ASSERT_EQ(0, list->Add(announced));
    {
        ListLock lock(list->Mutex());
        list->ResetDeviceListValidity("ssdp:all");
    }
    // All three have to be invalid before the probe starts, or it would have no reason to look at
    // them.
    ASSERT_FALSE(root->valid || alive->valid || announced->valid);

    boost::mutex mutex;
    boost::condition_variable cond;
    bool stop = false;
    // An announcement during the probe sets the flag again; that device is left alone.
    std::thread announcement([&] {
        // The delay lets the probe pick the device as invalid first. Set earlier, the flag would
        // merely keep it out of the probe, and the case would not be tested.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        announced->valid = true;
    });
    std::unique_ptr<DeviceRecordList> removed;
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        // The lock on the caller's mutex goes in together with the condition variable and the stop
        // flag; the caller holds it when making the call.
        removed = list->RemoveAndGetInvalidDevicesByType("ssdp:all", 1, lock, cond, stop);
    }
    announcement.join();
    ASSERT_TRUE(removed);
    // Only the root is returned, although e1, e1a and e2 were invalid too. They left with it, and
    // returning them as well would make the caller report them twice.
    EXPECT_EQ(std::vector<std::string>{"uuid:gone-root"}, Keys(*removed));
    EXPECT_EQ((std::vector<std::string>{"uuid:alive", "uuid:announced"}), ListedKeys(*list));
    // The device that answered the probe is valid again.
    EXPECT_TRUE(alive->valid);

    // The caller reports each removed hierarchy as a byebye does.
    qnd_test::RecordingObservable observers;
    // The recorded events are shared between tests, so older ones are dropped before the listener
    // is added.
    qnd_test::ClearHeard();
    observers.AddDeviceChangeListener(boost::shared_ptr<Observer>(
        new ControlPoint("upnp:rootdevice", "", &qnd_test::RecordEvent)));
    for (const auto& device : *removed) observers.NotifyRemovedDeviceHierarchy(device);
    const std::vector<std::string> hierarchy = {"uuid:gone-root", "uuid:gone-e1", "uuid:gone-e1a",
                                                "uuid:gone-e2"};
    std::vector<std::string> heard;
    for (const auto& event : qnd_test::Heard()) {
        EXPECT_EQ(DEVICE_EVENT_REMOVED, event.event);
        heard.push_back(event.udn);
    }
    EXPECT_EQ(hierarchy, heard);
    // The drops recorded by the observable must name the same four devices in the same order as
    // the events.
    EXPECT_EQ(hierarchy, observers.Drops());

    // With nothing invalid there is nothing to probe.
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        // Null means there was nothing to probe, which differs from the empty list that a stopped
        // probe returns below.
        EXPECT_FALSE(list->RemoveAndGetInvalidDevicesByType("ssdp:all", 1, lock, cond, stop));
    }
    // A stopped probe removes nothing and gives an empty list.
    announced->valid = false;
    // The flag is already set when the call starts, so `announced` stays listed although it is
    // invalid and nothing answers at its port.
    stop = true;
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        removed = list->RemoveAndGetInvalidDevicesByType("ssdp:all", 1, lock, cond, stop);
    }
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
    EXPECT_EQ((std::vector<std::string>{"uuid:alive", "uuid:announced"}), ListedKeys(*list));
    up.Stop();
}

}  // namespace
