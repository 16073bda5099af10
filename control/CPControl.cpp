/*
 * Passes the control and eventing calls on to process-wide singletons and sets the order in which
 * these come up and go down. SendAction and CancelAction go to ControlRequestor, Subscribe and
 * Unsubscribe to a requestor each. Records of running work live in ControlInfoList for actions and
 * in SubscribeInfoList for subscriptions, so both lists are created before the other singletons
 * and released after them.
 */
#include "control/CPControl.h"

#include "control/ActionRequestTimerCallback.h"
#include "control/ControlInfoList.h"
#include "control/ControlRequestor.h"
#include "control/ControlResponseCallback.h"
#include "control/EventCallback.h"
#include "control/ResubscribeTimerCallback.h"
#include "control/SubscribeInfoList.h"
#include "control/SubscribeRequestor.h"
#include "control/SubscribeResponseCallback.h"
#include "control/UnsubscribeRequestor.h"
#include "utils/QNDLog.h"

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

void Initialize() {
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Enter");
    // The returned pointers are dropped; the calls are made to create the instances. The lists
    // come first because handlers such as OnTimerExpired look their records up there.
    ControlInfoList::getInstance();
    SubscribeInfoList::getInstance();
    SubscribeResponseCallback::GetInstance();
    SubscribeRequestor::GetInstance();
    UnsubscribeRequestor::GetInstance();
    EventCallback::GetInstance();
    ActionRequestTimerCallback::GetInstance();
    ResubscribeTimerCallback::GetInstance();
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Exit");
}

void Terminate() {
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Enter");
    // The HasInstance test keeps shutdown from creating a list merely to empty it, as getInstance
    // would when Initialize never ran.
    if (ControlInfoList::HasInstance()) ControlInfoList::getInstance()->cancel_control_actions();
    ResubscribeTimerCallback::TerminateInstance();
    ActionRequestTimerCallback::TerminateInstance();
    // Held NOTIFYs stop waiting for their SUBSCRIBE answers, so the receiver ends at once.
    if (SubscribeInfoList::HasInstance()) SubscribeInfoList::getInstance()->WakeHeldEvents();
    EventCallback::TerminateInstance();
    ControlRequestor::TerminateInstance();
    ControlResponseCallback::TerminateInstance();
    UnsubscribeRequestor::TerminateInstance();
    SubscribeRequestor::TerminateInstance();
    SubscribeResponseCallback::TerminateInstance();
    // The lists go last: a callback still finishing while its singleton is being terminated above
    // can then still find the list it works on.
    SubscribeInfoList::terminate();
    ControlInfoList::terminate();
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "Exit");
}

int SendAction(std::string const& udn, std::string const& hostLine,
               std::string const& soapActionLine, std::string const& controlUrl,
               std::string const& body, std::string const& userAgent,
               ControlResponseListener* listener, void* context, int& actionId) {
    return ControlRequestor::GetInstance()->SendAction(
        udn, hostLine, soapActionLine, controlUrl, body, userAgent, listener, context, actionId);
}

void CancelAction(int const& actionId) {
    ControlRequestor::GetInstance()->CancelActionInvocation(actionId);
}

int Subscribe(std::string const& udn, std::string const& hostLine, std::string const& userAgent,
              std::string const& callbackBase, std::string const& eventUrl,
              DeviceEventListener* listener, int& handle) {
    return SubscribeRequestor::GetInstance()->Subscribe(udn, hostLine, userAgent, callbackBase,
                                                        eventUrl, listener, handle);
}

int Unsubscribe(int const& handle, std::string const& hostLine) {
    return UnsubscribeRequestor::GetInstance()->Unsubscribe(handle, hostLine);
}

void SetDefaultUserAgent(std::string const& userAgent) {
    // SOAP and GENA requests each have their own default, so both must be set together.
    // GetDefaultUserAgent reads the SOAP one alone and speaks for both only as long as this
    // pairing holds.
    ControlRequestor::GetInstance()->SetDefaultUserAgent(userAgent);
    SubscribeRequestor::GetInstance()->SetDefaultUserAgent(userAgent);
}

void GetDefaultUserAgent(std::string& userAgent) {
    ControlRequestor::GetInstance()->GetDefaultUserAgent(userAgent);
}

}  // namespace cp_control
}  // namespace qnd_upnp
