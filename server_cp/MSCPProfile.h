#ifndef QND_SERVER_CP_MSCPPROFILE_H
#define QND_SERVER_CP_MSCPPROFILE_H

#include "discovery/DeviceRecords.h"
#include "server_cp/MSCPListeners.h"
#include "server_cp/MediaServer.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <string>

namespace lontavo {
namespace mscp {

/// The front door of the server control point: registers the MediaServer device type with
/// discovery, lists the media servers and finds one by UDN, and stops by unsubscribing every
/// server, cancelling every pending action and unregistering. Everything but its state and
/// the device version lives in the media server manager. Results: 0, 8006 not started, 8008
/// no media server of that UDN, or discovery's registration code.
class MSCPProfile : private QNDUncopyable {
  public:
    /// State values.
    enum State { CREATED = 1, STARTED = 2, STOPPED = 3 };

    /// The singleton, created on first use.
    static MSCPProfile* GetInstance();
    /// Cancels the pending actions, destroys the manager and the profile (does not stop it).
    static void DestroyInstance();

    /// Registers "urn:schemas-upnp-org:device:MediaServer:<version>" and reports each media
    /// server discovery already lists; 0 and the id, or discovery's code (the version text
    /// then "1"). 0 without registering when started.
    int Start(const std::string& version, int& controlPointId);
    /// Unsubscribes every server, cancels pending actions, unregisters; state 3 afterwards.
    void Stop(const int& controlPointId);
    /// Searches again for the registered type; 0 or 8006.
    int RescanNetwork();
    /// Copies the media servers (filled from discovery when none is listed); 0 or 8006.
    int GetServerList(std::list<boost::shared_ptr<MediaServer> >& servers);
    /// The server of a UDN, made from discovery's details when not yet listed; 0, 8006, 8008.
    int GetMediaServer(const std::string& udn, boost::shared_ptr<MediaServer>& server);
    /// The process-wide device listener; while started, a new listener hears of each media
    /// server discovery already lists. 0.
    int SetDeviceNotificationListener(const MSCPDeviceNotificationListener* listener);
    /// The action listener of servers made afterwards; 0.
    int SetActionResponseListener(MediaServerActionResponseListener* listener);
    /// The event listener of servers made afterwards; 0.
    int SetEventListener(MediaServerEventListener* listener);
    /// The user agent of every action and subscription.
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent.
    void GetUserAgent(std::string& userAgent);
    /// The current state (1, 2 or 3).
    int GetState() const { return state_; }

  private:
    MSCPProfile();
    virtual ~MSCPProfile();

    std::string __Version();

    // Asks discovery for the media servers it lists; each reaches the device listener once.
    void __ReportListedServers();

    std::atomic<int> state_;  // written by Start and Stop
    std::atomic<int> control_point_id_;  // the registration of the start in force
    boost::mutex version_mutex_;
    std::string version_;  // guarded by version_mutex_

    static std::atomic<MSCPProfile*> instance_;  // written under singleton_mutex_
    static boost::mutex singleton_mutex_;        // guards creation and deletion of instance_
};

/// The callback given to discovery: hands the event to the media server manager.
void Device_Notification_Callback(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType type,
                                  qnd_upnp::cp_discovery::DeviceInfo* device);

}  // namespace mscp
}  // namespace lontavo

#endif
