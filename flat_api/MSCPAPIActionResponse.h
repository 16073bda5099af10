#ifndef QND_FLAT_API_MSCPAPIACTIONRESPONSE_H
#define QND_FLAT_API_MSCPAPIACTIONRESPONSE_H

#include "flat_api/FlatRecords.h"
#include "server_cp/MSCPListeners.h"

// The server control point's action results turned into calls of the caller's server table
// (MscpCallbackTable): one call per result, on the thread that delivers it, with no lock taken
// and nothing kept between calls. A slot left NULL drops its kind of result. Browse and search
// results are converted into a browselist that becomes the callee's; a result that cannot be
// converted whole is reported with 8001 and no objects. Texts the server left out reach the
// table as NULL (numbers as 0).
class MSCPAPIActionResponse : public lontavo::mscp::MediaServerActionResponseListener {
  public:
    /// Slot 3 with "Browse", the objects, the server's name and icons.
    void OnBrowseResponseReceived(const int& actionId, int result,
                                  const lontavo::profile_utils::BrowseItems& items) override;
    /// Slot 3 with "Search" and the objects only.
    void OnSearchResponseReceived(const int& actionId, int result,
                                  const lontavo::profile_utils::BrowseItems& items) override;
    /// Slot 4 with the import URI of the created item's last resource (NULL without one, or
    /// when the server answered with a container).
    void OnCreateObjectResponseReceived(
        const int& actionId, int result,
        boost::shared_ptr<lontavo::profile_utils::Item> item) override;
    /// Slot 4 with the transfer id.
    void OnImportResourceResponseReceived(const int& actionId, int result,
                                          boost::shared_ptr<std::string>& transferId) override;
    /// Slot 4 with the transfer id.
    void OnExportResourceResponseReceived(const int& actionId, int result,
                                          boost::shared_ptr<std::string>& transferId) override;
    /// Slot 2 with the capabilities.
    void OnSearchCapabilitiesResponseReceived(const int& actionId, int result,
                                              boost::shared_ptr<std::string>& caps) override;
    /// Slot 2 with the capabilities.
    void OnSortCapabilitiesResponseReceived(const int& actionId, int result,
                                            boost::shared_ptr<std::string>& caps) override;
    /// Slot 2 with the update id.
    void OnSystemUpdateIDResponseReceived(const int& actionId, int result,
                                          boost::shared_ptr<std::string>& id) override;
    /// Slot 8.
    void OnDestroyObjectResponseReceived(const int& actionId, int result) override;
    /// Slot 8.
    void OnDeleteResourceResponseReceived(const int& actionId, int result) override;
    /// Slot 8.
    void OnStopTransferResponseReceived(const int& actionId, int result) override;
    /// Slot 5 with the status and the length and total parsed as decimal ints.
    void OnTransferProgressResponseReceived(const int& actionId, int result,
                                            boost::shared_ptr<std::string>& status,
                                            boost::shared_ptr<std::string>& length,
                                            boost::shared_ptr<std::string>& total) override;
    /// Slot 6 with the source and sink protocolInfo lists.
    void OnProtocoInfoResponseReceived(const int& actionId, int result,
                                       boost::shared_ptr<std::string>& source,
                                       boost::shared_ptr<std::string>& sink) override;
    /// Slot 8.
    void OnXSetBookMarkResponseReceived(const int& actionId, int result) override;
    /// Slot 7 with the UPnP error code and the description.
    void OnErrorResponseReceived(const int& actionId, int errorCode,
                                 boost::shared_ptr<std::string>& description) override;

    /// Fills the counters and the object chain of `record` in document order; false (and no
    /// objects) when a record or a text could not be allocated. A NULL record is left alone.
    bool MediaItemsToItemList(lontavo::profile_utils::BrowseItems const& results,
                              browselist* record);

  private:
    void __DeliverList(const int& actionId, const char* action, int result,
                       lontavo::profile_utils::BrowseItems const& items, bool withServer);
};

#endif
