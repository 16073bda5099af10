#ifndef QND_TESTS_SERVER_CP_SERVERCPTESTTOOLS_H
#define QND_TESTS_SERVER_CP_SERVERCPTESTTOOLS_H

// Helpers of the server control-point suites: small real media files for the servers to index,
// listing a served description (or a scripted server) in discovery's device list, recorders
// of the four listener interfaces, a canonical dump of a parsed result, and the network stack
// with control and eventing started and the time-outs shortened.

#include "control/ControlSettings.h"
#include "server_cp/BrowseItems.h"
#include "server_cp/MSCPListeners.h"
#include "tests/support/ListedDevices.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ShortTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// The contents of tests/server_cp/data/<name>; empty when it cannot be read.
std::string ReadData(std::string const& name);

/// One service of a scripted server.
struct ScriptedService {
    std::string type;
    std::string control_path;
    std::string event_path;
};
/// Lists a ready media server record with that key at ip:port (local address `localIp`,
/// interface "qndtest") with the services and one icon; the device key.
std::string ListScriptedServer(std::string const& udn, std::string const& ip, int port,
                               std::string const& localIp,
                               std::vector<ScriptedService> const& services,
                               std::string const& friendlyName = "Scripted Shelf");
/// Removes a listed device and what it embeds.
void UnlistDevice(std::string const& key);

/// A canonical text of a parsed result: counters, server, icons, then one block per object.
std::string DumpBrowseItems(lontavo::profile_utils::BrowseItems const& items);

/// One call of a recorded listener.
struct MscpCall {
    std::string slot;                ///< "Browse", "Search", "CreateObject", "Error", "Event", ...
    int id = 0;                      ///< action id
    int code = 0;                    ///< errorcodes value or UPnP error code
    std::vector<std::string> texts;  ///< the text arguments ("<null>" for a null pointer)
    lontavo::profile_utils::BrowseItems items;             ///< Browse and Search
    boost::shared_ptr<lontavo::profile_utils::Item> item;  ///< CreateObject
};

/// A MediaServerActionResponseListener and MediaServerEventListener that keep every call.
class MscpRecorder : public lontavo::mscp::MediaServerActionResponseListener,
                     public lontavo::mscp::MediaServerEventListener {
  public:
    void OnBrowseResponseReceived(const int& id, int result,
                                  const lontavo::profile_utils::BrowseItems& items) override;
    void OnSearchResponseReceived(const int& id, int result,
                                  const lontavo::profile_utils::BrowseItems& items) override;
    void OnCreateObjectResponseReceived(
        const int& id, int result, boost::shared_ptr<lontavo::profile_utils::Item> item) override;
    void OnImportResourceResponseReceived(const int& id, int result,
                                          boost::shared_ptr<std::string>& text) override;
    void OnExportResourceResponseReceived(const int& id, int result,
                                          boost::shared_ptr<std::string>& text) override;
    void OnSearchCapabilitiesResponseReceived(const int& id, int result,
                                              boost::shared_ptr<std::string>& text) override;
    void OnSortCapabilitiesResponseReceived(const int& id, int result,
                                            boost::shared_ptr<std::string>& text) override;
    void OnSystemUpdateIDResponseReceived(const int& id, int result,
                                          boost::shared_ptr<std::string>& text) override;
    void OnDestroyObjectResponseReceived(const int& id, int result) override;
    void OnDeleteResourceResponseReceived(const int& id, int result) override;
    void OnStopTransferResponseReceived(const int& id, int result) override;
    void OnTransferProgressResponseReceived(const int& id, int result,
                                            boost::shared_ptr<std::string>& status,
                                            boost::shared_ptr<std::string>& length,
                                            boost::shared_ptr<std::string>& total) override;
    void OnProtocoInfoResponseReceived(const int& id, int result,
                                       boost::shared_ptr<std::string>& source,
                                       boost::shared_ptr<std::string>& sink) override;
    void OnXSetBookMarkResponseReceived(const int& id, int result) override;
    void OnErrorResponseReceived(const int& id, int code,
                                 boost::shared_ptr<std::string>& description) override;
    void OnEventReceived(
        const std::string& udn,
        std::list<boost::shared_ptr<lontavo::mscp::MediaServerEvent> > events) override;

    /// Waits until `count` calls (of any slot) arrived; false on time-out.
    bool WaitFor(std::size_t count, int timeout_ms);
    /// Waits until a call satisfies `match`; false on time-out.
    bool WaitUntil(std::function<bool(MscpCall const&)> const& match, int timeout_ms);
    std::vector<MscpCall> Calls();
    /// Runs inside every call, after it was recorded (set before use).
    std::function<void(MscpCall const&)> on_call;

  private:
    void Record(MscpCall call);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<MscpCall> calls_;  // guarded by mutex_
};

/// An MSCPDeviceNotificationListener that keeps every call as "<status> <name> <udn>".
class DeviceRecorder : public lontavo::mscp::MSCPDeviceNotificationListener {
  public:
    void OnDeviceStatusChanged(lontavo::mscp::MSCPDeviceStatus status,
                               boost::shared_ptr<std::string>& name,
                               boost::shared_ptr<std::string>& udn) const override;
    std::vector<std::string> Calls() const;
    /// Runs inside every call (set before use).
    std::function<void(int status, std::string const& udn)> on_call;

  private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;  // guarded by mutex_
};

/// The network layer, the timer service, the streaming engine and control and eventing,
/// started with shortened time-outs; discovery's list and the server control point are ended
/// after each test.
class MscpNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Makes an interface active and starts the framework's TCP server (for GENA callbacks).
    void StartEventServer(std::string const& name, std::string const& ip,
                          std::string const& netmask);
    qnd_upnp::cp_control::ControlSettings control_settings_;
    ShortTimes times_;
};

/// One HTTP/1.0 POST of a SOAP body from the test's namespace: the whole answer ("" on failure).
std::string PostSoap(std::string const& ip, int port, std::string const& path,
                     std::string const& soapAction, std::string const& body);
/// The body of an HTTP answer.
std::string BodyOf(std::string const& answer);

}  // namespace qnd_test

#endif
