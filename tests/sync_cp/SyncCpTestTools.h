#ifndef QND_TESTS_SYNC_CP_SYNCCPTESTTOOLS_H
#define QND_TESTS_SYNC_CP_SYNCCPTESTTOOLS_H

// Helpers of the PC-sync control-point suites: recorders of the three listener interfaces,
// and the whole stack (timer, network layer with the framework's servers, streaming engine,
// control and eventing, discovery) with shortened time-outs and a second host on which
// scripted PC-sync servers run.

#include "control/ControlSettings.h"
#include "sync_cp/DORVCPListeners.h"
#include "sync_cp/DorvDevice.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ScriptedSyncServer.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// One recorded listener call.
struct SyncCall {
    std::string slot;                ///< "SetSync", "SetAutoSync", "Optional", "Error", "Event"
    int id = 0;                      ///< request id
    int code = 0;                    ///< errorcodes value or UPnP error code
    std::vector<std::string> texts;  ///< result or description; "name=value" per event
};

/// A DorvDeviceActionResponseListener and DorvDeviceEventListener that keep every call.
class SyncRecorder : public lontavo::dorvcp::DorvDeviceActionResponseListener,
                     public lontavo::dorvcp::DorvDeviceEventListener {
  public:
    void OnSetSyncConnectionInfoResponseReceived(const std::string& result, const int& id,
                                                 errorcodes code) override;
    void OnSetAutoSyncConnectionInfoResponseReceived(const std::string& result, const int& id,
                                                     errorcodes code) override;
    void OnOptionalCommandResponseReceived(const std::string& result, const int& id,
                                           errorcodes code) override;
    void OnErrorResponseReceived(const int& id, int code,
                                 boost::shared_ptr<std::string>& description) override;
    void OnEventReceived(
        std::list<boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> > events) override;

    /// Waits until `count` calls arrived; false on time-out (stretched by the flavour).
    bool WaitFor(std::size_t count, int timeout_ms);
    std::vector<SyncCall> Calls();
    /// The calls with that request id.
    std::vector<SyncCall> CallsFor(int id);
    /// Runs inside every call, after it was recorded (set before use).
    std::function<void(SyncCall const&)> on_call;

  private:
    void Record(SyncCall call);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SyncCall> calls_;  // guarded by mutex_
};

/// A DORVCPDeviceNotificationListener that keeps every call as "<status> <name> <udn>".
class NoticeRecorder : public lontavo::dorvcp::DORVCPDeviceNotificationListener {
  public:
    void OnDeviceStatusChanged(lontavo::dorvcp::DORVCPDeviceStatus status,
                               boost::shared_ptr<std::string> name,
                               boost::shared_ptr<std::string> udn) override;
    std::vector<std::string> Calls();
    /// Waits until `count` calls arrived; false on time-out (stretched by the flavour).
    bool WaitFor(std::size_t count, int timeout_ms);
    /// Runs inside every call, after it was recorded (set before use).
    std::function<void(int status, std::string const& udn)> on_call;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;  // guarded by mutex_
};

/// The stack with shortened time-outs (actions 2 s, SUBSCRIBE answers 2 s, discovery's
/// requests 1.5 s) and a second host whose near end is the active interface; the PC-sync
/// profile and manager are destroyed and the stack stopped after each test. Tests that use it
/// start with QND_REQUIRE_PRIVATE_NETWORK().
class SyncCpStackTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// A scripted server on the second host with these options (host filled in), started.
    std::unique_ptr<ScriptedSyncServer> StartServer(ScriptedSyncServer::Options options = {});
    /// The device key discovery gives a server of the second host.
    std::string Key(ScriptedSyncServer const& server) const;
    /// Waits until discovery lists the server; false on time-out.
    bool WaitDiscovered(ScriptedSyncServer const& server);
    /// Starts the profile with the recorders as listeners; its control point id.
    int StartProfile();
    /// Starts the profile (its id in cp_), then a server with these options (in server_) that
    /// announces itself; the device object, null when it was not found in time.
    boost::shared_ptr<lontavo::dorvcp::DorvDevice> StartWithDevice(
        ScriptedSyncServer::Options options = {});

    std::unique_ptr<PeerHost> host_;
    qnd_upnp::cp_control::ControlSettings control_settings_;
    std::unique_ptr<ShortTimes> times_;
    SyncRecorder recorder_;
    NoticeRecorder notices_;
    bool stack_ = false;
    int cp_ = 0;
    std::unique_ptr<ScriptedSyncServer> server_;
};

}  // namespace qnd_test

#endif
