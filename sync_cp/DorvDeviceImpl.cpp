/*
 * Implements one PC-sync device: its descriptive values, its actions and its event subscriptions.
 * Actions become a list of named arguments that the manager sends to the device's UDN. Subscribe
 * walks the services discovery knows for that UDN and makes one subscription for each event URL,
 * with the member event_listener_ as the receiver. The list of subscriptions is shared between
 * Subscribe and UnSubscribe, which may overlap; subscription_mutex_ guards it but is not held
 * during network requests, and serial numbers tell a call whether its entry is still there. UDN,
 * address and port must be set before either actions or subscriptions are used.
 */
#include "sync_cp/DorvDeviceImpl.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "network/IpInfo.h"
#include "network/NetworkLayer.h"
#include "sync_cp/DORVCPManager.h"
#include "sync_cp/DorvServiceTypes.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>

namespace lontavo {
namespace dorvcp {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_DORV_CP;

using profile_utils::CPDeviceIcon;
using profile_utils::DeviceDomain;

// With own_action_listener_ false, results go to the manager's listener until this device is given
// one. next_serial_ is raised before use, so the first serial is 1.
DorvDeviceImpl::DorvDeviceImpl()
    : port_(0),
      next_serial_(0),
      domain_(profile_utils::DEVICE_DOMAIN_UNDETERMINED),
      action_listener_(nullptr),
      own_action_listener_(false) {}

// cp_control was given the address of event_listener_, a member of this object, so the
// subscriptions are cancelled before the members go. The requests run on whichever thread releases
// the last reference.
DorvDeviceImpl::~DorvDeviceImpl() {
    UnSubscribe();
}

// The setters' results are not passed on: an empty UDN or address is logged and leaves the earlier
// value in place, while an empty name or model is replaced by its default. Domain, manufacturer
// and model description are not touched.
void DorvDeviceImpl::SetDeviceInfo(const std::string& udn, const std::string& friendlyName,
                                   const std::string& modelName, const std::string& ipAddress,
                                   int port,
                                   const std::list<boost::shared_ptr<CPDeviceIcon> >& icons) {
    SetDeviceUID(udn);
    SetDeviceName(friendlyName);
    SetModelName(modelName);
    SetIPAddress(ipAddress);
    SetPort(port);
    SetIconList(icons);
}

void DorvDeviceImpl::GetActionResponseListener(DorvDeviceActionResponseListener** listener) {
    if (!listener) return;
    // The flag, not the pointer, decides: a device whose own listener was set to null reports to
    // nobody, whereas one that was never given a listener falls back to the manager's.
    if (own_action_listener_) {
        *listener = action_listener_;
        return;
    }
    // There may be no manager at this point; the caller then gets null.
    boost::shared_ptr<DORVCPManager> manager = DORVCPManager::PeekInstance();
    *listener = manager ? manager->ActionResponseListener() : nullptr;
}

int DorvDeviceImpl::SetModelName(const std::string& modelName) {
    model_name_ = modelName.empty() ? "NA" : modelName;
    return QND_SUCCESS;
}

// Refuses an empty address and keeps the old one, since the HOST line and the choice of callback
// address are both built from it.
int DorvDeviceImpl::SetIPAddress(const std::string& ipAddress) {
    if (ipAddress.empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Ip address empty");
        return QND_FAILURE;
    }
    ip_address_ = ipAddress;
    return QND_SUCCESS;
}

void DorvDeviceImpl::SetPort(const int& port) {
    port_ = port;
}

int DorvDeviceImpl::SetDeviceName(const std::string& name) {
    device_name_ = name.empty() ? "Dorv" : name;
    return QND_SUCCESS;
}

// The UDN is the key for discovery lookups, actions and subscriptions, so an empty one is refused
// and the old one kept.
int DorvDeviceImpl::SetDeviceUID(const std::string& udn) {
    if (udn.empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Device uid empty");
        return QND_FAILURE;
    }
    udn_ = udn;
    return QND_SUCCESS;
}

void DorvDeviceImpl::SetDeviceDomain(DeviceDomain domain) {
    domain_ = domain;
}

int DorvDeviceImpl::SetManufacturer(const std::string& manufacturer) {
    manufacturer_ = manufacturer.empty() ? "NA" : manufacturer;
    return QND_SUCCESS;
}

int DorvDeviceImpl::SetModelDescription(const std::string& description) {
    model_description_ = description.empty() ? "NA" : description;
    return QND_SUCCESS;
}

int DorvDeviceImpl::SetIconList(const std::list<boost::shared_ptr<CPDeviceIcon> >& icons) {
    icons_ = icons;
    return QND_SUCCESS;
}

void DorvDeviceImpl::GetModelName(std::string& modelName) {
    modelName = model_name_;
}
void DorvDeviceImpl::GetIPAdress(std::string& ip) {
    ip = ip_address_;
}
void DorvDeviceImpl::GetPort(int& port) {
    port = port_;
}
void DorvDeviceImpl::GetDeviceName(std::string& name) {
    name = device_name_;
}
void DorvDeviceImpl::GetIconList(std::list<boost::shared_ptr<CPDeviceIcon> >& icons) {
    icons = icons_;
}
void DorvDeviceImpl::GetUID(std::string& udn) {
    udn = udn_;
}
void DorvDeviceImpl::GetDeviceDomain(DeviceDomain& domain) {
    domain = domain_;
}
void DorvDeviceImpl::GetManufacturer(std::string& manufacturer) {
    manufacturer = manufacturer_;
}
void DorvDeviceImpl::GetModelDescription(std::string& description) {
    description = model_description_;
}

// Asks discovery afresh on each call instead of keeping a copy. If the details hold no
// description, the caller's string has already been emptied when QND_FAILURE is returned.
int DorvDeviceImpl::GetDeviceDescription(boost::shared_ptr<std::string>& description) {
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn_, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed");
        return QND_FAILURE;
    }
    // A string the caller already supplies is overwritten in place, so other holders of the same
    // pointer see the new text; one is allocated only for a null pointer.
    if (!description) description.reset(new std::string());
    *description = info.description;
    if (description->empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Device description empty");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

// The text is fetched into a local first, so a failure leaves the caller's string as it was.
// Unlike GetDeviceDescription, an empty text that discovery reports with success is passed on as
// success.
int DorvDeviceImpl::GetServiceDescription(const std::string& serviceType,
                                          boost::shared_ptr<std::string>& description) {
    if (serviceType.empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Service Type Empty");
        return QND_FAILURE;
    }
    std::string text;
    if (qnd_upnp::cp_discovery::GetServiceDescription(udn_, serviceType, text) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetServiceDescription failed");
        return QND_FAILURE;
    }
    if (!description) description.reset(new std::string());
    *description = text;
    return QND_SUCCESS;
}

// Common path of the three actions. It hands the arguments over in the order listed and checks
// none of the values, so an empty text is passed on like any other. The manager's result and
// request id go back to the caller unchanged.
int DorvDeviceImpl::__Invoke(const char* action,
                             const std::list<std::pair<const char*, std::string> >& args,
                             int& requestId) {
    qnd_upnp::cp_utils::CPUtilsArgumentList arguments;
    for (const std::pair<const char*, std::string>& arg : args)
        qnd_upnp::cp_utils::SetListArgument(arg.first, arg.second, arguments);
    // The device is named by its UDN, not by a pointer to this object.
    return DORVCPManager::GetInstance()->ActionInvoke(udn_, action, DorvSyncManagerServiceType(),
                                                      arguments, requestId);
}

int DorvDeviceImpl::SetSyncConnectionInfo(const std::string& ipAddress,
                                          const std::string& portNumber,
                                          const std::string& deviceModel,
                                          const std::string& connectionType, int& requestId) {
    return __Invoke("SetSyncConnectionInfo",
                    {{"IPAddress", ipAddress},
                     {"PortNumber", portNumber},
                     {"DeviceModel", deviceModel},
                     {"ConnectionType", connectionType}},
                    requestId);
}

int DorvDeviceImpl::SetAutoSyncConnectionInfo(const std::string& uniqueDeviceId,
                                              const std::string& ipAddress,
                                              const std::string& portNumber,
                                              const std::string& deviceModel,
                                              const std::string& connectionType, int& requestId) {
    return __Invoke("SetAutoSyncConnectionInfo",
                    {{"UniqueDeviceID", uniqueDeviceId},
                     {"IPAddress", ipAddress},
                     {"PortNumber", portNumber},
                     {"DeviceModel", deviceModel},
                     {"ConnectionType", connectionType}},
                    requestId);
}

int DorvDeviceImpl::OptionalCommand(const std::string& ipAddress, const std::string& commandName,
                                    const std::string& argument1, const std::string& argument2,
                                    int& requestId) {
    return __Invoke("OptionalCommand",
                    {{"IPAddress", ipAddress},
                     {"CommandName", commandName},
                     {"Argument1", argument1},
                     {"Argument2", argument2}},
                    requestId);
}

// Setting null counts as a choice too: the flag stays true from here on, and the manager's
// listener is no longer used for this device.
void DorvDeviceImpl::SetActionResponseListener(DorvDeviceActionResponseListener* listener) {
    action_listener_ = listener;
    own_action_listener_ = true;
}

// Only the target inside event_listener_ changes. Subscriptions hold the address of
// event_listener_ itself, so a listener can be set or replaced without subscribing again.
void DorvDeviceImpl::SetEventResponseListener(DorvDeviceEventListener* listener) {
    event_listener_.SetEventListener(listener);
}

std::string DorvDeviceImpl::__HostLine() {
    std::string ip;
    int port = 0;
    GetIPAdress(ip);
    GetPort(port);
    return (boost::format("HOST:%s:%d") % ip % port).str();
}

// Works in three steps: find a local server address the device can reach, fetch the device's
// services from discovery, then subscribe to each that has an event URL. It may be called again at
// any time, as event URLs already in the list are skipped.
int DorvDeviceImpl::Subscribe() {
    std::string ip, localIp;
    GetIPAdress(ip);
    if (qnd_upnp::network_layer::GetOutgoingIPaddress(ip, localIp) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetOutgoingIPaddress failed");
        return QND_FAILURE;
    }
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > servers;
    // A failure here is only logged: the server list stays empty, no callback URL results, and the
    // check below returns MSCP_NO_CALLBACK_URI.
    if (qnd_upnp::network_layer::GetConfiguredTcpPorts(servers) != QND_SUCCESS)
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_DEBUG, "GetConfiguredTcpPorts failed");
    std::string callbackUri;
    for (const boost::shared_ptr<qnd_upnp::network_layer::IpInfo>& server : servers) {
        // The device has to connect back to this URL, so the server must listen on the local
        // address used to reach it. With servers on port 5000 of another interface and port 5001
        // of localIp, the URL gets port 5001.
        if (server && server->ip_address == localIp) {
            callbackUri = (boost::format("http://%s:%d") % server->ip_address % server->port).str();
            break;
        }
    }
    if (callbackUri.empty()) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "callback_uri is empty");
        return MSCP_NO_CALLBACK_URI;
    }
    std::string udn;
    GetUID(udn);
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed");
        return QND_FAILURE;
    }
    const std::string hostLine = __HostLine();
    std::string userAgent;
    DORVCPManager::GetInstance()->GetUserAgent(userAgent);
    for (const qnd_upnp::cp_discovery::DeviceServiceInfo& service : info.serviceList) {
        // A service without an event URL has nothing to send.
        if (service.eventSubURL.empty()) {
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_DEBUG, "No eventSubURL for %s",
                    service.serviceType.c_str());
            continue;
        }
        std::string eventUrl;
        // An event URL may be relative in the description. The absolute form is needed for the
        // request and is also the key by which __SubscribeService recognises a service it already
        // has.
        if (qnd_upnp::utils::StringUtils::GetAbsoluteUri(
                service.eventSubURL, info.urlBase, info.deviceIp, info.port, info.locationBase,
                eventUrl) != QND_SUCCESS) {
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "GetAbsoluteUri failed");
            return QND_FAILURE;
        }
        // The first failure ends the loop, but earlier subscriptions stay. If the second of three
        // services fails, the first keeps its entry and the third is not tried; the next Subscribe
        // skips the first and resumes with the second.
        if (__SubscribeService(hostLine, userAgent, callbackUri, eventUrl) != QND_SUCCESS) {
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Subscribe failed");
            return QND_FAILURE;
        }
    }
    return QND_SUCCESS;
}

