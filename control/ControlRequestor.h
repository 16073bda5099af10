#ifndef QND_CONTROL_CONTROLREQUESTOR_H
#define QND_CONTROL_CONTROLREQUESTOR_H

#include "control/ControlInfo.h"
#include "control/ControlResponseListener.h"
#include "control/PlainSingleton.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <string>

namespace qnd_upnp {
namespace cp_control {

/// The built-in user agent of SOAP and GENA requests, used when neither the caller nor the
/// default supplies one.
extern const char* const kBuiltInUserAgent;

/// Writes SOAP POSTs, sends them through the network layer and arms their time-outs.
class ControlRequestor : private QNDUncopyable, public PlainSingleton<ControlRequestor> {
  public:
    /// Sends one action. 0 and the action id (the network handler id; the answer can reach
    /// the listener before this returns); 5000 for a null listener; 2200 when the record cannot
    /// be allocated; 5001 when the control URL has no explicit port or the network layer
    /// refuses the POST (nothing is delivered for such an action).
    int SendAction(std::string const& udn, std::string const& hostLine,
                   std::string const& soapActionLine, std::string const& controlUrl,
                   std::string const& body, std::string const& userAgent,
                   ControlResponseListener* listener, void* context, int& actionId);
    /// Drops a pending action: its listener's DeleteContext gets the context back (once),
    /// and the exchange and the time-out are cancelled. Nothing for an action not pending.
    void CancelActionInvocation(int const& actionId);
    /// Sets the default user agent.
    void SetDefaultUserAgent(std::string const& userAgent);
    /// Copies the default user agent (empty when never set).
    void GetDefaultUserAgent(std::string& userAgent);

    /// The request bytes of an action (exposed for the golden-bytes tests); false when the
    /// control URL cannot be split, else host and port are set.
    bool FormRequest(std::string const& hostLine, std::string const& soapActionLine,
                     std::string const& controlUrl, std::string const& body,
                     std::string const& userAgent, std::string& host, int& port,
                     std::string& request);

  private:
    friend class PlainSingleton<ControlRequestor>;
    ControlRequestor() = default;

    bool __SendActionRequestPacket(boost::shared_ptr<ControlInfo> const& record,
                                   std::string const& hostLine, std::string const& soapActionLine,
                                   std::string const& controlUrl, std::string const& body,
                                   std::string const& userAgent);
    void __RunTimer(int actionId);

    boost::mutex agent_mutex_;        // guards default_user_agent_
    std::string default_user_agent_;  // guarded by agent_mutex_
};

}  // namespace cp_control
}  // namespace qnd_upnp

#endif
