/*
 * Starts and stops the PC-sync control point and passes the calls in between to the DORVCPManager
 * singleton, keeping only state_ here. Start registers a device type with discovery, has the
 * manager rebuild its device list, and opens the calls that need STARTED; Stop undoes the
 * registration and closes them again. Discovery's notices enter through
 * Device_Notification_Callback and go straight to the manager, without passing through the profile
 * or its state. The user agent can be set in any state, and has to be set before Start if
 * discovery is to register with it.
 */
#include "sync_cp/DORVCPProfile.h"

#include "discovery/DiscoveryInterface.h"
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DorvServiceTypes.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

namespace lontavo {
namespace dorvcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_DORV_CP;

std::atomic<DORVCPProfile*> DORVCPProfile::instance_(nullptr);
boost::mutex DORVCPProfile::singleton_mutex_;

DORVCPProfile::DORVCPProfile() : state_(CREATED) {}

DORVCPProfile::~DORVCPProfile() {
    state_ = STOPPED;
}

// Reads the atomic without the lock once the profile exists. Two threads may both see null on the
// first load; the lock lets one create, and the second load makes the other return that same
// object.
DORVCPProfile* DORVCPProfile::GetInstance() {
    DORVCPProfile* profile = instance_.load();
    if (profile) return profile;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    profile = instance_.load();
    if (!profile) {
        profile = new DORVCPProfile();
        // Stored only after the constructor has finished, because readers on the unlocked path use
        // the pointer as soon as they see it.
        instance_ = profile;
    }
    return profile;
}

void DORVCPProfile::DestroyInstance() {
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Enter");
    if (DORVCPProfile* profile = instance_.load()) {
        // Both manager calls run before singleton_mutex_ is taken, so a GetInstance call is not
        // held up while the manager shuts down.
        DORVCPManager::GetInstance()->CancelAllControlActionReferences();
        DORVCPManager::DestroyInstance();
        // The object stays for the process: another flat call may still hold the pointer it
        // got. It is a fresh profile from now on.
        boost::lock_guard<boost::mutex> lock(singleton_mutex_);
        profile->state_ = CREATED;
    }
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Exit");
}

int DORVCPProfile::Start(const std::string& version, int& controlPointId) {
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Enter");
    if (state_ != CREATED && state_ != STOPPED) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Dorvcp already started");
        return QND_SUCCESS;
    }
    const std::string type = DorvDeviceType(version);
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::GetInstance();
    std::string userAgent;
    manager->GetUserAgent(userAgent);
    // Set first: a device may be reported before RegisterCP returns.
    manager->SetDorvDeviceVersion(version);
    const int rc = qnd_upnp::cp_discovery::RegisterCP(
        type, userAgent, &Device_Notification_Callback, &controlPointId);
    // On failure state_ is still CREATED or STOPPED, so the caller may simply call Start again;
    // the version set above is then overwritten.
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "RegisterCP failed");
        return rc;
    }
    // Devices that came or went while stopped were not reported: the list starts anew, and
    // the devices discovery found before the start are reported to the listener in force.
    manager->RebuildDorvDeviceList();
    // Must come before ReportListedDevices: a listener told of a device may call GetDorvDevice or
    // Stop from its callback, and both refuse unless state_ is STARTED.
    state_ = STARTED;
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Dorvcp started");
    manager->ReportListedDevices();
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Exit");
    return QND_SUCCESS;
}

void DORVCPProfile::Stop(int& controlPointId) {
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Enter");
    if (state_ != STARTED) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Dorvcp has not started at all");
        return;
    }
    // The shared pointer keeps this manager alive until Stop returns, even if DestroyInstance runs
    // on another thread meanwhile.
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::GetInstance();
    manager->UnsubscribeAllDevices();
    manager->CancelAllControlActionReferences();
    // The id is the caller's: the profile keeps no copy, so it has to be the value that Start
    // wrote.
    qnd_upnp::cp_discovery::UnRegisterCP(controlPointId);
    state_ = STOPPED;
    QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "Exit");
}

void DORVCPProfile::SetUserAgent(const std::string& userAgent) {
    DORVCPManager::GetInstance()->SetUserAgent(userAgent);
}

void DORVCPProfile::GetUserAgent(std::string& userAgent) {
    DORVCPManager::GetInstance()->GetUserAgent(userAgent);
}

int DORVCPProfile::GetDorvDeviceList(std::list<boost::shared_ptr<DorvDevice> >& devices) {
    if (state_ != STARTED) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Dorvcp has not started at all");
        return QND_FAILURE;
    }
    DORVCPManager::GetInstance()->GetDorvDeviceList(devices);
    return QND_SUCCESS;
}

// Every manager error becomes QND_FAILURE, so a caller can tell an unknown device from a profile
// that is not started only by GetState or the log.
int DORVCPProfile::GetDorvDevice(const std::string& udn, boost::shared_ptr<DorvDevice>& device) {
    if (state_ != STARTED) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Dorvcp has not started at all");
        return QND_FAILURE;
    }
    if (DORVCPManager::GetInstance()->CreateDorvDevice(udn, device) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Failed to Get dorvcp device");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int DORVCPProfile::SetDeviceNotificationListener(const DORVCPDeviceNotificationListener* listener) {
    if (state_ != STARTED) return DORVCP_NOT_STARTED;
    // Stored before the report below, so that the report goes to the new listener and not to the
    // previous one.
    DORVCPManager::SetDeviceNotificationListener(listener);
    // The devices listed already, which it has not heard of.
    DORVCPManager::GetInstance()->ReportListedDevices();
    return QND_SUCCESS;
}

int DORVCPProfile::SetActionResponseListener(DorvDeviceActionResponseListener* listener) {
    if (state_ != STARTED) return DORVCP_NOT_STARTED;
    DORVCPManager::GetInstance()->SetActionResponseListener(listener);
    return QND_SUCCESS;
}

int DORVCPProfile::SetEventListener(DorvDeviceEventListener* listener) {
    if (state_ != STARTED) return DORVCP_NOT_STARTED;
    DORVCPManager::GetInstance()->SetEventListener(listener);
    return QND_SUCCESS;
}

// Looks the manager up for each notice instead of keeping a pointer to it. Start registers this
// function before state_ becomes STARTED, so it has to work in that state as well.
void Device_Notification_Callback(int controlPointId, qnd_upnp::cp_discovery::DeviceEventType type,
                                  qnd_upnp::cp_discovery::DeviceInfo* info) {
    DORVCPManager::GetInstance()->DeviceNotificationCallback(controlPointId, type, info);
}

}  // namespace dorvcp
}  // namespace lontavo
