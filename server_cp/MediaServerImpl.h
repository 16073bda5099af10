#ifndef QND_SERVER_CP_MEDIASERVERIMPL_H
#define QND_SERVER_CP_MEDIASERVERIMPL_H

#include "server_cp/MediaServer.h"
#include "server_cp/MediaServer_EventListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/thread/mutex.hpp>

#include <atomic>

#include <list>
#include <string>
#include <vector>

namespace lontavo {
namespace mscp {

/// One discovered media server: its identity and service types, the ContentDirectory and
/// ConnectionManager actions formed as SOAP requests and handed to the server manager, and its
/// GENA subscriptions with the embedded receiver. Filled once by SetDeviceInfo before it is
/// shared; the actions only read the identity and may run on several threads at once.
class MediaServerImpl : public MediaServer, private QNDUncopyable {
  public:
    /// Empty identity, domain undetermined, no listener.
    MediaServerImpl();
    /// Cancels every subscription first.
    ~MediaServerImpl() override;

    /// Fills the identity; an empty UDN or address leaves that member as it was, an empty
    /// name gives "Provider", an empty model name "NA".
    void SetDeviceInfo(const std::string& udn, const std::string& deviceName,
                       const std::string& modelName, const std::string& ip, int port,
                       profile_utils::DeviceDomain domain,
                       const std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons,
                       const std::string& contentDirectoryType,
                       const std::string& connectionManagerType);
    /// The listener of this server's action results.
    void GetResponseListener(MediaServerActionResponseListener*& listener);

    /// Stores the model name ("NA" when empty); 0.
    int SetModelName(const std::string& name);
    /// Stores the address; 1 for an empty one (unchanged), else 0.
    int SetIPAddress(const std::string& ip);
    /// Stores the port.
    void SetPort(int port);
    /// Stores the friendly name ("Provider" when empty); 0.
    int SetDeviceName(const std::string& name);
    /// Stores the UDN; 1 for an empty one (unchanged), else 0.
    int SetDeviceUID(const std::string& udn);
    /// Stores the manufacturer ("NA" when empty); 0.
    int SetManufacturer(const std::string& manufacturer);
    /// Stores the model description ("NA" when empty); 0.
    int SetModelDescription(const std::string& description);
    /// Stores the domain.
    void SetDeviceDomain(profile_utils::DeviceDomain domain);
    /// Stores a copy of the icon list; 0.
    int SetIconList(const std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons);

    void GetModelName(std::string& modelName) override;
    void GetIPAdress(std::string& ip) override;
    void GetPort(int& port) override;
    void GetDeviceName(std::string& name) override;
    void GetIconList(std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons) override;
    void GetUID(std::string& udn) override;
    void GetDeviceDomain(profile_utils::DeviceDomain& domain) override;
    void GetManufacturer(std::string& manufacturer) override;
    void GetModelDescription(std::string& description) override;
    int GetDeviceDescription(boost::shared_ptr<std::string>& description) override;
    int GetServiceDescription(std::string const& serviceType,
                              boost::shared_ptr<std::string>& description) override;

    int GetSearchCapabilities(int& requestId) override;
    int GetSortCapabilities(int& requestId) override;
    int GetSystemUpdateID(int& requestId) override;
    int Search(const std::string& containerId, const std::string& searchCriteria,
               const std::string& filter, int startIndex, int requestedCount,
               const std::string& sortCriteria, int& requestId) override;
    int BrowseEx(const std::string& objectId, const std::string& filter, int startIndex,
                 int requestedCount, const std::string& sortCriteria, BROWSE_TYPE type,
                 int& requestId) override;
    int Browse(const std::string& objectId, int startIndex, int requestedCount, BROWSE_TYPE type,
               int& requestId) override;
    int CreateObject(const std::string& containerId, const profile_utils::MediaItem& item,
                     int& requestId) override;
    int ImportResource(const std::string& destinationUri, const std::string& sourceUri,
                       int& requestId) override;
    int ExportResource(const std::string& destinationUri, const std::string& sourceUri,
                       int& requestId) override;
    int DestroyObject(const std::string& objectId, int& requestId) override;
    int DeleteResource(const std::string& resourceUri, int& requestId) override;
    int StopTransfer(const std::string& transferId, int& requestId) override;
    int GetTransferProgress(const std::string& transferId, int& requestId) override;
    int GetProtocolInfo(char* unused, int& requestId) override;
    int XSetBookMark(int categoryType, int rid, const std::string& objectId, int positionSeconds,
                     int& requestId) override;
    void SetResponseListener(MediaServerActionResponseListener* listener) override;
    void SetEventListener(MediaServerEventListener* listener) override;
    int Subscribe() override;
    int UnSubscribe() override;

    /// The DIDL-Lite text (entity-escaped, as it goes into Elements) of CreateObject; 0, or 1
    /// when a resource URI has no "http://" host.
    int FormCreateObjectElements(const std::string& containerId,
                                 const profile_utils::MediaItem& item, std::string& elements);

  private:
    /// One subscription: the absolute event URL and its handle (0 while being made).
    struct Subscription {
        std::string event_url;
        int handle;
    };

    // `requested`: the RequestedCount of a Browse or Search (0 for any other action), which caps
    // the objects taken from its answer.
    int __SendAction(const std::string& serviceType, const std::string& action, bool formB,
                     const std::string& arguments, int& requestId, int requested = 0);
    std::string __HostLine();

    std::string model_name_;                                            // set before sharing
    std::string ip_address_;                                            // set before sharing
    int port_;                                                          // set before sharing
    std::string device_name_;                                           // set before sharing
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons_;  // set before sharing
    std::string udn_;                                                   // set before sharing
    profile_utils::DeviceDomain domain_;                                // set before sharing
    std::string manufacturer_;                                          // set before sharing
    std::string model_description_;                                     // set before sharing
    boost::mutex subscription_mutex_;
    std::vector<Subscription> subscriptions_;  // guarded by subscription_mutex_
    std::string content_directory_type_;       // set before sharing
    std::string connection_manager_type_;      // set before sharing
    MediaServer_EventListener event_listener_;
    std::atomic<MediaServerActionResponseListener*> response_listener_;  // read on responses
};

}  // namespace mscp
}  // namespace lontavo

#endif
