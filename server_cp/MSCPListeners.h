#ifndef QND_SERVER_CP_MSCPLISTENERS_H
#define QND_SERVER_CP_MSCPLISTENERS_H

#include "server_cp/BrowseItems.h"
#include "server_cp/MediaServerEvent.h"
#include "server_cp/TransportItemStatus.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

// The four interfaces through which the server control point reports to the flat function
// API, which implements them. Texts are shared pointers that may be null when an answer
// lacked the value. No lock of the control point is held while any of them is called.

namespace lontavo {
namespace mscp {

/// What happened to a media server.
enum MSCPDeviceStatus {
    MSCP_DEVICE_ADDED = 0,    ///< a media server was added
    MSCP_DEVICE_REMOVED = 1,  ///< a media server was removed
};

/// Results of the actions of one media server; every action id gets exactly one call. The
/// second argument (but of OnErrorResponseReceived) is an errorcodes value, 0 here.
class MediaServerActionResponseListener {
  public:
    /// Not owned by the control point.
    virtual ~MediaServerActionResponseListener() = default;
    /// Browse or BrowseEx.
    virtual void OnBrowseResponseReceived(const int& actionId, int result,
                                          const profile_utils::BrowseItems& items) = 0;
    /// Search.
    virtual void OnSearchResponseReceived(const int& actionId, int result,
                                          const profile_utils::BrowseItems& items) = 0;
    /// CreateObject: the created object (the last of the Result).
    virtual void OnCreateObjectResponseReceived(const int& actionId, int result,
                                                boost::shared_ptr<profile_utils::Item> item) = 0;
    /// ImportResource: TransferID.
    virtual void OnImportResourceResponseReceived(const int& actionId, int result,
                                                  boost::shared_ptr<std::string>& transferId) = 0;
    /// ExportResource: TransferID.
    virtual void OnExportResourceResponseReceived(const int& actionId, int result,
                                                  boost::shared_ptr<std::string>& transferId) = 0;
    /// GetSearchCapabilities: SearchCaps.
    virtual void OnSearchCapabilitiesResponseReceived(const int& actionId, int result,
                                                      boost::shared_ptr<std::string>& caps) = 0;
    /// GetSortCapabilities: SortCaps.
    virtual void OnSortCapabilitiesResponseReceived(const int& actionId, int result,
                                                    boost::shared_ptr<std::string>& caps) = 0;
    /// GetSystemUpdateID: Id.
    virtual void OnSystemUpdateIDResponseReceived(const int& actionId, int result,
                                                  boost::shared_ptr<std::string>& id) = 0;
    /// DestroyObject.
    virtual void OnDestroyObjectResponseReceived(const int& actionId, int result) = 0;
    /// DeleteResource.
    virtual void OnDeleteResourceResponseReceived(const int& actionId, int result) = 0;
    /// StopTransferResource.
    virtual void OnStopTransferResponseReceived(const int& actionId, int result) = 0;
    /// GetTransferProgress: TransferStatus, TransferLength, TransferTotal.
    virtual void OnTransferProgressResponseReceived(const int& actionId, int result,
                                                    boost::shared_ptr<std::string>& status,
                                                    boost::shared_ptr<std::string>& length,
                                                    boost::shared_ptr<std::string>& total) = 0;
    /// GetProtocolInfo: Source and Sink.
    virtual void OnProtocoInfoResponseReceived(const int& actionId, int result,
                                               boost::shared_ptr<std::string>& source,
                                               boost::shared_ptr<std::string>& sink) = 0;
    /// X_SetBookmark.
    virtual void OnXSetBookMarkResponseReceived(const int& actionId, int result) = 0;
    /// Any failure of an action: the UPnP error code (or the HTTP status, or 501) and a text.
    virtual void OnErrorResponseReceived(const int& actionId, int errorCode,
                                         boost::shared_ptr<std::string>& description) = 0;
};

/// Events of the media servers.
class MediaServerEventListener {
  public:
    /// Not owned by the control point.
    virtual ~MediaServerEventListener() = default;
    /// Every evented variable of one event message of the server `udn`, in document order.
    virtual void OnEventReceived(const std::string& udn,
                                 std::list<boost::shared_ptr<MediaServerEvent> > events) = 0;
};

/// Arrival and departure of media servers.
class MSCPDeviceNotificationListener {
  public:
    /// Not owned by the control point.
    virtual ~MSCPDeviceNotificationListener() = default;
    /// A server was added (after its object was built) or removed (before it left the list).
    virtual void OnDeviceStatusChanged(MSCPDeviceStatus status,
                                       boost::shared_ptr<std::string>& friendlyName,
                                       boost::shared_ptr<std::string>& udn) const = 0;
};

/// Progress and end of uploads.
class MSCPTransportStatusListener {
  public:
    /// Not owned by the control point.
    virtual ~MSCPTransportStatusListener() = default;
    /// One report; the record is the listener's own copy.
    virtual void OnTransportStatusChanged(boost::shared_ptr<_TransportItemStatus> status) const = 0;
};

}  // namespace mscp
}  // namespace lontavo

#endif
