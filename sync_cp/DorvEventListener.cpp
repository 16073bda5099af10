/*
 * Turns the body of one NOTIFY into a list of name and value records and hands the whole list to
 * one listener in a single call. Parsing comes first, and a failure there ends the delivery before
 * a listener is looked up. The receiver is chosen afresh for each event, from the device's own
 * setting or from the PC-sync manager.
 */
#include "sync_cp/DorvEventListener.h"

#include "control/CPUtils.h"
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DorvCallbackScope.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/XmlEscape.h"

#include <new>

namespace lontavo {
namespace dorvcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_DORV_CP;

DorvEventListener::DorvEventListener() : event_listener_(nullptr), own_listener_(false) {}

DorvEventListener::~DorvEventListener() = default;

void DorvEventListener::SetEventListener(DorvDeviceEventListener* listener) {
    event_listener_ = listener;
    // Marks the choice as made even when the listener is null, so that null silences this device
    // instead of falling back to the manager's listener.
    own_listener_ = true;
}

int DorvEventListener::GetEventArglist(const std::string& body,
                                       std::list<boost::shared_ptr<DorvDeviceEvent> >& events) {
    qnd_upnp::cp_utils::CPUtilsArgumentList variables;
    // Every property of the set is read, each with every variable it carries.
    if (qnd_upnp::cp_utils::ParseEventNotification(body, variables) != QND_SUCCESS ||
        variables.empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "XML Parsing Failed");
        return QND_FAILURE;
    }
    for (const qnd_upnp::cp_utils::CPUtilsArgument& variable : variables) {
        boost::shared_ptr<DorvDeviceEvent> event(new (std::nothrow) DorvDeviceEvent());
        if (!event) {
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "memory allocation failed");
            // Records already appended stay in the list, but OnEventReceived treats this code like
            // a parse failure and delivers none of them.
            return DORVCP_ALLOC_FAILED;
        }
        event->name = variable.m_name;
        // The variable's text as it stands is escaped once; the event carries what it means.
        if (qnd_upnp::utils::XmlUnescapeValue(variable.m_value, event->value) != QND_SUCCESS)
            event->value = variable.m_value;
        events.push_back(event);
    }
    return QND_SUCCESS;
}

void DorvEventListener::OnEventReceived(const std::string& body) {
    std::list<boost::shared_ptr<DorvDeviceEvent> > events;
    if (GetEventArglist(body, events) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetEventArglist failed");
        return;
    }
    DorvDeviceEventListener* listener = event_listener_;
    // The flag decides, not the pointer. Without a manager instance there is no listener either,
    // and the parsed event is dropped without a log line.
    if (!own_listener_) {
        boost::shared_ptr<DORVCPManager> manager = DORVCPManager::PeekInstance();
        listener = manager ? manager->EventListener() : nullptr;
    }
    if (!listener) return;
    // The listener runs inside control and eventing's delivery lock.
    DorvCallbackScope scope;
    listener->OnEventReceived(events);
}

}  // namespace dorvcp
}  // namespace lontavo
