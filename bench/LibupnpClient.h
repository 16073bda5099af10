#ifndef QND_BENCH_LIBUPNPCLIENT_H
#define QND_BENCH_LIBUPNPCLIENT_H

// The SOAP benchmark's C peer: libupnp's control point (Debian libupnp-dev), as a user of that
// library drives it: UpnpInit2 on one interface, UpnpRegisterClient, UpnpSendAction with an
// action document made once per action (UpnpMakeAction), the answer document freed after each
// call; events through UpnpSubscribe and the client callback. It runs in a process of its own
// (the benchmark started again with --libupnp), so that its threads and sockets do not meet
// the framework's; the benchmark hands it one batch of timed calls at a time.

#include <string>
#include <utility>
#include <vector>

namespace qnd_bench {

/// One action as both sides send it.
struct SoapTarget {
    std::string name;                                        ///< label of the figures
    std::string control_url;                                 ///< absolute control URL
    std::string service_type;                                ///< full service type
    std::string action;                                      ///< action name
    std::vector<std::pair<std::string, std::string> > args;  ///< in arguments, in order
};

/// The main of the --libupnp process: reads one command per line from standard input and
/// answers each with one line of latencies in microseconds (or "error <code>").
int RunLibupnpClient(std::string const& interface_name);

/// The parent's handle on the --libupnp process.
class LibupnpClient {
  public:
    /// Starts the process on the interface (inside the caller's network namespace).
    explicit LibupnpClient(std::string const& interface_name);
    /// Ends the process.
    ~LibupnpClient();
    LibupnpClient(LibupnpClient const&) = delete;
    LibupnpClient& operator=(LibupnpClient const&) = delete;

    /// True once the library is initialised and the client registered.
    bool Ready() const { return ready_; }
    /// `count` round trips of the target, one after the other: their latencies (fewer on an
    /// error).
    std::vector<double> Actions(SoapTarget const& target, int count);
    /// `count` SetVolume calls, each timed to the event that carries the new volume (volumes
    /// `first_volume` + i % 25): subscribes to `event_url` on the first call.
    std::vector<double> Events(SoapTarget const& set_volume, std::string const& event_url,
                               int count, int first_volume);

  private:
    std::vector<double> _Command(std::vector<std::string> const& fields, int timeout_ms);

    int pid_ = 0;
    int to_child_ = -1;
    int from_child_ = -1;
    bool ready_ = false;
    std::string pending_;  // bytes read past the last answer line
};

}  // namespace qnd_bench

#endif
