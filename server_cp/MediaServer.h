#ifndef QND_SERVER_CP_MEDIASERVER_H
#define QND_SERVER_CP_MEDIASERVER_H

#include "server_cp/GenericDevice.h"
#include "server_cp/MSCPListeners.h"
#include "utils/ProfileRecords.h"

#include <string>

namespace lontavo {
namespace mscp {

/// What a Browse asks for: 0 the object's own metadata, any other value its children.
enum BROWSE_TYPE {
    BROWSE_METADATA = 0,         ///< "BrowseMetadata"
    BROWSE_DIRECT_CHILDREN = 1,  ///< "BrowseDirectChildren"
};

/// A media server as the profile and the flat function API reach it. Every action returns 0
/// and its request id through the last argument, or an errorcodes value (the id untouched);
/// its result arrives later, once, through the server's MediaServerActionResponseListener.
class MediaServer : public profile_utils::GenericDevice {
  public:
    /// Held by the server manager's shared pointers.
    ~MediaServer() override = default;
    /// GetSearchCapabilities.
    virtual int GetSearchCapabilities(int& requestId) = 0;
    /// GetSortCapabilities.
    virtual int GetSortCapabilities(int& requestId) = 0;
    /// GetSystemUpdateID.
    virtual int GetSystemUpdateID(int& requestId) = 0;
    /// Search; 1 for empty search criteria.
    virtual int Search(const std::string& containerId, const std::string& searchCriteria,
                       const std::string& filter, int startIndex, int requestedCount,
                       const std::string& sortCriteria, int& requestId) = 0;
    /// Browse with every argument given.
    virtual int BrowseEx(const std::string& objectId, const std::string& filter, int startIndex,
                         int requestedCount, const std::string& sortCriteria, BROWSE_TYPE type,
                         int& requestId) = 0;
    /// Browse with the filter "*" and no sort criteria.
    virtual int Browse(const std::string& objectId, int startIndex, int requestedCount,
                       BROWSE_TYPE type, int& requestId) = 0;
    /// CreateObject of `item` (kind, title, resources) in the container.
    virtual int CreateObject(const std::string& containerId, const profile_utils::MediaItem& item,
                             int& requestId) = 0;
    /// ImportResource from `sourceUri` to `destinationUri`.
    virtual int ImportResource(const std::string& destinationUri, const std::string& sourceUri,
                               int& requestId) = 0;
    /// ExportResource from `sourceUri` to `destinationUri`.
    virtual int ExportResource(const std::string& destinationUri, const std::string& sourceUri,
                               int& requestId) = 0;
    /// DestroyObject.
    virtual int DestroyObject(const std::string& objectId, int& requestId) = 0;
    /// DeleteResource.
    virtual int DeleteResource(const std::string& resourceUri, int& requestId) = 0;
    /// StopTransferResource.
    virtual int StopTransfer(const std::string& transferId, int& requestId) = 0;
    /// GetTransferProgress.
    virtual int GetTransferProgress(const std::string& transferId, int& requestId) = 0;
    /// ConnectionManager GetProtocolInfo; the buffer is not read.
    virtual int GetProtocolInfo(char* unused, int& requestId) = 0;
    /// The vendor action X_SetBookmark.
    virtual int XSetBookMark(int categoryType, int rid, const std::string& objectId,
                             int positionSeconds, int& requestId) = 0;
    /// The listener of this server's action results (not owned).
    virtual void SetResponseListener(MediaServerActionResponseListener* listener) = 0;
    /// The listener of this server's events (not owned).
    virtual void SetEventListener(MediaServerEventListener* listener) = 0;
    /// Subscribes to the events of every service not yet subscribed; 0, 1 or 8004.
    virtual int Subscribe() = 0;
    /// Cancels every subscription of this server; 0.
    virtual int UnSubscribe() = 0;
};

}  // namespace mscp
}  // namespace lontavo

#endif
