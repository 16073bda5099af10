#ifndef QND_TESTS_FLAT_API_FLATTESTTOOLS_H
#define QND_TESTS_FLAT_API_FLATTESTTOOLS_H

// Helpers of the flat interface suites: a recorder behind every slot of the server callback
// table (the lists it receives are kept and freed with their free functions), and the network
// stack with discovery, control and eventing started with shortened time-outs.

#include "control/ControlSettings.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "tests/support/ShortTimes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// One call of a slot of the server table.
struct FlatCall {
    FlatCall() = default;
    FlatCall(FlatCall const&) = delete;
    FlatCall& operator=(FlatCall const&) = delete;
    /// Frees the list or record the call handed over.
    ~FlatCall();

    /// Server table: "event", "server_info", "object_list", ..., "transport_status". Renderer
    /// table: "rcs", "wha", "avs", "mrcp_event", "mrcp_device", "mrcp_error". PC-sync table:
    /// "dorv_network", "dorv_event", "dorv_info", "dorv_error", "dorv_sync", "dorv_auto_sync",
    /// "dorv_optional", "dorv_device".
    std::string slot;
    unsigned id = 0;  ///< request id (transfer id for transport_status)
    int code = 0;     ///< errorcodes value, UPnP error code, or DEVICE_STATE
    std::string action;
    std::vector<std::string> texts;  ///< text arguments, "<null>" for a null pointer
    unsigned length = 0, total = 0;  ///< transfer_progress
    browselist* list = nullptr;      ///< object_list: the record handed over (kept)
    EventVar* events = nullptr;      ///< event: the chain handed over (kept)
    transportitemstatus status{};    ///< transport_status: a copy of the record
    /// Renderer records: avs {position, state, stopped reason}, rcs {the value word}, wha
    /// {action status, device status, party status, volume}.
    std::vector<long long> numbers;
};

/// Records every slot of the server table; one recorder for the process (the table holds
/// plain functions).
class FlatRecorder {
  public:
    /// The table with every slot set (slot 0 too: it must never be called).
    static MscpInitCallbacks Table();
    /// The renderer table with every slot set. Texts: avs {udn, current URI, duration, port,
    /// additional info}, rcs {udn}, wha {udn, friendly name, party id}, mrcp_event {udn},
    /// mrcp_device {udn, name} (code: the state), mrcp_error {description} (code: the error).
    static MrcpInitCallbacks RendererTable();
    /// The PC-sync table with every slot set (slots 0 and 2 too: they must never be called).
    /// dorv_sync, dorv_auto_sync, dorv_optional: texts {result}, code; dorv_error: code = the
    /// UPnP error, texts {description}; dorv_device: code = the state, texts {udn, name};
    /// dorv_event: the chain.
    static DorvcpInitCallbacks SyncTable();
    /// Forgets every call.
    static void Clear();
    /// The calls so far.
    static std::vector<std::shared_ptr<FlatCall> > Calls();
    /// The calls of one request id and slot.
    static std::vector<std::shared_ptr<FlatCall> > CallsOf(std::string const& slot, unsigned id);
    /// Waits until a call satisfies `match`; that call, or null on time-out.
    static std::shared_ptr<FlatCall> WaitFor(std::function<bool(FlatCall const&)> const& match,
                                             int timeout_ms);
    /// Waits for the call of `slot` under request id `id`.
    static std::shared_ptr<FlatCall> WaitForId(std::string const& slot, unsigned id,
                                               int timeout_ms);
    /// Runs inside every call after it was recorded (set before use, cleared by Clear).
    static void OnCall(std::function<void(FlatCall const&)> hook);
    /// Keeps a call (used by the slots).
    static void Record(std::shared_ptr<FlatCall> call);
};

/// The contents of tests/flat_api/data/<name>; empty when it cannot be read.
std::string ReadFlatData(std::string const& name);

/// "<null>" for a null text.
std::string TextOrNull(const char* text);

/// A caller's audio item of a media server with one resource, as the renderer play functions
/// take it: its texts owned here, `items` pointing at the item and `list` at `items`.
struct FlatAudioItem {
    /// The item `id` (parent "p"), titled `title`, with one resource at `uri` of `mime`
    /// ("http-get:*:<mime>:*").
    FlatAudioItem(std::string const& id, std::string const& title, std::string const& uri,
                  std::string const& mime);
    FlatAudioItem(FlatAudioItem const&) = delete;
    FlatAudioItem& operator=(FlatAudioItem const&) = delete;

    std::string object_id, parent_id, title, upnp_class, uri, protocol, mime;
    resourceinfo resource{};
    iteminfo item{};
    iteminfo* items = nullptr;
    playitemslist list{};
};

/// The objects of a browse list as one line each: "type id parent name count date class".
std::vector<std::string> ObjectLines(browselist const* list);

/// The time-outs of control and eventing, discovery and the three control points shortened
/// for the life of the object (and the network layer's, through ShortTimes); the defaults are
/// put back afterwards.
class ShortFlatTimes {
  public:
    ShortFlatTimes();
    ~ShortFlatTimes();
    ShortFlatTimes(ShortFlatTimes const&) = delete;
    ShortFlatTimes& operator=(ShortFlatTimes const&) = delete;

  private:
    ShortTimes network_;
};

/// The network layer with the framework's servers, the timer, the streaming engine, control
/// and eventing and discovery, started with shortened time-outs; the server control point,
/// discovery and the rest are ended after each test.
class FlatNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Starts the server control point with the recorder's table; the profile id.
    int StartServerCp();
    /// Makes the near end of a host an active interface.
    void Activate(std::string const& name, std::string const& ip, std::string const& netmask);

    std::unique_ptr<ShortFlatTimes> times_;
    int profile_id_ = 0;
    bool started_ = false;
};

/// Discovery's registration replaced by one that accepts with id 7 and does nothing else (for
/// tests that list their devices themselves); undone by the destructor.
class AcceptedRegistration {
  public:
    AcceptedRegistration();
    ~AcceptedRegistration();
    AcceptedRegistration(AcceptedRegistration const&) = delete;
    AcceptedRegistration& operator=(AcceptedRegistration const&) = delete;
};

}  // namespace qnd_test

#endif
