/*
 * Puts a plain function interface in front of the GenericCPManager singleton. A typical call runs
 * inside Guarded, gets the manager through Started, checks its pointers, forwards to the manager
 * and turns C++ results into heap records or C strings that the caller must release. The one state
 * kept here is the started flag, raised by InitializeGenericCP and lowered by TerminateGenericCP.
 * The user-agent pair and CancelAction bypass that flag, and the two release functions test it
 * without fetching the manager.
 */
#include "generic_cp/GenericCPInterface.h"

#include "generic_cp/GenericCPManager.h"
#include "utils/QNDLog.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <string>

using lontavo::genericcp::GenericCPManager;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_MOD_GCP;

namespace {

// Atomic because any thread may read it while another starts or terminates. It is raised only
// after the manager's Initialize succeeded, so a failed start leaves it as it was.
std::atomic<bool> g_started(false);

// Runs `work` and turns an exception into a log line and `failure`: nothing thrown leaves the
// interface.
template <class Work>
int Guarded(const char* function, int failure, Work work) {
    // The caller passes its own __func__, since inside the lambda that name would be the call
    // operator's. The logged line number is the one in this template, so the function name is what
    // locates the failure.
    try {
        return work();
    } catch (const std::exception& e) {
        qnd_utils::log::QNDPrintLog(function, __LINE__, QND_MOD_GCP, QND_LEVEL_ERROR,
                                    "Exception: %s", e.what());
    } catch (...) {
        qnd_utils::log::QNDPrintLog(function, __LINE__, QND_MOD_GCP, QND_LEVEL_ERROR,
                                    "Exception: %s", "unknown");
    }
    return failure;
}

// The manager of a started generic control point, or null.
boost::shared_ptr<GenericCPManager> Started() {
    // The flag comes first, so a call before the start ends here without asking for the manager.
    // The shared pointer returned keeps the manager object alive for the whole call, even if
    // another thread terminates meanwhile.
    if (!g_started) return boost::shared_ptr<GenericCPManager>();
    return GenericCPManager::GetInstance();
}

}  // namespace

int InitializeGenericCP() {
    return Guarded(__func__, GCP_ALLOC_FAILED, [] {
        boost::shared_ptr<GenericCPManager> manager = GenericCPManager::GetInstance();
        if (!manager) return static_cast<int>(GCP_ALLOC_FAILED);
        const int rc = manager->Initialize();
        // A second call that answers GCP_ALREADY_INITIALIZED does not touch the flag, so the
        // running control point stays usable.
        if (rc == QND_SUCCESS) g_started = true;
        return rc;
    });
}

int TerminateGenericCP() {
    return Guarded(__func__, GCP_ALLOC_FAILED, [] {
        // The pointer from Started is a temporary that is gone after this test, so this function
        // holds no reference of its own while the manager is torn down.
        if (!Started()) return static_cast<int>(GCP_NOT_STARTED);
        // Terminate reaches discovery and control and eventing, whose threads may be inside a
        // callback that looks for the manager: no static lock is held meanwhile. It returns
        // once no callback of the generic control point runs (but the caller's own).
        const int rc = GenericCPManager::TerminateAndDestroy();
        // Lowered whatever code came back, so a termination that reports an error also ends the
        // started state.
        g_started = false;
        return rc;
    });
}

void GenericCPSetUserAgent(const char* userAgent) {
    Guarded(__func__, 0, [userAgent] {
        if (boost::shared_ptr<GenericCPManager> manager = GenericCPManager::GetInstance())
            manager->SetUserAgent(userAgent ? userAgent : "");
        return 0;
    });
}

char* GenericCPGetUserAgent() {
    char* copy = nullptr;
    // The result of Guarded is ignored: after an exception the copy is still null, which a caller
    // reads the same way as no agent set.
    Guarded(__func__, 0, [&copy] {
        boost::shared_ptr<GenericCPManager> manager = GenericCPManager::GetInstance();
        std::string agent;
        if (manager) manager->GetUserAgent(agent);
        if (!agent.empty()) copy = strdup(agent.c_str());
        return 0;
    });
    return copy;
}

int RegisterCP(const CPDeviceTypeInfo* types, ControlPointCalbacks* callbacks, int* handle) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) {
            QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Cannot register CP. Generic CP not started.");
            return static_cast<int>(GCP_NOT_STARTED);
        }
        return manager->RegisterCP(types, callbacks, handle);
    });
}

int UnRegisterCP(int handle) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [handle] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        return manager->UnRegisterCP(handle);
    });
}

int GetDeviceList(int handle, const char* deviceType, CPDeviceInfo** list) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        // The started test precedes the argument test, so a null argument before the start answers
        // GCP_NOT_STARTED, not GCP_INVALID_PARAMS. The other functions with both tests keep this
        // order.
        if (!deviceType || !list) return static_cast<int>(GCP_INVALID_PARAMS);
        std::list<qnd_upnp::cp_discovery::DeviceInfo> devices;
        const int rc = manager->GetDeviceList(handle, deviceType, &devices);
        if (rc != QND_SUCCESS) return rc;
        CPDeviceInfo* head = nullptr;
        // Points at the link that the next record must fill. With devices A and B, A goes into
        // head, tail moves to A's next, and B goes there, so the chain keeps the manager's order
        // without a special case for the first record.
        CPDeviceInfo** tail = &head;
        for (qnd_upnp::cp_discovery::DeviceInfo& device : devices) {
            const int converted = GetCPDeviceInfoFromDeviceInfo(tail, device);
            if (converted != QND_SUCCESS) {
                // The records converted so far are released here because the caller's pointer is
                // set only after the whole chain is complete; on failure it keeps its old value.
                FreeCPDeviceInfoList(head);
                return converted;
            }
            tail = &(*tail)->next;
        }
        *list = head;
        return static_cast<int>(QND_SUCCESS);
    });
}

