// The server functions of the flat interface (declared in QuendaliFlatAPI.h): start and stop
// of the server control point with its four listener adapters, the server list, every action
// of a media server found by UDN, the description queries and subscriptions, and uploads.

#include "discovery/DiscoveryInterface.h"
#include "flat_api/DeferredStops.h"
#include "flat_api/DescriptionCopy.h"
#include "flat_api/DeviceInfoChain.h"
#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatCallGate.h"
#include "flat_api/FlatCallbackScope.h"
#include "flat_api/FlatGuard.h"
#include "flat_api/FlatToProfileRecords.h"
#include "flat_api/MscpAdapters.h"
#include "flat_api/MscpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "server_cp/MSCPProfile.h"
#include "server_cp/MediaServer.h"
#include "server_cp/MscpStreamingClient.h"
#include "utils/QNDLog.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <list>
#include <string>
#include <utility>

using lontavo::flatapi::FlatCallGate;
using lontavo::flatapi::MscpCallbackTable;
using lontavo::mscp::MediaServer;
using lontavo::mscp::MSCPProfile;
using lontavo::mscp::MscpStreamingClient;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MSCP;

namespace {

// The adapters installed while started (null otherwise); written by StartMscp and StopMscp.
std::atomic<MSCPAPIDeviceNotify*> device_notification_listener(nullptr);
std::atomic<MSCPAPIActionResponse*> mscp_response_listener(nullptr);
// Subscription loads this one on application threads while a start or stop may be storing it on
// another, which is why it is atomic. It is null until StartMscp has run, so a subscription
// belongs after the start.
std::atomic<MSCPAPIEventHandler*> mscp_event_listener(nullptr);
std::atomic<MSCPAPITransportStatusNotify*> mscp_transfer_status_listener(nullptr);
// The id of the registration made by the start that started the profile; handed out again by
// a start while the profile runs, whose own registration leaves the id unset.
std::atomic<int> started_profile_id(0);

// Fixes the module, so a call names only the function, the level and the text. The function name
// is an argument because most of the logging happens inside lambdas, where __func__ would give the
// name of the lambda's call operator.
#define FLAT_LOG(function, level, ...) FLAT_LOG_AS(QND_MOD_MSCP, function, level, __VA_ARGS__)

// Runs `body`, turning an exception into a logged failure: nothing leaves the interface.
template <typename Body>
int Guarded(const char* function, Body&& body) {
    return lontavo::flatapi::Guarded(function, QND_MOD_MSCP, MSCP_ALLOC_FAILED,
                                     std::forward<Body>(body));
}

using lontavo::flatapi::AllGiven;

// Between the server functions and StopMscp, which destroys the profile, the manager and the
// servers they use.
FlatCallGate& ServerGate() {
    static FlatCallGate* const gate = new FlatCallGate();  // never destroyed: calls may be late
    return *gate;
}

// The profile for one function's call (null while StopMscp destroys it), and a server held
// with its call.
using ProfileInCall = lontavo::flatapi::ProfileInCall<MSCPProfile>;
using ServerInCall = lontavo::flatapi::DeviceInCall<MediaServer>;

// The media server of a UDN, held with the call; 0, or the lookup's code (logged): 8006 also
// while the control point is being destroyed.
int FindServer(const char* function, const char* udn, ServerInCall& server) {
    // GetInstance is evaluated only for an admitted call, so a refused one does not touch a
    // profile that StopMscp may be destroying.
    const int rc = server.Admitted()
                       ? MSCPProfile::GetInstance()->GetMediaServer(std::string(udn), server.Held())
                       : static_cast<int>(MSCP_NOT_STARTED);
    // A refused admission and a failed lookup share this text, so the log line alone does not tell
    // which of the two happened.
    if (rc != QND_SUCCESS) FLAT_LOG(function, QND_LEVEL_ERROR, "GetMediaServer failed");
    return rc;
}

// Every server action: the arguments checked (the UDN, the request id pointer and the texts
// the action needs), the server looked up, the operation called with a local request id that
// is then written whether the operation succeeded or not. `failure` is the action's own text
// (null: the failure is logged with its code only).
template <typename Operation>
int ServerAction(const char* function, const char* udn, int* id,
                 std::initializer_list<const void*> required, const char* failure,
                 Operation&& operation) {
    // Checks come first, then the gate, the lookup and the operation. Each failing step returns at
    // once, so *id is written only if the operation was really called; after an argument or lookup
    // error it keeps the caller's old value.
    return Guarded(function, [&] {
        // A null pointer must be stopped here, because the lookup and the operations build
        // std::string objects from these texts, which is undefined for null. Empty texts pass. The
        // message speaks of the udn whichever argument was null.
        if (!udn || !id || !AllGiven(required)) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "invalid udn value");
            return static_cast<int>(MSCP_INVALID_ARGUMENT);
        }
        // Declared outside the operation so that the gate call and the server stay held until the
        // lambda returns; a stop that closes the gate therefore cannot destroy the server in the
        // middle of the operation.
        ServerInCall server(ServerGate());
        int rc = FindServer(function, udn, server);
        if (rc != QND_SUCCESS) return rc;
        // Starts at 0, so an operation that fails before it assigns an id gives the caller 0 and
        // not an uninitialised value.
        int requestId = 0;
        rc = operation(*server, requestId);
        if (rc != QND_SUCCESS) {
            // MscpBrowse is the one action that passes null, so its failures show the code, while
            // the others log their fixed text without it.
            if (failure)
                FLAT_LOG(function, QND_LEVEL_ERROR, "%s", failure);
            else
                FLAT_LOG(function, QND_LEVEL_ERROR, "error code = [%d]", rc);
        }
        *id = requestId;
        return rc;
    });
}

