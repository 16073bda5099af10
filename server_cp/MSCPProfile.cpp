/*
 * Runs the life cycle of the server control point between discovery and the media server manager.
 * Start registers a device type and then has the devices already listed reported; discovery's
 * events enter through Device_Notification_Callback and go straight to the manager, which holds
 * the servers and listeners. Rescans and server lookups are refused unless the state is STARTED,
 * while the listener and user agent setters work in any state. Discovery is reached through a hook
 * table that is fetched anew for each use and whose entries may be null.
 */
#include "server_cp/MSCPProfile.h"

#include "server_cp/MSCPDiscoveryHooks.h"
#include "server_cp/MSCPManager.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

namespace lontavo {
namespace mscp {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MSCP;

namespace {

// Version "1" gives "urn:schemas-upnp-org:device:MediaServer:1". Start and RescanNetwork both
// build the type here, so a search asks for the same form that was registered.
std::string DeviceTypeOf(const std::string& version) {
    return (boost::format("urn:schemas-upnp-org:device:MediaServer:%s") % version).str();
}

}  // namespace

std::atomic<MSCPProfile*> MSCPProfile::instance_(nullptr);
boost::mutex MSCPProfile::singleton_mutex_;

MSCPProfile::MSCPProfile() : state_(CREATED), control_point_id_(0) {}

MSCPProfile::~MSCPProfile() = default;

MSCPProfile* MSCPProfile::GetInstance() {
    MSCPProfile* profile = instance_.load();
    if (profile) return profile;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    // Second look under the lock: another thread may have created the profile since the unlocked
    // load, and a second object would otherwise replace it.
    profile = instance_.load();
    if (!profile) {
        profile = new MSCPProfile();
        instance_ = profile;
    }
    return profile;
}

void MSCPProfile::DestroyInstance() {
    // Without a profile nothing is torn down, so the manager is not touched either.
    if (!instance_.load()) return;
    MSCPManager::GetInstance()->CancelAllControlActionReferences();
    MSCPManager::DestroyInstance();
    // Taken only after the manager is gone, so singleton_mutex_ is not held while pending actions
    // are cancelled and the manager shuts down.
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    delete instance_.load();
    instance_ = nullptr;
}

std::string MSCPProfile::__Version() {
    boost::lock_guard<boost::mutex> lock(version_mutex_);
    return version_;
}

int MSCPProfile::Start(const std::string& version, int& controlPointId) {
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version_ = version;
    }
    // Both CREATED and STOPPED lead on to a registration, so a stopped profile can be started
    // again. When already started, controlPointId keeps the caller's value.
    if (state_ != CREATED && state_ != STOPPED) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "MediaServer CP already Started");
        return QND_SUCCESS;
    }
    const std::string type = DeviceTypeOf(version);
    std::string userAgent;
    MSCPManager::GetInstance()->GetUserAgent(userAgent);
    const MSCPDiscoveryHooks hooks = GetMSCPDiscoveryHooks();
    // A missing RegisterCP hook counts as a failed registration and takes the same path as an
    // error code from discovery.
    const int rc =
        hooks.RegisterCP
            ? hooks.RegisterCP(type, userAgent, Device_Notification_Callback, &controlPointId)
            : static_cast<int>(QND_FAILURE);
    // The state stays CREATED or STOPPED here, so a later Start may try again.
    if (rc != QND_SUCCESS) {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version_ = "1";
        return rc;
    }
    {
        boost::lock_guard<boost::mutex> lock(version_mutex_);
        version_ = version;
    }
    MSCPManager::GetInstance()->SetMediaserverVersion(version);
    // Must be stored before __ReportListedServers runs, which passes this id to discovery.
    control_point_id_ = controlPointId;
    state_ = STARTED;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "MediaServer CP Started");
    // Discovery's first search usually ran before this start: what it found is reported now.
    __ReportListedServers();
    return QND_SUCCESS;
}

