/*
 * Turns the answers to description requests into listed, announced devices. The session id leads
 * to the request; one without a service id brings a device description, which is parsed, checked,
 * listed with its embedded devices and followed by requests for the service descriptions. One with
 * a service id fills in that service's text, and the answer that completes the set marks the
 * device ready and announces it. A failed exchange may be retried, and then the request stays
 * registered. Answers share the device records, so a lookup and the change that depends on it are
 * done under one hold of the list's mutex.
 */
#include "discovery/DescriptionListener.h"

#include "discovery/CPDiscoveryManager.h"
#include "discovery/DeviceDescriptionParser.h"
#include "discovery/DeviceList.h"
#include "discovery/UrlRules.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <new>
#include <vector>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

namespace {

// The step in which DestroyInstance waits for answers in progress.
const int kTerminatePollMs = 50;

typedef boost::lock_guard<boost::recursive_mutex> ListLock;
typedef boost::lock_guard<boost::recursive_mutex> ObserverLock;

// The network layer hands a failed exchange (refused, reset, unreadable) up as its canned
// "500 Internal Server Error"; such an answer is a failed attempt, not the device's word.
bool IsFailedExchange(const boost::shared_ptr<utils::HTTPInfo>& answer) {
    return answer && answer->GetStatusCode() == 500;
}

// Both ends of the range count: 200 and 300 pass, 301 and 404 do not.
bool IsAcceptedStatus(unsigned status) {
    return status >= 200 && status <= 300;
}

// True when every service URL of every device of the tree names the LOCATION's host.
bool ServiceUrlsNameTheLocationHost(const boost::shared_ptr<Device>& root,
                                    const std::string& host) {
    bool ok = true;
    ForEachInHierarchy(root, [&](const boost::shared_ptr<Device>& device) {
        for (const ServiceInfo& service : device->services) {
            for (const std::string* url :
                 {&service.SCPDURL, &service.controlURL, &service.eventSubURL}) {
                // Control and event URLs may be absent; an empty SCPDURL still names the base.
                if (url->empty() && url != &service.SCPDURL) continue;
                // The port and location base come from the root because the embedded devices have
                // none yet; AddDevice copies them down only after this check has passed. The URL
                // base is each device's own.
                const std::string absolute =
                    FormServiceUrl(*url, device->urlBase, host, root->port, root->locationBaseUrl);
                std::string h, path;
                int port = 0;
                // Control and event URLs may rely on http's default port; SCPDs name theirs.
                if (CheckServiceUrl(absolute, host, h, port, path, url != &service.SCPDURL) !=
                    QND_SUCCESS)
                    ok = false;
            }
        }
    });
    return ok;
}

// The most services that one device of the tree lists.
std::size_t MostServices(const boost::shared_ptr<Device>& root) {
    // This is the largest single count and not the sum: a root with 3 services and an embedded
    // device with 5 give 5.
    std::size_t most = 0;
    ForEachInHierarchy(root, [&](const boost::shared_ptr<Device>& device) {
        most = std::max(most, device->services.size());
    });
    return most;
}

// Measures how many list entries a tree needs, as each device in it is listed under its own key.
std::size_t CountOf(const boost::shared_ptr<Device>& root) {
    std::size_t count = 0;
    ForEachInHierarchy(root, [&](const boost::shared_ptr<Device>&) { ++count; });
    return count;
}

}  // namespace

boost::shared_ptr<DescriptionListener> DescriptionListener::m_instance_;
boost::mutex DescriptionListener::singleton_mutex_;

DescriptionListener::DescriptionListener() = default;

DescriptionListener::~DescriptionListener() = default;

boost::shared_ptr<DescriptionListener> DescriptionListener::GetInstance() {
    return utils::GetOrCreateInstance(m_instance_, singleton_mutex_,
                                      [] { return new (std::nothrow) DescriptionListener(); });
}

void DescriptionListener::DestroyInstance() {
    utils::TerminateSharedInstance(m_instance_, singleton_mutex_, __func__, QND_MOD_CP_DISCOVERY,
                                   kTerminatePollMs);
}