// A description of the server into a malloc'd copy for the caller.
template <typename Read>
int DescriptionQuery(const char* function, const char* udn, char** description, const char* failure,
                     Read&& read) {
    // Checks no argument itself: callers must have refused a null udn and a null description
    // already, since FindServer makes a std::string of the udn.
    return Guarded(function, [&] {
        ServerInCall server(ServerGate());
        int rc = FindServer(function, udn, server);
        if (rc != QND_SUCCESS) return rc;
        // The read is handed over as a callable, so it runs while `server` above still holds the
        // device. The text arrives in a shared pointer, and the caller gets a separate copy that
        // does not depend on the server's lifetime.
        return lontavo::flatapi::CopyDescription(
            function, QND_MOD_MSCP, MSCP_ALLOC_FAILED, failure, description,
            [&](boost::shared_ptr<std::string>& text) { return read(*server, text); });
    });
}

// Null is tested before the first character is read, so the order of the two tests matters.
// Subscription uses this to refuse "" as well as null, which is stricter than ServerAction, where
// only null is refused.
bool EmptyText(const char* text) {
    return !text || !*text;
}

// MscpSubscribe (the event adapter installed on the server, then its subscription) and
// MscpUnSubscribe (the listener removed, then the subscription ended).
int Subscription(const char* function, const char* udn, bool subscribe) {
    if (EmptyText(udn)) {
        FLAT_LOG(function, QND_LEVEL_ERROR,
                 subscribe ? "[MscpSubscribe] Invalid device udn"
                           : "[MscpUnSubscribe] Invalid device udn");
        return MSCP_INVALID_ARGUMENT;
    }
    return Guarded(function, [&] {
        ServerInCall server(ServerGate());
        int rc = FindServer(function, udn, server);
        if (rc != QND_SUCCESS) return rc;
        // The order holds for both directions. UPnP sends an initial event right after a
        // subscription is accepted, so the listener has to be in place before Subscribe. When
        // unsubscribing it goes first, so events that arrive while the request is under way find
        // no listener on the server.
        server->SetEventListener(subscribe ? mscp_event_listener.load() : nullptr);
        rc = subscribe ? server->Subscribe() : server->UnSubscribe();
        if (rc != QND_SUCCESS)
            FLAT_LOG(function, QND_LEVEL_ERROR,
                     subscribe ? "[MscpSubscribe] Error in Subscribing"
                               : "[MscpUnSubscribe] Error in Un-Subscribe");
        return rc;
    });
}

}  // namespace

