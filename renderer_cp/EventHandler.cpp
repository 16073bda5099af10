/*
 * Subscribes to the events of a renderer's services and turns each notification into name and
 * value pairs for two receivers. A notification passes the delivery gate, is parsed down to its
 * LastChange document, goes to the status listener and, if that one agrees, on to the event
 * listener. One mutex guards the subscription state, another the device, the status pointer and
 * the record of running deliveries; neither is held during network calls or listener callbacks.
 * UnRegisterListeners cuts the handler off from its device and waits for deliveries on other
 * threads.
 */
#include "renderer_cp/EventHandler.h"

#include "control/CPControl.h"
#include "control/CPUtils.h"
#include "control/CPValueUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "network/NetworkLayer.h"
#include "renderer_cp/Mrcp.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/XmlParser.h"

#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include <new>

namespace lontavo {
namespace mrcp {

using qnd_upnp::cp_utils::CPUtilsArgument;
using qnd_upnp::cp_utils::CPUtilsArgumentList;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;
using qnd_utils::log::QND_MOD_PROFILE_UTILS;

EventHandler::EventHandler(profile_utils::GenericDevice* device, status_update_listener* status)
    : device_(device),
      status_(status),
      listener_(nullptr),
      subscribed_(false),
      subscribing_(false),
      cancelled_(false) {}

// Ends no subscription; that is left to UnSubscribe.
EventHandler::~EventHandler() {
    listener_ = nullptr;
}

// Held weakly, so the handler does not keep its owner alive between events; OnEventReceived takes
// a strong reference for the length of one delivery.
void EventHandler::SetKeepAlive(boost::weak_ptr<void> owner) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    keep_alive_ = owner;
}

// Runs in three steps: claim the subscription under the mutex, subscribe without it, then publish
// the handles under it again. A second call fails while the first is under way or its
// subscriptions stand.
int EventHandler::Subscribe() {
    {
        boost::lock_guard<boost::mutex> subscription(subscription_mutex_);
        if (subscribed_ || subscribing_) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "Already subscribed to the device");
            return QND_FAILURE;
        }
        // This flag keeps other callers out once the mutex is released, and tells UnSubscribe that
        // there are no handles to take yet.
        subscribing_ = true;
        cancelled_ = false;
    }
    std::vector<int> handles;
    const int rc = __SubscribeAll(handles);
    {
        boost::lock_guard<boost::mutex> subscription(subscription_mutex_);
        subscribing_ = false;
        if (!cancelled_) {
            // Services subscribed before a failure stay subscribed; UnSubscribe releases them.
            handles_.insert(handles_.end(), handles.begin(), handles.end());
            // Set even when rc is a failure: if the third of three services fails, two handles are
            // stored and UnSubscribe must still be able to end them. With no handle at all,
            // Subscribe can simply be called again.
            if (!handles.empty()) subscribed_ = true;
            return rc;
        }
        cancelled_ = false;
    }
    // An UnSubscribe came while the services were being subscribed (the renderer left the
    // list meanwhile): what was subscribed ends here, so no subscription outlives it.
    std::string udn;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (device_) device_->GetUID(udn);
    }
    // These handles were never put into handles_, so no other call can release them.
    __Release(handles);
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Subscription to the device %s ended by an unsubscribe",
            udn.c_str());
    return MRCP_SUBSCRIPTION_FAILED;
}

