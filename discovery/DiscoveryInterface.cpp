/*
 * Offers discovery to the rest of the system as free functions over two singletons. Start, stop,
 * registration and rescans are passed to CPDiscoveryManager; queries about devices go to
 * DeviceList and copy what they need out of a record while the list's mutex is held, so callers
 * receive values and not records. Guarded turns a standard exception into a logged QND_FAILURE,
 * and WithReadyDevice builds on it for the queries that name one device by its key.
 */
#include "discovery/DiscoveryInterface.h"

#include "discovery/CPDiscoveryManager.h"
#include "discovery/ControlPoint.h"
#include "discovery/Device.h"
#include "discovery/DeviceList.h"
#include "utils/ErrorCodes.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <exception>

namespace qnd_upnp {
namespace cp_discovery {

using namespace qnd_utils::log;

namespace {

// The mutex has to be recursive: the list's operations take it again themselves, and with a plain
// mutex a call made under this lock would block on its own thread.
typedef boost::lock_guard<boost::recursive_mutex> ListLock;

// Runs `body` and turns an exception into a logged failure: nothing leaves the interface.
template <typename Body>
int Guarded(Body&& body) {
    try {
        return body();
    } catch (std::exception const& e) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
    // Reached only after a caught exception; otherwise the body's own result has been returned, so
    // a caller cannot tell a thrown failure from a returned one except by the log.
    return QND_FAILURE;
}

// Runs `use` on the ready device with that key while the device list's mutex is held, so
// that it copies a consistent record; without such a device runs `missing` and fails.
template <typename Use, typename Missing>
int WithReadyDevice(const std::string& udn, Use&& use, Missing&& missing) {
    return Guarded([&] {
        // Declared before the lock so that it is destroyed after it: the mutex lives inside the
        // list, and this pointer keeps the list alive until the mutex is released, even if
        // DeviceList::Terminate runs meanwhile.
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        ListLock lock(list->Mutex());
        boost::shared_ptr<Device> device = list->LockAndGetDeviceByUdn(udn);
        if (!device) {
            // Runs with the mutex still held, as `use` does, so both should stay short and must
            // not notify observers, whose lock comes before this mutex in the lock order.
            missing();
            // The cast keeps the lambda's return type the same as that of `use`, which is int; a
            // lambda with a deduced type needs all its returns to agree.
            return static_cast<int>(QND_FAILURE);
        }
        return use(*device);
    });
}

void LogUnknownDevice(const std::string& udn) {
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_STATUS, "Cannot find device for UDN %s!", udn.c_str());
}

}  // namespace

int Initialize() {
    // An exception during set-up arrives here as QND_FAILURE, so it takes the same path as an
    // error code from Init; callers see QND_FAILURE for either.
    int result = Guarded([] { return CPDiscoveryManager::GetInstance()->Init(); });
    if (result != QND_SUCCESS) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "CP Discovery Initialization Failure");
        return QND_FAILURE;
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "CP Discovery Initialization SuccessFul");
    return QND_SUCCESS;
}

void Terminate() {
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "CP Discovery Terminate");
    // The manager goes before the list, because a DeviceList::GetInstance call made after the list
    // is forgotten would create a fresh one. If stopping the manager throws, Guarded logs it and
    // the list is emptied all the same.
    Guarded([] {
        CPDiscoveryManager::Terminate();
        return static_cast<int>(QND_SUCCESS);
    });
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "CP Discovery Terminate DeviceList");
    DeviceList::Terminate();
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "CP Discovery Terminate Finish");
}

bool IsRunning() {
    return CPDiscoveryManager::IsRunning();
}

int RegisterCP(const std::string& deviceType, const std::string& userAgent,
               DeviceEventCallback callback, int* id) {
    if (deviceType.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device Type Empty");
        return QND_FAILURE;
    }
    // Stays 0 if creating or adding the control point throws, which the test below counts as
    // failure; this is why the result of Guarded is not needed.
    int given = 0;
    Guarded([&] {
        boost::shared_ptr<Observer> cp(new ControlPoint(deviceType, userAgent, callback));
        given = CPDiscoveryManager::GetInstance()->AddDeviceChangeListener(cp);
        return static_cast<int>(QND_SUCCESS);
    });
    *id = given;
    // Only a positive id means registered. `id` must point to an int, as it is written on failure
    // too; only an empty device type leaves it untouched.
    if (given > 0) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Registering CP Success");
        return QND_SUCCESS;
    }
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Registering CP Failed");
    return QND_FAILURE;
}

int UnRegisterCP(const int& id) {
    Guarded([&] {
        CPDiscoveryManager::GetInstance()->RemoveDeviceChangeListener(id);
        return static_cast<int>(QND_SUCCESS);
    });
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "UnRegistering CP Success");
    return QND_SUCCESS;
}

void ReportListedDevices(const int& id) {
    Guarded([&] {
        CPDiscoveryManager::GetInstance()->ReportListedDevices(id);
        return static_cast<int>(QND_SUCCESS);
    });
}

