/*
 * Turns callbacks of the flat interface into records that a test can wait for and inspect, and
 * brings the network stack up and down around a test. The plain functions in the tables copy their
 * texts into a FlatCall and pass it to Record, which stores it, wakes waiters and then runs the
 * hook. Storage, hook and condition variable are process-wide, so Clear has to separate one test
 * from the next. The fixture shortens the time-outs before it starts the stack and restores them
 * once the stack is down.
 */
#include "tests/flat_api/FlatTestTools.h"

#include "control/CPControl.h"
#include "discovery/DeviceList.h"
#include "discovery/DiscoveryInterface.h"
#include "discovery/DiscoverySettings.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/MRCPSettings.h"
#include "server_cp/MSCPDiscoveryHooks.h"
#include "server_cp/MSCPProfile.h"
#include "server_cp/MSCPSettings.h"
#include "streaming/StreamingInterface.h"
#include "sync_cp/DORVCPSettings.h"
#include "utils/Timer.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TestTime.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace qnd_test {

namespace {

// Held for short accesses to the list and the hook. Record releases it before it runs the hook,
// while WaitFor holds it during its match function.
std::mutex recorder_mutex;
// Signalled by Record after a call is stored; WaitFor is the waiting side.
std::condition_variable recorder_changed;
// Shared pointers let a test keep a call, with the list or chain it owns, after Clear has emptied
// this vector.
std::vector<std::shared_ptr<FlatCall> > recorded;    // guarded by recorder_mutex
std::function<void(FlatCall const&)> recorder_hook;  // guarded by recorder_mutex

// Fills the three fields the slots have in common. Slots without a request id or a code pass 0, so
// a 0 there carries no information.
std::shared_ptr<FlatCall> NewCall(const char* slot, unsigned id, int code) {
    std::shared_ptr<FlatCall> call(new FlatCall());
    call->slot = slot;
    call->id = id;
    call->code = code;
    return call;
}

void NetworkException(char* a, char* b, char* c) {
    std::shared_ptr<FlatCall> call = NewCall("network_exception", 0, 0);
    call->texts = {TextOrNull(a), TextOrNull(b), TextOrNull(c)};
    FlatRecorder::Record(call);
}

// Keeps the chain's pointer instead of copying it; the record then owns the chain and frees it in
// its destructor.
void Event(const char* udn, EventVar* list) {
    std::shared_ptr<FlatCall> call = NewCall("event", 0, 0);
    call->texts = {TextOrNull(udn)};
    call->events = list;
    FlatRecorder::Record(call);
}

void ServerInfo(unsigned id, const char* action, errorcodes code, const char* value) {
    std::shared_ptr<FlatCall> call = NewCall("server_info", id, code);
    call->action = TextOrNull(action);
    call->texts = {TextOrNull(value)};
    FlatRecorder::Record(call);
}

// The list is taken over as it is, null included, and lives until the last shared pointer to the
// record goes. A test must not free it itself.
void ObjectList(unsigned id, const char* action, errorcodes code, browselist* list) {
    std::shared_ptr<FlatCall> call = NewCall("object_list", id, code);
    call->action = TextOrNull(action);
    call->list = list;
    FlatRecorder::Record(call);
}

void ObjectOperation(unsigned id, const char* action, errorcodes code, const char* value) {
    std::shared_ptr<FlatCall> call = NewCall("object_operation", id, code);
    call->action = TextOrNull(action);
    call->texts = {TextOrNull(value)};
    FlatRecorder::Record(call);
}

void TransferProgress(unsigned id, errorcodes code, const char* status, unsigned length,
                      unsigned total) {
    std::shared_ptr<FlatCall> call = NewCall("transfer_progress", id, code);
    call->texts = {TextOrNull(status)};
    call->length = length;
    call->total = total;
    FlatRecorder::Record(call);
}

void ProtocolInfo(unsigned id, errorcodes code, const char* source, const char* sink) {
    std::shared_ptr<FlatCall> call = NewCall("protocol_info", id, code);
    call->texts = {TextOrNull(source), TextOrNull(sink)};
    FlatRecorder::Record(call);
}

// The code here is the UPnP error number rather than an errorcodes value, cast because the field
// is a signed int shared by all slots.
void Error(unsigned id, unsigned upnpError, const char* description) {
    std::shared_ptr<FlatCall> call = NewCall("error", id, static_cast<int>(upnpError));
    call->texts = {TextOrNull(description)};
    FlatRecorder::Record(call);
}

void CommonResult(unsigned id, errorcodes code) {
    FlatRecorder::Record(NewCall("common_result", id, code));
}

void Device(DEVICE_STATE state, const char* udn, const char* name) {
    std::shared_ptr<FlatCall> call = NewCall("device", 0, state);
    call->texts = {TextOrNull(udn), TextOrNull(name)};
    FlatRecorder::Record(call);
}

// Takes a copy of the record instead of its pointer, because this record is not kept. A null
// record still counts as a call, with code 0 and no texts.
void TransportStatus(int transferId, transportitemstatus* status) {
    std::shared_ptr<FlatCall> call =
        NewCall("transport_status", static_cast<unsigned>(transferId), 0);
    if (status) {
        call->status = *status;
        // The name has to be copied into texts before the pointer in the copy is cleared;
        // otherwise the record would hold a pointer into memory it does not own.
        call->texts = {TextOrNull(status->name)};
        call->status.name = nullptr;
        // Here code is no error value: it is 1 when the record had a successor and 0 when it stood
        // alone. It is read before next is cleared in the copy.
        call->code = status->next == nullptr ? 0 : 1;
        call->status.next = nullptr;
    }
    FlatRecorder::Record(call);
}

// With a null record, texts and numbers stay empty, so a test must check their size before it
// indexes them. The same holds for the wha and avs slots below.
void RendererControl(unsigned id, const char* action, errorcodes code,
                     QuendaliRCSResponse* record) {
    std::shared_ptr<FlatCall> call = NewCall("rcs", id, code);
    call->action = TextOrNull(action);
    if (record) {
        call->texts = {TextOrNull(record->udn)};
        call->numbers = {record->value.volume};
    }
    FlatRecorder::Record(call);
}

void RendererParty(unsigned id, const char* action, errorcodes code, QuendaliWHAResponse* record) {
    std::shared_ptr<FlatCall> call = NewCall("wha", id, code);
    call->action = TextOrNull(action);
    if (record) {
        call->texts = {TextOrNull(record->udn), TextOrNull(record->friendly_name),
                       TextOrNull(record->party_id)};
        call->numbers = {record->action_status, record->device_status, record->party_status,
                         record->volume};
    }
    FlatRecorder::Record(call);
}

void RendererPlayback(unsigned id, const char* action, errorcodes code,
                      QuendaliAVSResponse* record) {
    std::shared_ptr<FlatCall> call = NewCall("avs", id, code);
    call->action = TextOrNull(action);
    if (record) {
        call->texts = {TextOrNull(record->udn), TextOrNull(record->current_uri),
                       TextOrNull(record->duration), TextOrNull(record->port),
                       TextOrNull(record->additional_info)};
        call->numbers = {record->position, record->state, record->stopped_reason};
    }
    FlatRecorder::Record(call);
}

void RendererEvent(const char* udn, EventVar* list) {
    std::shared_ptr<FlatCall> call = NewCall("mrcp_event", 0, 0);
    call->texts = {TextOrNull(udn)};
    call->events = list;
    FlatRecorder::Record(call);
}

void RendererDevice(DEVICE_STATE state, const char* udn, const char* name) {
    std::shared_ptr<FlatCall> call = NewCall("mrcp_device", 0, state);
    call->texts = {TextOrNull(udn), TextOrNull(name)};
    FlatRecorder::Record(call);
}

void RendererError(unsigned id, const char* action, unsigned errorCode, const char* description) {
    std::shared_ptr<FlatCall> call = NewCall("mrcp_error", id, static_cast<int>(errorCode));
    call->action = TextOrNull(action);
    call->texts = {TextOrNull(description)};
    FlatRecorder::Record(call);
}

void SyncNetwork(const char* a, const char* b, const char* c) {
    std::shared_ptr<FlatCall> call = NewCall("dorv_network", 0, 0);
    call->texts = {TextOrNull(a), TextOrNull(b), TextOrNull(c)};
    FlatRecorder::Record(call);
}

void SyncEvent(EventVar* list) {
    std::shared_ptr<FlatCall> call = NewCall("dorv_event", 0, 0);
    call->events = list;
    FlatRecorder::Record(call);
}

// Drops its arguments: the record shows only that the slot was called.
void SyncInfo(int, const char*, int, const char*) {
    FlatRecorder::Record(NewCall("dorv_info", 0, 0));
}

void SyncError(int id, int errorCode, const char* description) {
    std::shared_ptr<FlatCall> call = NewCall("dorv_error", static_cast<unsigned>(id), errorCode);
    call->texts = {TextOrNull(description)};
    FlatRecorder::Record(call);
}

// Shared by the three slots below, which have the same signature and differ only in the slot name
// they record.
std::shared_ptr<FlatCall> SyncResultCall(const char* slot, const char* result, int id, int code) {
    std::shared_ptr<FlatCall> call = NewCall(slot, static_cast<unsigned>(id), code);
    call->texts = {TextOrNull(result)};
    return call;
}

void SyncSet(const char* result, int id, int code) {
    FlatRecorder::Record(SyncResultCall("dorv_sync", result, id, code));
}

void SyncAutoSet(const char* result, int id, int code) {
    FlatRecorder::Record(SyncResultCall("dorv_auto_sync", result, id, code));
}

void SyncOptional(const char* result, int id, int code) {
    FlatRecorder::Record(SyncResultCall("dorv_optional", result, id, code));
}

void SyncDevice(int state, const char* udn, const char* name) {
    std::shared_ptr<FlatCall> call = NewCall("dorv_device", 0, state);
    call->texts = {TextOrNull(udn), TextOrNull(name)};
    FlatRecorder::Record(call);
}

// Stands in for discovery's registration: the callback is ignored, so no device events arrive
// through it, and the caller gets id 7 with result 0.
int RegisterAccepted(const std::string&, const std::string&,
                     qnd_upnp::cp_discovery::DeviceEventCallback, int* id) {
    *id = 7;
    return 0;
}

int UnregisterAccepted(const int&) {
    return 0;
}

}  // namespace

