#include "flat_api/EventListener.h"

#include "flat_api/FlatRecords.h"
#include "flat_api/MrcpCallbackTable.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

void EventListener::OnEventReceived(
    const std::string& udn,
    std::list<boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> > events) {
    const lontavo::flatapi::MrcpCallbackTable::InCall table;
    EventVar* list = nullptr;
    for (boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> const& event : events) {
        if (!event) continue;
        if (!AddtoEventList(event->name, event->value, &list)) {
            // AddtoEventList has logged the allocation failure.
            FreeEventList(list);
            return;
        }
    }
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Got Event from dmr %s ", udn.c_str());
    if (!table || !table->event) {
        FreeEventList(list);
        return;
    }
    table->event(udn.c_str(), list);
}
