/*
 * Flattens the variables of one event delivery into a chain bounded by a limit from the settings,
 * and hands it to the caller's table, which is held for the whole call.
 */
#include "flat_api/MSCPAPIEventHandler.h"

#include "flat_api/FlatRecords.h"
#include "flat_api/FlatSettings.h"
#include "flat_api/MscpCallbackTable.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MSCP;

void MSCPAPIEventHandler::OnEventReceived(
    const std::string& udn, std::list<boost::shared_ptr<lontavo::mscp::MediaServerEvent> > events) {
    const lontavo::flatapi::MscpCallbackTable::InCall table;
    if (!table || !table->event) return;
    EventVarChain chain(lontavo::flatapi::GetFlatSettings().max_event_variables);
    for (boost::shared_ptr<lontavo::mscp::MediaServerEvent> const& event : events) {
        if (!event) continue;
        if (!chain.Append(event->name, event->value)) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Failed to allocate memory");
            break;
        }
    }
    // Variables past the limit are counted and are no failure: with a limit of 2 and 5 variables,
    // 2 go out and 3 are logged as dropped.
    if (chain.Dropped() > 0)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Event: %zu variables past %zu dropped", chain.Dropped(),
                chain.Size());
    EventVar* list = chain.Release();
    if (list) table->event(udn.c_str(), list);
}
