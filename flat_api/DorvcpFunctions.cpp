// The PC-sync functions of the flat interface (declared in QuendaliFlatAPI.h): start and stop
// of the PC-sync control point with its three listener adapters, the device list, the user
// agent, the description queries, the three sync-manager actions and subscriptions.

#include "flat_api/DeferredStops.h"
#include "flat_api/DescriptionCopy.h"
#include "flat_api/DeviceInfoChain.h"
#include "flat_api/DorvcpAdapters.h"
#include "flat_api/DorvcpCallbackTable.h"
#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatCallbackScope.h"
#include "flat_api/FlatGuard.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "sync_cp/DORVCPProfile.h"
#include "sync_cp/DorvDevice.h"
#include "utils/QNDLog.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <list>
#include <string>
#include <utility>

using lontavo::dorvcp::DORVCPProfile;
using lontavo::dorvcp::DorvDevice;
using lontavo::flatapi::AllGiven;
using lontavo::flatapi::DorvcpAdapters;
using lontavo::flatapi::DorvcpCallbackTable;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_DORV_CP;

namespace {

// The control point id of the start that registered with discovery; handed out again by a
// start while the profile runs (whose own registration leaves the id unset), so that the stop
// is given the registration in force.
std::atomic<int> started_profile_id(0);

// Fixes the module, so each line below names only its function and level.
#define DORV_LOG(function, level, ...) FLAT_LOG_AS(QND_MOD_DORV_CP, function, level, __VA_ARGS__)

// Runs `body`, turning an exception into a logged failure (13001 for no memory, else 1).
template <typename Body>
int Guarded(const char* function, Body&& body) {
    // The body has to return an int. The functions here without a result of their own ignore what
    // comes back, so for them an exception ends up only in the log.
    return lontavo::flatapi::Guarded(function, QND_MOD_DORV_CP, DORVCP_ALLOC_FAILED,
                                     std::forward<Body>(body));
}

// The device of a UDN: 0, or the lookup's code (logged).
int FindDevice(const char* function, const char* udn, boost::shared_ptr<DorvDevice>& device) {
    const int rc = DORVCPProfile::GetInstance()->GetDorvDevice(std::string(udn), device);
    // A lookup that reports success but yields no device counts as a failure. Callers can
    // therefore test the code alone and use the device without a NULL check.
    if (rc != QND_SUCCESS || !device) {
        DORV_LOG(function, QND_LEVEL_ERROR, "GetDorvDevice failed for %s", udn);
        return rc != QND_SUCCESS ? rc : static_cast<int>(QND_FAILURE);
    }
    return QND_SUCCESS;
}

// A sync-manager action: every text and the request id pointer checked (13002), the device
// looked up, the action sent with a local id of 0, which is written whenever the device was
// found; a failure is logged with `failure`.
template <typename Action>
int DeviceAction(const char* function, const char* udn, int* requestId,
                 std::initializer_list<const void*> texts, const char* failure, Action&& action) {
    return Guarded(function, [&] {
        // The texts arrive as untyped pointers, so this looks for NULL only: an empty port number
        // or argument passes and goes to the device as "".
        if (!udn || !requestId || !AllGiven(texts)) {
            DORV_LOG(function, QND_LEVEL_ERROR, "invalid udn value");
            return static_cast<int>(DORVCP_INVALID_ARGUMENT);
        }
        // The shared pointer keeps the device alive for the whole action, even if it leaves the
        // device list meanwhile.
        boost::shared_ptr<DorvDevice> device;
        int rc = FindDevice(function, udn, device);
        // Returns before the caller's request id is touched, so after a failed lookup *requestId
        // holds what it held before.
        if (rc != QND_SUCCESS) return rc;
        int request = 0;
        // The action writes its id to the local variable. If it fails without setting one, the
        // caller gets 0 in *requestId together with the failure code; if it sets 12 and succeeds,
        // the caller gets 12 and 0 is returned.
        rc = action(*device, request);
        if (rc != QND_SUCCESS) DORV_LOG(function, QND_LEVEL_ERROR, "%s", failure);
        *requestId = request;
        return rc;
    });
}

// The device's description or one of its services' into a malloc'd copy.
template <typename Read>
int DeviceDescription(const char* function, const char* udn, char** description,
                      const char* failure, Read&& read) {
    // The lambdas capture by reference, which is fine because both run before this function
    // returns.
    return Guarded(function, [&] {
        boost::shared_ptr<DorvDevice> device;
        const int rc = FindDevice(function, udn, device);
        if (rc != QND_SUCCESS) return rc;
        // *description is written only after the read has succeeded. A failed lookup or read
        // leaves it as it was, while a failed copy sets it to NULL.
        return lontavo::flatapi::CopyDescription(
            function, QND_MOD_DORV_CP, DORVCP_ALLOC_FAILED, failure, description,
            [&](boost::shared_ptr<std::string>& text) { return read(*device, text); });
    });
}

// The pointer is tested first, so the first character is read only when there is a text.
bool EmptyText(const char* text) {
    return !text || !*text;
}

// The whole stop: listeners cleared, the profile stopped with `id`, the manager destroyed
// (which waits for the answers in delivery), the table released.
void StopSyncControlPoint(const char* function, int id) {
    // Must not run on a thread that is inside one of the callbacks, as it waits for those to end.
    // StopDorvcp sees to that by going through RunOrHandOn.
    Guarded(function, [&] {
        DORVCPProfile* profile = DORVCPProfile::GetInstance();
        profile->SetDeviceNotificationListener(nullptr);
        profile->SetActionResponseListener(nullptr);
        profile->SetEventListener(nullptr);
        profile->Stop(id);
        // Ends the instance that the local pointer refers to, so that pointer must not be used
        // below this call.
        DORVCPProfile::DestroyInstance();
        // Forgotten together with the registration it stood for, so that a later start or stop
        // does not pick up an id that is no longer in force.
        started_profile_id = 0;
        // Events and device notices are not counted by the manager: the table waits for them.
        DorvcpCallbackTable::ClearAndWait(function, QND_MOD_DORV_CP);
        return static_cast<int>(QND_SUCCESS);
    });
}

}  // namespace