extern "C" {

// Brings the server control point up in a fixed order: pending stop settled, gate entered,
// callback table copied, adapters published, listeners registered, profile started. The caller's
// struct is copied, so it need not outlive the call. A start while the profile runs is allowed: it
// replaces the table and returns the id of the first start.
int StartMscp(MscpInitCallbacks* callbacks, int* profileId) {
    // Taken outside the lambda, because __func__ inside it would name the lambda's call operator.
    // The other functions below do the same for their log lines.
    const char* const function = __func__;
    FLAT_LOG(function, QND_LEVEL_STATUS, "Enter");
    // The result is kept and not returned directly, so that "Exit" is logged after a failure too.
    const int result = Guarded(function, [&] {
        if (!callbacks || !profileId) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Invalid arguments: callbacks or profile id null");
            // The casts to int on these returns are needed: a lambda with several returns must
            // deduce one type, and the codes are enumerators while rc is an int.
            return static_cast<int>(MSCP_INVALID_ARGUMENT);
        }
        // A stop handed to the stop thread still has the profile to destroy. Letting a start pass
        // it would have that stop tear down what is set up below, so the start fails instead and
        // the table stays as it was.
        if (!lontavo::flatapi::DeferredStops::BeforeStart()) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "A stop asked for in a callback is still running");
            return static_cast<int>(QND_FAILURE);
        }
        // A stop that runs on another thread is waited for (refused inside a callback).
        const FlatCallGate::Call call(ServerGate(), true);
        // The admitted call stays in scope to the end of the lambda, so another thread's StopMscp
        // cannot close the gate and destroy the profile between two of the steps below.
        if (!call.Admitted()) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "A stop is still running");
            return static_cast<int>(QND_FAILURE);
        }
        // Must precede the listeners, because the adapters read the table in force on each call
        // and would have nothing to call without it. On a repeated start the new copy replaces the
        // old one, which is freed when its last holder lets go.
        if (MscpCallbackTable::Install(*callbacks) != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Failed to allocate memory [1]");
            return static_cast<int>(MSCP_ALLOC_FAILED);
        }
        lontavo::flatapi::MscpAdapters& adapters = lontavo::flatapi::MscpAdapters::Instance();
        // These are the same four addresses at each start, so a repeated start registers the same
        // objects again and needs no cleanup of earlier ones.
        device_notification_listener = &adapters.device;
        mscp_response_listener = &adapters.response;
        mscp_event_listener = &adapters.event;
        mscp_transfer_status_listener = &adapters.transport;

        MSCPProfile* profile = MSCPProfile::GetInstance();
        // The atomic converts to a plain pointer through an implicit load, here and in the later
        // calls that pass an adapter.
        int rc = profile->SetDeviceNotificationListener(device_notification_listener);
        if (rc != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Failed to SetDeviceNotificationListener");
            return rc;
        }
        rc = profile->SetActionResponseListener(mscp_response_listener);
        if (rc != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Failed to SetActionResponseListener");
            return rc;
        }
        // This is the listener of the profile; MscpSubscribe sets the same adapter on the single
        // server as well.
        rc = profile->SetEventListener(mscp_event_listener);
        if (rc != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Failed to SetEventListener");
            return rc;
        }
        // The result is unused: the call is there to have the upload client exist before the
        // static setter works on it.
        MscpStreamingClient::GetInstance();
        MscpStreamingClient::SetTransportStatusListener(mscp_transfer_status_listener);

        int registered = 0;
        // Comes after the table and the listeners, because discovery can report a server as soon
        // as the profile runs, and that notice would otherwise be lost.
        rc = profile->Start("1", registered);
        if (rc != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Failed to start MSCP Profile, Error code = [%d]",
                     rc);
            // As on the earlier error paths, *profileId has not been written, so the caller must
            // look at the return code before using it.
            return rc;
        }
        // Zero means that Start gave no id. If the first start registers 7, 7 is stored and
        // returned; a second start while the profile runs leaves 0 here, so the stored 7 is
        // returned again.
        if (registered != 0)
            started_profile_id = registered;
        else
            registered = started_profile_id;
        *profileId = registered;
        return static_cast<int>(QND_SUCCESS);
    });
    FLAT_LOG(function, QND_LEVEL_STATUS, "Exit");
    return result;
}

