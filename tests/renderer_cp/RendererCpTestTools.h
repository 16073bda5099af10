#ifndef QND_TESTS_RENDERER_CP_RENDERERCPTESTTOOLS_H
#define QND_TESTS_RENDERER_CP_RENDERERCPTESTTOOLS_H

// Helpers of the renderer control-point suites: the network stack with control and eventing started
// and the time-outs shortened, and a scripted renderer (the fake device serving
// tests/renderer_cp/data/scripted-renderer.xml on loopback and listed in discovery's device list)
// whose SOAP answers each test scripts.

#include "control/ControlSettings.h"
#include "tests/renderer_cp/MrcpRecorder.h"
#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/GmediarenderPeer.h"
#include "tests/support/ShortTimes.h"
#include "utils/ProfileRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qnd_test {

/// The contents of tests/renderer_cp/data/<name>; empty when it cannot be read.
std::string ReadRendererData(std::string const& name);

/// The network layer, the timer service, the streaming engine and control and eventing,
/// started with shortened time-outs; the renderer control point and discovery's list are
/// ended after each test.
class MrcpNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    /// Installs the recorder as all four listeners of the profile.
    void InstallRecorder();
    qnd_upnp::cp_control::ControlSettings control_settings_;
    ShortTimes times_;
    MrcpRecorder recorder_;
};

/// The scripted renderer on loopback, listed in discovery: every service answers 404 until a
/// test scripts it; GetProtocolInfo answers with one Sink entry.
class ScriptedRenderer {
  public:
    /// What the renderer is.
    struct Options {
        std::string uuid = "7d3c2b1a-0000-4000-8000-00000000a220";
        /// Description fixture of tests/renderer_cp/data (its UDN is replaced by `uuid`).
        std::string description = "scripted-renderer.xml";
        /// The Sink value of its GetProtocolInfo answer.
        std::string sink = "http-get:*:audio/mpeg:*";
    };
    ScriptedRenderer();
    explicit ScriptedRenderer(Options const& options);
    /// False with the reason in `error` when the device cannot start or be listed.
    bool Start(std::string& error);
    /// Scripts the answer of a control path ("/ctl/avt", "/ctl/rcs", "/ctl/cm", "/ctl/party").
    void Answer(std::string const& path, FakeRoute const& route);
    /// Scripts a 200 answer of `action` with the inner XML of its output arguments.
    void AnswerOk(std::string const& path, std::string const& service, std::string const& action,
                  std::string const& outputs = std::string());
    /// Scripts the answer of one action on a path (ahead of the path's own answer): 200 with
    /// the inner XML of its output arguments, after `delay_ms`.
    void AnswerAction(std::string const& path, std::string const& service,
                      std::string const& action, std::string const& outputs = std::string(),
                      int delay_ms = 0);
    /// Scripts a UPnP fault as the answer of one action on a path.
    void FaultAction(std::string const& path, std::string const& action, int code,
                     std::string const& description);
    /// The SOAP requests of `action` received so far (header and body), in order.
    std::vector<std::string> RequestsOf(std::string const& action);
    /// The action names of the SOAP requests received so far, in order.
    std::vector<std::string> Actions();
    /// The device key in discovery's list.
    std::string const& Key() const { return key_; }
    /// The SOAP requests received so far (header and body).
    std::vector<std::string> Requests() { return device_.Requests(); }
    FakeUpnpDevice& Device() { return device_; }

  private:
    Options options_;
    FakeUpnpDevice device_;
    std::string key_;
};

/// Waits until discovery lists the device of that key; false after the (scaled) limit.
bool WaitUntilListed(std::string const& key, int timeout_ms);

/// A media-server item of `type` with one resource (`mime`, `uri`), as a browse gives it;
/// its object id is made from the title.
lontavo::profile_utils::MediaItem ServerMediaItem(std::string const& title,
                                                  lontavo::profile_utils::Item::ItemType type,
                                                  std::string const& mime, std::string const& uri);

/// gmediarender ("Porch Speaker", playing in real time into a fake audio sink) on a new second
/// host whose link is then made an active interface of the network layer (so that discovery,
/// when it runs, searches there and finds it); false with the reason.
bool StartGmediarenderHost(std::unique_ptr<PeerHost>& host,
                           std::unique_ptr<GmediarenderPeer>& gmediarender, std::string& error);

/// A SOAP answer envelope with `inner` in its Body.
std::string SoapEnvelope(std::string const& inner);
/// A UPnP fault envelope of `code` and `description`.
std::string SoapFault(int code, std::string const& description);

}  // namespace qnd_test

#endif
