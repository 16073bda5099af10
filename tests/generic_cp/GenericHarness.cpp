/*
 * Collects what the generic control point reports through its C callbacks and runs the stack that
 * the suites test. Each callback is turned into a record of plain strings, appended under one
 * mutex, announced to waiters and then passed to an optional hook. Tests read snapshots of these
 * logs or poll them until a condition holds. The fixture puts shortened settings in place before
 * the stack starts, and on the way down stops the device, the control point layer and the core in
 * that order before it restores the settings.
 */
#include "tests/generic_cp/GenericHarness.h"

#include "control/FrameworkCore.h"
#include "discovery/DiscoverySettings.h"
#include "generic_cp/DeviceListInterface.h"
#include "tests/support/TestTime.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qnd_test {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<GcpDeviceCall> g_devices;  // guarded by g_mutex
std::vector<GcpActionCall> g_actions;  // guarded by g_mutex
std::vector<GcpEventCall> g_events;    // guarded by g_mutex

}  // namespace

std::function<void(GcpActionCall const&)> GcpLog::on_action;
std::function<void(GcpDeviceCall const&)> GcpLog::on_device;
std::function<void(GcpEventCall const&)> GcpLog::on_event;

// Flattens a chain in its own order: InstanceID 99 followed by Speed 1 gives
// "InstanceID=99;Speed=1;". A null name or value becomes "<null>", so it stays distinct from an
// empty one.
std::string ChainText(const CPArgument* chain) {
    if (!chain) return "<null>";
    std::string text;
    for (; chain; chain = chain->next)
        text += std::string(chain->name ? chain->name : "<null>") + "=" +
                (chain->value ? chain->value : "<null>") + ";";
    return text;
}

// Returns a copy, so the caller can walk it without the lock while other threads go on logging.
std::vector<GcpDeviceCall> GcpLog::Devices() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_devices;
}

std::vector<GcpActionCall> GcpLog::Actions() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_actions;
}

std::vector<GcpEventCall> GcpLog::Events() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_events;
}

// Drops the hooks together with the logs, as they may refer to locals of a finished test. A hook
// that a recorder has already copied still runs.
void GcpLog::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.clear();
    g_actions.clear();
    g_events.clear();
    on_action = nullptr;
    on_device = nullptr;
    on_event = nullptr;
}