// Leaves `name` as it was when the address is empty or no active interface has it, so the caller
// must pass in the value it wants for "not found".
void getInterfaceName(const std::string& localIp, std::string& name) {
    if (localIp.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "ip empty!!!");
        return;
    }
    std::vector<network_layer::NetInfo> interfaces;
    network_layer::GetActiveSelectedNetworkInterfaces(&interfaces);
    for (const network_layer::NetInfo& info : interfaces) {
        if (info.ip == localIp) {
            name = info.name;
            return;
        }
    }
}

// Writes `body` only on success; after a refusal the caller's string is unchanged. An empty body
// is still a success here, and both callers test for it themselves.
int ReadAnswerBody(boost::shared_ptr<utils::HTTPInfo>& answer, std::size_t maxBytes,
                   std::string& body) {
    std::string encoding;
    // A return of 0 means the header is present. An absent or blank header is treated like
    // "identity".
    if (answer->GetHeaderValue("Content-Encoding", encoding) == 0) {
        boost::algorithm::trim(encoding);
        // The request offers "deflate" (kept as the devices know it), but nothing here
        // decodes it: compressed bytes are refused rather than parsed.
        if (!encoding.empty() && !boost::algorithm::iequals(encoding, "identity")) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                    "Content-Encoding [%s] not supported (%d)", encoding.c_str(),
                    static_cast<int>(DISCOVERY_PARSE_FAILED));
            return DISCOVERY_PARSE_FAILED;
        }
    }
    std::string text;
    answer->ReadBody(text);
    // A body of exactly maxBytes is accepted. The length is compared after the body has been read
    // into `text`, so the limit governs what gets parsed and kept.
    if (text.size() > maxBytes) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Body of %u bytes above the %u allowed",
                static_cast<unsigned>(text.size()), static_cast<unsigned>(maxBytes));
        return DISCOVERY_PARSE_FAILED;
    }
    body.swap(text);
    return QND_SUCCESS;
}

// Sorts an answer by the request it belongs to and decides whether that request stays registered.
// It stays only when a retry has been started; otherwise it is removed by session id once the
// answer has been handled.
void DescriptionListener::OnResponseReceived(boost::shared_ptr<utils::HTTPInfo> response,
                                             int const& sessionId) {
    // Comes first so that an answer arriving after termination is turned away before the manager
    // or the request is looked up.
    Use use(*this);
    if (use.Refused()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Received after CP termination");
        return;
    }
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny();
    boost::shared_ptr<NowRequesting> request;
    if (manager) request = manager->FindAnsweredRequest(sessionId);
    if (!request) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "request ptr not found for session id %d",
                sessionId);
        return;
    }
    request->Stop();
    // The service id tells the two kinds of request apart: it is empty for a device description
    // and set by GetServiceDescription for a service description.
    if (!request->service_id_.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "service description received");
        // When no retry is granted, the 500 goes on to ServiceDescriptionReceived, where it falls
        // outside the accepted range and drops the device.
        if (IsFailedExchange(response) && manager->RetryAfterFailure(request)) return;
        ServiceDescriptionReceived(response, request);
        manager->RemoveNowRequestingBySessionId(sessionId);
        return;
    }
    // True means that a retry is under way and still needs the registered request.
    if (__DeviceDescriptionReceived(response, request)) return;
    manager->RemoveNowRequestingBySessionId(sessionId);
}

