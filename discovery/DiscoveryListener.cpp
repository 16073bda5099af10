/*
 * Turns SSDP datagrams into changes of the device list or description fetches.
 * OnUDPRequestReceived builds the device key, classifies the message, and then removes a device
 * tree, marks a listed device valid, or passes an unknown one to SendDeviceDescriptionRequest,
 * which checks the location and limits before registering a request with the manager. The parsing
 * helpers keep no state; what concurrent callbacks share is the device list, used here under its
 * own mutex, and the manager.
 */
#include "discovery/DiscoveryListener.h"

#include "discovery/CPDiscoveryManager.h"
#include "discovery/DescriptionListener.h"
#include "discovery/DeviceList.h"
#include "discovery/NowRequesting.h"
#include "discovery/UrlRules.h"
#include "network/NetworkLayer.h"
#include "utils/ErrorCodes.h"
#include "utils/HTTPInfo.h"
#include "utils/QNDLog.h"

#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <new>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

namespace {

// The step in which Terminate waits for datagrams in progress.
const int kTerminatePollMs = 50;

// The list's mutex is recursive, so the thread holding this lock can take it again inside a nested
// call.
typedef boost::lock_guard<boost::recursive_mutex> ListLock;

// Drops the result code, so callers judge by the text alone; the value starts out empty.
std::string HeaderOf(boost::shared_ptr<utils::HTTPInfo>& message, const char* name) {
    std::string value;
    message->GetHeaderValue(name, value);
    return value;
}

}  // namespace

boost::shared_ptr<DiscoveryListener> DiscoveryListener::instance_;
boost::mutex DiscoveryListener::singleton_mutex_;

DiscoveryListener::DiscoveryListener() = default;

DiscoveryListener::~DiscoveryListener() = default;

boost::shared_ptr<DiscoveryListener> DiscoveryListener::GetInstance() {
    // The nothrow form makes a failed allocation a null pointer instead of an exception.
    return utils::GetOrCreateInstance(instance_, singleton_mutex_,
                                      [] { return new (std::nothrow) DiscoveryListener(); });
}

void DiscoveryListener::Terminate() {
    utils::TerminateSharedInstance(instance_, singleton_mutex_, __func__, QND_MOD_CP_DISCOVERY,
                                   kTerminatePollMs);
}

// NTS has to be tested before USN, because alive and byebye notices carry a USN as well and would
// otherwise pass for search responses. The comparison is exact, letter case included.
int DiscoveryListener::RetrieveResponse(boost::shared_ptr<utils::HTTPInfo>& message) {
    const std::string nts = HeaderOf(message, "NTS");
    if (nts == "ssdp:alive") return kAlive;
    if (nts == "ssdp:byebye") return kByebye;
    return HeaderOf(message, "USN").empty() ? kUnrecognised : kSearchResponse;
}

// For example " uuid:12::upnp:rootdevice" gives "uuid:12", and a USN without "::" is taken whole.
// On an empty USN `udn` is left untouched.
int DiscoveryListener::RetrieveUDN(const std::string& usn, std::string& udn) {
    if (usn.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "String length of USN is <= 0");
        return UPNP_ALLOC_FAILED;
    }
    std::string copy = usn[0] == ' ' ? usn.substr(1) : usn;
    std::string::size_type separator = copy.find("::");
    udn = separator == std::string::npos ? copy : copy.substr(0, separator);
    return QND_SUCCESS;
}

// A URL without a port is refused rather than given a default. The outputs count only when the
// result is true: `host` and `path` are already written when a bad port is found.
bool DiscoveryListener::ParseURI(const std::string& url, std::string& host, int& port,
                                 std::string& path) {
    std::string::size_type slashes = url.find("//");
    if (slashes == std::string::npos) return false;
    // The search starts behind the "//", so the colon of the scheme is not mistaken for the one
    // before the port.
    std::string::size_type colon = url.find(':', slashes + 2);
    if (colon == std::string::npos) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "No IP value");
        return false;
    }
    host = url.substr(slashes + 2, colon - slashes - 2);
    std::string::size_type slash = url.find('/', colon);
    std::string portText;
    if (slash == std::string::npos) {
        portText = url.substr(colon + 1);
        path = "/";
    } else {
        portText = url.substr(colon + 1, slash - colon - 1);
        path = url.substr(slash);
    }
    try {
        // The cast takes only text that is a number as a whole, so an empty port or "80x" throws
        // and ends in the handler below.
        port = boost::lexical_cast<int>(portText);
    } catch (std::exception const&) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Invalid string value");
        return false;
    }
    return true;
}

bool DiscoveryListener::ParseLocationURL(const std::string& location, std::string& base) {
    std::string::size_type slash = location.rfind('/');
    if (slash == std::string::npos) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Invalid uri");
        return false;
    }
    base = location.substr(0, slash);
    return true;
}