bool GcpLog::WaitUntil(std::function<bool()> const& ready, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + qnd_test::Scaled(timeout_ms);
    for (;;) {
        // Called without the lock, because conditions usually read the log through functions that
        // take the same non-recursive mutex. It comes before the time check, so the condition is
        // tried at least once even with a time-out of zero.
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::unique_lock<std::mutex> lock(g_mutex);
        // The short limit matters: a call logged between the check above and this wait sends its
        // notification unheard, and some conditions depend on state that no callback announces.
        // Either way the condition is tried again within about 20 ms.
        g_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Takes the oldest logged call that matches both the table and the id; on time-out the caller's
// record is left as it was.
bool GcpLog::WaitAction(int cp, int id, GcpActionCall& call, int timeout_ms) {
    return WaitUntil(
        [&] {
            for (GcpActionCall const& logged : Actions())
                if (logged.cp == cp && logged.id == id) {
                    call = logged;
                    return true;
                }
            return false;
        },
        timeout_ms);
}

int GcpLog::CountDevice(int cp, std::string const& udn, int status) {
    int count = 0;
    for (GcpDeviceCall const& call : Devices())
        count += call.cp == cp && call.udn == udn && call.status == status ? 1 : 0;
    return count;
}

// The device must not be null, but its texts may be and are logged as empty strings, unlike the
// "<null>" of the other two recorders. Everything is copied, so the log keeps no pointer into the
// caller's record.
void GcpLog::Device(int cp, CPDeviceStatus status, const CPDeviceInfo* device) {
    GcpDeviceCall call{cp, static_cast<int>(status), device->UDN ? device->UDN : "",
                       device->deviceType ? device->deviceType : "",
                       device->friendlyName ? device->friendlyName : ""};
    std::function<void(GcpDeviceCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_devices.push_back(call);
        hook = on_device;
        g_changed.notify_all();
    }
    // Runs after the lock is released, on a copy taken under it, so a hook may itself read or
    // clear the log without deadlocking.
    if (hook) hook(call);
}

// The argument chain is turned into text during the call and is neither kept nor released here.
void GcpLog::Action(int cp, int id, errorcodes result, CPArgument* outputs,
                    const char* description) {
    GcpActionCall call{cp, id, static_cast<int>(result), ChainText(outputs),
                       description ? description : "<null>"};
    std::function<void(GcpActionCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_actions.push_back(call);
        hook = on_action;
        g_changed.notify_all();
    }
    if (hook) hook(call);
}

void GcpLog::Event(int cp, const char* udn, errorcodes result, CPArgument* variables) {
    GcpEventCall call{cp, udn ? udn : "<null>", static_cast<int>(result), ChainText(variables)};
    std::function<void(GcpEventCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.push_back(call);
        hook = on_event;
        g_changed.notify_all();
    }
    if (hook) hook(call);
}

TypeList::TypeList(std::vector<std::string> const& types) : texts_(types) {
    // Sized before any address is taken: the nodes point at each other and into the copied texts,
    // and a vector that grew afterwards would move them and leave the links dangling.
    nodes_.resize(texts_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        nodes_[i].deviceType = &texts_[i][0];
        nodes_[i].next = i + 1 < texts_.size() ? &nodes_[i + 1] : nullptr;
    }
}

void ShortenDiscovery() {
    qnd_upnp::cp_discovery::DiscoverySettings s = ShortDiscoverySettings();
    s.rescan_period_ms = 1000;
    // Several scripted devices share a peer host's address.
    s.max_requests_per_host = s.max_requests_in_flight;
    qnd_upnp::cp_discovery::SetDiscoverySettings(s);
}

void GenericStackTest::SetUp() {
    GcpLog::Clear();
    ShortenDiscovery();
    control_.action_timeout_ms = 1500;
    control_.subscribe_answer_timeout_ms = 1500;
    control_.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control_);
}

void GenericStackTest::TearDown() {
    if (device_) device_->Stop();
    // The device list starts the generic control point itself, so only one of the two is ended. It
    // is tested first because a complete start with the device list sets both flags.
    if (device_list_) {
        EXPECT_EQ(0, TerminateDeviceListMgr());
    } else if (started_) {
        EXPECT_EQ(0, TerminateGenericCP());
    }
    qnd_upnp::framework_core::TerminateFrameworkCore();
    qnd_upnp::framework_core::SetFindInterfacesByMonitor(true);
    qnd_upnp::cp_control::ResetControlSettings();
    qnd_upnp::cp_discovery::ResetDiscoverySettings();
    // Cleared last, so that calls logged during the shutdown don't reach the next test.
    GcpLog::Clear();
}

void GenericStackTest::StartStack(PeerHost const& host, bool deviceList) {
    namespace core = qnd_upnp::framework_core;
    // The one interface to use is handed over below, so the search by monitor is off until
    // TearDown turns it on again.
    core::SetFindInterfacesByMonitor(false);
    ASSERT_EQ(0, core::InitFrameworkCore("Quendali(QND_DMC)"));
    ASSERT_EQ(0, core::NotifyNICAdded(host.NearName(), host.NearIp(), host.Netmask()));
    ASSERT_EQ(0, core::ConfigureApplicationOnAllInterfaces());
    ASSERT_EQ(0, core::ConfigureServers(8187, 1900, 3942, false));
    ASSERT_EQ(0, core::StartFrameworkCore());
    if (deviceList) {
        if (before_device_list_) before_device_list_();
        ASSERT_EQ(0, IntializeDeviceListMgr());
        device_list_ = true;
    } else {
        ASSERT_EQ(0, InitializeGenericCP());
    }
    // Reached only when every step succeeded, since a failed ASSERT returns from this function at
    // once. Callers must wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    started_ = true;
}

void GenericStackTest::StartScriptedDevice(std::string const& uuid, std::string const& name,
                                           std::vector<DescribedService> const& services) {
    host_.reset(new PeerHost());
    ASSERT_TRUE(host_->Ok()) << host_->Error();
    FakeUpnpDevice::Options options;
    // The device options hold a plain pointer to the host. In the fixture the host is declared
    // before the device, so it is destroyed after it.
    options.host = host_.get();
    options.uuid = uuid;
    options.device_type = kScriptedType;
    device_.reset(new FakeUpnpDevice(options));
    DescribedDevice spec;
    spec.udn = device_->Udn();
    spec.device_type = kScriptedType;
    spec.friendly_name = name;
    spec.services = services;
    ServeScriptedDevice(*device_, spec);
    // The device answers before the stack starts, so the first search can already find it.
    ASSERT_TRUE(device_->Start()) << device_->Error();
    ASSERT_NO_FATAL_FAILURE(StartStack(*host_));
    cp_ = Register<1>({kScriptedType});
    // Devices are known by their UDN joined with the name of the local interface, as in
    // "uuid:table+qndv0a".
    key_ = device_->Udn() + "+" + host_->NearName();
    // Found by discovery's first search, maybe before the registration: waited for in the
    // device list rather than by its notice.
    ASSERT_TRUE(GcpLog::WaitUntil(
        [&] {
            CPDeviceInfo* list = nullptr;
            if (GetDeviceList(cp_, kScriptedType, &list) != 0) return false;
            FreeDeviceList(list);
            return true;
        },
        8000));
}

}  // namespace qnd_test
