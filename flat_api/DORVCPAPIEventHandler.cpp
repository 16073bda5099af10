#include "flat_api/DORVCPAPIEventHandler.h"

#include "flat_api/DorvcpCallbackTable.h"
#include "flat_api/FlatRecords.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_DORV_CP;

void DORVCPAPIEventHandler::OnEventReceived(
    std::list<boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> > events) {
    const lontavo::flatapi::DorvcpCallbackTable::InCall table;
    if (!table || !table->event) return;
    EventVar* list = nullptr;
    for (boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> const& event : events) {
        if (!event) continue;
        if (!AddtoEventList(event->name, event->value, &list)) {
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Failed to allocate memory");
            break;
        }
    }
    if (list) table->event(list);
}
