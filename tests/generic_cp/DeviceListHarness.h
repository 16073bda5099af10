#ifndef QND_TESTS_GENERIC_CP_DEVICELISTHARNESS_H
#define QND_TESTS_GENERIC_CP_DEVICELISTHARNESS_H

// Helpers of the device-list suites: a log of every device-list listener call (one recording
// listener per number, so that a test tells its registrations apart), a summary of a record's
// fields, and scripted devices of any type, renderers with a Sink list and media servers with
// search capabilities, on a peer host.

#include "generic_cp/DeviceListInterface.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ScriptedDescription.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qnd_test {

/// What a listener call carried.
struct DlmCall {
    int listener;  ///< number of the recording listener
    int change;    ///< 1 added, 2 removed
    std::string udn, name, device_type, model_name, product_cap, search_capability;
    uint32_t mask;
    std::string flags;  ///< the names of the set flags, in field order, blank-separated
    int year, width, height, domain;
};

/// The summary of a record.
DlmCall Summarize(const QuendaliDevice& device);

/// Every listener call so far, in order.
class DlmLog {
  public:
    static std::vector<DlmCall> Calls();
    static void Clear();
    /// Calls of `listener` for `udn` with `change`.
    static int Count(int listener, std::string const& udn, int change);
    /// The last such call; false when there is none.
    static bool Last(int listener, std::string const& udn, int change, DlmCall& call);
    /// Runs inside every call after it was logged (set before use, cleared by Clear).
    static std::function<void(DlmCall const&)> on_call;
    static void Record(int listener, QuendaliDevice* device, DeviceChangeType change);
};

template <int N>
void RecordingListener(QuendaliDevice* device, DeviceChangeType change) {
    DlmLog::Record(N, device, change);
}

/// A scripted device on a peer host: its description (type, services with actions, further
/// elements) served with its SCPDs, and the answers of its control URLs.
class ScriptedPeerDevice {
  public:
    /// `uuid` without "uuid:"; the device does not answer searches unless `searchable`.
    ScriptedPeerDevice(PeerHost const* host, std::string const& uuid, DescribedDevice spec,
                       bool searchable = true);
    /// Serves its description and SCPDs; false on failure.
    bool Start();
    /// Answers the n-th service's control URL (n from 1) with a SOAP answer of `action`.
    void Answer(int n, std::string const& action, std::string const& arguments, int delay_ms = 0);
    FakeUpnpDevice& Device() { return *device_; }
    DescribedDevice const& Spec() const { return spec_; }
    /// The device key as discovery forms it on `interfaceName`.
    std::string Key(std::string const& interfaceName) const;

  private:
    DescribedDevice spec_;
    std::unique_ptr<FakeUpnpDevice> device_;
};

/// Services of the standard device kinds.
DescribedService ConnectionManager();
DescribedService ContentDirectory(std::vector<std::string> const& actions);
DescribedService AVTransport(std::vector<std::string> const& actions = {"Play"});

}  // namespace qnd_test

#endif
