#ifndef QND_TESTS_CONTROL_CONTROLFIXTURE_H
#define QND_TESTS_CONTROL_CONTROLFIXTURE_H

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "control/ControlSettings.h"
#include "discovery/DeviceList.h"
#include "network/NetworkLayer.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/ShortTimes.h"
#include "tests/support/TwoHosts.h"
#include "tests/support/TestTime.h"
#include "utils/Timer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// One delivered action result.
struct ActionResult {
    int action_id;
    int status;
    std::string body;
    void* context;
    std::string thread;  ///< name of the thread that delivered it
};

/// A ControlResponseListener that keeps what it gets; `on_result` runs inside the callback.
class ActionRecorder : public qnd_upnp::cp_control::ControlResponseListener {
  public:
    void OnResponseReceived(int const& actionId, int const& httpStatus, std::string const& body,
                            void* context) override {
        std::function<void(ActionResult const&)> hook;
        char thread[32] = {0};
        pthread_getname_np(pthread_self(), thread, sizeof thread);
        ActionResult result{actionId, httpStatus, body, context, thread};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            results_.push_back(result);
            hook = on_result;
            // Under the lock: a waiter that returns may destroy the recorder at once.
            changed_.notify_all();
        }
        if (hook) hook(result);
    }
    void DeleteContext(void* context) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deleted_.push_back(context);
            changed_.notify_all();
        }
    }
    /// Waits until `count` results arrived; false on time-out.
    bool WaitFor(std::size_t count, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms),
                                 [&] { return results_.size() >= count; });
    }
    std::vector<ActionResult> Results() {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }
    std::vector<void*> Deleted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return deleted_;
    }
    bool RecordsOnly() const override { return records_only; }
    std::function<void(ActionResult const&)> on_result;  // set before use
    bool records_only = false;                            // set before use

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ActionResult> results_;
    std::vector<void*> deleted_;
};

/// A DeviceEventListener that keeps events and subscribe outcomes.
class EventRecorder : public qnd_upnp::cp_control::DeviceEventListener {
  public:
    void OnEventReceived(std::string const& body) override {
        std::function<void(std::string const&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(body);
            hook = on_event;
            changed_.notify_all();
        }
        if (hook) hook(body);
    }
    void OnSubscribeResponseReceived(int const& handle, errorcodes const& result,
                                     std::string const& text) override {
        (void)handle;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outcomes_.push_back(std::to_string(static_cast<int>(result)) + " " + text);
            changed_.notify_all();
        }
    }
    bool WaitForEvents(std::size_t count, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms),
                                 [&] { return events_.size() >= count; });
    }
    bool WaitForOutcomes(std::size_t count, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms),
                                 [&] { return outcomes_.size() >= count; });
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> Outcomes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcomes_;
    }
    std::function<void(std::string const&)> on_event;  // set before use

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::string> outcomes_;
};

/// The SOAP body of an action without arguments or with (name, value) pairs, as the control
/// points make it.
inline std::string SoapBody(std::string const& action, std::string const& serviceType,
                            std::vector<std::pair<std::string, std::string> > const& args = {}) {
    qnd_upnp::cp_utils::CPUtilsArgumentList list;
    for (auto const& arg : args) qnd_upnp::cp_utils::SetListArgument(arg.first, arg.second, list);
    std::string body;
    qnd_upnp::cp_utils::GenerateSoapRequestBody(action, serviceType, list, body);
    return body;
}

/// "<errorCode> <errorDescription>" of the UPnP fault in an answer body; empty when the body
/// holds no fault.
inline std::string UpnpErrorOf(std::string const& body) {
    std::string xml;
    int code = -1;
    boost::shared_ptr<std::string> description;
    if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != 0 ||
        qnd_upnp::cp_utils::GetErrCodeDescription(xml, code, description) != 0 || code < 0)
        return std::string();
    return std::to_string(code) + " " + (description ? *description : std::string());
}

/// The value of the output argument `name` of an action's answer body; `missing` when the
/// answer has no such argument.
inline std::string OutputOf(std::string const& body, std::string const& name,
                            std::string const& missing = "(missing)") {
    std::string xml;
    qnd_upnp::cp_utils::CPUtilsArgumentList outputs;
    if (qnd_upnp::cp_utils::GetXMLFromSoap(body, xml) != 0 ||
        qnd_upnp::cp_utils::GetOutputArglist(xml, outputs) != 0)
        return missing;
    for (auto const& output : outputs)
        if (output.m_name == name) return output.m_value;
    return missing;
}