// Reserves an entry under the lock, makes the request without it, then looks the entry up again to
// store the handle, drop it, or find that UnSubscribe has taken it.
int DorvDeviceImpl::__SubscribeService(const std::string& hostLine, const std::string& userAgent,
                                       const std::string& callbackUri,
                                       const std::string& eventUrl) {
    unsigned long serial = 0;
    {
        // A service subscribed already, or being subscribed by another call, is not asked
        // again: the listener would hear each of its events twice.
        boost::lock_guard<boost::mutex> lock(subscription_mutex_);
        if (std::any_of(subscriptions_.begin(), subscriptions_.end(),
                        [&](const Subscription& s) { return s.event_url == eventUrl; }))
            return QND_SUCCESS;
        serial = ++next_serial_;
        // Handle 0 marks a request still under way. The entry goes in before the request so that a
        // parallel call for the same URL finds it and returns.
        subscriptions_.push_back(Subscription{eventUrl, 0, serial});
    }
    int handle = 0;
    const int rc = qnd_upnp::cp_control::Subscribe(udn_, hostLine, userAgent, callbackUri, eventUrl,
                                                   &event_listener_, handle);
    bool withdrawn = false;
    {
        boost::lock_guard<boost::mutex> lock(subscription_mutex_);
        // Searched by serial, not by URL. Say this call reserved serial 1, UnSubscribe emptied the
        // list, and a new call reserved serial 2 for the same URL: a search by URL would put this
        // handle into the other call's entry, while serial 1 is correctly found missing.
        auto entry = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                  [&](const Subscription& s) { return s.serial == serial; });
        if (entry == subscriptions_.end()) {
            withdrawn = true;
        } else if (rc != QND_SUCCESS) {
            // Dropping the reservation lets a later Subscribe try this URL again.
            subscriptions_.erase(entry);
        } else {
            entry->handle = handle;
        }
    }
    // Tested before withdrawn, because a failed request has no handle to cancel.
    if (rc != QND_SUCCESS) return rc;
    // UnSubscribe ran while this SUBSCRIBE was being made: it is withdrawn at once.
    if (withdrawn && qnd_upnp::cp_control::Unsubscribe(handle, hostLine) != QND_SUCCESS)
        QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Error in unsubscribing to index = %d ", handle);
    return QND_SUCCESS;
}

