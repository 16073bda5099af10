#include "flat_api/MSCPAPIEventHandler.h"

#include "flat_api/FlatRecords.h"
#include "flat_api/MscpCallbackTable.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MSCP;

void MSCPAPIEventHandler::OnEventReceived(
    const std::string& udn, std::list<boost::shared_ptr<lontavo::mscp::MediaServerEvent> > events) {
    const lontavo::flatapi::MscpCallbackTable::InCall table;
    if (!table || !table->event) return;
    EventVar* list = nullptr;
    for (boost::shared_ptr<lontavo::mscp::MediaServerEvent> const& event : events) {
        if (!event) continue;
        if (!AddtoEventList(event->name, event->value, &list)) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Failed to allocate memory");
            break;
        }
    }
    if (list) table->event(udn.c_str(), list);
}
