#ifndef QND_CONTROL_SUBSCRIBEREQUESTOR_H
#define QND_CONTROL_SUBSCRIBEREQUESTOR_H

#include "control/DeviceEventListener.h"
#include "control/PlainSingleton.h"
#include "control/SubscribeInfo.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// Sends SUBSCRIBEs and renewals, and retries failed renewals with back-off.
class SubscribeRequestor : private QNDUncopyable, public PlainSingleton<SubscribeRequestor> {
  public:
    /// Withdraws every subscription (no UNSUBSCRIBE is sent), then ends the singleton.
    static void TerminateInstance();

    /// Creates a subscription and sends its SUBSCRIBE; the handle is written at once.
    /// 0; 5000 for a null listener or when `listener` already subscribes to `eventUrl`;
    /// 1 when the callback path cannot be registered; 5001 when the subscription limit is
    /// reached, a URL cannot be split or the network layer refuses the SUBSCRIBE. A failed
    /// Subscribe lists nothing.
    int Subscribe(std::string const& udn, std::string const& hostLine, std::string const& userAgent,
                  std::string const& callbackBase, std::string const& eventUrl,
                  DeviceEventListener* listener, int& handle);
    /// Sends a renewal (or, for a subscription that lost its SID, a fresh SUBSCRIBE):
    /// 1 sent, 0 not.
    int Resubscribe(int const& handle);
    /// Sets the default user agent.
    void SetDefaultUserAgent(std::string const& userAgent);
    /// Copies the default user agent (empty when never set).
    void GetDefaultUserAgent(std::string& userAgent);

    /// Arms the next attempt of a subscription whose renewal failed (5 s, 30 s, 120 s, then
    /// every 120 s by default), unless it is no longer listed or its device no longer is.
    static void ScheduleRetry(boost::shared_ptr<SubscribeInfo> const& record);
    /// Arms the renewal of a subscription granted `seconds`.
    static void ScheduleRenewal(boost::shared_ptr<SubscribeInfo> const& record, long long seconds);
    /// True while discovery lists the device with that key as ready (else logged); retries of
    /// a failed subscription stop when it does not.
    static bool IsDeviceListed(std::string const& udn);

    /// The request bytes of a SUBSCRIBE (exposed for the golden-bytes tests).
    static std::string FormSubscribe(std::string const& path, std::string const& callbackUrl,
                                     std::string const& hostLine, std::string const& userAgent);
    /// The request bytes of a renewal.
    static std::string FormRenewal(std::string const& path, std::string const& hostLine,
                                   std::string const& sid, std::string const& userAgent);

  private:
    friend class PlainSingleton<SubscribeRequestor>;
    SubscribeRequestor() = default;

    bool __RegisterEventCallback(boost::shared_ptr<SubscribeInfo> const& record,
                                 std::string const& path);
    bool __SendSubscribePacket(int handle, std::string const& hostLine,
                               std::string const& userAgent, std::string const& callbackUrl,
                               std::string const& eventUrl);
    bool __SendResubscribePacket(int handle, std::string const& hostLine,
                                 std::string const& userAgent, std::string const& eventUrl,
                                 std::string const& sid);
    static bool __Send(int handle, std::string const& host, int port, std::string const& request);
    static void __ArmTimer(boost::shared_ptr<SubscribeInfo> const& record, long long delayMs);

    boost::mutex agent_mutex_;        // guards default_user_agent_
    std::string default_user_agent_;  // guarded by agent_mutex_
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
