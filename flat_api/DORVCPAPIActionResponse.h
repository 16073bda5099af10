#ifndef QND_FLAT_API_DORVCPAPIACTIONRESPONSE_H
#define QND_FLAT_API_DORVCPAPIACTIONRESPONSE_H

#include "sync_cp/DORVCPListeners.h"

// The PC-sync control point's action results turned into slots 4, 5 and 6 of the caller's
// PC-sync table (DorvcpCallbackTable), faults into slot 3: one call per result on the thread
// that delivers it, texts borrowed for the call. No lock taken, nothing kept.
class DORVCPAPIActionResponse : public lontavo::dorvcp::DorvDeviceActionResponseListener {
  public:
    /// Slot 4 with the Result, the request id and the code.
    void OnSetSyncConnectionInfoResponseReceived(const std::string& result, const int& requestId,
                                                 errorcodes code) override;
    /// Slot 5 with the Result, the request id and the code.
    void OnSetAutoSyncConnectionInfoResponseReceived(const std::string& result,
                                                     const int& requestId,
                                                     errorcodes code) override;
    /// Slot 6 with the Result, the request id and the code.
    void OnOptionalCommandResponseReceived(const std::string& result, const int& requestId,
                                           errorcodes code) override;
    /// Slot 3 with the request id, the UPnP error code and the description (NULL without one).
    void OnErrorResponseReceived(const int& requestId, int errorCode,
                                 boost::shared_ptr<std::string>& description) override;
};

#endif
