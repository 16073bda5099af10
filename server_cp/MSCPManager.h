#ifndef QND_SERVER_CP_MSCPMANAGER_H
#define QND_SERVER_CP_MSCPMANAGER_H

#include "control/ControlResponseListener.h"
#include "discovery/DeviceRecords.h"
#include "server_cp/MSCPListeners.h"
#include "server_cp/MediaServer.h"
#include "server_cp/MediaServerImpl.h"
#include "utils/CallbackSingleton.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <string>

namespace lontavo {
namespace mscp {

/// What travels with every action of a media server: a heap copy of the server's UDN and the
/// server's action listener when the action was sent. The pending action owns it.
struct MSCPActionContext {
    std::string udn;                                        ///< the server's device key
    MediaServerActionResponseListener* listener = nullptr;  ///< its listener at sending time
    std::string action;  ///< the action's name as sent: only its answer is taken
    int requested = 0;   ///< RequestedCount of a Browse or Search: the most objects taken
};

/// The media server manager: the list of media server objects made from discovery's records,
/// the listeners and user agent every new server receives, the pending actions, the sending
/// point of every server action and the receiving point of their answers, which it parses and
/// hands to the server's MediaServerActionResponseListener. Every action whose sending
/// succeeded gets exactly one listener call (unless its server has no listener at all, or it
/// was cancelled). Answers arrive through a gate of process lifetime, so an answer in delivery
/// never meets a freed manager. Locks: the pending, server and use mutexes are plain and never
/// held together, nor while a listener or a server's subscription calls run.
class MSCPManager : public qnd_upnp::cp_control::ControlResponseListener, private QNDUncopyable {
  public:
    /// The singleton, created on first use.
    static MSCPManager* GetInstance();
    /// Waits in steps until no answer is in delivery, refuses later ones, releases the servers
    /// with no lock held and deletes the manager.
    static void DestroyInstance();

    /// Stores the user agent of every action and subscription.
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent (empty until set).
    void GetUserAgent(std::string& userAgent);
    /// Stores the MediaServer device version used to list servers from discovery.
    void SetMediaserverVersion(const std::string& version);
    /// The action listener given to every server created afterwards.
    void SetActionResponseListener(MediaServerActionResponseListener* listener);
    /// The event listener given to every server created afterwards.
    void SetEventListener(MediaServerEventListener* listener);
    /// The process-wide device listener (null: notifications only keep the server list). A
    /// new listener has heard of no server yet.
    static void SetDeviceNotificationListener(const MSCPDeviceNotificationListener* listener);

    /// Sends one action of the server `udn`: 0 and the action id; 8008 when the host or
    /// control URL cannot be resolved, 8001 when the context cannot be allocated, or the code
    /// of control and eventing (nothing sent, the id untouched). `requested` is the
    /// RequestedCount of a Browse or Search: its answer gives at most that many objects (at
    /// most the setting's maximum when it is 0).
    int ActionInvoke(const std::string& udn, const std::string& serviceType,
                     const std::string& soapAction, const std::string& body, int& actionId,
                     int requested = 0);
    /// Cancels every pending action in control and eventing and empties the list.
    void CancelAllControlActionReferences();
    /// Appends a pending action id.
    void AddControlActionReference(int actionId);
    /// Removes the first pending entry of the id.
    void RemoveControlActionReference(int actionId);
    /// Raises the count of answers in delivery; true (nothing raised) once terminated.
    static bool IncrementUseCount();
    /// Lowers that count.
    static void DecrementUseCount();

    /// The answer of one action: parsed and handed to the server's listener.
    void OnResponseReceived(const int& actionId, const int& httpStatus, const std::string& body,
                            void* context) override;
    /// Deletes the context of a cancelled action.
    void DeleteContext(void* context) override;

