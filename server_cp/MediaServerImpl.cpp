/*
 * Turns calls on a media server object into SOAP requests and keeps its event subscriptions.
 * Action methods build the argument part of the envelope and pass it to __SendAction, which adds
 * the opening and hands the request to MSCPManager; the return value tells only whether that
 * hand-over worked. SetDeviceInfo has to run first, because the requests take the UDN and the
 * service types from it unchecked. Subscribe and UnSubscribe share subscriptions_ under
 * subscription_mutex_, but make their network calls with the mutex released.
 */
#include "server_cp/MediaServerImpl.h"

#include "control/CPControl.h"
#include "control/CPValueUtils.h"
#include "discovery/DiscoveryInterface.h"
#include "network/IpInfo.h"
#include "network/NetworkLayer.h"
#include "server_cp/MSCPManager.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"
#include "utils/XmlEscape.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace lontavo {
namespace mscp {

using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_MSCP;

using profile_utils::CPDeviceIcon;
using profile_utils::DeviceDomain;

namespace {

// Both openings stop right after the "u:" prefix so that the action name can be appended directly.
// They differ only in the order of the two Envelope attributes, which XML treats as equal; each
// action picks one through formB.
const char kFormA[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
const char kFormB[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:";
// Starts with the bracket that closes the action's end tag, so the text put before it must stop at
// the bare action name.
const char kEnd[] = "></s:Body></s:Envelope>";

// An argument value as SOAP character data: a value with markup characters must not change
// the request's structure.
std::string Arg(const std::string& value) {
    std::string out;
    if (value.empty() || qnd_upnp::utils::XmlEscapeValue(value, out) != QND_SUCCESS) return value;
    return out;
}

// One argument element.
std::string Element(const char* name, const std::string& value) {
    // Only the value is escaped; the name goes in as it is and must be a valid element name. An
    // empty value still gives an element, just without content.
    return std::string("<") + name + ">" + Arg(value) + "</" + name + ">";
}

// A value inside the DIDL-Lite text of CreateObject: escaped once for the DIDL-Lite document
// and once more because that document travels as escaped text in Elements.
std::string DidlValue(const std::string& value) {
    // A title "A & B" becomes "A &amp; B" in the inner pass and "A &amp;amp; B" in the outer one.
    // The server removes one layer on reading Elements and the other on parsing the DIDL-Lite
    // text.
    return Arg(Arg(value));
}

// Types without a case of their own get the base item class, from which the three media classes
// derive.
std::string ClassOf(profile_utils::Item::ItemType type) {
    switch (type) {
        case profile_utils::Item::IMAGE:
            return "object.item.imageItem";
        case profile_utils::Item::AUDIO:
            return "object.item.audioItem";
        case profile_utils::Item::VIDEO:
            return "object.item.videoItem";
        case profile_utils::Item::CONTAINER:
            return "object.container";
        default:
            return "object.item";
    }
}

// Used only for an item that brings no resources. CONTAINER has no case here, unlike in ClassOf,
// and gets the full wildcard.
std::string DefaultProtocolInfo(profile_utils::Item::ItemType type) {
    switch (type) {
        case profile_utils::Item::IMAGE:
            return "http-get:*:image/jpeg:*";
        case profile_utils::Item::AUDIO:
            return "http-get:*:audio/mpeg:*";
        case profile_utils::Item::VIDEO:
            return "http-get:*:video/mp4:*";
        default:
            return "http-get:*:*:*";
    }
}

}  // namespace

MediaServerImpl::MediaServerImpl()
    : port_(0), domain_(profile_utils::DEVICE_DOMAIN_UNDETERMINED), response_listener_(nullptr) {}

MediaServerImpl::~MediaServerImpl() {
    // Must happen while the members still exist: the subscriptions were given the address of
    // event_listener_, and the host line is built from ip_address_ and port_.
    UnSubscribe();
}

void MediaServerImpl::SetDeviceInfo(const std::string& udn, const std::string& deviceName,
                                    const std::string& modelName, const std::string& ip, int port,
                                    DeviceDomain domain,
                                    const std::list<boost::shared_ptr<CPDeviceIcon> >& icons,
                                    const std::string& contentDirectoryType,
                                    const std::string& connectionManagerType) {
    // A refused UDN or address is logged and the remaining fields are stored all the same.
    // Manufacturer and model description are not part of this call and stay empty until their own
    // setters run.
    if (SetDeviceUID(udn) != QND_SUCCESS)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Set Device UID failed.");
    if (SetIPAddress(ip) != QND_SUCCESS)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Set IP Address failed.");
    SetPort(port);
    SetDeviceDomain(domain);
    SetIconList(icons);
    SetDeviceName(deviceName);
    SetModelName(modelName);
    // Stored without a check; they later become the service type in the SOAPACTION header and the
    // u namespace of the requests.
    content_directory_type_ = contentDirectoryType;
    connection_manager_type_ = connectionManagerType;
}

void MediaServerImpl::GetResponseListener(MediaServerActionResponseListener*& listener) {
    // An atomic read, so it may run while SetResponseListener changes the pointer. The result is
    // null as long as no listener is set.
    listener = response_listener_;
}

int MediaServerImpl::SetModelName(const std::string& name) {
    model_name_ = name.empty() ? "NA" : name;
    return QND_SUCCESS;
}

int MediaServerImpl::SetIPAddress(const std::string& ip) {
    if (ip.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Ip address empty");
        return QND_FAILURE;
    }
    ip_address_ = ip;
    return QND_SUCCESS;
}

void MediaServerImpl::SetPort(int port) {
    port_ = port;
}

int MediaServerImpl::SetDeviceName(const std::string& name) {
    device_name_ = name.empty() ? "Provider" : name;
    return QND_SUCCESS;
}

int MediaServerImpl::SetDeviceUID(const std::string& udn) {
    if (udn.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Device uid empty");
        return QND_FAILURE;
    }
    udn_ = udn;
    return QND_SUCCESS;
}

int MediaServerImpl::SetManufacturer(const std::string& manufacturer) {
    manufacturer_ = manufacturer.empty() ? "NA" : manufacturer;
    return QND_SUCCESS;
}

int MediaServerImpl::SetModelDescription(const std::string& description) {
    model_description_ = description.empty() ? "NA" : description;
    return QND_SUCCESS;
}

void MediaServerImpl::SetDeviceDomain(DeviceDomain domain) {
    domain_ = domain;
}

int MediaServerImpl::SetIconList(const std::list<boost::shared_ptr<CPDeviceIcon> >& icons) {
    // Copies the list but not the icons: the elements are shared pointers, so the caller and this
    // object refer to the same icon records.
    icons_ = icons;
    return QND_SUCCESS;
}

void MediaServerImpl::GetModelName(std::string& modelName) {
    modelName = model_name_;
}
void MediaServerImpl::GetIPAdress(std::string& ip) {
    ip = ip_address_;
}
void MediaServerImpl::GetPort(int& port) {
    port = port_;
}
void MediaServerImpl::GetDeviceName(std::string& name) {
    name = device_name_;
}
void MediaServerImpl::GetIconList(std::list<boost::shared_ptr<CPDeviceIcon> >& icons) {
    icons = icons_;
}
void MediaServerImpl::GetUID(std::string& udn) {
    udn = udn_;
}
void MediaServerImpl::GetDeviceDomain(DeviceDomain& domain) {
    domain = domain_;
}
void MediaServerImpl::GetManufacturer(std::string& manufacturer) {
    manufacturer = manufacturer_;
}
void MediaServerImpl::GetModelDescription(std::string& description) {
    description = model_description_;
}

int MediaServerImpl::GetDeviceDescription(boost::shared_ptr<std::string>& description) {
    // Fetched into a local first, so a failed lookup leaves the caller's string untouched.
    std::string text;
    if (qnd_upnp::cp_discovery::GetDeviceDescription(udn_, text) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetDeviceDescription failed!");
        return QND_FAILURE;
    }
    // A string the caller already holds is overwritten in place, so other holders of the same
    // pointer see the new text; a null pointer gets a new string.
    if (!description) description.reset(new std::string());
    *description = text;
    // Tested after the store, so on this failure the caller is left with an empty string and not
    // with its former text.
    if (description->empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Device description empty!");
        return QND_FAILURE;
    }
    return QND_SUCCESS;
}

int MediaServerImpl::GetServiceDescription(std::string const& serviceType,
                                           boost::shared_ptr<std::string>& description) {
    if (serviceType.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Service Type Empty");
        return QND_FAILURE;
    }
    std::string text;
    if (qnd_upnp::cp_discovery::GetServiceDescription(udn_, serviceType, text) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetServiceDescription failed");
        return QND_FAILURE;
    }
    if (!description) description.reset(new std::string());
    *description = text;
    // An empty text also ends in success here, unlike in GetDeviceDescription.
    return QND_SUCCESS;
}

// The start tag is left open after the xmlns:u attribute. The arguments string must therefore
// begin by closing it and must run to the end of the envelope.
int MediaServerImpl::__SendAction(const std::string& serviceType, const std::string& action,
                                  bool formB, const std::string& arguments, int& requestId,
                                  int requested) {
    // For the type "urn:schemas-upnp-org:service:ContentDirectory:1" and the action "Browse", the
    // quoted part is the type followed by "#Browse".
    const std::string soapAction = "SOAPACTION: \"" + serviceType + "#" + action + "\"";
    std::string envelope = formB ? kFormB : kFormA;
    envelope.append(action).append(" xmlns:u=\"").append(serviceType).append("\"");
    envelope.append(arguments);
    // The count travels beside the envelope, not in it. An error code of ActionInvoke goes back to
    // the caller unchanged.
    const int rc = MSCPManager::GetInstance()->ActionInvoke(udn_, serviceType, soapAction, envelope,
                                                            requestId, requested);
    if (rc != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "ActionInvoke failed");
        return rc;
    }
    return QND_SUCCESS;
}

int MediaServerImpl::GetSearchCapabilities(int& requestId) {
    // With no arguments, the string closes the start tag and goes straight on to the end tag,
    // which leaves an empty action element.
    return __SendAction(content_directory_type_, "GetSearchCapabilities", false,
                        "></u:GetSearchCapabilities" + std::string(kEnd), requestId);
}

int MediaServerImpl::GetSortCapabilities(int& requestId) {
    return __SendAction(content_directory_type_, "GetSortCapabilities", false,
                        "></u:GetSortCapabilities" + std::string(kEnd), requestId);
}

int MediaServerImpl::GetSystemUpdateID(int& requestId) {
    return __SendAction(content_directory_type_, "GetSystemUpdateID", false,
                        "></u:GetSystemUpdateID" + std::string(kEnd), requestId);
}

int MediaServerImpl::Search(const std::string& containerId, const std::string& searchCriteria,
                            const std::string& filter, int startIndex, int requestedCount,
                            const std::string& sortCriteria, int& requestId) {
    // Only the criteria are checked; an empty container id, filter or sort order is sent as an
    // empty element.
    if (searchCriteria.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Invalid input keyword");
        return QND_FAILURE;
    }
    // UPnP expects arguments in the order in which the service declares them, so the sequence of
    // these elements matters.
    const std::string arguments =
        ">" + Element("ContainerID", containerId) + Element("SearchCriteria", searchCriteria) +
        Element("Filter", filter) + Element("StartingIndex", std::to_string(startIndex)) +
        Element("RequestedCount", std::to_string(requestedCount)) +
        Element("SortCriteria", sortCriteria) + "</u:Search" + kEnd;
    // requestedCount is used twice: as RequestedCount for the server and as the limit that goes
    // with the request to the manager.
    return __SendAction(content_directory_type_, "Search", false, arguments, requestId,
                        requestedCount);
}

int MediaServerImpl::BrowseEx(const std::string& objectId, const std::string& filter,
                              int startIndex, int requestedCount, const std::string& sortCriteria,
                              BROWSE_TYPE type, int& requestId) {
    // Any type other than BROWSE_METADATA lists the children.
    const std::string flag = type == BROWSE_METADATA ? "BrowseMetadata" : "BrowseDirectChildren";
    const std::string arguments = ">" + Element("ObjectID", objectId) +
                                  Element("BrowseFlag", flag) + Element("Filter", filter) +
                                  Element("StartingIndex", std::to_string(startIndex)) +
                                  Element("RequestedCount", std::to_string(requestedCount)) +
                                  Element("SortCriteria", sortCriteria) + "</u:Browse" + kEnd;
    return __SendAction(content_directory_type_, "Browse", false, arguments, requestId,
                        requestedCount);
}

int MediaServerImpl::Browse(const std::string& objectId, int startIndex, int requestedCount,
                            BROWSE_TYPE type, int& requestId) {
    // The filter "*" asks for all properties, and the empty sort criteria leave the order to the
    // server.
    return BrowseEx(objectId, "*", startIndex, requestedCount, "", type, requestId);
}

int MediaServerImpl::FormCreateObjectElements(const std::string& containerId,
                                              const profile_utils::MediaItem& item,
                                              std::string& elements) {
    // The markup is written in escaped form because CreateObject puts this text into Elements
    // without another pass. Values need DidlValue to end up one level deeper than the markup. The
    // item id stays empty since the server assigns it.
    std::string didl =
        "&lt;DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"&gt;&lt;item id=\"\" parentID =\"" +
        DidlValue(containerId) + "\" restricted=\"0\"&gt;&lt;dc:title&gt;" + DidlValue(item.title) +
        "&lt;/dc:title&gt;&lt;upnp:class&gt;" + ClassOf(item.item_type) + "&lt;/upnp:class&gt;";
    // One empty res element tells the server what kind of content will follow: an AUDIO item
    // announces "http-get:*:audio/mpeg:*". The class and the default protocol info are constants
    // free of markup characters, so they skip DidlValue.
    if (item.resources.empty()) {
        didl +=
            "&lt;res protocolInfo=\"" + DefaultProtocolInfo(item.item_type) + "\"&gt;&lt;/res&gt;";
    } else {
        const std::string serverIp = ip_address_;
        for (const profile_utils::ItemRes& res : item.resources) {
            std::string resourceIp;
            // A single URI without a readable host ends the whole call. The elements parameter is
            // still unchanged then, because it is filled only by the swap at the end.
            const int rc = qnd_upnp::cp_utils::GetIPFromResource(res.uri, resourceIp);
            if (rc != QND_SUCCESS) {
                QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetIPFromResource failed");
                return rc;
            }
            std::string netmask;
            // Resources outside the server's subnet are left out. The default above is not brought
            // back for them, so an item whose resources are all skipped carries no res element.
            if (!qnd_upnp::network_layer::IsSameSubnet(resourceIp, serverIp, netmask)) continue;
            // Thumbnails are not offered.
            if (boost::algorithm::icontains(res.protocolInfo, "JPEG_TN")) continue;
            // Only the protocol info is sent. The URI served for the subnet test and does not
            // appear in the element.
            didl += "&lt;res protocolInfo=\"" + DidlValue(res.protocolInfo) + "\"&gt;&lt;/res&gt;";
        }
    }
    didl += "&lt;/item&gt;&lt;/DIDL-Lite&gt;";
    elements.swap(didl);
    return QND_SUCCESS;
}

int MediaServerImpl::CreateObject(const std::string& containerId,
                                  const profile_utils::MediaItem& item, int& requestId) {
    std::string elements;
    const int rc = FormCreateObjectElements(containerId, item, elements);
    if (rc != QND_SUCCESS) return rc;
    // Elements is written by hand because Element would escape the finished text once more. The
    // container id is needed in both places: escaped once here, and twice as the parent id inside
    // the DIDL-Lite text.
    const std::string arguments = ">" + Element("ContainerID", containerId) + "<Elements>" +
                                  elements + "</Elements></u:CreateObject" + kEnd;
    return __SendAction(content_directory_type_, "CreateObject", false, arguments, requestId);
}

int MediaServerImpl::ImportResource(const std::string& destinationUri, const std::string& sourceUri,
                                    int& requestId) {
    // The source goes out first although the parameters name the destination first. Both are plain
    // strings, so swapped arguments in a call would compile without a warning.
    const std::string arguments = ">" + Element("SourceURI", sourceUri) +
                                  Element("DestinationURI", destinationUri) + "</u:ImportResource" +
                                  kEnd;
    return __SendAction(content_directory_type_, "ImportResource", true, arguments, requestId);
}

int MediaServerImpl::ExportResource(const std::string& destinationUri, const std::string& sourceUri,
                                    int& requestId) {
    // Same reversal of source and destination as in ImportResource.
    const std::string arguments = ">" + Element("SourceURI", sourceUri) +
                                  Element("DestinationURI", destinationUri) + "</u:ExportResource" +
                                  kEnd;
    return __SendAction(content_directory_type_, "ExportResource", true, arguments, requestId);
}

int MediaServerImpl::DestroyObject(const std::string& objectId, int& requestId) {
    const std::string arguments = ">" + Element("ObjectID", objectId) + "</u:DestroyObject" + kEnd;
    return __SendAction(content_directory_type_, "DestroyObject", false, arguments, requestId);
}

int MediaServerImpl::DeleteResource(const std::string& resourceUri, int& requestId) {
    const std::string arguments =
        ">" + Element("ResourceURI", resourceUri) + "</u:DeleteResource" + kEnd;
    return __SendAction(content_directory_type_, "DeleteResource", true, arguments, requestId);
}

int MediaServerImpl::StopTransfer(const std::string& transferId, int& requestId) {
    // The action is called StopTransferResource on the wire. The name in this end tag must match
    // the one passed below, from which __SendAction writes the start tag.
    const std::string arguments =
        ">" + Element("TransferID", transferId) + "</u:StopTransferResource" + kEnd;
    return __SendAction(content_directory_type_, "StopTransferResource", true, arguments,
                        requestId);
}

int MediaServerImpl::GetTransferProgress(const std::string& transferId, int& requestId) {
    // The id is the one the server returned in its answer to ImportResource or ExportResource.
    const std::string arguments =
        ">" + Element("TransferID", transferId) + "</u:GetTransferProgress" + kEnd;
    return __SendAction(content_directory_type_, "GetTransferProgress", true, arguments, requestId);
}

int MediaServerImpl::GetProtocolInfo(char* unused, int& requestId) {
    (void)unused;
    // Goes to the ConnectionManager, not the ContentDirectory. The action element closes itself,
    // so there is no end tag for kEnd to complete and the envelope's end is spelled out.
    return __SendAction(connection_manager_type_, "GetProtocolInfo", true,
                        " /></s:Body></s:Envelope>", requestId);
}

int MediaServerImpl::XSetBookMark(int categoryType, int rid, const std::string& objectId,
                                  int positionSeconds, int& requestId) {
    // In UPnP the X_ prefix marks a vendor's own action, so a server may well not offer it.
    const std::string arguments =
        ">" + Element("CategoryType", std::to_string(categoryType)) +
        Element("RID", std::to_string(rid)) + Element("ObjectID", objectId) +
        Element("PosSecond", std::to_string(positionSeconds)) + "</u:X_SetBookmark" + kEnd;
    return __SendAction(content_directory_type_, "X_SetBookmark", true, arguments, requestId);
}

void MediaServerImpl::SetResponseListener(MediaServerActionResponseListener* listener) {
    // Kept as a bare pointer that this class does not delete.
    response_listener_ = listener;
}

void MediaServerImpl::SetEventListener(MediaServerEventListener* listener) {
    // Passes this object as the owner, from which the receiver takes the UDN to report with each
    // event.
    event_listener_.SetMSCPEventListener(this, listener);
}

std::string MediaServerImpl::__HostLine() {
    std::string ip;
    int port = 0;
    GetIPAdress(ip);
    GetPort(port);
    // A complete header line without a space after the colon and without a line end.
    return "HOST:" + ip + ":" + std::to_string(port);
}

// Goes through the device's services and subscribes to each event URL not yet listed. The first
// failure ends the call but keeps the subscriptions already made; a later call skips those and
// tries the rest.
int MediaServerImpl::Subscribe() {
    const std::string hostLine = __HostLine();
    std::string udn;
    GetUID(udn);
    qnd_upnp::cp_discovery::DetailedDeviceInfo info;
    if (qnd_upnp::cp_discovery::GetDeviceDetailInfo(udn, &info) != QND_SUCCESS) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetDeviceDetailInfo failed");
        return QND_FAILURE;
    }
    std::list<boost::shared_ptr<qnd_upnp::network_layer::IpInfo> > ports;
    // Not fatal by itself: the test for an empty callback further down decides.
    if (qnd_upnp::network_layer::GetConfiguredTcpPorts(ports) != QND_SUCCESS)
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_DEBUG, "Get Configured Tcp Ports failed.");
    std::string callback;
    // The callback must be an address the server can reach, so the listening port is chosen whose
    // IP equals the local one recorded for this device. There is no break, so the last match wins.
    for (const boost::shared_ptr<qnd_upnp::network_layer::IpInfo>& server : ports) {
        if (server && server->ip_address == info.localIp)
            callback = "http://" + server->ip_address + ":" + std::to_string(server->port);
    }
    if (callback.empty()) {
        QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "callback_uri is empty");
        return MSCP_NO_CALLBACK_URI;
    }
    std::string userAgent;
    MSCPManager::GetInstance()->GetUserAgent(userAgent);
    for (const qnd_upnp::cp_discovery::DeviceServiceInfo& service : info.serviceList) {
        std::string eventUrl;
        // The absolute form is needed before the lookup, since it is the key under which
        // subscriptions_ knows a service.
        if (qnd_upnp::utils::StringUtils::GetAbsoluteUri(
                service.eventSubURL, info.urlBase, info.deviceIp, info.port, info.locationBase,
                eventUrl) != QND_SUCCESS) {
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "GetAbsoluteUri failed");
            return QND_FAILURE;
        }
        {
            // A service subscribed already (or being subscribed by another call) is skipped.
            boost::lock_guard<boost::mutex> lock(subscription_mutex_);
            const bool known =
                std::any_of(subscriptions_.begin(), subscriptions_.end(),
                            [&](const Subscription& s) { return s.event_url == eventUrl; });
            if (known) continue;
            // Reserves the URL with handle 0 before the lock is released, so that a second thread
            // in Subscribe finds it and does not subscribe twice.
            subscriptions_.push_back(Subscription{eventUrl, 0});
        }
        int handle = 0;
        // Called without the mutex, so other calls need not wait for a network exchange.
        const int rc = qnd_upnp::cp_control::Subscribe(udn, hostLine, userAgent, callback, eventUrl,
                                                       &event_listener_, handle);
        boost::lock_guard<boost::mutex> lock(subscription_mutex_);
        // Searched anew because the vector may have changed while the mutex was free, which would
        // make an earlier iterator or index stale.
        auto entry = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                                  [&](const Subscription& s) { return s.event_url == eventUrl; });
        if (rc != QND_SUCCESS) {
            // Dropping the reservation lets a later Subscribe try this URL again.
            if (entry != subscriptions_.end()) subscriptions_.erase(entry);
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Subscribe failed");
            return QND_FAILURE;
        }
        // From here on UnSubscribe can pick up this entry.
        if (entry != subscriptions_.end()) entry->handle = handle;
    }
    return QND_SUCCESS;
}

int MediaServerImpl::UnSubscribe() {
    std::vector<int> handles;
    {
        boost::lock_guard<boost::mutex> lock(subscription_mutex_);
        for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
            // A handle of 0 belongs to a Subscribe call still under way, so its entry stays. With
            // handles 3, 0 and 5, the entries of 3 and 5 are taken out.
            if (it->handle > 0) {
                handles.push_back(it->handle);
                // Taken out before the network call, so two threads cannot cancel the same handle.
                // It also means that a failed cancellation is not tried again.
                it = subscriptions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (handles.empty()) return QND_SUCCESS;
    const std::string hostLine = __HostLine();
    for (int handle : handles) {
        // A failure is only logged and the loop goes on to the next handle; the method still
        // returns success.
        if (qnd_upnp::cp_control::Unsubscribe(handle, hostLine) != QND_SUCCESS)
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_ERROR, "Error in unsubscribing to index = %d ", handle);
        else
            QND_LOG(QND_MOD_MSCP, QND_LEVEL_INFO, "unsubscribed to index = %d ", handle);
    }
    return QND_SUCCESS;
}

}  // namespace mscp
}  // namespace lontavo