// Appends a handle for each service subscribed and returns at the first failure, leaving the
// earlier handles in the vector for Subscribe to store or release.
int EventHandler::__SubscribeAll(std::vector<int>& handles) {
    std::string ip, udn;
    int port = 0;
    {
        // The device's values are copied under the lock because UnRegisterListeners may clear the
        // pointer at any time; the slow calls below use only the copies.
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (!device_) return QND_FAILURE;
        device_->GetIPAdress(ip);
        device_->GetPort(port);
        device_->GetUID(udn);
    }
    const std::string hostLine = (boost::format("HOST:%s:%d") % ip % port).str();
    std::string localIp;
    if (qnd_upnp::network_layer::GetOutgoingIPaddress(ip, localIp) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "No interface is found");
        return QND_FAILURE;
    }
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > servers;
    // A failure here is only logged; if no server matches below, the empty callback address ends
    // the attempt.
    if (qnd_upnp::network_layer::GetConfiguredTcpPorts(servers) != QND_SUCCESS)
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_DEBUG, "Get Configured Tcp Ports failed.");
    std::string callbackBase;
    for (const boost::shared_ptr<qnd_upnp::network_layer::IpInfo>& server : servers) {
        // The renderer has to reach the callback, so it must name a local server on the interface
        // that leads to that renderer. If several servers match, the last one is used.
        if (server && server->ip_address == localIp)
            callbackBase = (boost::format("http://%s:%d") % localIp % server->port).str();
    }
    if (callbackBase.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Callback uri is empty!");
        return MRCP_DEVICE_NOT_FOUND;
    }
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in getting detailed device info");
        return MRCP_DEVICE_NOT_FOUND;
    }
    std::string userAgent;
    Mrcp::GetInstance()->GetUserAgent(userAgent);
    // Every service the renderer lists gets its own subscription, with this handler as the
    // receiver of its events.
    for (const qnd_upnp::cp_discovery::DeviceServiceInfo& service : info.serviceList) {
        std::string eventUrl;
        if (qnd_upnp::utils::StringUtils::GetAbsoluteUri(service.eventSubURL, info.urlBase,
                                                         info.deviceIp, info.port,
                                                         info.locationBase,
                                                         eventUrl) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in Forming control URI");
            return QND_FAILURE;
        }
        int handle = 0;
        if (qnd_upnp::cp_control::Subscribe(udn, hostLine, userAgent, callbackBase, eventUrl, this,
                                            handle) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Subscription to the device %s is failed",
                    udn.c_str());
            return MRCP_SUBSCRIPTION_FAILED;
        }
        handles.push_back(handle);
    }
    return QND_SUCCESS;
}

// Either takes over the stored handles and releases them, or, during a Subscribe, only leaves a
// cancel mark. In that second case success means that the end is requested, not that it has
// happened.
int EventHandler::UnSubscribe() {
    std::vector<int> handles;
    {
        boost::lock_guard<boost::mutex> subscription(subscription_mutex_);
        if (subscribing_) {
            // Not waited for (it may wait for an event in delivery on this very thread): the
            // Subscribe under way ends its subscriptions itself.
            cancelled_ = true;
            return QND_SUCCESS;
        }
        if (!subscribed_) return MRCP_NOT_SUBSCRIBED;
        // Swapping the handles out under the mutex gives them to this call alone; a second call
        // finds subscribed_ false and returns MRCP_NOT_SUBSCRIBED.
        handles.swap(handles_);
        subscribed_ = false;
    }
    __Release(handles);
    return QND_SUCCESS;
}

// Tries every handle even when one fails; failures are logged and not returned, so callers treat
// the handles as spent.
void EventHandler::__Release(const std::vector<int>& handles) {
    std::string ip;
    int port = 0;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (device_) {
            device_->GetIPAdress(ip);
            device_->GetPort(port);
        }
    }
    const std::string hostLine = (boost::format("HOST:%s:%d") % ip % port).str();
    // Control and eventing waits here for a delivery in progress, whose listener may take any
    // lock of the renderer control point: none is held.
    for (int handle : handles) {
        if (qnd_upnp::cp_control::Unsubscribe(handle, hostLine) == QND_SUCCESS)
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_INFO, "unsubscribed to index = %d", handle);
        else
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Error in unsubscribing to index = %d  ",
                    handle);
    }
}

// Still false while a Subscribe is under way, since the flag is set only when its handles are
// stored.
bool EventHandler::IsSubscribed() {
    return subscribed_;
}

int EventHandler::SetEventListner(MediaRendererEventListener* listener) {
    listener_ = listener;
    return QND_SUCCESS;
}

// Clears the pointers first, so that no new delivery can start, then waits for those on other
// threads. The calling thread's own entries are left out, or a call from inside a listener would
// wait for itself. With two deliveries, one of them on this thread, 2 > 1 waits; once the other
// ends, 1 > 1 is false and the call returns.
void EventHandler::UnRegisterListeners() {
    const boost::thread::id self = boost::this_thread::get_id();
    boost::unique_lock<boost::mutex> lock(mutex_);
    device_ = nullptr;
    status_ = nullptr;
    while (delivering_.size() > delivering_.count(self)) delivered_.wait(lock);
}