// Takes the control point down in the reverse direction: uploads first, then the profile, the
// callback table last, because adapters may still read the table while the rest is going away.
void StopMscp(int* profileId) {
    const char* const function = __func__;
    FLAT_LOG(function, QND_LEVEL_STATUS, "Enter");
    if (!profileId) {
        FLAT_LOG(function, QND_LEVEL_ERROR, "Invalid argument: profile id null");
        return;
    }
    // Copied now, because the rest of the stop may run on the stop thread after this function has
    // returned, when the caller's variable may no longer exist.
    const int id = *profileId;
    // From inside a callback no further callback reaches the caller, and the rest of the stop
    // waits on the stop thread for the results in delivery, this one among them.
    if (lontavo::flatapi::FlatCallbackScope::Inside()) MscpCallbackTable::Clear();
    // Both captures are by value for the same reason. The function pointer stays good as well,
    // since __func__ is a static array and not a local of this call.
    lontavo::flatapi::DeferredStops::RunOrHandOn(function, [function, id] {
        // The code is dropped, as StopMscp returns nothing, but the guard is still needed: an
        // exception that left a thread's function would end the process.
        Guarded(function, [&] {
            // No server function runs while the control point is destroyed.
            const FlatCallGate::Closed closed(ServerGate(), function, QND_MOD_MSCP);
            // Every upload ends before anything else, so that no new report starts.
            MscpStreamingClient::GetInstance();
            // Runs while the status listener is still set, so a report caused by ending an upload
            // can still be passed on. Only afterwards is the listener taken away and the client
            // destroyed.
            MscpStreamingClient::StopAllSession();
            MscpStreamingClient::SetTransportStatusListener(nullptr);
            mscp_transfer_status_listener = nullptr;
            MscpStreamingClient::DestroyInstance();

            MSCPProfile* profile = MSCPProfile::GetInstance();
            // Ends the registration the caller named, with the profile's listeners still in place;
            // they are removed only after Stop has returned.
            profile->Stop(id);
            profile->SetDeviceNotificationListener(nullptr);
            profile->SetActionResponseListener(nullptr);
            profile->SetEventListener(nullptr);
            // Returns once no action result is in delivery.
            MSCPProfile::DestroyInstance();
            // Setting the pointers to null frees nothing; it only marks the control point as
            // stopped. The adapters themselves belong to MscpAdapters.
            device_notification_listener = nullptr;
            mscp_response_listener = nullptr;
            mscp_event_listener = nullptr;
            // Reset so that a later start which gets no id of its own cannot hand out the id of a
            // profile that is gone.
            started_profile_id = 0;
            // Events and device notices are not counted by the manager: the table waits for
            // them.
            MscpCallbackTable::ClearAndWait(function, QND_MOD_MSCP);
            return static_cast<int>(QND_SUCCESS);
        });
    });
    // Also logged when the stop was handed to the stop thread, so after a call from a callback
    // this line does not mean that the stop has finished.
    FLAT_LOG(function, QND_LEVEL_STATUS, "Exit");
}

int MSCPGetDeviceList(deviceinfo** list) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        if (!list) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Invalid argument: list pointer null");
            return static_cast<int>(MSCP_INVALID_ARGUMENT);
        }
        // Declared before the server list, and locals are destroyed in reverse order, so the list
        // drops its references while the call is still counted by the gate.
        const ProfileInCall profile(ServerGate(), &MSCPProfile::GetInstance);
        std::list<boost::shared_ptr<MediaServer> > servers;  // released before the call ends
        // The null test has to come first, as the second operand uses the profile. A stop in
        // progress and a failed query both end as QND_FAILURE; this function does not return
        // MSCP_NOT_STARTED.
        if (!profile.get() || profile.get()->GetServerList(servers) != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "Failed to get mediaserver list");
            return static_cast<int>(QND_FAILURE);
        }
        // *list is handed on only here, so the earlier failures leave it as the caller set it.
        const bool built =
            lontavo::flatapi::DeviceInfoChain(function, QND_MOD_MSCP, servers, *list);
        return static_cast<int>(built ? QND_SUCCESS : QND_FAILURE);
    });
}

