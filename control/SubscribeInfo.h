#ifndef QND_CONTROL_SUBSCRIBEINFO_H
#define QND_CONTROL_SUBSCRIBEINFO_H

#include "control/DeviceEventListener.h"
#include "utils/QNDUncopyable.h"

#include <string>
#include <vector>

namespace qnd_upnp {
namespace cp_control {

/// A NOTIFY that came from the subscription's host before the answer to its SUBSCRIBE: kept
/// with its connection and answered later (by that answer, or as refused once the hold ends).
struct HeldEvent {
    std::string sid;   ///< the NOTIFY's SID
    std::string body;  ///< its body
    void* session;     ///< the network layer's context of its connection, not yet answered
};

/// The record of one subscription, held by boost::shared_ptr. Its changing fields are
/// guarded by the mutex of the SubscribeInfoList that lists it. Releasing the last reference
/// unregisters the callback path and cancels what is still open (exchange and timers); it
/// must happen without the list mutex held; NOTIFYs still held then are answered as refused.
struct SubscribeInfo : private QNDUncopyable {
    /// A record for `listener`'s subscription to `eventUrl` of the device `udn`.
    SubscribeInfo(std::string const& udn, std::string const& eventUrl, std::string const& userAgent,
                  std::string const& hostLine, DeviceEventListener* listener);
    /// Unregisters the callback path, cancels the awaited exchange and the timers, and answers
    /// the NOTIFYs still held 412.
    ~SubscribeInfo() override;

    std::string deviceUdn;          ///< UDN given to Subscribe
    std::string eventUrl;           ///< absolute event subscription URL of the service
    std::string userAgent;          ///< user agent of the SUBSCRIBE and every renewal
    std::string sid;                ///< SID of the latest 2xx answer; empty until then
    std::string hostLine;           ///< complete host header line given to Subscribe
    int timerId = 0;                ///< renewal or retry timer; 0 when none
    int handlerId = 0;              ///< the subscription handle, 1, 2, ...
    DeviceEventListener* listener;  ///< not owned; cleared when the record is removed
    int tcpListenerRegId = -1;      ///< callback-path registration; -1 when none
    int nwSessionId = 0;            ///< handler id of the awaited SUBSCRIBE or renewal; 0 when none
    std::string callbackUrl;        ///< the CALLBACK URL without angle brackets
    std::string callbackPath;       ///< "/eventing_<handle>"
    std::string eventHost;          ///< host that NOTIFYs must come from
    int answerTimerId = 0;          ///< time-out of the awaited answer; 0 when none
    bool sending = false;           ///< a SUBSCRIBE or renewal is being handed to the network
    bool established = false;       ///< a 2xx answer came once: later failures are retried
    int failures = 0;               ///< failed attempts since the last 2xx answer
    std::vector<HeldEvent> heldEvents;  ///< NOTIFYs waiting for the SUBSCRIBE answer, in order
    int holdTimerId = 0;                ///< end of the hold of heldEvents; 0 when none
    bool releasing = false;             ///< held events are being delivered by the SUBSCRIBE answer
    int deliveries = 0;   ///< calls of the listener in progress (one thread at a time)
    int withdrawers = 0;  ///< threads that wait for those calls to end
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
