#ifndef QND_TESTS_SUPPORT_FAKEUPNPDEVICE_H
#define QND_TESTS_SUPPORT_FAKEUPNPDEVICE_H

// A scripted UPnP device for discovery tests and benchmarks: an HTTP server whose answer to
// each path is scripted (status, body, extra header lines, a delay, or silence), an SSDP side
// that answers M-SEARCH at once and sends ssdp:alive and ssdp:byebye on request, inside a
// PeerHost's namespace or the test's own. Every wait is bounded; Stop (or the destructor)
// ends every connection and thread.

#include "tests/support/TwoHosts.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {

/// One scripted answer.
struct FakeRoute {
    int status = 200;           ///< status code of the answer
    std::string body;           ///< body (Content-Length is added)
    std::string extra_headers;  ///< further header lines, each ended by CR LF
    int delay_ms = 0;           ///< pause before the answer
    bool silent = false;        ///< read the request and never answer (until Stop)
};

/// A fake device on `ip` (the far end of a PeerHost, or an address of the test's namespace).
class FakeUpnpDevice {
  public:
    /// What the device is.
    struct Options {
        PeerHost const* host = nullptr;  ///< run inside this host (null: the test's namespace)
        std::string ip;                  ///< its address (default: the host's far end)
        int port = 0;                    ///< HTTP port (0: any)
        std::string uuid = "5a1e0000-0000-4000-8000-000000000001";
        std::string device_type = "urn:schemas-upnp-org:device:MediaRenderer:1";
        std::string description_path = "/desc.xml";
        bool answer_search = true;  ///< answer M-SEARCH for ssdp:all, rootdevice, type, uuid
        int max_connections = 64;   ///< connections served at once; more are closed at once
        /// LOCATION of its announcements and search answers (empty: its own description URL;
        /// set it when another server holds the description).
        std::string location;
    };

    explicit FakeUpnpDevice(Options const& options);
    ~FakeUpnpDevice();
    FakeUpnpDevice(FakeUpnpDevice const&) = delete;
    FakeUpnpDevice& operator=(FakeUpnpDevice const&) = delete;

    /// Scripts the answer to a path (before or after Start). A path followed by '#' and a SOAP
    /// action name ("/ctl/avt#Play") scripts the answer to that action on the path, ahead of
    /// the path's own route.
    void SetRoute(std::string const& path, FakeRoute const& route);
    /// Binds and starts serving; false with Error() on failure.
    bool Start();
    /// Ends every connection and thread.
    void Stop();

    /// Sends one NOTIFY with that NTS ("ssdp:alive" or "ssdp:byebye") for the root device
    /// (NT upnp:rootdevice); `location` and `usn` replace the device's own when not empty.
    bool Notify(std::string const& nts, std::string const& location = std::string(),
                std::string const& usn = std::string());

    /// "http://<ip>:<port><description path>", or the location of the options.
    std::string Location() const;
    std::string const& Ip() const { return options_.ip; }
    int Port() const { return port_; }
    /// "uuid:" and the uuid.
    std::string Udn() const { return "uuid:" + options_.uuid; }
    std::string const& Error() const { return error_; }
    /// Connections accepted so far.
    int Accepted() const { return accepted_; }
    /// The most requests served at the same time so far, each from its accept to the start of
    /// its answer (a client that waits for an answer before its next request never shows more
    /// than it has open).
    int MostOpen() const { return most_open_; }
    /// Connections open now, from their accept to their close.
    int Open() const { return open_; }
    /// Connections of silent routes that the client closed while waiting.
    int ClosedByPeer() const { return closed_by_peer_; }
    /// Search requests answered so far.
    int SearchesAnswered() const { return searches_answered_; }
    /// When the latest search answer was sent (the clock's epoch before the first).
    std::chrono::steady_clock::time_point LastSearchAnswer();
    /// The request paths served so far, in order of arrival.
    std::vector<std::string> Paths();
    /// The request texts (header, and the body Content-Length announces) received so far, in
    /// order of arrival.
    std::vector<std::string> Requests();

  private:
    void __Serve();
    void __Answer(int fd, bool& served);
    void __AnswerSearch(std::string const& request, std::string const& from_ip, int from_port);

    Options options_;
    int port_ = 0;
    std::string error_;
    int listen_fd_ = -1;
    int ssdp_fd_ = -1;
    int send_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> searches_answered_{0};
    std::atomic<int> open_{0};
    std::atomic<int> serving_{0};
    std::atomic<int> most_open_{0};
    std::atomic<int> closed_by_peer_{0};
    std::mutex mutex_;
    std::map<std::string, FakeRoute> routes_;            // guarded by mutex_
    std::vector<std::string> paths_;                     // guarded by mutex_
    std::vector<std::string> requests_;                  // guarded by mutex_
    // A connection's thread and whether its work is done (then it is joined by the serving loop).
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool> > done;
    };
    std::vector<Connection> connections_;                // guarded by mutex_
    std::chrono::steady_clock::time_point last_answer_;  // guarded by mutex_
    std::thread server_;
};

/// A device description: a root device of `type` with `udn`, `friendly_name` and one service
/// per entry of `scpd_paths` (serviceId "urn:upnp-org:serviceId:S<n>"), plus the embedded
/// device descriptions given (each a "<device>...</device>" element).
std::string MakeDescription(std::string const& udn, std::string const& type,
                            std::string const& friendly_name,
                            std::vector<std::string> const& scpd_paths,
                            std::vector<std::string> const& embedded = {});

/// One "<device>" element for MakeDescription's `embedded`.
std::string MakeEmbeddedDevice(std::string const& udn, std::string const& type,
                               std::string const& friendly_name,
                               std::vector<std::string> const& scpd_paths);

/// A small valid SCPD document.
std::string MakeScpd(std::string const& action);

}  // namespace qnd_test

#endif