int MSCPRescanNetwork(void) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        const ProfileInCall profile(ServerGate(), &MSCPProfile::GetInstance);
        const int rc =
            profile.get() ? profile.get()->RescanNetwork() : static_cast<int>(MSCP_NOT_STARTED);
        // The precise code goes to the log only. The caller gets QND_FAILURE for any of them,
        // including MSCP_NOT_STARTED.
        if (rc != QND_SUCCESS) {
            FLAT_LOG(function, QND_LEVEL_ERROR, "RescanNetwork failed, error code = [%d]", rc);
            return static_cast<int>(QND_FAILURE);
        }
        return static_cast<int>(QND_SUCCESS);
    });
}

void MscpSetUserAgent(const char* userAgent) {
    const char* const function = __func__;
    if (!userAgent) {
        FLAT_LOG(function, QND_LEVEL_ERROR, "Invalid argument: user agent null");
        return;
    }
    Guarded(function, [&] {
        const ProfileInCall profile(ServerGate(), &MSCPProfile::GetInstance);
        // While StopMscp destroys the profile get() is null; the text is then dropped without a
        // log line, and the caller has no return value to tell.
        if (profile.get()) profile.get()->SetUserAgent(std::string(userAgent));
        return static_cast<int>(QND_SUCCESS);
    });
}

char* MscpGetUserAgent(void) {
    const char* const function = __func__;
    // Lives outside the lambda because the guard's body must return an int code. It stays null if
    // something throws before the copy is made.
    char* copy = nullptr;
    Guarded(function, [&] {
        const ProfileInCall profile(ServerGate(), &MSCPProfile::GetInstance);
        std::string userAgent;
        if (profile.get()) profile.get()->GetUserAgent(userAgent);
        bool failed = false;
        // The separate flag, not the returned pointer, tells whether memory ran out. With no
        // profile, userAgent is still empty when it is copied. The copy belongs to the caller, as
        // nothing here keeps the pointer.
        copy = lontavo::flatapi::CopyText(userAgent, failed);
        if (failed) FLAT_LOG(function, QND_LEVEL_ERROR, "Memory allocation failed");
        return static_cast<int>(QND_SUCCESS);
    });
    return copy;
}

// This and the actions below only name their required texts, their failure text and the method to
// call; ServerAction does the rest. A success code means that the request was issued, while its
// outcome comes through the action response adapter, so the id is what links the two.
int MscpGetSearchCapabilities(const char* udn, int* id) {
    const char* const function = __func__;
    // The required list is empty because ServerAction checks udn and id by itself.
    return ServerAction(
        function, udn, id, {}, "GetSearchCapabilities failed",
        [&](MediaServer& server, int& request) { return server.GetSearchCapabilities(request); });
}

int MscpGetSortCapabilities(const char* udn, int* id) {
    const char* const function = __func__;
    return ServerAction(
        function, udn, id, {}, "GetSortCapabilities failed",
        [&](MediaServer& server, int& request) { return server.GetSortCapabilities(request); });
}

int MscpGetSystemUpdateID(const char* udn, int* id) {
    const char* const function = __func__;
    return ServerAction(
        function, udn, id, {}, "GetSystemUpdateID failed",
        [&](MediaServer& server, int& request) { return server.GetSystemUpdateID(request); });
}

int MscpBrowse(const char* udn, const char* objectId, int startIndex, int requestedCount,
               int children, int* id) {
    const char* const function = __func__;
    // A children value of 0 asks for the object's own metadata, and any other value, say 1 or -1,
    // for its direct children. The index and the count go on unchecked. objectId is in the
    // required list because the lambda makes a std::string of it.
    return ServerAction(
        function, udn, id, {objectId}, nullptr, [&](MediaServer& server, int& request) {
            const lontavo::mscp::BROWSE_TYPE type = children == 0
                                                        ? lontavo::mscp::BROWSE_METADATA
                                                        : lontavo::mscp::BROWSE_DIRECT_CHILDREN;
            return server.Browse(std::string(objectId), startIndex, requestedCount, type, request);
        });
}