// Unescapes the LastChange text, parses it as a document of its own and appends the variables
// found under its root. A root without children is a valid event with nothing in it: the result is
// true and nothing is added.
bool EventHandler::_ParseLastChange(const std::string& lastChange, CPUtilsArgumentList& variables) {
    std::string document;
    qnd_upnp::cp_utils::UnescapeXmlValue(lastChange, document);
    qnd_upnp::utils::XmlParser parser;
    if (!qnd_upnp::utils::XmlParserGetDomMA(document, parser)) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "XML Parsing Failed");
        qnd_upnp::utils::XmlParserDestroy(parser);
        return false;
    }
    qnd_upnp::utils::NodeXml* node = nullptr;
    if (!qnd_upnp::utils::XmlParserGetFirstNode(parser, node)) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "ROOT node is empty in the XML");
        qnd_upnp::utils::XmlParserDestroy(parser);
        return false;
    }
    // The root was fetched only to prove that there is one; it is freed before the same pointer
    // takes the child node.
    qnd_upnp::utils::XmlParserFreeNode(node);
    node = nullptr;
    if (!qnd_upnp::utils::XmlParserGetChildNode(parser, node)) {
        QND_LOG(QND_MOD_PROFILE_UTILS, QND_LEVEL_ERROR, "Child node is empty in the XML");
        qnd_upnp::utils::XmlParserDestroy(parser);
        return true;
    }
    CPUtilsArgumentList found;
    if (qnd_upnp::cp_utils::MakeArgumentList(node, parser, found) != QND_SUCCESS) return false;
    // The values stand as the document holds them: a metadata value is decoded here once.
    for (CPUtilsArgument& variable : found) {
        std::string value;
        // Decoded into a separate string, so a value that fails to decode stays as it was.
        if (qnd_upnp::cp_utils::UnescapeXmlValue(variable.m_value, value) == QND_SUCCESS)
            variable.m_value = value;
        variables.push_back(variable);
    }
    return true;
}

void EventHandler::OnEventReceived(const std::string& body) {
    // The pass lives until the method returns, so it spans the parsing and both listener calls.
    qnd_upnp::utils::DeliveryGate::Pass pass(Mrcp::Deliveries());
    if (!pass.Admitted()) return;
    CPUtilsArgumentList properties;
    if (qnd_upnp::cp_utils::ParseEventNotification(body, properties) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "error in parsing the event notify message");
        return;
    }
    const CPUtilsArgument* lastChange = nullptr;
    for (const CPUtilsArgument& property : properties) {
        // Only the first LastChange is used; a notification without one is dropped silently.
        if (property.m_name == "LastChange") {
            lastChange = &property;
            break;
        }
    }
    if (!lastChange) return;
    CPUtilsArgumentList variables;
    if (!_ParseLastChange(lastChange->m_value, variables)) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "_ParseLastChange failed!!");
        return;
    }
    const boost::thread::id self = boost::this_thread::get_id();
    boost::shared_ptr<void> owner;
    status_update_listener* status = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // This check and the insert into delivering_ share one lock, so UnRegisterListeners either
        // stops the delivery here or sees it and waits.
        if (!status_) return;
        // The strong reference keeps the owner alive if a listener drops the last other one during
        // the callbacks.
        owner = keep_alive_.lock();
        status = status_;
        delivering_.insert(self);
    }
    // No lock of the handler held: the renderer may send a Seek, the listener may rescan or
    // stop (UnRegisterListeners waits for this delivery, unless it comes from inside it).
    if (status->OnEventReceived(variables)) _EventNotificationReceived(variables);
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Erasing through find removes a single entry; erasing by thread id would also drop an
        // outer delivery on the same thread.
        delivering_.erase(delivering_.find(self));
        delivered_.notify_all();
    }
    // The last reference may go here, after the handler's work is done.
    owner.reset();
}

// Copies the variables into shared event records and hands them over in one call, in the order
// they were parsed. If an allocation fails, nothing is reported, not even the events already
// built.
void EventHandler::_EventNotificationReceived(const CPUtilsArgumentList& variables) {
    std::list<boost::shared_ptr<MediaRendererEvent> > events;
    for (const CPUtilsArgument& variable : variables) {
        boost::shared_ptr<MediaRendererEvent> event(new (std::nothrow) MediaRendererEvent());
        if (!event) {
            QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "memory allocation failed");
            return;
        }
        event->name = variable.m_name;
        event->value = variable.m_value;
        events.push_back(event);
    }
    // A local copy, so that the null check and the call below use the same pointer.
    MediaRendererEventListener* listener = listener_;
    if (!listener) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "event listener is not set!");
        return;
    }
    std::string udn;
    {
        // Locked only to read the identifier, since the status listener's callback may have led to
        // a teardown; the lock is gone again before the listener runs.
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Torn down meanwhile: nothing is reported through it any more.
        if (!device_) return;
        device_->GetUID(udn);
    }
    listener->OnEventReceived(udn, events);
}

}  // namespace mrcp
}  // namespace lontavo
