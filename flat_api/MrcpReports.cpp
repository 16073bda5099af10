/*
 * Delivers renderer results to the application's C callbacks on the calling thread. The three
 * response reports take their record by value, so the shared template can put the borrowed UDN
 * into that private copy and pass its address. The fault report has no record and calls its slot
 * directly.
 */
#include "flat_api/MrcpReports.h"

#include "flat_api/MrcpCallbackTable.h"

namespace lontavo {
namespace flatapi {

namespace {

// Calls `slot` of the table in force with the record, its UDN set.
template <typename Record, typename Slot>
void Report(Slot MrcpInitCallbacks::*slot, const std::string& udn, int requestId,
            const char* action, errorcodes code, Record& record) {
    // The guard lives until the slot returns, so the table tested here is also the one called.
    const MrcpCallbackTable::InCall table;
    if (!table || !((*table).*slot)) return;
    // The field is a plain char*, hence the cast; the pointer holds only as long as udn does.
    record.udn = const_cast<char*>(udn.c_str());
    ((*table).*slot)(static_cast<unsigned>(requestId), action, code, &record);
}

}  // namespace

QuendaliAVSResponse TransportRecord() {
    QuendaliAVSResponse record{};
    record.position = -1;
    record.state = 4;
    return record;
}

void ReportPlayback(const std::string& udn, int requestId, const char* action, errorcodes code,
                    QuendaliAVSResponse record) {
    Report(&MrcpInitCallbacks::avs_response, udn, requestId, action, code, record);
}

void ReportRendering(const std::string& udn, int requestId, const char* action, errorcodes code,
                     QuendaliRCSResponse record) {
    Report(&MrcpInitCallbacks::rcs_response, udn, requestId, action, code, record);
}

void ReportParty(const std::string& udn, int requestId, const char* action, errorcodes code,
                 QuendaliWHAResponse record) {
    Report(&MrcpInitCallbacks::wha_response, udn, requestId, action, code, record);
}

void ReportRendererFault(int requestId, const std::string& action, int errorCode,
                         boost::shared_ptr<std::string> const& description) {
    const MrcpCallbackTable::InCall table;
    if (!table || !table->error) return;
    // A null description stays null for the callback and does not become an empty text.
    table->error(static_cast<unsigned>(requestId), action.c_str(), static_cast<unsigned>(errorCode),
                 description ? description->c_str() : nullptr);
}

}  // namespace flatapi
}  // namespace lontavo