int MscpSearch(const char* udn, const char* containerId, const char* searchCriteria, int startIndex,
               int requestedCount, int* id) {
    const char* const function = __func__;
    // The caller cannot choose the filter: "*" is fixed below, which in the UPnP ContentDirectory
    // service asks for all properties.
    return ServerAction(function, udn, id, {containerId, searchCriteria},
                        "Mediaserver Search failed", [&](MediaServer& server, int& request) {
                            return server.Search(std::string(containerId),
                                                 std::string(searchCriteria), "*", startIndex,
                                                 requestedCount, std::string(), request);
                        });
}

int MscpCreateObject(const char* udn, const char* containerId, iteminfo item, int* id) {
    const char* const function = __func__;
    // The item is converted inside the lambda, so only after the checks and the lookup have
    // passed, and an exception thrown by the conversion is caught by the guard. The required list
    // covers containerId but none of the item's fields.
    return ServerAction(function, udn, id, {containerId}, "CreateObject failed",
                        [&](MediaServer& server, int& request) {
                            lontavo::profile_utils::MediaItem made;
                            QuendaliItemToMediaItem(item, made);
                            return server.CreateObject(std::string(containerId), made, request);
                        });
}

int MscpDestroyObject(const char* udn, const char* objectId, int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {objectId}, "DestroyObject failed",
                        [&](MediaServer& server, int& request) {
                            return server.DestroyObject(std::string(objectId), request);
                        });
}

int MscpImportResource(const char* udn, const char* sourceUri, const char* destinationUri,
                       int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {sourceUri, destinationUri}, "ImportResource failed",
                        [&](MediaServer& server, int& request) {
                            // The order changes here: this interface takes the source first, the
                            // server method the destination. Both are strings, so a swap would
                            // compile without complaint and reverse the transfer.
                            return server.ImportResource(std::string(destinationUri),
                                                         std::string(sourceUri), request);
                        });
}

int MscpExportResource(const char* udn, const char* sourceUri, const char* destinationUri,
                       int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {sourceUri, destinationUri}, "ExportResource failed",
                        [&](MediaServer& server, int& request) {
                            // Destination before source here too, the opposite of the parameter
                            // list above.
                            return server.ExportResource(std::string(destinationUri),
                                                         std::string(sourceUri), request);
                        });
}

int MscpDeleteResource(const char* udn, const char* resourceUri, int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {resourceUri}, "DeleteResource failed",
                        [&](MediaServer& server, int& request) {
                            return server.DeleteResource(std::string(resourceUri), request);
                        });
}

int MscpStopTransfer(const char* udn, const char* transferId, int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {transferId}, "StopTransfer failed",
                        [&](MediaServer& server, int& request) {
                            // This transfer id is a text passed to the media server. The int ids
                            // from MscpPostObject are another kind and go to
                            // MscpPostObjectStopTransfer.
                            return server.StopTransfer(std::string(transferId), request);
                        });
}

int MscpGetTransferProgress(const char* udn, const char* transferId, int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {transferId}, "GetTransferProgress failed",
                        [&](MediaServer& server, int& request) {
                            return server.GetTransferProgress(std::string(transferId), request);
                        });
}

int MscpGetProtocolInfo(const char* udn, int* id) {
    const char* const function = __func__;
    return ServerAction(function, udn, id, {}, "GetProtocolInfo failed",
                        [&](MediaServer& server, int& request) {
                            // The method takes a plain char*, hence the cast. ServerAction has
                            // refused a null udn before this runs.
                            return server.GetProtocolInfo(const_cast<char*>(udn), request);
                        });
}

