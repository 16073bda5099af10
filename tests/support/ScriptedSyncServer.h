#ifndef QND_TESTS_SUPPORT_SCRIPTEDSYNCSERVER_H
#define QND_TESTS_SUPPORT_SCRIPTEDSYNCSERVER_H

// A scripted PC-sync server (the maker's SyncServer device) for the PC-sync control-point
// tests, built from the scripted UPnP device pieces: a FakeUpnpDevice for SSDP (search
// answers, ssdp:alive and ssdp:byebye) and a ScriptedGenaDevice for HTTP, which serves the
// device description and the SCPDs, answers the sync-manager actions SetSyncConnectionInfo,
// SetAutoSyncConnectionInfo and OptionalCommand as scripted (success, every fault form, a
// delay, silence), answers SUBSCRIBE and UNSUBSCRIBE like a well-behaved device and sends GENA
// events to its subscribers. It runs inside a PeerHost's namespace (or the test's own); every
// wait is bounded and Stop (or the destructor) ends every thread.

#include "tests/support/FakeUpnpDevice.h"
#include "tests/support/ScriptedGenaDevice.h"
#include "tests/support/TwoHosts.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// How the server answers one action.
struct SyncReply {
    int status = 200;                     ///< status code
    std::string body;                     ///< body as sent (Content-Length is added)
    int delay_ms = 0;                     ///< pause before the answer
    bool silent = false;                  ///< hold the request unanswered (until Stop)
    std::function<void()> before_answer;  ///< runs after the pause, before the answer
};

/// One action the server received.
struct SyncRequest {
    std::string action;       ///< the action named by the SOAPACTION header
    std::string soap_action;  ///< that header's value
    std::string path;         ///< request path
    std::string body;         ///< request body
    std::string request;      ///< the whole request
    /// The text of the first element `name` of the body as sent (still escaped); "<absent>"
    /// when the body has no such element, "" for an empty one.
    std::string Argument(std::string const& name) const;
    /// The argument element names of the body, in order.
    std::vector<std::string> ArgumentNames() const;
};

/// A further service of the device (after the sync manager).
struct SyncService {
    std::string type;          ///< serviceType
    std::string control_path;  ///< controlURL
    std::string event_path;    ///< eventSubURL as written into the description (may be empty)
};

/// The scripted PC-sync server.
class ScriptedSyncServer {
  public:
    /// What the device is.
    struct Options {
        PeerHost const* host = nullptr;  ///< run inside this host (null: the test's namespace)
        std::string ip;                  ///< its address (default: the host's far end, else
                                         ///< 127.0.0.1)
        std::string uuid = "5d0c0000-0000-4000-8000-00000000d001";
        std::string friendly_name = "Study Sync Box";  ///< empty: no friendlyName element
        std::string model_name = "SB-20";              ///< empty: no modelName element
        std::vector<SyncService> extra_services;       ///< after the sync manager
        bool answer_search = true;  ///< answer M-SEARCH (else only announcements find it)
    };

    /// The device type and the sync-manager service type it speaks.
    static const char kDeviceType[];
    static const char kServiceType[];
    /// Paths of its sync manager.
    static const char kControlPath[];
    static const char kEventPath[];

    explicit ScriptedSyncServer(Options const& options);
    ~ScriptedSyncServer();
    ScriptedSyncServer(ScriptedSyncServer const&) = delete;
    ScriptedSyncServer& operator=(ScriptedSyncServer const&) = delete;

    /// Listens and starts answering; false with Error() on failure.
    bool Start();
    /// Ends every connection and thread.
    void Stop();
    std::string const& Error() const { return error_; }

    /// Sends ssdp:alive, or ssdp:byebye (the device leaves).
    bool Announce();
    bool SayByeBye();

    /// Scripts the answer to every later request of `action` (the default: 200 with the
    /// Result "Accepted").
    void SetReply(std::string const& action, SyncReply const& reply);
    /// A 200 answer of `action` with these output elements (name, text as written).
    static SyncReply Success(std::string const& action,
                             std::vector<std::pair<std::string, std::string> > const& outputs);
    /// A UPnP fault answer (status 500 by default); an empty description gives an empty
    /// errorDescription element.
    static SyncReply Fault(int code, std::string const& description, int status = 500);
    /// Any status and body.
    static SyncReply Raw(int status, std::string const& body);

    /// The actions received so far, in order of arrival.
    std::vector<SyncRequest> Actions();
    /// SUBSCRIBE and UNSUBSCRIBE requests received so far (initial ones, not renewals).
    int Subscribes();
    int Unsubscribes();
    /// The event paths of the live subscriptions, in order of subscription.
    std::vector<std::string> SubscribedPaths();
    /// Sends one NOTIFY with `body` to the live subscriber of `eventPath` (with `cancelled`,
    /// to its last subscriber even when that one unsubscribed) with its next SEQ, and returns
    /// the answer; a 412 (SID not yet known) to a live one is retried a few times. "" when
    /// there is no such subscriber or no answer.
    std::string SendEvent(std::string const& eventPath, std::string const& body,
                          bool cancelled = false);
    /// Waits until the subscriber of `eventPath` knows the SID of its subscription: a NOTIFY
    /// whose property holds no variable (nothing to report) is answered 200. False on time-out.
    bool WaitSubscribed(std::string const& eventPath, int timeout_ms);
    /// A property set with one property per name and value pair.
    static std::string PropertySet(std::vector<std::pair<std::string, std::string> > const& vars);

    std::string Udn() const { return "uuid:" + options_.uuid; }
    std::string const& Ip() const { return options_.ip; }
    int Port() const;
    std::string Location() const;
    /// The device description and the sync manager's SCPD it serves.
    std::string Description() const;
    static std::string SyncManagerScpd();

  private:
    struct Subscription {
        std::string path;
        std::string callback;
        std::string sid;
        int seq = 0;
        bool live = true;
    };

    ScriptedGenaDevice::Reply __Answer(std::string const& request, int index);
    ScriptedGenaDevice::Reply __AnswerAction(std::string const& request, std::string const& path);

    Options options_;
    std::string error_;
    std::unique_ptr<ScriptedGenaDevice> http_;
    std::unique_ptr<FakeUpnpDevice> ssdp_;
    std::mutex mutex_;
    std::map<std::string, SyncReply> replies_;  // guarded by mutex_
    std::vector<SyncRequest> actions_;          // guarded by mutex_
    std::vector<Subscription> subscriptions_;   // guarded by mutex_
    int subscribes_ = 0;                        // guarded by mutex_
    int unsubscribes_ = 0;                      // guarded by mutex_
};

}  // namespace qnd_test

#endif