void Rescan(const std::string& searchTarget) {
    int result = Guarded([&] { return CPDiscoveryManager::GetInstance()->Rescan(searchTarget); });
    // With no return value, a failed rescan shows up only in this log line.
    if (result != QND_SUCCESS) QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_DEBUG, "Rescan failed.");
}

void SetRescanConnectTimeout(int seconds) {
    QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Setting Rescan connect timeout to %d sec",
            seconds);
    CPDiscoveryManager::GetInstance()->SetRescanConnectTimeout(seconds);
}

void RescanForRegisteredCP() {
    Guarded([] {
        CPDiscoveryManager::GetInstance()->RescanForRegisteredCP();
        return static_cast<int>(QND_SUCCESS);
    });
}

void SetDefaultUserAgent(const std::string& userAgent) {
    CPDiscoveryManager::GetInstance()->SetDefaultUserAgent(userAgent);
}

void GetDefaultUserAgent(std::string& userAgent) {
    CPDiscoveryManager::GetInstance()->GetDefaultUserAgent(userAgent);
}

void EnableAutoRescanFeature() {
    Guarded([] { return CPDiscoveryManager::GetInstance()->EnableAutoRescan(); });
}

void DisableAutoRescanFeature() {
    Guarded([] { return CPDiscoveryManager::GetInstance()->DisableAutoRescan(); });
}

int GetDeviceList(const std::string& deviceType, std::list<DeviceInfo>* devices) {
    if (deviceType.empty() || devices == nullptr) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                "Device Type is Empty and hence Getting Device List failed");
        return QND_FAILURE;
    }
    return Guarded([&] {
        boost::shared_ptr<DeviceList> list = DeviceList::GetInstance();
        // Filled apart from the caller's list, so that an exception halfway through the copying
        // leaves `devices` as it was.
        std::list<DeviceInfo> found;
        {
            ListLock lock(list->Mutex());
            std::unique_ptr<DeviceRecordList> matching = list->GetDeviceListByType(deviceType);
            // NULL and an empty list are logged differently but both fail, so a caller gets
            // QND_FAILURE when no ready device has the type.
            if (!matching) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "interesting device list NULL");
                return static_cast<int>(QND_FAILURE);
            }
            if (matching->empty()) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "interesting device list empty");
                return static_cast<int>(QND_FAILURE);
            }
            for (const boost::shared_ptr<Device>& device : *matching) {
                // The element is added first and filled in place, which saves copying a finished
                // record with its icon list.
                found.push_back(DeviceInfo());
                FillDeviceInfo(*device, true, found.back());
            }
        }
        // Runs after the mutex is released and moves the nodes without copying them. Earlier
        // entries stay in front: a list of two that gains three matches ends with five.
        devices->splice(devices->end(), found);
        return static_cast<int>(QND_SUCCESS);
    });
}

int GetDeviceDetailInfo(const std::string& udn, DetailedDeviceInfo* info) {
    if (udn.empty() || info == nullptr) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "INVALID PARAMS!");
        return QND_FAILURE;
    }
    int result = WithReadyDevice(
        udn,
        [&](const Device& device) {
            // Appends to the icon and service lists, so a reused `info` would mix the entries of
            // two devices; pass a fresh one.
            FillDetailedDeviceInfo(device, *info);
            return static_cast<int>(QND_SUCCESS);
        },
        [] {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Device not present for given udn.");
        });
    if (result != QND_SUCCESS) return result;
    // The network layer is asked with the device list's mutex released.
    info->domain = DomainOfDeviceAddress(info->deviceIp);
    // Fills a gap only: an address stored in the record wins over one worked out from subnets.
    // When no interface matches, localIp stays empty and the call still succeeds. Both lookups use
    // the copied deviceIp, so the device may leave the list meanwhile.
    if (info->localIp.empty()) LocalAddressForDevice(info->deviceIp, info->localIp);
    return QND_SUCCESS;
}

namespace {

char AsciiLower(char c) {
    // Independent of the locale and defined for every char value, unlike std::tolower, which must
    // not be given a negative char. Bytes outside A to Z are compared exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `part` occurs in `text`, ASCII letters compared in any case.
bool ContainsAnyCase(const std::string& text, const std::string& part) {
    if (part.size() > text.size()) return false;
    // Tries each start position at which `part` still fits, so text[at + i] stays in range. An
    // empty `part` matches at once, even in an empty text.
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < part.size() && AsciiLower(text[at + i]) == AsciiLower(part[i])) ++i;
        if (i == part.size()) return true;
    }
    return false;
}

}  // namespace

