/*
 * Turns the variables of one device event into a single chain of records, capped by a setting, and
 * gives it to the caller's event callback.
 */
#include "flat_api/DORVCPAPIEventHandler.h"

#include "flat_api/DorvcpCallbackTable.h"
#include "flat_api/FlatRecords.h"
#include "flat_api/FlatSettings.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_DORV_CP;

void DORVCPAPIEventHandler::OnEventReceived(
    std::list<boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> > events) {
    const lontavo::flatapi::DorvcpCallbackTable::InCall table;
    // Tested before the chain is built, since without a callback nobody would take over its
    // records.
    if (!table || !table->event) return;
    EventVarChain chain(lontavo::flatapi::GetFlatSettings().max_event_variables);
    for (boost::shared_ptr<lontavo::dorvcp::DorvDeviceEvent> const& event : events) {
        if (!event) continue;
        if (!chain.Append(event->name, event->value)) {
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Failed to allocate memory");
            break;
        }
    }
    // Running past the cap is only logged; the records that fitted are still delivered.
    if (chain.Dropped() > 0)
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Event: %zu variables past %zu dropped", chain.Dropped(),
                chain.Size());
    EventVar* list = chain.Release();
    if (list) table->event(list);
}
