#ifndef QND_DISCOVERY_NOWREQUESTING_H
#define QND_DISCOVERY_NOWREQUESTING_H

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <string>

// One HTTP request of discovery in flight: a device description (empty service id) or the
// service description (SCPD) of one service. Held by shared pointer in the discovery
// manager's registry of requests in flight. Its timer limits the attempt; its destructor
// cancels the exchange and the timer, so a request that leaves the registry leaves nothing
// behind.
//
// A request is registered waiting and sent when the limits in flight allow it (the discovery
// manager's registry decides); its timer runs only from its send on.
//
// Threads: the texts and numbers set by the constructors never change. The exchange id and
// the timer id are atomic: a time-out on the discovery worker and an answer on a response
// thread may touch one request at once; `retries_` is changed only on those two paths and is
// atomic too. `in_flight_` is guarded by the registry's mutex.

namespace qnd_upnp {
namespace cp_discovery {

/// The request template of every description and SCPD GET, kept byte for byte.
extern const char kDescriptionRequestFormat[];

/// Forms a request from the template: request URI, host, port, user agent.
std::string FormDescriptionRequest(const std::string& uri, const std::string& host, int port,
                                   const std::string& userAgent);

/// One description or SCPD request in flight.
class NowRequesting {
  public:
    /// A device description request: key, LOCATION, its path, its host and port, its base,
    /// the user agent, and the address of the datagram that announced the device.
    NowRequesting(const std::string& udn, const std::string& location, const std::string& path,
                  const std::string& host, int port, const std::string& locationBase,
                  const std::string& userAgent, const std::string& senderIp);
    /// An SCPD request: device key, serviceId, request path, host, port, user agent.
    NowRequesting(const std::string& udn, const std::string& serviceId, const std::string& location,
                  const std::string& host, int port, const std::string& userAgent);
    /// Cancels the exchange and the timer that are still set.
    ~NowRequesting();
    NowRequesting(NowRequesting const&) = delete;
    NowRequesting& operator=(NowRequesting const&) = delete;

    /// Arms the timer of this attempt (`ms`, by default the request time-out); a timer armed
    /// before is cancelled. False when the timer service could not arm one.
    bool Start(int ms = 0);
    /// Cancels the timer and clears its id.
    void Stop();
    /// Cancels the exchange that is still registered and clears its id.
    void CancelExchange();

    const std::string udn_;            ///< device key (of the owning device, for an SCPD)
    const std::string location_;       ///< LOCATION URL; the request path for an SCPD
    const std::string request_path_;   ///< request target of every attempt (origin form)
    const std::string host_;           ///< host of the URL
    const int port_;                   ///< port of the URL
    const std::string location_base_;  ///< LOCATION up to its last "/"; empty for an SCPD
    const std::string service_id_;     ///< serviceId; empty for a device description
    const std::string user_agent_;     ///< USER-AGENT sent
    const std::string sender_ip_;      ///< who announced the device; empty for an SCPD
    std::atomic<int> session_id_;      ///< the network layer's exchange id; 0 until sent
    std::atomic<short> retries_;       ///< attempts left; 2 at creation
    std::atomic<int> timer_id_;        ///< the armed timer, 0 when none
    bool in_flight_ = false;           ///< sent (or being sent); false while it waits
};

/// Timer callback of a request's time-out: hands the timer id to the discovery worker.
void DescriptionRequestTimerExpiredCallback(int timerId, void* unused);

}  // namespace cp_discovery
}  // namespace qnd_upnp

#endif
