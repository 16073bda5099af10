#ifndef QND_TESTS_DISCOVERY_DISCOVERYTESTTOOLS_H
#define QND_TESTS_DISCOVERY_DISCOVERYTESTTOOLS_H

// Helpers of the discovery suites: a canonical text dump of a device tree, fixture files,
// small device records, and an observer list whose manager hooks only record their calls.

#include "discovery/Device.h"
#include "discovery/DeviceRecords.h"
#include "discovery/Observable.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// One line per non-empty field, embedded devices indented below their parent.
std::string DumpDevice(const qnd_upnp::cp_discovery::Device& device, int indent = 0);

/// The contents of tests/discovery/data/<name>; empty when it cannot be read.
std::string ReadFixture(const std::string& name);

/// A ready, valid record with that key and type, at ip:port through `interfaceName`.
boost::shared_ptr<qnd_upnp::cp_discovery::Device> MakeDevice(
    const std::string& udn, const std::string& type, const std::string& ip = "10.1.1.1",
    int port = 80, const std::string& interfaceName = "wlan0");

/// One call of RecordEvent.
struct HeardEvent {
    int id;
    int event;
    std::string udn;
    std::string friendlyName;
    std::string displayName;
};
/// A DeviceEventCallback that records each call.
void RecordEvent(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType event,
                 qnd_upnp::cp_discovery::DeviceInfo* device);
/// The calls of RecordEvent so far, and their reset.
std::vector<HeardEvent> Heard();
void ClearHeard();

/// An observer list whose manager hooks record their arguments.
class RecordingObservable : public qnd_upnp::cp_discovery::Observable {
  public:
    std::vector<std::string> Searches();
    std::vector<std::string> Drops();
    int search_result = 0;      ///< what a registration's search returns
    std::string default_agent;  ///< the default user agent handed out

  protected:
    int SearchForObserver(const std::string& deviceType) override;
    void DropRequestsOf(const std::string& deviceKey) override;
    std::string DefaultUserAgent() override { return default_agent; }

  private:
    std::mutex mutex_;
    std::vector<std::string> searches_;  // guarded by mutex_
    std::vector<std::string> drops_;     // guarded by mutex_
};

/// The network layer initialised and started with the timer service and a reference on the
/// streaming engine, as discovery runs; the device list is ended after each test.
class DiscoveryNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Makes the near end of `peer` an active interface, as the host would report it.
    void Activate(PeerHost const& peer);
    ShortTimes times_;
};

}  // namespace qnd_test

#endif
