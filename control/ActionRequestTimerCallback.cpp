/*
 * Answers a SOAP action whose time ran out with a canned 801 fault, in place of the device. The
 * timer carries only the action id; the handler uses it to take the record out of the shared
 * ControlInfoList under that list's mutex, which settles the race with an arriving answer or a
 * cancel. A record that is already gone ends the handler without a call to the listener.
 */
#include "control/ActionRequestTimerCallback.h"

#include "control/ControlInfoList.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

#include <cstdint>

namespace qnd_upnp {
namespace cp_control {

using namespace qnd_utils::log;

std::string const& ActionRequestTimerCallback::TimeoutFault() {
    // Built once and kept for the life of the process; the shape of the network layer's
    // canned SOAP faults.
    static std::string const* const fault = new std::string(
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>801</errorCode>"
        "<errorDescription>Action Timeout</errorDescription></UPnPError></detail></s:Fault>"
        "</s:Body></s:Envelope>");
    return *fault;
}

void ActionRequestTimerCallback::OnTimerExpired(int timerId, void* argument) {
    (void)timerId;
    // The id itself travels in the pointer, so id 0 arrives as null and is ignored like a missing
    // argument.
    if (argument == nullptr) return;
    int actionId = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_STATUS, "Action timeout for action id %d", actionId);
    boost::shared_ptr<ControlInfoList> list = ControlInfoList::getInstance();
    boost::shared_ptr<ControlInfo> record;
    ControlResponseListener* listener = nullptr;
    void* context = nullptr;
    int firing = 0;  // this very timer: nothing to cancel
    {
        // The lock ends with this block, before the listener runs, because a listener may call
        // SendAction or CancelAction and boost::mutex is not recursive.
        boost::lock_guard<boost::mutex> lock(list->mutex());
        record = list->take_by_action_id(actionId, listener, context, firing);
        if (!record) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_INFO, "There is no control info!!!");
            return;
        }
    }
    if (listener != nullptr) listener->OnResponseReceived(actionId, 500, TimeoutFault(), context);
}

}  // namespace cp_control
}  // namespace qnd_upnp