    /// The action listener of the listed server `udn`; `listener` untouched when none.
    void GetResponseListenerContext(const std::string& udn,
                                    MediaServerActionResponseListener** listener);
    /// A copy of the server list; an empty list is first filled from discovery.
    void GetMediaServerList(std::list<boost::shared_ptr<MediaServer> >& servers);
    /// True and the server when one of that UDN is listed.
    bool IsMediaServerAdded(const std::string& udn, boost::shared_ptr<MediaServer>& server);
    /// Builds the server object of a UDN and lists it; 0, or 1 when discovery has no ready
    /// device of that UDN.
    int CreateMediaServer(const std::string& udn, boost::shared_ptr<MediaServer>& server);
    /// A server object from discovery's details (not listed); false when discovery has none.
    bool GetMediaServerInfo(const std::string& udn, boost::shared_ptr<MediaServerImpl>& server);
    /// Fills an empty list from discovery's MediaServer devices; true when it was filled.
    bool FormMediaServerList();
    /// Unlinks the server of that UDN and releases it after the server mutex is unlocked.
    void RemoveMediaServerFromList(const std::string& udn);
    /// CreateMediaServer unless the UDN is listed; 0 or 1.
    int UpdateMediaServerList(const std::string& udn);
    /// Discovery's notice of a MediaServer device added (1) or removed (2): the server is
    /// listed or unlisted, and the device listener (when one is set) told; an addition is
    /// told once per listener, however often discovery's notices and walks repeat it.
    void DeviceNotificationCallback(qnd_upnp::cp_discovery::DeviceEventType& type,
                                    qnd_upnp::cp_discovery::DeviceInfo* device);
    /// Discovery's domain as a profile domain.
    static profile_utils::DeviceDomain MapDeviceDomainTypeToDeviceDomain(
        const qnd_upnp::cp_discovery::DeviceDomainType& type);

    /// The error slot for an answer that is not a success.
    void ResponseErrorHandling(const int& actionId, const int& httpStatus, const std::string& body,
                               MediaServerActionResponseListener* listener);
    /// CreateObject's slot with the last parsed object; false when there is none.
    bool SendCreateObjectResponse(const int& actionId, const profile_utils::BrowseItems& items,
                                  MediaServerActionResponseListener* listener, errorcodes result);
    /// Browse, Search and CreateObject; false when the name is none of these or no object.
    bool ResponseSentItemList(const std::string& action, const int& actionId, errorcodes result,
                              MediaServerActionResponseListener* listener,
                              const profile_utils::BrowseItems& items);
    /// The actions answered with one text; false when the name is none of these.
    bool ResponseSentStringResponse(const std::string& action, const int& actionId,
                                    errorcodes result, MediaServerActionResponseListener* listener,
                                    boost::shared_ptr<std::string>& text);
    /// The actions answered without a value; false when the name is none of these.
    bool ResponseSentActionId(const std::string& action, const int& actionId, errorcodes result,
                              MediaServerActionResponseListener* listener);

  private:
    MSCPManager();
    ~MSCPManager() override;

    void __Dispatch(const int& actionId, const int& httpStatus, const std::string& body,
                    MSCPActionContext& context);
    static void __ReportFailure(const int& actionId, int code,
                                MediaServerActionResponseListener* listener);
    // Moves the listed servers into `out` (under the server mutex).
    void __TakeServers(std::list<boost::shared_ptr<MediaServer> >& out);

    boost::mutex pending_mutex_;
    std::list<int> pending_;  // guarded by pending_mutex_
    boost::mutex version_mutex_;
    std::string device_version_;  // guarded by version_mutex_
    boost::mutex server_mutex_;
    std::list<boost::shared_ptr<MediaServer> > servers_;  // guarded by server_mutex_
    boost::mutex agent_mutex_;
    std::string user_agent_;                                           // guarded by agent_mutex_
    std::atomic<MediaServerActionResponseListener*> action_listener_;  // atomic
    std::atomic<MediaServerEventListener*> event_listener_;            // atomic

    static std::atomic<MSCPManager*> instance_;  // written under singleton_mutex_
    static boost::mutex singleton_mutex_;        // guards creation and deletion of instance_
    // Answers in delivery, under its own use mutex; all ones once destroyed. Static: the
    // answer gate meets it after the manager is gone.
    static qnd_upnp::utils::CallbackUseCount use_count_;
    // Marks `udn` told as added to `listener`; false when it was told already or another
    // listener is in force.
    static bool __MarkReported(const std::string& udn,
                               const MSCPDeviceNotificationListener* listener);

    static std::atomic<const MSCPDeviceNotificationListener*> device_listener_;  // reported_mutex_
    // The servers told to the device listener in force as added, so that a start's walk over
    // discovery's list and discovery's own notices tell each once.
    static boost::mutex reported_mutex_;
    static std::set<std::string> reported_;  // guarded by reported_mutex_
};

}  // namespace mscp
}  // namespace lontavo

#endif
