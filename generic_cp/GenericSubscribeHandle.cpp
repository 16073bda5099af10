/*
 * Makes one UPnP event subscription for a control point and forwards its notifications to that
 * control point's callback. Subscribing looks up the device, picks the service, works out the
 * callback and event URLs, and passes this object on as the listener. Each notification body then
 * comes in through OnEventReceived, is parsed, and reaches the callback as a CPArgument chain.
 * SubscribeService has to succeed first, since it stores the host line and subscription number
 * that UnSubscribeService uses. Events are dropped unless a shared pointer owns the object.
 */
#include "generic_cp/GenericSubscribeHandle.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "generic_cp/GenericCPManager.h"
#include "network/IpInfo.h"
#include "network/NetworkLayer.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/format.hpp>

namespace lontavo {
namespace genericcp {

GenericSubscribeHandle::GenericSubscribeHandle(int handle, const std::string& udn,
                                               const std::string& serviceType)
    : control_point_(handle), udn_(udn), service_type_(serviceType), subscription_(0),
      subscribed_(false) {}

// Success here does not set subscribed_; that takes a separate call of SetSubscribed.
int GenericSubscribeHandle::SubscribeService() {
    qnd_upnp::cp_discovery::DetailedDeviceInfo details;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn_, &details) != QND_SUCCESS)
        return GCP_INVALID_PARAMS;
    std::string agent;
    // Without a manager the agent text stays empty and subscribing goes on.
    if (boost::shared_ptr<GenericCPManager> manager = GenericCPManager::PeekInstance())
        manager->GetUserAgent(agent);
    const qnd_upnp::cp_discovery::DeviceServiceInfo* service = nullptr;
    for (const qnd_upnp::cp_discovery::DeviceServiceInfo& listed : details.serviceList) {
        // Part of the type is enough: "AVTransport" finds
        // "urn:schemas-upnp-org:service:AVTransport:1". The first match in list order wins.
        if (listed.serviceType.find(service_type_) != std::string::npos) {
            // Points into `details`, so it is valid only while that local lives and its list is
            // unchanged.
            service = &listed;
            break;
        }
    }
    if (!service) return GCP_SEND_FAILED;
    // Kept in a member because UnSubscribeService passes the same line again.
    host_line_ = (boost::format("HOST:%s:%d") % details.deviceIp % details.port).str();
    // The last TCP server on the device's local address receives its NOTIFYs.
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > servers;
    qnd_upnp::network_layer::GetConfiguredTcpPorts(servers);
    std::string callbackBase;
    for (const boost::shared_ptr<qnd_upnp::network_layer::IpInfo>& server : servers)
        if (server->ip_address == details.localIp)
            callbackBase = (boost::format("http://%s:%d") % server->ip_address % server->port).str();
    if (callbackBase.empty()) return GCP_SEND_FAILED;
    std::string eventUrl;
    const int resolved = qnd_upnp::utils::StringUtils::GetAbsoluteUri(
        service->eventSubURL, details.urlBase, details.deviceIp, details.port,
        details.locationBase, eventUrl);
    if (resolved != QND_SUCCESS) return resolved;
    int subscription = 0;
    const int rc = qnd_upnp::cp_control::Subscribe(udn_, host_line_, agent, callbackBase, eventUrl,
                                                   this, subscription);
    // Stored only on success, so after a failed first attempt the number is still 0.
    if (rc == QND_SUCCESS) subscription_ = subscription;
    return rc;
}

int GenericSubscribeHandle::UnSubscribeService() {
    return qnd_upnp::cp_control::Unsubscribe(subscription_.load(), host_line_);
}

// A std::exception thrown while parsing or by the callback ends here in the log and does not reach
// the code that delivers the event.
void GenericSubscribeHandle::OnEventReceived(const std::string& body) {
    try {
        // The callback is handed this handle's UDN: the handle lives until it returns, even
        // when the callback unsubscribes it (its list's reference goes then).
        boost::weak_ptr<GenericSubscribeHandle> weak = weak_from_this();
        boost::shared_ptr<GenericSubscribeHandle> self = weak.lock();
        // lock() gives null when no shared pointer owns this object any more.
        if (!self) return;
        __Deliver(body);
    } catch (const std::exception& e) {
        QND_LOG(qnd_utils::log::QND_MOD_GCP, qnd_utils::log::QND_LEVEL_ERROR, "Exception: %s",
                e.what());
    }
}

void GenericSubscribeHandle::__Deliver(const std::string& body) {
    boost::shared_ptr<GenericCPManager> manager = GenericCPManager::PeekInstance();
    if (!manager) return;
    // Declared after `manager`, so it is destroyed first, while the manager it was given is still
    // held. It lasts until the function returns and so spans the callback.
    qnd_upnp::utils::CallbackUseCount::ThreadUse use(*manager);
    CPEventCallback callback = nullptr;
    if (use.Refused() || manager->GetEventListenerForCP(control_point_, callback) != QND_SUCCESS ||
        !callback)
        return;
    qnd_upnp::cp_utils::CPUtilsArgumentList variables;
    // A body without any variable (no property set, or one without properties) is unreadable.
    if (qnd_upnp::cp_utils::ParseEventNotification(body, variables) != QND_SUCCESS ||
        variables.empty()) {
        callback(udn_.c_str(), GCP_EVENT_PARSE_FAILED, nullptr);
        return;
    }
    // Stays null if the conversion fails: the callback then gets the error code without a chain,
    // and freeing null does nothing. A chain that was built is freed as soon as the callback
    // returns, so the callback must copy what it wants to keep.
    CPArgument* chain = nullptr;
    const int rc = GetCPArgumentListFromArgumentList(&chain, variables);
    callback(udn_.c_str(), static_cast<errorcodes>(rc), chain);
    FreeCPArgumentList(chain);
}

}  // namespace genericcp
}  // namespace lontavo
