/*
 * Passes the control point's responses on to the C callbacks of the application. The three result
 * methods differ only in the slot they name and share Report, while errors take their own path
 * because their callback has other arguments. Both paths look up the callback table anew for each
 * response, and a response without a table or a set slot is dropped silently.
 */
#include "flat_api/DORVCPAPIActionResponse.h"

#include "flat_api/DorvcpCallbackTable.h"

namespace {

using Result = void (*)(const char*, int, int);

// Calls the result slot `slot` of the table in force, when there is one and the slot is set.
void Report(Result DorvcpInitCallbacks::*slot, const std::string& result, int requestId,
            errorcodes code) {
    // `table` lives until this function returns, so it spans the callback. It is tested before it
    // is dereferenced to read the slot. The callback gets a pointer into `result`, which it must
    // copy to keep the text beyond that string's life.
    const lontavo::flatapi::DorvcpCallbackTable::InCall table;
    if (table && (*table).*slot) ((*table).*slot)(result.c_str(), requestId, code);
}

}  // namespace

void DORVCPAPIActionResponse::OnSetSyncConnectionInfoResponseReceived(const std::string& result,
                                                                      const int& requestId,
                                                                      errorcodes code) {
    // Names a member of the table rather than a function, so the slot is read only once Report
    // holds the table.
    Report(&DorvcpInitCallbacks::set_sync_connection_info, result, requestId, code);
}

void DORVCPAPIActionResponse::OnSetAutoSyncConnectionInfoResponseReceived(const std::string& result,
                                                                          const int& requestId,
                                                                          errorcodes code) {
    Report(&DorvcpInitCallbacks::set_auto_sync_connection_info, result, requestId, code);
}

void DORVCPAPIActionResponse::OnOptionalCommandResponseReceived(const std::string& result,
                                                                const int& requestId,
                                                                errorcodes code) {
    Report(&DorvcpInitCallbacks::optional_command, result, requestId, code);
}

void DORVCPAPIActionResponse::OnErrorResponseReceived(const int& requestId, int errorCode,
                                                      boost::shared_ptr<std::string>& description) {
    // The id comes first here, unlike in the result callbacks. A null `description` reaches the
    // callback as a null text, so the callback must be ready for it.
    const lontavo::flatapi::DorvcpCallbackTable::InCall table;
    if (table && table->error)
        table->error(requestId, errorCode, description ? description->c_str() : nullptr);
}
