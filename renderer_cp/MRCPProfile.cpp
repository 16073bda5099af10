/*
 * Wraps the renderer manager in a singleton that adds a started/stopped state and logs failures.
 * Start registers through the manager and only then moves the state to STARTED; Stop cancels the
 * actions in flight, stops the manager and moves it to STOPPED, from which Start works again.
 * Rescanning and listing renderers are refused outside STARTED, while the listener setters, the
 * user agent and the lookup by key go to the manager in any state.
 */
#include "renderer_cp/MRCPProfile.h"

#include "renderer_cp/Mrcp.h"
#include "utils/QNDLog.h"

#include <boost/thread/locks.hpp>

namespace lontavo {
namespace mrcp {

using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MRCP;

std::atomic<MRCPProfile*> MRCPProfile::instance_(nullptr);
boost::mutex MRCPProfile::singleton_mutex_;

MRCPProfile::MRCPProfile() : state_(CREATED) {}

MRCPProfile::~MRCPProfile() = default;

MRCPProfile* MRCPProfile::GetInstance() {
    MRCPProfile* profile = instance_.load();
    if (profile) return profile;
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    // Reads again under the lock: another thread may have created the profile between the first
    // load and the lock, and a second one would replace it and leak.
    profile = instance_.load();
    if (!profile) {
        profile = new MRCPProfile();
        instance_ = profile;
    }
    return profile;
}

void MRCPProfile::DestroyInstance() {
    // Without a profile there is nothing to tear down, and returning here keeps the manager's
    // GetInstance from being called just to destroy it.
    if (!instance_.load()) return;
    Mrcp::GetInstance()->CancelAllControlActionReferences();
    Mrcp::DestroyInstance();
    boost::lock_guard<boost::mutex> lock(singleton_mutex_);
    // The exchange empties the pointer before the delete runs; a second thread that also passed
    // the first check gets null here, and deleting null does nothing.
    delete instance_.exchange(nullptr);
}

int MRCPProfile::Start(const std::string& version, int& cpId) {
    // A repeated Start succeeds but leaves cpId as the caller passed it, so the id has to be kept
    // from the first one.
    if (state_ == STARTED) return QND_SUCCESS;
    const int rc = Mrcp::GetInstance()->Start(version, cpId);
    // The state stays CREATED or STOPPED on failure, so Start can be called again.
    if (rc != QND_SUCCESS) return rc;
    state_ = STARTED;
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "MRCP Started");
    // Discovery reports only what it finds from now on: the renderers it lists already are
    // told here (the usual order: the framework's first search, then the control point), once
    // the profile is started for a listener that acts on them at once.
    Mrcp::GetInstance()->ReportListedRenderers();
    return QND_SUCCESS;
}

int MRCPProfile::Stop(const int& cpId) {
    if (state_ != STARTED) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "MRCP is not started yet");
        return QND_FAILURE;
    }
    Mrcp* manager = Mrcp::GetInstance();
    manager->CancelAllControlActionReferences();
    // The manager's result is not looked at: the state becomes STOPPED and the caller gets success
    // either way.
    manager->Stop(cpId);
    state_ = STOPPED;
    return QND_SUCCESS;
}

void MRCPProfile::SetUserAgent(const std::string& userAgent) {
    Mrcp::GetInstance()->SetUserAgent(userAgent);
}

void MRCPProfile::GetUserAgent(std::string& userAgent) {
    Mrcp::GetInstance()->GetUserAgent(userAgent);
}

int MRCPProfile::RescanNetwork() {
    if (state_ != STARTED) return MRCP_NOT_STARTED;
    const int rc = Mrcp::GetInstance()->RescanNetwork();
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "RescanNetwork failed");
    return rc;
}

int MRCPProfile::GetMediaRenderersList(std::list<boost::shared_ptr<MediaRenderer> >& renderers) {
    if (state_ != STARTED) return MRCP_NOT_STARTED;
    const int rc = Mrcp::GetInstance()->GetMediaRenderersList(renderers);
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GetMediaRenderersList failed");
    return rc;
}

int MRCPProfile::GetMediaRenderer(const std::string& udn,
                                  boost::shared_ptr<MediaRenderer>& renderer) {
    const int rc = Mrcp::GetInstance()->GetMediaRenderer(udn, renderer);
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "GetMediaRenderer failed");
    return rc;
}

// Not tied to the state, so the listener can be set before Start, which is needed for it to hear
// of the renderers that Start reports.
int MRCPProfile::SetDeviceStatusListener(const MRCPDeviceNotificationListener* listener) {
    const int rc = Mrcp::GetInstance()->SetDeviceStatusListener(listener);
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SetDeviceStatusListener failed");
    return rc;
}

int MRCPProfile::SetPlaybackReponseListener(MediaRendererPlaybackResponseListener* listener) {
    const int rc = Mrcp::GetInstance()->SetPlaybackReponseListener(listener);
    if (rc != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SetPlaybackReponseListener failed");
    return rc;
}

int MRCPProfile::SetRCSReponseListener(MediaRendererRCSResponseListener* listener) {
    const int rc = Mrcp::GetInstance()->SetRCSReponseListener(listener);
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SetRCSReponseListener failed");
    return rc;
}

int MRCPProfile::SetEventListener(MediaRendererEventListener* listener) {
    const int rc = Mrcp::GetInstance()->SetEventListener(listener);
    if (rc != QND_SUCCESS) QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "SetEventListener failed");
    return rc;
}

}  // namespace mrcp
}  // namespace lontavo