// Both frees run for every record, and the pointers are null unless a slot stored something.
// Copying is deleted in the class because two copies would free the same list twice.
FlatCall::~FlatCall() {
    FreeBrowseItemsList(list);
    FreeEventList(events);
}

// The slots are free functions without a context argument, which is why they report to static
// storage rather than to a recorder object.
MscpInitCallbacks FlatRecorder::Table() {
    MscpInitCallbacks table;
    table.network_exception = NetworkException;
    table.event = Event;
    table.server_info = ServerInfo;
    table.object_list = ObjectList;
    table.object_operation = ObjectOperation;
    table.transfer_progress = TransferProgress;
    table.protocol_info = ProtocolInfo;
    table.error = Error;
    table.common_result = CommonResult;
    table.device = Device;
    table.transport_status = TransportStatus;
    return table;
}

MrcpInitCallbacks FlatRecorder::RendererTable() {
    MrcpInitCallbacks table;
    table.rcs_response = RendererControl;
    table.wha_response = RendererParty;
    table.avs_response = RendererPlayback;
    table.event = RendererEvent;
    table.device = RendererDevice;
    table.error = RendererError;
    return table;
}

DorvcpInitCallbacks FlatRecorder::SyncTable() {
    DorvcpInitCallbacks table;
    table.network_exception = SyncNetwork;
    table.event = SyncEvent;
    table.device_info = SyncInfo;
    table.error = SyncError;
    table.set_sync_connection_info = SyncSet;
    table.set_auto_sync_connection_info = SyncAutoSet;
    table.optional_command = SyncOptional;
    table.device = SyncDevice;
    return table;
}

