#ifndef QND_TESTS_SUPPORT_SCRIPTEDGENADEVICE_H
#define QND_TESTS_SUPPORT_SCRIPTEDGENADEVICE_H

#include "tests/support/TwoHosts.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnd_test {

/// A scripted UPnP device for fault injection in control and eventing tests: it answers
/// SOAP POSTs, SUBSCRIBEs and UNSUBSCRIBEs as a handler says (by default like a well-behaved
/// device), records every request, and sends NOTIFYs to a subscriber's callback URL. It
/// listens in a PeerHost's namespace (or the caller's), one thread per connection (bounded).
class ScriptedGenaDevice {
  public:
    /// How to answer one request.
    struct Reply {
        std::string text;     ///< bytes to write (empty with `silent`: nothing)
        int delay_ms = 0;     ///< pause before writing
        bool silent = false;  ///< hold the connection without answering until Stop
        /// Run after the pause and before the answer is written (for example a NOTIFY that
        /// overtakes the answer to its SUBSCRIBE).
        std::function<void()> before_answer;
        /// Run right after the answer was written.
        std::function<void()> after_answer;
    };
    /// Chooses the reply of one request (the whole request text; `index` counts requests).
    typedef std::function<Reply(std::string const& request, int index)> Handler;

    /// Listens on `ip`:`port` (0: any) in `host`'s namespace (null: the caller's own).
    ScriptedGenaDevice(std::string const& ip, int port, PeerHost const* host = nullptr);
    ~ScriptedGenaDevice();
    ScriptedGenaDevice(ScriptedGenaDevice const&) = delete;
    ScriptedGenaDevice& operator=(ScriptedGenaDevice const&) = delete;

    bool Ok() const { return listen_fd_ >= 0; }
    int Port() const { return port_; }
    std::string const& Ip() const { return ip_; }
    /// "HOST:<ip>:<port>".
    std::string HostLine() const;
    /// An absolute URL of a path on the device.
    std::string Url(std::string const& path) const;

    /// Replaces the handler (the default answers like a real device, see DefaultReply).
    void SetHandler(Handler handler);
    /// The well-behaved answer: POST 200 with a small SOAP body, SUBSCRIBE 200 with
    /// SID "uuid:qnd-sid-<index>" (kept on renewals) and "TIMEOUT: Second-<timeout>",
    /// UNSUBSCRIBE 200.
    static Reply DefaultReply(std::string const& request, int index, int timeout = 1800);
    /// A handler that gives DefaultReply after a pause of `delay_ms`.
    static Handler Delayed(int delay_ms);
    /// The requests read so far, in order of arrival.
    std::vector<std::string> Requests();
    /// The number of requests whose first line begins with `method`.
    int CountOf(std::string const& method);
    /// Stops accepting and ends held connections.
    void Stop();

    /// Sends a NOTIFY to `callbackUrl` from the device's namespace (from `source_ip` when not
    /// empty), and returns the whole answer ("" when none came within `timeout_ms`).
    std::string SendNotify(std::string const& callbackUrl, std::string const& sid, int seq,
                           std::string const& body, std::string const& extraHeaders = "",
                           std::string const& source_ip = "", int timeout_ms = 5000) const;
    /// Sends raw bytes to ip:port from the device's namespace and returns the answer.
    std::string SendRaw(std::string const& ip, int port, std::string const& bytes,
                        std::string const& source_ip = "", int timeout_ms = 5000) const;

    /// The URL inside the angle brackets of a SUBSCRIBE's CALLBACK header, without the
    /// closing slash ("" when there is none).
    static std::string CallbackOf(std::string const& request);
    /// The value of a header of a request text ("" when absent).
    static std::string HeaderOf(std::string const& request, std::string const& name);
    /// A property set with one variable.
    static std::string PropertySet(std::string const& name, std::string const& value);

  private:
    void Serve();
    void Handle(int fd, int index);

    PeerHost const* host_;
    std::string ip_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::mutex mutex_;
    Handler handler_;                    // guarded by mutex_
    std::vector<std::string> requests_;  // guarded by mutex_
    std::vector<std::thread> workers_;   // guarded by mutex_
    std::thread thread_;
};

}  // namespace qnd_test

#endif
