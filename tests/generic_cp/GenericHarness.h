#ifndef QND_TESTS_GENERIC_CP_GENERICHARNESS_H
#define QND_TESTS_GENERIC_CP_GENERICHARNESS_H

// Helpers of the generic control-point suites: a log of every call of the C callbacks (one
// recording callback table per control point number, so that a test tells its control points
// apart), and the framework started as the flat function API starts it on a peer host's
// interface, with the generic control point on top and the time-outs shortened.

#include "control/ControlSettings.h"
#include "generic_cp/GenericCPInterface.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScriptedDescription.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qnd_test {

/// One device callback.
struct GcpDeviceCall {
    int cp;  ///< number of the recording table
    int status;
    std::string udn, device_type, friendly_name;
};
/// One action-response callback.
struct GcpActionCall {
    int cp;
    int id;
    int result;
    std::string outputs;      ///< "name=value;" per argument, "<null>" for a null chain
    std::string description;  ///< "<null>" for none
};
/// One event callback.
struct GcpEventCall {
    int cp;
    std::string udn;
    int result;
    std::string variables;  ///< as `outputs`
};

/// Every callback call so far, in order, from every thread.
class GcpLog {
  public:
    static std::vector<GcpDeviceCall> Devices();
    static std::vector<GcpActionCall> Actions();
    static std::vector<GcpEventCall> Events();
    static void Clear();
    /// Waits until `ready` holds (checked after every call and every few ms); false on
    /// time-out (stretched by the flavour, see TestTime.h).
    static bool WaitUntil(std::function<bool()> const& ready, int timeout_ms);
    /// The action call of `id` for recording table `cp`, waited for; false on time-out.
    static bool WaitAction(int cp, int id, GcpActionCall& call, int timeout_ms);
    /// How many device calls of `cp` carry `udn` with `status`.
    static int CountDevice(int cp, std::string const& udn, int status);

    /// Runs inside every action, device or event call after it was logged (set before use,
    /// cleared by Clear).
    static std::function<void(GcpActionCall const&)> on_action;
    static std::function<void(GcpDeviceCall const&)> on_device;
    static std::function<void(GcpEventCall const&)> on_event;

    static void Device(int cp, CPDeviceStatus status, const CPDeviceInfo* device);
    static void Action(int cp, int id, errorcodes result, CPArgument* outputs,
                       const char* description);
    static void Event(int cp, const char* udn, errorcodes result, CPArgument* variables);
};

/// "name=value;" per element, "<null>" for a null chain.
std::string ChainText(const CPArgument* chain);

template <int N>
void RecordDevice(CPDeviceStatus status, const CPDeviceInfo* device) {
    GcpLog::Device(N, status, device);
}
template <int N>
void RecordAction(int id, errorcodes result, CPArgument* outputs, const char* description) {
    GcpLog::Action(N, id, result, outputs, description);
}
template <int N>
void RecordEvent(const char* udn, errorcodes result, CPArgument* variables) {
    GcpLog::Event(N, udn, result, variables);
}

/// The recording callback table number N.
template <int N>
ControlPointCalbacks RecordingCallbacks() {
    ControlPointCalbacks table{&RecordEvent<N>, &RecordAction<N>, &RecordDevice<N>, nullptr};
    return table;
}

/// A type list for RegisterCP over texts that outlive it.
class TypeList {
  public:
    explicit TypeList(std::vector<std::string> const& types);
    const CPDeviceTypeInfo* Head() const { return nodes_.empty() ? nullptr : &nodes_[0]; }

  private:
    std::vector<std::string> texts_;
    std::vector<CPDeviceTypeInfo> nodes_;
};

/// Discovery's time-outs shortened for these suites.
void ShortenDiscovery();

/// The framework started as the flat function API starts it (core, servers on the peer host's
/// near end, profile through InitializeGenericCP), ended in TearDown.
class GenericStackTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Starts the framework on `host`'s near end and the generic control point on it (with
    /// `deviceList`, the device list, which starts the generic control point itself).
    void StartStack(PeerHost const& host, bool deviceList = false);
    /// Registers a control point with recording table N for `types`; the handle (-1 on error).
    template <int N>
    int Register(std::vector<std::string> const& types) {
        TypeList list(types);
        ControlPointCalbacks table = RecordingCallbacks<N>();
        int handle = -1;
        EXPECT_EQ(0, RegisterCP(list.Head(), &table, &handle));
        return handle;
    }

    /// The scripted device of type "urn:schemas-upnp-org:device:Fakeable:1" with `services` on
    /// a peer host, the stack on that host, and a control point with recording table 1 for the
    /// type (in cp_), returned once discovery lists the device (its key in key_).
    void StartScriptedDevice(std::string const& uuid, std::string const& name,
                             std::vector<DescribedService> const& services);

    qnd_upnp::cp_control::ControlSettings control_;
    ShortTimes times_;
    /// Runs in StartStack once the framework is up, before the device list starts.
    std::function<void()> before_device_list_;
    bool started_ = false;
    bool device_list_ = false;
    std::unique_ptr<PeerHost> host_;
    std::unique_ptr<FakeUpnpDevice> device_;
    int cp_ = -1;
    std::string key_;
};

/// The type of the scripted device of StartScriptedDevice.
constexpr char kScriptedType[] = "urn:schemas-upnp-org:device:Fakeable:1";

}  // namespace qnd_test

#endif