/// The value of the evented variable `name` in a NOTIFY body; empty when it has none.
inline std::string EventVariable(std::string const& body, std::string const& name) {
    qnd_upnp::cp_utils::CPUtilsArgumentList variables;
    if (qnd_upnp::cp_utils::ParseEventNotification(body, variables) != 0) return std::string();
    for (auto const& variable : variables)
        if (variable.m_name == name) return variable.m_value;
    return std::string();
}

/// The SOAPACTION line of an action.
inline std::string SoapActionLine(std::string const& serviceType, std::string const& action) {
    return "SOAPACTION: \"" + serviceType + "#" + action + "\"";
}

/// The device key under which the tests subscribe to their scripted devices.
constexpr char kScriptedUdn[] = "uuid:scripted+lo";

/// Lists a ready device with that key in discovery's device list, as discovery does once
/// its descriptions have arrived.
inline void ListDevice(std::string const& udn) {
    boost::shared_ptr<qnd_upnp::cp_discovery::Device> device(new qnd_upnp::cp_discovery::Device());
    device->udn = udn;
    device->deviceType = "urn:schemas-upnp-org:device:Scripted:1";
    device->deviceIp = "127.0.0.1";
    device->interfaceName = "lo";
    device->ready = true;
    EXPECT_EQ(0, qnd_upnp::cp_discovery::DeviceList::GetInstance()->Add(device));
}

/// The network layer, the timer service and control and eventing, started, with the
/// scripted device listed; control time-outs shortened (tests change `settings` and call
/// ApplySettings()).
class ControlFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.action_timeout_ms = 3000;
        settings.subscribe_answer_timeout_ms = 3000;
        settings.early_event_hold_ms = 2000;
        settings.resubscribe_backoff_ms = {100, 200, 400};
        settings.terminate_poll_ms = 5;
        ApplySettings();
        qnd_upnp::utils::Timer::InitializeManager();
        qnd_upnp::network_layer::InitializeNetworkLayer();
        qnd_upnp::network_layer::StartNetworkLayer();
        qnd_upnp::cp_control::Initialize();
        ListDevice(kScriptedUdn);
    }
    void TearDown() override {
        qnd_upnp::cp_control::Terminate();
        qnd_upnp::cp_discovery::DeviceList::Terminate();
        qnd_upnp::network_layer::StopNetworkLayer();
        qnd_upnp::network_layer::TerminateNetworkLayer();
        qnd_upnp::utils::Timer::TerminateManager();
        qnd_upnp::cp_control::ResetControlSettings();
    }
    void ApplySettings() { qnd_upnp::cp_control::SetControlSettings(settings); }

    /// Makes an interface active and starts the framework's TCP server (8187) on it; the
    /// GENA callback base ("http://<ip>:<bound port>").
    std::string StartEventServer(std::string const& name, std::string const& ip,
                                 std::string const& netmask) {
        EXPECT_EQ(0, qnd_upnp::network_layer::NotifyNICAdded(name, ip, netmask));
        EXPECT_EQ(0, qnd_upnp::network_layer::ConfigureTCPServer(8187, true));
        std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > ports;
        qnd_upnp::network_layer::GetConfiguredTcpPorts(ports);
        for (auto const& port : ports) {
            if (port->ip_address == ip) return "http://" + ip + ":" + std::to_string(port->port);
        }
        ADD_FAILURE() << "no TCP server on " << ip;
        return std::string();
    }
    /// The same on the loopback interface.
    std::string StartLoopbackEventServer() {
        return StartEventServer("lo", "127.0.0.1", "255.0.0.0");
    }

    /// Subscribes `listener` to `path` of the scripted `device`; the handle (-1 on failure).
    template <class Device>
    int SubscribeTo(Device& device, std::string const& path,
                    qnd_upnp::cp_control::DeviceEventListener* listener, std::string const& base,
                    std::string const& agent = "QND-Test-Agent/1.0") {
        int handle = -1;
        int rc = qnd_upnp::cp_control::Subscribe(kScriptedUdn, device.HostLine(), agent, base,
                                                 device.Url(path), listener, handle);
        EXPECT_EQ(0, rc);
        return rc == 0 ? handle : -1;
    }

    qnd_upnp::cp_control::ControlSettings settings;
    ShortTimes times_;
};

}  // namespace qnd_test

#endif
