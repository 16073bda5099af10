/*
 * Parses a NOTIFY body into a list of name and value records and passes it to the registered
 * listener together with the owner's UDN; without a listener, the body is not even parsed.
 */
#include "server_cp/MediaServer_EventListener.h"

#include "control/CPUtils.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

namespace lontavo {
namespace mscp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MSCP;

MediaServer_EventListener::MediaServer_EventListener()
    : event_listener_(nullptr), owner_device_(nullptr) {}

MediaServer_EventListener::~MediaServer_EventListener() = default;

void MediaServer_EventListener::SetMSCPEventListener(profile_utils::GenericDevice* owner,
                                                     MediaServerEventListener* listener) {
    // The owner is stored before the listener and OnEventReceived reads them in reverse order, so
    // an event that sees this listener also sees its owner.
    owner_device_ = owner;
    event_listener_ = listener;
}

void MediaServer_EventListener::OnEventReceived(const std::string& body) {
    MediaServerEventListener* listener = event_listener_;
    profile_utils::GenericDevice* owner = owner_device_;
    if (!listener) return;
    qnd_upnp::cp_utils::CPUtilsArgumentList arguments;
    if (qnd_upnp::cp_utils::ParseEventNotification(body, arguments) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetEventArglist failed");
        return;
    }
    std::list<boost::shared_ptr<MediaServerEvent> > events;
    for (const qnd_upnp::cp_utils::CPUtilsArgument& argument : arguments) {
        boost::shared_ptr<MediaServerEvent> event(new MediaServerEvent());
        event->name = argument.m_name;
        event->value = argument.m_value;
        events.push_back(event);
    }
    std::string udn;
    // Without an owner the events are still reported, with an empty UDN.
    if (owner) owner->GetUID(udn);
    listener->OnEventReceived(udn, events);
}

}  // namespace mscp
}  // namespace lontavo