void MSCPProfile::__ReportListedServers() {
    const MSCPDiscoveryHooks hooks = GetMSCPDiscoveryHooks();
    if (hooks.ReportListedDevices) hooks.ReportListedDevices(control_point_id_.load());
}

void MSCPProfile::Stop(const int& controlPointId) {
    if (state_ != STARTED) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "MediaServer not Started %d", state_.load());
        return;
    }
    MSCPManager* manager = MSCPManager::GetInstance();
    std::list<boost::shared_ptr<MediaServer> > servers;
    manager->GetMediaServerList(servers);
    // Works on the list copied above. A server that fails to unsubscribe is only logged, so the
    // remaining servers still get their turn.
    for (const boost::shared_ptr<MediaServer>& server : servers) {
        if (server->UnSubscribe() != QND_SUCCESS)
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Unsubscription failed.");
    }
    manager->CancelAllControlActionReferences();
    const MSCPDiscoveryHooks hooks = GetMSCPDiscoveryHooks();
    if (!hooks.UnRegisterCP || hooks.UnRegisterCP(controlPointId) != QND_SUCCESS)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "UnregisterCP failed.");
    // Reached even when unsubscribing or unregistering failed; a second Stop then returns at the
    // state check.
    state_ = STOPPED;
}

int MSCPProfile::RescanNetwork() {
    if (state_ != STARTED) return MSCP_NOT_STARTED;
    const MSCPDiscoveryHooks hooks = GetMSCPDiscoveryHooks();
    if (hooks.Rescan) hooks.Rescan(DeviceTypeOf(__Version()));
    return QND_SUCCESS;
}

int MSCPProfile::GetServerList(std::list<boost::shared_ptr<MediaServer> >& servers) {
    if (state_ != STARTED) return MSCP_NOT_STARTED;
    MSCPManager::GetInstance()->GetMediaServerList(servers);
    return QND_SUCCESS;
}

int MSCPProfile::GetMediaServer(const std::string& udn, boost::shared_ptr<MediaServer>& server) {
    if (state_ != STARTED) return MSCP_NOT_STARTED;
    MSCPManager* manager = MSCPManager::GetInstance();
    // Looks in the manager's list first and creates a server only on a miss. Whatever code a
    // failed creation returns, the caller sees MSCP_DEVICE_OR_URI_FAILED.
    if (manager->IsMediaServerAdded(udn, server)) return QND_SUCCESS;
    if (manager->CreateMediaServer(udn, server) == QND_SUCCESS) return QND_SUCCESS;
    QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO,
            "MSCP device not found and failed to create the device..");
    return MSCP_DEVICE_OR_URI_FAILED;
}

int MSCPProfile::SetDeviceNotificationListener(const MSCPDeviceNotificationListener* listener) {
    MSCPManager::GetInstance();
    MSCPManager::SetDeviceNotificationListener(listener);
    // Before the start no report is needed, since Start makes its own; a null listener is passed
    // on without one.
    if (listener && state_ == STARTED) __ReportListedServers();
    return QND_SUCCESS;
}

int MSCPProfile::SetActionResponseListener(MediaServerActionResponseListener* listener) {
    MSCPManager::GetInstance()->SetActionResponseListener(listener);
    return QND_SUCCESS;
}

int MSCPProfile::SetEventListener(MediaServerEventListener* listener) {
    MSCPManager::GetInstance()->SetEventListener(listener);
    return QND_SUCCESS;
}

void MSCPProfile::SetUserAgent(const std::string& userAgent) {
    MSCPManager::GetInstance()->SetUserAgent(userAgent);
}

void MSCPProfile::GetUserAgent(std::string& userAgent) {
    MSCPManager::GetInstance()->GetUserAgent(userAgent);
}

void Device_Notification_Callback(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType type,
                                  qnd_upnp::cp_discovery::DeviceInfo* device) {
    (void)controlPointId;
    MSCPManager::GetInstance()->DeviceNotificationCallback(type, device);
}

}  // namespace mscp
}  // namespace lontavo