// Returns true only when a retry has been started. False covers success as well as refusal, since
// in both cases the caller is finished with the request and removes it. The checks run from cheap
// to costly, and nothing reaches the device list until all of them have passed.
bool DescriptionListener::__DeviceDescriptionReceived(
    boost::shared_ptr<utils::HTTPInfo>& response, const boost::shared_ptr<NowRequesting>& request) {
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    if (!response) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "httpInfo is NULL");
        return false;
    }
    if (IsFailedExchange(response)) {
        if (manager->RetryAfterFailure(request)) return true;
        // Both attempts failed: nothing is listed, so a later announcement tries again.
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Description request failed for device %s",
                request->udn_.c_str());
        return false;
    }
    if (!IsAcceptedStatus(response->GetStatusCode())) return false;
    std::string body;
    if (ReadAnswerBody(response, manager->Settings().max_body_bytes, body) != QND_SUCCESS)
        return false;
    if (body.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "body is NONE");
        std::string start;
        if (response->GetStartLine(start) == 0)
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Reason => %s", start.c_str());
        return false;
    }
    // Leading blanks would hide the "<html>" prefix from the test below. The trimmed text is also
    // what gets parsed and kept as rawDescription.
    utils::StringUtils::TrimStringOnLeft(body);
    if (boost::algorithm::istarts_with(body, "<html>")) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Reason for description failure:\n%s",
                body.c_str());
        return false;
    }
    boost::shared_ptr<Device> root(new (std::nothrow) Device());
    if (!root) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
        return false;
    }
    if (DeviceDescriptionParser::MakeDeviceInfo(body, root) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "MakeDeviceInfo failed");
        return false;
    }
    std::string localIp, interfaceName;
    localIp = response->GetMyIpAddress();
    root->localIp = localIp;
    // Loopback gets a fixed name without a search through the active interfaces.
    if (localIp == "127.0.0.1") {
        interfaceName = "localhost";
    } else {
        getInterfaceName(localIp, interfaceName);
    }
    root->interfaceName = interfaceName;
    // The list key is built from the UDN and the interface name, so it can be formed only after
    // the interface has been looked up. Embedded devices are given their keys later, just before
    // they are listed.
    root->udn = MakeDeviceKey(root->udn, interfaceName);

    // Addressing first: the service URLs are checked against it before anything is listed.
    root->deviceIp = request->host_;
    // The request's own host and port, taken from the LOCATION, come first; the answering peer's
    // address and port only fill in for an empty host or a port below 1.
    if (root->deviceIp.empty()) root->deviceIp = response->GetClientIpAddress();
    root->port = request->port_;
    if (root->port < 1) root->port = response->GetClientPort();
    root->locationBaseUrl = request->location_base_;
    root->location = request->location_;
    root->rawDescription = body;
    root->senderIp = request->sender_ip_;
    const std::size_t services = MostServices(root);
    // Limits the requests that one device can cause, since GetServiceDescription registers one for
    // each service that has no text yet.
    if (services > manager->Settings().max_services_per_device) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Description of [%s] refused: a device of %u services, at most %u",
                root->udn.c_str(), static_cast<unsigned>(services),
                static_cast<unsigned>(manager->Settings().max_services_per_device));
        return false;
    }
    if (!ServiceUrlsNameTheLocationHost(root, root->deviceIp)) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Description of [%s] refused",
                root->udn.c_str());
        return false;
    }

    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    boost::shared_ptr<Device> listed;
    {
        // The lookup, both limit checks and the additions share one hold of the mutex. Otherwise
        // two answers for the same key could both find it absent, or two trees could both claim
        // the last free places.
        ListLock lock(list->Mutex());
        listed = list->IsDeviceAdded(root->udn);
        if (!listed) {
            // The whole tree must fit: with 98 devices listed and a limit of 100, a tree of 2 is
            // taken and a tree of 3 is refused, rather than listed in part.
            if (list->Size() + CountOf(root) > manager->Settings().max_listed_devices) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device list full, [%s] not listed",
                        root->udn.c_str());
                return false;
            }
            // Each announcing host has its share of the list; the rest stays for the others.
            if (list->CountFromSender(root->senderIp) + CountOf(root) >
                manager->Settings().max_listed_devices_per_host) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                        "Device list share of [%s] full, [%s] not listed", root->senderIp.c_str(),
                        root->udn.c_str());
                return false;
            }
            if (list->Add(root) != QND_SUCCESS) return false;
            for (const boost::shared_ptr<Device>& child : root->embeddedDevices) {
                // The child's interface and key must be final before AddDevice lists it, because
                // later lookups and requests use that key.
                child->localIp = root->localIp;
                if (!root->interfaceName.empty()) {
                    child->interfaceName = root->interfaceName;
                    child->udn = MakeDeviceKey(child->udn, root->interfaceName);
                }
                AddDevice(child, root);
            }
        }
    }
    // The service requests go out after the list's mutex has been released. A null `listed` means
    // that this answer added the tree.
    if (!listed) {
        PopulateServiceDescription(root);
        return false;
    }
    // The root was listed already, so the freshly parsed tree is dropped and the listed one is
    // searched instead. This matters when the request was for an embedded device whose own entry
    // is gone from the list while its root is still there: that entry is put back and completed.
    bool found = false;
    for (const boost::shared_ptr<Device>& child : listed->embeddedDevices) {
        CheckEmbeddedDeviceExistance(request->udn_, child, found);
        if (found) break;
    }
    return false;
}