int GetDetailedDeviceInfo(int handle, const char* udn, CPDetailedDeviceInfo** info) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        if (!udn || !info) return static_cast<int>(GCP_INVALID_PARAMS);
        qnd_upnp::cp_discovery::DetailedDeviceInfo details;
        const int rc = manager->GetDetailedDeviceInfo(handle, udn, &details);
        if (rc != QND_SUCCESS) return rc;
        return GetCPDetailedDeviceInfoFromDetailedDeviceInfo(info, details);
    });
}

int FreeDeviceList(CPDeviceInfo* list) {
    // A chain must be released before TerminateGenericCP: once the flag is down, this returns
    // without freeing anything.
    if (!g_started) return GCP_NOT_STARTED;
    return FreeCPDeviceInfoList(list);
}

int FreeDetailedDeviceInfo(CPDetailedDeviceInfo* info) {
    if (!g_started) return GCP_NOT_STARTED;
    FreeCPDetailedDeviceInfo(info);
    return QND_SUCCESS;
}

int GetServiceDescription(int handle, const char* udn, const char* serviceType,
                          char** description) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        if (!udn || !serviceType || !description) return static_cast<int>(GCP_INVALID_PARAMS);
        std::string text;
        const int rc = manager->GetServiceDescription(handle, udn, serviceType, text);
        if (rc != QND_SUCCESS) return rc;
        // One byte more than the text, zeroed by calloc, supplies the terminator that memcpy does
        // not copy: a text of 5 bytes takes 6. The memory comes from the C allocator, so the
        // caller releases it with free, not delete.
        char* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
        if (!copy) return static_cast<int>(GCP_ALLOC_FAILED);
        std::memcpy(copy, text.data(), text.size());
        *description = copy;
        return static_cast<int>(QND_SUCCESS);
    });
}

int RescanNetwork(int handle, const char* deviceType) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) {
            QND_LOG(QND_MOD_GCP, QND_LEVEL_INFO, "Cannot rescan network. Generic CP not started.");
            return static_cast<int>(GCP_NOT_STARTED);
        }
        // Null becomes an empty text, which stands for a search over every type the control point
        // registered.
        return manager->Rescan(handle, deviceType ? deviceType : "");
    });
}

int SendAction(int handle, const char* udn, const char* serviceType, const char* actionName,
               CPArgument* arguments, int* actionId) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        // The argument chain is left out of this test because null is valid there: the loop below
        // then runs zero times and the action goes out without arguments.
        if (!udn || !serviceType || !actionName || !actionId)
            return static_cast<int>(GCP_INVALID_PARAMS);
        qnd_upnp::cp_utils::CPUtilsArgumentList list;
        for (const CPArgument* argument = arguments; argument; argument = argument->next) {
            // An unnamed argument is dropped without an error and the rest keep their order. The
            // chain InstanceID=0, null=x, Speed=null is sent as InstanceID=0 and an empty Speed.
            if (!argument->name || !*argument->name) continue;
            list.push_back({argument->name, argument->value ? argument->value : ""});
        }
        // The answer can arrive on another thread before this call returns, a case GenericCPInfo
        // handles by remembering early ids. A callback must therefore not assume that the caller
        // has already stored the action id.
        return manager->SendAction(handle, udn, serviceType, actionName, list, actionId);
    });
}

void CancelAction(int handle, int actionId) {
    Guarded(__func__, 0, [handle, actionId] {
        // PeekInstance is used in place of Started, so the flag plays no part; without a manager
        // there is nothing to cancel and the call ends quietly.
        if (boost::shared_ptr<GenericCPManager> manager = GenericCPManager::PeekInstance())
            manager->CancelAction(handle, actionId);
        return 0;
    });
}

int SubscribeDevice(int handle, const char* udn) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        if (!udn) return static_cast<int>(GCP_INVALID_PARAMS);
        return manager->SubscribeDevice(handle, udn);
    });
}

int UnSubscribeDevice(int handle, const char* udn) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        if (!udn) return static_cast<int>(GCP_INVALID_PARAMS);
        return manager->UnSubscribeDevice(handle, udn);
    });
}

int SubscribeService(int handle, const char* udn, const char* serviceType) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        if (!udn || !serviceType) return static_cast<int>(GCP_INVALID_PARAMS);
        return manager->SubscribeService(handle, udn, serviceType);
    });
}

int UnSubscribeService(int handle, const char* udn, const char* serviceType) {
    return Guarded(__func__, GCP_ALLOC_FAILED, [&] {
        boost::shared_ptr<GenericCPManager> manager = Started();
        if (!manager) return static_cast<int>(GCP_NOT_STARTED);
        if (!udn || !serviceType) return static_cast<int>(GCP_INVALID_PARAMS);
        // Subscriptions are looked up by equal texts, not by the service they led to. One made
        // with "AVTransport" is not found under the full service type URN, so callers should keep
        // the strings they subscribed with.
        return manager->UnSubscribeService(handle, udn, serviceType);
    });
}