extern "C" {

// Goes through fixed steps: check the arguments, settle earlier stops, install the callback table,
// start the profile, hand out the id, then set the three listeners. A failure before the id is
// handed out ends the start and leaves *profileId unwritten.
int StartDorvcp(const DorvcpInitCallbacks* callbacks, int* profileId) {
    // Taken outside the lambda, where __func__ would name the lambda's call operator instead.
    const char* const function = __func__;
    DORV_LOG(function, QND_LEVEL_STATUS, "Enter");
    const int result = Guarded(function, [&] {
        if (!callbacks || !profileId) {
            DORV_LOG(function, QND_LEVEL_ERROR, "Invalid arguments: callbacks or profile id null");
            return static_cast<int>(DORVCP_INVALID_ARGUMENT);
        }
        // If a callback calls StopDorvcp and then this function, the stop is only queued. Going on
        // would let that queued stop take down the control point just started, so the start is
        // refused with QND_FAILURE. Called from outside a callback, this waits for queued stops
        // and goes on.
        if (!lontavo::flatapi::DeferredStops::BeforeStart()) {
            DORV_LOG(function, QND_LEVEL_ERROR, "A stop asked for in a callback is still running");
            return static_cast<int>(QND_FAILURE);
        }
        // Comes before the listeners are set, so an adapter called straight after that already
        // finds the caller's functions.
        if (DorvcpCallbackTable::Install(*callbacks) != QND_SUCCESS) {
            DORV_LOG(function, QND_LEVEL_ERROR, "Failed to allocate memory");
            return static_cast<int>(DORVCP_ALLOC_FAILED);
        }
        DorvcpAdapters& adapters = DorvcpAdapters::Instance();
        DORVCPProfile* profile = DORVCPProfile::GetInstance();
        // Stays 0 when the profile was already running, which the choice below depends on.
        int registered = 0;
        int rc = profile->Start("1", registered);
        if (rc != QND_SUCCESS) {
            DORV_LOG(function, QND_LEVEL_ERROR, "Failed to start DORVCP Profile");
            return rc;
        }
        // If the first start registers as 7, then 7 is stored and handed out. A second start while
        // the profile runs gets 0 here and hands out the stored 7, so either caller can stop with
        // the same id.
        if (registered != 0)
            started_profile_id = registered;
        else
            registered = started_profile_id;
        *profileId = registered;
        // The id has been written by now, so a caller that is told of a failure from here on can
        // still stop the profile. A listener that cannot be set is logged and the next one is
        // still tried.
        rc = profile->SetDeviceNotificationListener(&adapters.device);
        if (rc != QND_SUCCESS)
            DORV_LOG(function, QND_LEVEL_ERROR, "Failed to SetDeviceNotificationListener");
        rc = profile->SetActionResponseListener(&adapters.response);
        if (rc != QND_SUCCESS)
            DORV_LOG(function, QND_LEVEL_ERROR, "Failed to SetActionResponseListener");
        rc = profile->SetEventListener(&adapters.event);
        if (rc != QND_SUCCESS) DORV_LOG(function, QND_LEVEL_ERROR, "Failed to SetEventListener");
        return rc;
    });
    // Reached after refusals too, because the returns above leave only the lambda.
    DORV_LOG(function, QND_LEVEL_STATUS, "Exit");
    return result;
}

// Called outside a callback, this returns after the stop has run. Called inside one, it returns at
// once with the stop queued, and a start made from that same callback is refused while the stop is
// pending.
void StopDorvcp(int* profileId) {
    const char* const function = __func__;
    DORV_LOG(function, QND_LEVEL_STATUS, "Enter");
    // The recorded id is the fallback: a NULL argument is logged, but the stop still goes ahead
    // with the registration in force.
    int id = started_profile_id;
    if (profileId)
        id = *profileId;
    else
        DORV_LOG(function, QND_LEVEL_ERROR, "Invalid argument: profile id null");
    // From inside a callback no further callback reaches the caller, and the rest of the stop
    // runs on the stop thread.
    if (lontavo::flatapi::FlatCallbackScope::Inside()) DorvcpCallbackTable::Clear();
    // Both values are captured by copy because the job may run after this function has returned
    // and the caller's int is gone. Copying the name's pointer is enough, as __func__ is a static
    // array.
    lontavo::flatapi::DeferredStops::RunOrHandOn(
        function, [function, id] { StopSyncControlPoint(function, id); });
    DORV_LOG(function, QND_LEVEL_STATUS, "Exit");
}

// On success with devices found, *devices is the head of a chain of C records that belongs to the
// caller.
int DorvcpGetDeviceList(deviceinfo** devices) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        if (!devices) {
            DORV_LOG(function, QND_LEVEL_ERROR, "Invalid argument: list pointer null");
            return static_cast<int>(DORVCP_INVALID_ARGUMENT);
        }
        std::list<boost::shared_ptr<DorvDevice> > found;
        // The profile's own code is not passed on: any failure here becomes QND_FAILURE, unlike
        // the lookup of a single device.
        if (DORVCPProfile::GetInstance()->GetDorvDeviceList(found) != QND_SUCCESS) {
            DORV_LOG(function, QND_LEVEL_ERROR, "Failed to get dorv device list");
            return static_cast<int>(QND_FAILURE);
        }
        // No devices is a success that leaves *devices as the caller set it, so the caller should
        // start it at NULL to tell the two apart.
        if (found.empty()) return static_cast<int>(QND_SUCCESS);
        deviceinfo* head = nullptr;
        // On failure the head comes back NULL, so *devices does not point at a half-built chain.
        const bool built =
            lontavo::flatapi::DeviceInfoChain(function, QND_MOD_DORV_CP, found, head);
        *devices = head;
        return static_cast<int>(built ? QND_SUCCESS : QND_FAILURE);
    });
}