// Returns QND_SUCCESS whatever the single requests give; failures are only logged. The list is
// empty afterwards, so a following Subscribe starts from nothing.
int DorvDeviceImpl::UnSubscribe() {
    std::vector<Subscription> taken;
    {
        boost::lock_guard<boost::mutex> lock(subscription_mutex_);
        // Swapping the whole list out lets the requests run without the lock, and two calls at
        // once cannot cancel the same handle twice. It also tells a Subscribe in progress, which
        // no longer finds its serial, to withdraw its own handle.
        taken.swap(subscriptions_);
    }
    if (taken.empty()) return QND_SUCCESS;
    const std::string hostLine = __HostLine();
    for (const Subscription& subscription : taken) {
        // A handle still being made is withdrawn by the Subscribe call that makes it.
        if (subscription.handle <= 0) continue;
        // The entry has already left the list, so a cancellation that fails is not tried again by
        // a later call.
        if (qnd_upnp::cp_control::Unsubscribe(subscription.handle, hostLine) != QND_SUCCESS)
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_ERROR, "Error in unsubscribing to index = %d ",
                    subscription.handle);
        else
            QND_LOG(QND_MOD_DORV_CP, QND_LEVEL_INFO, "unsubscribed to index = %d ",
                    subscription.handle);
    }
    return QND_SUCCESS;
}

}  // namespace dorvcp
}  // namespace lontavo