// Lists a device and then everything embedded in it, copying the addressing down one level at a
// time. The parent's fields must therefore be filled in before the call, and the caller must
// already have set the device's own localIp, interfaceName and key, as the loop below does for the
// next level. The caller holds the list's mutex. A refused Add does not stop the walk;
// PopulateServiceDescription later passes over such a record.
void DescriptionListener::AddDevice(boost::shared_ptr<Device> device,
                                    boost::shared_ptr<Device> parent) {
    device->deviceIp = parent->deviceIp;
    device->port = parent->port;
    device->locationBaseUrl = parent->locationBaseUrl;
    device->location = parent->location;
    device->rawDescription = parent->rawDescription;
    device->senderIp = parent->senderIp;
    DeviceList::GetInstance()->Add(device);
    for (const boost::shared_ptr<Device>& child : device->embeddedDevices) {
        child->localIp = device->localIp;
        if (!device->interfaceName.empty()) {
            child->interfaceName = device->interfaceName;
            child->udn = MakeDeviceKey(child->udn, device->interfaceName);
        } else {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "interface name not avaliable..NULL");
        }
        AddDevice(child, device);
    }
}

// Registers a request for each service that still lacks its text and reports the number in
// `count`. Success with a count of 0 means no answer will come to complete the device, so the
// caller announces it at once. On failure the caller must clean up both the requests and the list
// entry.
int DescriptionListener::GetServiceDescription(boost::shared_ptr<Device>& device, int& count) {
    count = 0;
    if (device->services.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Service List of Device Empty");
        device->ready = true;
        return QND_SUCCESS;
    }
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    std::string userAgent;
    manager->GetDefaultUserAgent(userAgent);
    // The texts are copied under the list's mutex: answers of earlier requests fill them.
    struct Wanted {
        std::string serviceId, url;
    };
    std::vector<Wanted> wanted;
    {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        ListLock lock(list->Mutex());
        for (const ServiceInfo& service : device->services) {
            // A filled scpd marks a description that has already arrived, so it is not fetched
            // again.
            if (!service.scpd.empty()) continue;
            wanted.push_back(
                Wanted{service.serviceId,
                       FormServiceUrl(service.SCPDURL, device->urlBase, device->deviceIp,
                                      device->port, device->locationBaseUrl)});
        }
    }
    // Every request is registered first and sent a few at a time, within the limits in
    // flight; the answers complete the device.
    for (const Wanted& service : wanted) {
        std::string host, path;
        int port = 0;
        if (CheckServiceUrl(service.url, device->deviceIp, host, port, path) != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_CONTROL, QND_LEVEL_ERROR,
                    "Unable to form service  URI from abs_uri ");
            // Requests registered in earlier turns of the loop remain registered on this path.
            // Both callers then remove them by UDN: if the third of three URLs is bad, two
            // requests are left to withdraw.
            return QND_FAILURE;
        }
        boost::shared_ptr<NowRequesting> request(new (std::nothrow) NowRequesting(
            device->udn, service.serviceId, path, host, port, userAgent));
        if (!request) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
            return UPNP_ALLOC_FAILED;
        }
        if (manager->AddNowRequesting(request) != QND_SUCCESS) return QND_FAILURE;
        ++count;
    }
    manager->SendWaitingRequests();
    return QND_SUCCESS;
}

// Works through the tree from the root down. Each device stands alone: if one cannot be completed
// it is taken off the list, while its embedded devices are still tried, and the result is
// QND_SUCCESS regardless.
int DescriptionListener::PopulateServiceDescription(boost::shared_ptr<Device> device) {
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    // A record that the list refused (its key was listed already) is not completed: the
    // answers would fill the listed record of that key instead.
    if (list->IsDeviceAdded(device->udn) == device) {
        int count = 0;
        const int rc = GetServiceDescription(device, count);
        if (rc != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                    "Unable to fetch service description for device %s ", device->udn.c_str());
            // The requests are withdrawn before the record goes, so that they do not outlive the
            // device they were meant to fill.
            manager->RemoveNowRequestingByUdn(device->udn);
            ListLock lock(list->Mutex());
            list->Remove(device);
        } else {
            if (count == 0) {
                // With no request sent, no later answer will make the announcement, so it is made
                // here.
                ObserverLock lock(manager->ObserverMutex());
                manager->NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device);
            }
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Sent request for %d services", count);
        }
    }
    for (const boost::shared_ptr<Device>& child : device->embeddedDevices)
        PopulateServiceDescription(child);
    return QND_SUCCESS;
}