void DorvcpSetUserAgent(const char* userAgent) {
    const char* const function = __func__;
    // Checked first because a std::string must not be built from NULL.
    if (!userAgent) {
        DORV_LOG(function, QND_LEVEL_ERROR, "Invalid argument: user agent null");
        return;
    }
    Guarded(function, [&] {
        DORVCPProfile::GetInstance()->SetUserAgent(std::string(userAgent));
        return static_cast<int>(QND_SUCCESS);
    });
}

char* DorvcpGetUserAgent(void) {
    const char* const function = __func__;
    // Declared outside the guarded body, so an exception there leaves it NULL and that is what the
    // caller gets.
    char* copy = nullptr;
    Guarded(function, [&] {
        std::string userAgent;
        DORVCPProfile::GetInstance()->GetUserAgent(userAgent);
        bool failed = false;
        copy = lontavo::flatapi::CopyText(userAgent, failed);
        // Running out of memory is read from the flag, not from a NULL copy.
        if (failed) DORV_LOG(function, QND_LEVEL_ERROR, "failed to allocate memory");
        return static_cast<int>(QND_SUCCESS);
    });
    return copy;
}

// The caller owns the text it receives. Unlike the subscription functions, this one refuses only
// NULL; an empty UDN goes on to the lookup.
int DorvcpGetDeviceDescription(const char* udn, char** description) {
    const char* const function = __func__;
    if (!udn || !description) {
        DORV_LOG(function, QND_LEVEL_ERROR, "invalid udn value");
        return DORVCP_INVALID_ARGUMENT;
    }
    return DeviceDescription(function, udn, description, "GetDeviceDescription failed",
                             [](DorvDevice& device, boost::shared_ptr<std::string>& text) {
                                 return device.GetDeviceDescription(text);
                             });
}