// `serviceType` goes in as a search text and comes out as the full type of the service found:
// "avtransport" selects a service whose type contains "AVTransport" and is replaced by that whole
// type. An empty text selects the first service.
int GetServiceControlInfo(const std::string& udn, std::string& serviceType, std::string& hostLine,
                          std::string& controlUrl) {
    if (udn.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "INVALID PARAMS!");
        return QND_FAILURE;
    }
    return WithReadyDevice(
        udn,
        [&](const Device& device) {
            if (device.deviceIp.empty()) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "ip address empty!");
                return static_cast<int>(QND_FAILURE);
            }
            const std::string port = std::to_string(device.port);
            hostLine.clear();
            hostLine.reserve(6 + device.deviceIp.size() + port.size());
            hostLine.append("HOST:").append(device.deviceIp).append(":").append(port);
            const std::string* path = nullptr;
            for (const ServiceInfo& service : device.services) {
                if (serviceType.empty() || ContainsAnyCase(service.serviceType, serviceType)) {
                    serviceType = service.serviceType;
                    // Points into the listed record instead of copying; this holds because the
                    // mutex is kept until the lambda has returned.
                    path = &service.controlURL;
                    // The first match wins. Leaving at once also matters because `serviceType` has
                    // just been overwritten and later services would be compared with the new
                    // text.
                    break;
                }
            }
            if (utils::StringUtils::GetAbsoluteUri(path ? *path : std::string(), device.urlBase,
                                                   device.deviceIp, device.port,
                                                   device.locationBaseUrl,
                                                   controlUrl) != QND_SUCCESS) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Error in Forming control URI");
                return static_cast<int>(QND_FAILURE);
            }
            return static_cast<int>(QND_SUCCESS);
        },
        [&] { LogUnknownDevice(udn); });
}

int GetDeviceDescription(const std::string& udn, std::string& description) {
    if (udn.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "INVALID PARAMS!");
        return QND_FAILURE;
    }
    return WithReadyDevice(
        udn,
        [&](const Device& device) {
            // Assigned before the check, so a device with an empty description clears the caller's
            // text, while an unknown device leaves it untouched.
            description = device.rawDescription;
            if (!description.empty()) return static_cast<int>(QND_SUCCESS);
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Empty description!");
            return static_cast<int>(QND_FAILURE);
        },
        [&] { LogUnknownDevice(udn); });
}

int QueueCountedRequest(const std::string& host, std::function<void(int)> send) {
    // Uses an existing manager and does not create one for the request. Without one, `send` is
    // dropped uncalled and the ticket is 0.
    boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny();
    return manager ? manager->AddOutsideRequest(host, std::move(send)) : 0;
}

void EndCountedRequest(int ticket) {
    // Lets a caller pass on whatever QueueCountedRequest returned, including the 0 that stands for
    // no manager.
    if (ticket <= 0) return;
    if (boost::shared_ptr<CPDiscoveryManager> manager = CPDiscoveryManager::GetInstanceIfAny())
        manager->EndOutsideRequest(ticket);
}

int GetServiceDescription(const std::string& udn, const std::string& serviceType,
                          std::string& description) {
    if (udn.empty() || serviceType.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Devcie udn and Service type Empty");
        return QND_FAILURE;
    }
    return WithReadyDevice(
        udn,
        [&](const Device& device) {
            if (device.services.empty()) {
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Service List of Device Empty");
                return static_cast<int>(QND_FAILURE);
            }
            for (const ServiceInfo& service : device.services) {
                // A substring test in which case counts, unlike the one in GetServiceControlInfo:
                // "AVTransport" finds a type containing it, "avtransport" does not. The first
                // service that matches supplies the text.
                if (service.serviceType.find(serviceType) == std::string::npos) continue;
                description = service.scpd;
                QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ALL, "Found service description %s",
                        description.c_str());
                return static_cast<int>(QND_SUCCESS);
            }
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR,
                    "Service description not found for %s %s", udn.c_str(), serviceType.c_str());
            return static_cast<int>(QND_FAILURE);
        },
        [] {
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "Not able to get device by its UDN");
        });
}

int GetProductCap(const std::string& udn, std::string& value) {
    if (udn.empty()) {
        QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_ERROR, "INVALID PARAMS!");
        return QND_FAILURE;
    }
    return WithReadyDevice(
        udn,
        [&](const Device& device) {
            for (const AdditionalFieldInfo& field : device.additionalFields) {
                // The name must match exactly, prefix and case included, and the first such field
                // wins. Without one, `value` keeps what it held.
                if (field.name != "qor:ProductCap") continue;
                value = field.value;
                return static_cast<int>(QND_SUCCESS);
            }
            QND_LOG(QND_MOD_CP_DISCOVERY, QND_LEVEL_INFO, "Cannot find Product cap!");
            return static_cast<int>(QND_FAILURE);
        },
        [&] { LogUnknownDevice(udn); });
}

void getDeviceDomain(const std::string& deviceIp, DeviceDomainType& domain) {
    domain = DomainOfDeviceAddress(deviceIp);
}

void getDeviceInterface(const std::string& deviceIp, std::string& localIp) {
    // The found flag is dropped, so a caller that must notice a miss should pass an empty
    // `localIp` and test it afterwards.
    LocalAddressForDevice(deviceIp, localIp);
}

}  // namespace cp_discovery
}  // namespace qnd_upnp