// The old calls are swapped into a local declared before the lock. Locals are destroyed in reverse
// order, so the mutex is released first and the lists are freed without holding it.
void FlatRecorder::Clear() {
    std::vector<std::shared_ptr<FlatCall> > dropped;
    std::lock_guard<std::mutex> lock(recorder_mutex);
    dropped.swap(recorded);
    recorder_hook = nullptr;
}

// Returns a copy of the vector, so the caller can iterate while other threads go on recording. The
// FlatCall objects themselves are shared.
std::vector<std::shared_ptr<FlatCall> > FlatRecorder::Calls() {
    std::lock_guard<std::mutex> lock(recorder_mutex);
    return recorded;
}

// Filters the snapshot from Calls, so no lock is held during the comparison and the order of
// arrival is kept.
std::vector<std::shared_ptr<FlatCall> > FlatRecorder::CallsOf(std::string const& slot,
                                                              unsigned id) {
    std::vector<std::shared_ptr<FlatCall> > found;
    for (std::shared_ptr<FlatCall> const& call : Calls())
        if (call->slot == slot && call->id == id) found.push_back(call);
    return found;
}

// Calls recorded before the wait count too, because the predicate is checked before the first
// sleep. The match function runs with the mutex held, so it must not call FlatRecorder, which
// would lock the same mutex again.
std::shared_ptr<FlatCall> FlatRecorder::WaitFor(std::function<bool(FlatCall const&)> const& match,
                                                int timeout_ms) {
    std::unique_lock<std::mutex> lock(recorder_mutex);
    std::shared_ptr<FlatCall> found;
    // Each wake-up scans from the oldest call, so the earliest match wins. After a time-out the
    // predicate is checked once more, and found stays null if nothing fits.
    recorder_changed.wait_for(lock, qnd_test::Scaled(timeout_ms), [&] {
        for (std::shared_ptr<FlatCall> const& call : recorded)
            if (match(*call)) {
                found = call;
                return true;
            }
        return false;
    });
    return found;
}