// The service type is used only once the device has been found, so an unknown UDN gives the
// lookup's code whatever the type is.
int DorvcpGetServiceDescription(const char* udn, const char* serviceType, char** description) {
    const char* const function = __func__;
    if (!udn || !serviceType || !description) {
        DORV_LOG(function, QND_LEVEL_ERROR, "invalid input arguments");
        return DORVCP_INVALID_ARGUMENT;
    }
    return DeviceDescription(function, udn, description, "GetServiceDescription failed",
                             [&](DorvDevice& device, boost::shared_ptr<std::string>& text) {
                                 return device.GetServiceDescription(std::string(serviceType),
                                                                     text);
                             });
}

int DorvcpSetSyncConnectionInfo(const char* udn, const char* ipAddress, const char* portNumber,
                                const char* deviceModel, const char* connectionType,
                                int* requestId) {
    // All pointers are checked in DeviceAction before the lambda runs, so it can turn them into
    // strings without checks of its own. The device's answer comes separately, through the
    // response adapter.
    return DeviceAction(__func__, udn, requestId,
                        {ipAddress, portNumber, deviceModel, connectionType},
                        "SetSyncConnectionInfo action failed", [&](DorvDevice& d, int& request) {
                            return d.SetSyncConnectionInfo(ipAddress, portNumber, deviceModel,
                                                           connectionType, request);
                        });
}

int DorvcpSetAutoSyncConnectionInfo(const char* udn, const char* ipAddress, const char* portNumber,
                                    const char* deviceModel, const char* connectionType,
                                    int* requestId) {
    return DeviceAction(
        __func__, udn, requestId, {ipAddress, portNumber, deviceModel, connectionType},
        "SetAutoSyncConnectionInfo action failed", [&](DorvDevice& d, int& request) {
            // This action also takes the UDN itself, besides using it to find the device.
            return d.SetAutoSyncConnectionInfo(udn, ipAddress, portNumber, deviceModel,
                                               connectionType, request);
        });
}

int DorvcpOptionalCommand(const char* udn, const char* ipAddress, const char* commandName,
                          const char* argument1, const char* argument2, int* requestId) {
    // Both arguments are required: a command that needs none is given "" for each, since NULL is
    // refused.
    return DeviceAction(__func__, udn, requestId, {ipAddress, commandName, argument1, argument2},
                        "DorvcpOptionalCommand action failed", [&](DorvDevice& d, int& request) {
                            return d.OptionalCommand(ipAddress, commandName, argument1, argument2,
                                                     request);
                        });
}

int DorvcpSubscribe(const char* udn) {
    const char* const function = __func__;
    if (EmptyText(udn)) {
        DORV_LOG(function, QND_LEVEL_ERROR, "Invalid device udn");
        return DORVCP_INVALID_ARGUMENT;
    }
    return Guarded(function, [&] {
        boost::shared_ptr<DorvDevice> device;
        int rc = FindDevice(function, udn, device);
        if (rc != QND_SUCCESS) return rc;
        // Set before subscribing, because a UPnP device sends its first event as soon as the
        // subscription is accepted. The adapter lives for the whole process, so the device may
        // keep the pointer.
        device->SetEventResponseListener(&DorvcpAdapters::Instance().event);
        rc = device->Subscribe();
        if (rc != QND_SUCCESS)
            DORV_LOG(function, QND_LEVEL_ERROR, "[DorvcpSubscribe] Error in Subscribing");
        return rc;
    });
}

int DorvcpUnSubscribe(const char* udn) {
    const char* const function = __func__;
    if (EmptyText(udn)) {
        DORV_LOG(function, QND_LEVEL_ERROR, "[DorvcpUnSubscribe] Invalid device udn");
        return DORVCP_INVALID_ARGUMENT;
    }
    return Guarded(function, [&] {
        boost::shared_ptr<DorvDevice> device;
        int rc = FindDevice(function, udn, device);
        if (rc != QND_SUCCESS) return rc;
        // Cleared before the request goes out, so events that arrive while it is under way no
        // longer find this listener, even if the request then fails.
        device->SetEventResponseListener(nullptr);
        rc = device->UnSubscribe();
        if (rc != QND_SUCCESS)
            DORV_LOG(function, QND_LEVEL_ERROR, "[DorvcpUnSubscribe] Error in Un-Subscribe");
        return rc;
    });
}

}  // extern "C"
