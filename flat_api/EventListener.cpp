/*
 * Copies one event's variables into a bounded C chain and gives it up to the caller's callback as
 * the last step.
 */
#include "flat_api/EventListener.h"

#include "flat_api/FlatRecords.h"
#include "flat_api/FlatSettings.h"
#include "flat_api/MrcpCallbackTable.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

void EventListener::OnEventReceived(
    const std::string& udn,
    std::list<boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> > events) {
    const lontavo::flatapi::MrcpCallbackTable::InCall table;
    EventVarChain chain(lontavo::flatapi::GetFlatSettings().max_event_variables);
    for (boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> const& event : events) {
        if (!event) continue;
        // The chain has logged an allocation failure; it frees what it holds.
        if (!chain.Append(event->name, event->value)) return;
    }
    // Read before Release, which sets Size to 0; with a limit of 2 and 5 variables this logs 3
    // past 2.
    if (chain.Dropped() > 0)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Event from dmr %s: %zu variables past %zu dropped",
                udn.c_str(), chain.Dropped(), chain.Size());
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Got Event from dmr %s ", udn.c_str());
    // Returning here leaves the chain unreleased, so its destructor frees the records.
    if (!table || !table->event) return;
    table->event(udn.c_str(), chain.Release());
}