// Searches depth first for the device with this key and makes sure it is listed. `found` ends the
// search in the callers up the recursion; it is set when the device was listed already, when it
// has just been added, and also when fetching its services failed, because the key will not turn
// up elsewhere in the tree.
void DescriptionListener::CheckEmbeddedDeviceExistance(const std::string& udn,
                                                       boost::shared_ptr<Device> device,
                                                       bool& found) {
    if (device->udn != udn) {
        for (const boost::shared_ptr<Device>& child : device->embeddedDevices) {
            CheckEmbeddedDeviceExistance(udn, child, found);
            if (found) return;
        }
        return;
    }
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    {
        ListLock lock(list->Mutex());
        // Checked and added under one lock, so two answers for the same embedded device do not
        // both add it and request its services. The lock is released before the requests are made.
        if (list->IsDeviceAdded(udn)) {
            found = true;
            return;
        }
        list->Add(device);
    }
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    int count = 0;
    if (GetServiceDescription(device, count) == QND_SUCCESS) {
        if (count == 0) manager->NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device);
    } else {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Unable to fetch service description for device %s ", udn.c_str());
        manager->RemoveNowRequestingByUdn(udn);
        ListLock lock(list->Mutex());
        list->Remove(device);
    }
    found = true;
}

// Stores one service's text and announces the device once the set is complete. A device is
// announced only with all its service texts, so a single missing, refused or empty one takes the
// whole device off the list.
void DescriptionListener::ServiceDescriptionReceived(boost::shared_ptr<utils::HTTPInfo> answer,
                                                     boost::shared_ptr<NowRequesting> request) {
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    // Withdraws the device's other requests along with its record, since their answers would have
    // nothing left to complete.
    auto drop = [&] {
        manager->RemoveNowRequestingByUdn(request->udn_);
        ListLock lock(list->Mutex());
        list->RemoveByUdn(request->udn_);
    };
    if (!answer) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Unable to fetch service description for device %s ", request->udn_.c_str());
        drop();
        return;
    }
    const unsigned status = answer->GetStatusCode();
    if (!IsAcceptedStatus(status)) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Error code %u by device %s ", status,
                request->udn_.c_str());
        drop();
        return;
    }
    std::string body;
    // An empty body has to count as a failure: an empty scpd means "not yet received", so storing
    // one would leave the device waiting for good.
    if (ReadAnswerBody(answer, manager->Settings().max_body_bytes, body) != QND_SUCCESS ||
        body.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Unable to fetch service description for device %s ", request->udn_.c_str());
        drop();
        return;
    }
    boost::shared_ptr<Device> device;
    {
        ListLock lock(list->Mutex());
        device = list->IsDeviceAdded(request->udn_);
        // A ready device has had its announcement, so a repeated or late answer ends here without
        // changing its texts or sending a second notice.
        if (device && device->ready) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                    "Service description received for already notified device %s",
                    request->udn_.c_str());
            return;
        }
        if (device) {
            bool complete = true;
            for (ServiceInfo& service : device->services) {
                // One pass both stores the text and looks for gaps. With three services and one
                // text present, the second answer still finds an empty scpd and returns; the third
                // finds none and goes on to the announcement.
                if (service.serviceId == request->service_id_) service.scpd = body;
                if (service.scpd.empty()) complete = false;
            }
            if (!complete) return;
            // Set under the same lock as the completeness check, so of several answers handled at
            // once only one sees the device become complete and announces it.
            device->ready = true;
        }
    }
    // The device left the list while this request was out, for example because its interface went
    // away, so its remaining requests are withdrawn too.
    if (!device) {
        manager->RemoveNowRequestingByUdn(request->udn_);
        return;
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "All services available for device %s ",
            request->udn_.c_str());
    // Taken after the list's mutex has been released, so this function does not hold both at once
    // and the list is not locked by it during the notice.
    ObserverLock lock(manager->ObserverMutex());
    manager->NotifyToDeviceChangeListener(DEVICE_STATUS_ADDED, device);
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