void DiscoveryListener::OnUDPRequestReceived(boost::shared_ptr<utils::HTTPInfo> datagram) {
    // Counts this callback as in progress until the function returns, on every path, so it has to
    // come before any other work.
    Use use(*this);
    if (use.Refused()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Received after CP termination");
        return;
    }
    if (!datagram) return;
    std::string udn;
    // A datagram without USN ends here, since no device key can be formed from it.
    if (RetrieveUDN(HeaderOf(datagram, "USN"), udn) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "RetrieveUDN failed");
        return;
    }
    const int kind = RetrieveResponse(datagram);
    std::string sender, localIp, interfaceName;
    sender = datagram->GetClientIpAddress();
    // A loopback sender gets a fixed interface name without asking the network layer. For others
    // the local address that reaches the sender is found first, then the interface that owns it. A
    // failed lookup is only logged and leaves the name empty; whether a key can still be formed is
    // left to MakeDeviceKey.
    if (sender == "127.0.0.1") {
        interfaceName = "localhost";
    } else if (network_layer::GetOutgoingIPaddress(sender, localIp) != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "No interface is found!");
    } else {
        network_layer::NetInfo info;
        if (network_layer::GetNetworkInterfaceByIP(localIp, info) != QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Network Info Not found");
        } else {
            interfaceName = info.name;
        }
    }
    // The interface name is part of the key, so one device heard over two interfaces has two keys,
    // and a byebye finds only the entry of the interface it came in on.
    const std::string key = MakeDeviceKey(udn, interfaceName);
    if (key.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "RetrieveUDN failed");
        return;
    }
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();

    if (kind == kByebye) {
        boost::shared_ptr<Device> device;
        {
            // One lock spans the lookup, the address check and the removal, so the entry cannot be
            // changed between them by another thread that takes the same mutex.
            ListLock lock(list->Mutex());
            device = list->IsDeviceAdded(key);
            // Only the address that announced a device may take it away.
            if (device && device->senderIp != sender) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                        "byebye for [%s] from [%s], announced from [%s]: ignored", key.c_str(),
                        sender.c_str(), device->senderIp.c_str());
                return;
            }
            if (device) list->RemoveDeviceHierarchy(device);
        }
        // Told after the list lock is released, so this function does not hold it during the
        // notices. The shared pointer keeps the removed device alive until they are done.
        if (device) CPDiscoveryManager::GetInstance()->NotifyRemovedDeviceHierarchy(device);
        return;
    }
    if (kind == kAlive || kind == kSearchResponse) {
        boost::shared_ptr<Device> device;
        {
            ListLock lock(list->Mutex());
            device = list->IsDeviceAdded(key);
        }
        // A repeated announcement of a listed device only confirms it; its description is not
        // fetched again.
        if (device) {
            device->valid = true;
            return;
        }
        boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
        std::string userAgent;
        if (kind == kAlive) {
            std::string nt;
            // An NT starting with "uuid" names a single device, not a type, so there is no device
            // type to look up a user agent by.
            if (datagram->GetHeaderValue("NT", nt) == 0 && nt.compare(0, 4, "uuid") != 0)
                manager->GetUserAgentByDeviceType(nt, userAgent);
        } else {
            std::string st;
            if (datagram->GetHeaderValue("ST", st) == 0)
                manager->GetUserAgentByDeviceType(st, userAgent);
        }
        // Covers each case that left the agent empty, such as a missing header or a uuid NT.
        if (userAgent.empty()) manager->GetDefaultUserAgent(userAgent);
        // Success means that the request was registered, not that the device has answered. Alive
        // notices reach this log line too, not just search responses.
        if (SendDeviceDescriptionRequest(datagram, key, userAgent) == QND_SUCCESS) {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_STATUS,
                    "Recv M-SEARCH res from NEW dev [%s] client_ip = [%s] Interface ip [%s]",
                    key.c_str(), sender.c_str(), localIp.c_str());
        }
        return;
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "UNKNOWN");
}

// All checks come before the registration, so an early return leaves no request behind to undo.
int DiscoveryListener::SendDeviceDescriptionRequest(boost::shared_ptr<utils::HTTPInfo>& message,
                                                    const std::string& udn,
                                                    const std::string& userAgent) {
    std::string location;
    if (message->GetHeaderValue("Location", location) != 0)
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Header value not found.");
    if (location.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Description Url is empty");
        return QND_FAILURE;
    }
    std::string host, path, sender;
    int port = 0;
    sender = message->GetClientIpAddress();
    // The order matters: CheckLocationUrl is given the parts that ParseURI has filled in, and is
    // skipped when the split failed.
    if (!ParseURI(location, host, port, path) ||
        CheckLocationUrl(location, sender, host, port, path) != QND_SUCCESS)
        return DISCOVERY_PARSE_FAILED;
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstance();
    boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
    // The limit is refused when reached: with the default of 512, a list of 511 entries still lets
    // a fetch start and one of 512 does not. The share per sender below works the same way.
    if (list->Size() >= manager->Settings().max_listed_devices) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device list full, [%s] not fetched",
                udn.c_str());
        return QND_FAILURE;
    }
    if (list->CountFromSender(sender) >= manager->Settings().max_listed_devices_per_host) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Device list share of [%s] full, [%s] not fetched", sender.c_str(), udn.c_str());
        return QND_FAILURE;
    }
    // Asked for only to make sure that the listener exists before a request is registered; the
    // pointer itself is not kept.
    if (!DescriptionListener::GetInstance()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
        return UPNP_ALLOC_FAILED;
    }
    std::string base;
    // The result can be ignored: ParseURI has already found "//" in this location, so there is a
    // last slash.
    ParseLocationURL(location, base);
    boost::shared_ptr<NowRequesting> request(
        new (std::nothrow) NowRequesting(udn, location, path, host, port, base, userAgent, sender));
    if (!request) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "memory allocation failed");
        return UPNP_ALLOC_FAILED;
    }
    // Has to precede SendWaitingRequests, so that the new request is among those considered for
    // sending.
    if (manager->AddNowRequesting(request) != QND_SUCCESS) return QND_FAILURE;
    // Sent now when the limits in flight allow it, else when a place comes free.
    manager->SendWaitingRequests();
    return QND_SUCCESS;
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
