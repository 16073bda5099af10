/*
 * Copies one upload report into a flat record and lends it to the caller's table for the length of
 * the call.
 */
#include "flat_api/MSCPAPITransportStatusNotify.h"

#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatRecords.h"
#include "flat_api/MscpCallbackTable.h"
#include "utils/QNDLog.h"

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MSCP;

void MSCPAPITransportStatusNotify::OnTransportStatusChanged(
    boost::shared_ptr<lontavo::mscp::_TransportItemStatus> status) const {
    if (!status) return;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO,
            "Change in transport status got for [file] at [%d] status = [%d]", status->percentage,
            status->status);
    // Held until this method returns, so the table cannot be released between the null check and
    // the call.
    const lontavo::flatapi::MscpCallbackTable::InCall table;
    if (!table || !table->transport_status) return;
    transportitemstatus* record = lontavo::flatapi::NewRecord<transportitemstatus>();
    if (!record) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "malloc failed!");
        return;
    }
    record->file_size = status->file_size;
    record->bytes_sent = static_cast<int64_t>(status->bytes_sent);
    record->status = status->status;
    table->transport_status(status->transfer_id, record);
    // The callee has only borrowed the record, so it must copy any value it needs later.
    FreeTransportItemStatus(record);
}
