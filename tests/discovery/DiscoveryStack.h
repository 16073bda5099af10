#ifndef QND_TESTS_DISCOVERY_DISCOVERYSTACK_H
#define QND_TESTS_DISCOVERY_DISCOVERYSTACK_H

// The whole discovery stack for end-to-end tests: the timer service, the network layer with
// the framework's servers (TCP 8187, SSDP 1900, UDP 3942), discovery started with shortened
// time-outs, and a recorder of the device notices of registered control points.

#include "discovery/DeviceRecords.h"
#include "discovery/DiscoverySettings.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// One notice heard by a control point of the stack.
struct Notice {
    int cp_id;
    int event;  ///< 1 added, 2 removed
    std::string udn;
    std::string friendly_name;
    std::string device_type;
    bool scpds_complete;  ///< every service's SCPD was there when it was announced
    std::chrono::steady_clock::time_point at;
};

/// The notices heard so far, and their reset; the callback that records them.
std::vector<Notice> Notices();
void ClearNotices();
void RecordNotice(int cp_id, qnd_upnp::cp_discovery::DeviceEventType event,
                  qnd_upnp::cp_discovery::DeviceInfo* device);
/// How many notices of `event` for `udn` were heard.
int CountNotices(std::string const& udn, int event);

/// ShortDiscoverySettings (tests/support/ShortTimes.h) with a 1 s periodic rescan.
qnd_upnp::cp_discovery::DiscoverySettings ShortDiscoveryAndRescan();

/// The network layer and discovery, started; stopped in TearDown.
class DiscoveryStackTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Makes the near end of `peer` an active interface.
    void Activate(PeerHost const& peer);
    /// Starts discovery (and registers a control point for "upnp:rootdevice" when `cp`).
    void StartDiscovery(bool cp = true);
    /// Sends a search for `target`, waiting out a running validity check first.
    void SearchNow(std::string const& target = "ssdp:all");

    ShortTimes times_;
    int cp_id_ = 0;
    bool started_ = false;
};

}  // namespace qnd_test

#endif