std::shared_ptr<FlatCall> FlatRecorder::WaitForId(std::string const& slot, unsigned id,
                                                  int timeout_ms) {
    return WaitFor([&](FlatCall const& c) { return c.slot == slot && c.id == id; }, timeout_ms);
}

// Replaces the previous hook; there is one at a time. A call already past the locked part of
// Record still runs the hook it copied.
void FlatRecorder::OnCall(std::function<void(FlatCall const&)> hook) {
    std::lock_guard<std::mutex> lock(recorder_mutex);
    recorder_hook = hook;
}

// Storing, notifying and running the hook happen in this order. The hook runs on the calling
// thread from a copy made under the lock, so it may use FlatRecorder itself. A waiter can wake up
// before the hook has finished.
void FlatRecorder::Record(std::shared_ptr<FlatCall> call) {
    std::function<void(FlatCall const&)> hook;
    {
        std::lock_guard<std::mutex> lock(recorder_mutex);
        recorded.push_back(call);
        hook = recorder_hook;
    }
    recorder_changed.notify_all();
    if (hook) hook(*call);
}

// Binary mode keeps line ends and byte counts as they are on disk. An unreadable file yields an
// empty string without an error, so a test that needs the data should check for that.
std::string ReadFlatData(std::string const& name) {
    std::ifstream in(std::string(QND_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The strings are filled first and the records then point into them, which is why the object
// cannot be copied and its texts must not be reassigned. For type "audio/mpeg" the protocol text
// becomes "http-get:*:audio/mpeg:*".
FlatAudioItem::FlatAudioItem(std::string const& id, std::string const& name,
                             std::string const& address, std::string const& type)
    : object_id(id),
      parent_id("p"),
      title(name),
      upnp_class("object.item.audioItem.musicTrack"),
      uri(address),
      protocol("http-get:*:" + type + ":*"),
      mime(type) {
    resource.uri = &uri[0];
    resource.protocol_info = &protocol[0];
    resource.mime_type = &mime[0];
    item.type = 1;
    item.object_id = &object_id[0];
    item.parent_id = &parent_id[0];
    item.object_name = &title[0];
    item.child_count = -1;
    item.upnp_class = &upnp_class[0];
    item.resources = &resource;
    // The play list takes the address of an item pointer, so that pointer has to be a member that
    // lives as long as the list.
    items = &item;
    list.items = &items;
}

std::string TextOrNull(const char* text) {
    return text ? std::string(text) : std::string("<null>");
}

// A null list gives no lines, and null texts show as "<null>". An untitled track might read "1
// 1$4$0 1$4 <null> -1 2021-04-02 object.item".
std::vector<std::string> ObjectLines(browselist const* list) {
    std::vector<std::string> lines;
    if (!list) return lines;
    for (const iteminfo* item = list->items; item; item = item->next)
        lines.push_back(std::to_string(item->type) + " " + TextOrNull(item->object_id) + " " +
                        TextOrNull(item->parent_id) + " " + TextOrNull(item->object_name) + " " +
                        std::to_string(item->child_count) + " " + TextOrNull(item->date) + " " +
                        TextOrNull(item->upnp_class));
    return lines;
}

// Each settings object starts from its defaults and only the fields named here change. The
// network_ member is built before this body runs and destroyed after the destructor's body.
ShortFlatTimes::ShortFlatTimes() {
    qnd_upnp::cp_control::ControlSettings control;
    control.action_timeout_ms = 3000;
    control.subscribe_answer_timeout_ms = 3000;
    control.terminate_poll_ms = 5;
    qnd_upnp::cp_control::SetControlSettings(control);
    lontavo::mscp::MSCPSettings servers;
    servers.terminate_poll_ms = 5;
    servers.post_destroy_delay_ms = 200;
    servers.get_destroy_delay_ms = 200;
    lontavo::mscp::SetMSCPSettings(servers);
    lontavo::mrcp::MRCPSettings renderers;
    renderers.terminate_poll_ms = 5;
    lontavo::mrcp::SetMRCPSettings(renderers);
    lontavo::dorvcp::DORVCPSettings syncs;
    syncs.terminate_poll_ms = 5;
    lontavo::dorvcp::SetDORVCPSettings(syncs);
    qnd_upnp::cp_discovery::SetDiscoverySettings(qnd_test::ShortDiscoverySettings());
}

ShortFlatTimes::~ShortFlatTimes() {
    qnd_upnp::cp_control::ResetControlSettings();
    lontavo::mscp::ResetMSCPSettings();
    lontavo::mrcp::ResetMRCPSettings();
    lontavo::dorvcp::ResetDORVCPSettings();
    qnd_upnp::cp_discovery::ResetDiscoverySettings();
}

// The time-outs are set before anything starts. An ASSERT that fails leaves SetUp at once;
// GoogleTest then skips the test body but still calls TearDown, which therefore may meet a partly
// started stack.
void FlatNetworkTest::SetUp() {
    FlatRecorder::Clear();
    times_.reset(new ShortFlatTimes());
    qnd_upnp::utils::Timer::InitializeManager();
    qnd_upnp::network_layer::InitializeNetworkLayer();
    qnd_upnp::network_layer::StartNetworkLayer();
    qnd_upnp::streaming::InitializeStreamingManager();
    qnd_upnp::cp_control::Initialize();
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUPnPMulticastServer(1900, true));
    ASSERT_EQ(0, qnd_upnp::network_layer::ConfigureUDPServer(3942, true));
    ASSERT_EQ(0, qnd_upnp::cp_discovery::Initialize());
}

// The control point goes first, while the stack it uses still runs, then discovery and control,
// and the network layer and timer last. The settings are restored only after that, and the final
// Clear drops calls that arrived during the shutdown.
void FlatNetworkTest::TearDown() {
    if (started_) StopMscp(&profile_id_);
    lontavo::mscp::MSCPProfile::DestroyInstance();
    qnd_upnp::cp_discovery::Terminate();
    qnd_upnp::cp_control::Terminate();
    qnd_upnp::cp_discovery::DeviceList::Terminate();
    qnd_upnp::streaming::TerminateStreamingManager();
    qnd_upnp::network_layer::StopNetworkLayer();
    qnd_upnp::network_layer::TerminateNetworkLayer();
    qnd_upnp::utils::Timer::TerminateManager();
    times_.reset();
    FlatRecorder::Clear();
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. started_ is set
// even if the start failed, so TearDown calls StopMscp in both cases.
int FlatNetworkTest::StartServerCp() {
    MscpInitCallbacks table = FlatRecorder::Table();
    EXPECT_EQ(0, StartMscp(&table, &profile_id_));
    started_ = true;
    return profile_id_;
}

// A failed ASSERT leaves only this helper; the calling test goes on unless it checks for fatal
// failures.
void FlatNetworkTest::Activate(std::string const& name, std::string const& ip,
                               std::string const& netmask) {
    ASSERT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(name, ip, netmask));
}

// Has to exist before the control point registers with discovery, and to outlive its
// unregistration, so that both go through the replacements.
AcceptedRegistration::AcceptedRegistration() {
    lontavo::mscp::MSCPDiscoveryHooks hooks;
    hooks.RegisterCP = RegisterAccepted;
    hooks.UnRegisterCP = UnregisterAccepted;
    lontavo::mscp::SetMSCPDiscoveryHooks(hooks);
}

AcceptedRegistration::~AcceptedRegistration() {
    lontavo::mscp::ResetMSCPDiscoveryHooks();
}

}  // namespace qnd_test