int MscpXSetBookMark(const char* udn, int categoryType, int rid, const char* objectId,
                     int positionSeconds, int* id) {
    const char* const function = __func__;
    // Only objectId can be null and needs the check; the category, the rid and the position are
    // passed on as given, negative values included.
    return ServerAction(function, udn, id, {objectId}, "XSetBookMark failed",
                        [&](MediaServer& server, int& request) {
                            return server.XSetBookMark(categoryType, rid, std::string(objectId),
                                                       positionSeconds, request);
                        });
}

int MscpGetDeviceDescription(const char* udn, char** description) {
    const char* const function = __func__;
    // Checked here because DescriptionQuery relies on it. *description is not touched on this
    // path.
    if (!udn || !description) {
        FLAT_LOG(function, QND_LEVEL_ERROR, "invalid udn value");
        return MSCP_INVALID_ARGUMENT;
    }
    return DescriptionQuery(function, udn, description, "GetDeviceDescription failed",
                            [&](MediaServer& server, boost::shared_ptr<std::string>& text) {
                                return server.GetDeviceDescription(text);
                            });
}

int MscpGetServiceDescription(const char* udn, const char* serviceType, char** description) {
    const char* const function = __func__;
    // serviceType has to be checked as well, since the lambda below turns it into a std::string.
    if (!udn || !serviceType || !description) {
        FLAT_LOG(function, QND_LEVEL_ERROR, "invalid input arguments");
        return MSCP_INVALID_ARGUMENT;
    }
    return DescriptionQuery(function, udn, description, "GetServiceDescription failed",
                            [&](MediaServer& server, boost::shared_ptr<std::string>& text) {
                                return server.GetServiceDescription(std::string(serviceType), text);
                            });
}

int MscpSubscribe(const char* udn) {
    return Subscription(__func__, udn, true);
}

int MscpUnSubscribe(const char* udn) {
    return Subscription(__func__, udn, false);
}

int MscpPostObject(const char* destinationUri, const char* sourceLocation, const char* mimeType,
                   int* transferId) {
    const char* const function = __func__;
    // The pointers are checked before the framework state, so a bad argument gives
    // MSCP_INVALID_ARGUMENT even when nothing runs, and *transferId is then left alone.
    if (!destinationUri || !sourceLocation || !mimeType || !transferId) {
        FLAT_LOG(function, QND_LEVEL_ERROR,
                 "Error: invalid destination_url or source_location or mime_type");
        return MSCP_INVALID_ARGUMENT;
    }
    // Outside the framework an upload would start the streaming engine on its own, which
    // nothing stops again: it cannot be started (1, as the caller knows it).
    if (!qnd_upnp::cp_discovery::IsRunning()) {
        // Unlike the argument error above, this refusal writes 0, so the caller does not go on
        // with an id from an earlier upload.
        FLAT_LOG(function, QND_LEVEL_ERROR, "Error: MscpPostObject refused, framework not running");
        *transferId = 0;
        return 1;
    }
    // A local takes the id, so *transferId is written once, after the guard. If PostObject throws
    // before it sets an id, the caller receives 0 along with the error code.
    int transfer = 0;
    const int rc = Guarded(function, [&] {
        return MscpStreamingClient::PostObject(std::string(destinationUri),
                                               std::string(sourceLocation), std::string(mimeType),
                                               transfer);
    });
    if (rc != QND_SUCCESS) FLAT_LOG(function, QND_LEVEL_ERROR, "Error: MscpPostObject failed!");
    *transferId = transfer;
    // The id has been stored on failure too, so the return code, not the id, decides whether an
    // upload was started.
    return rc;
}

int MscpPostObjectStopTransfer(int transferId) {
    const char* const function = __func__;
    FLAT_LOG(function, QND_LEVEL_STATUS, "Stopping PostObject, transfer_id [%d]", transferId);
    // Needs no UDN and no server lookup, because the id belongs to the upload client itself. The
    // client's code is returned unchanged.
    const int rc = Guarded(
        function, [&] { return MscpStreamingClient::StopStreamingClientSession(transferId); });
    if (rc != QND_SUCCESS)
        FLAT_LOG(function, QND_LEVEL_ERROR, "Error : MscpPostObject StopTransfer failed!");
    return rc;
}

}  // extern "C"
