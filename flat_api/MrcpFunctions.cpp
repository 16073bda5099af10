// The renderer functions of the flat interface (declared in QuendaliFlatAPI.h): start and stop
// of the renderer control point with its four listener adapters, the renderer list, every
// renderer operation on a renderer found by UDN, the description and protocolInfo queries, and
// subscriptions.

#include "flat_api/DeferredStops.h"
#include "flat_api/DescriptionCopy.h"
#include "flat_api/DeviceInfoChain.h"
#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatCallGate.h"
#include "flat_api/FlatCallbackScope.h"
#include "flat_api/FlatGuard.h"
#include "flat_api/FlatToProfileRecords.h"
#include "flat_api/MrcpAdapters.h"
#include "flat_api/MrcpCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"
#include "renderer_cp/MRCPProfile.h"
#include "renderer_cp/MediaRenderer.h"
#include "utils/QNDLog.h"
#include "utils/StringUtils.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdlib>
#include <list>
#include <string>
#include <utility>

using lontavo::flatapi::AllGiven;
using lontavo::flatapi::FlatCallGate;
using lontavo::flatapi::MrcpAdapters;
using lontavo::flatapi::MrcpCallbackTable;
using lontavo::mrcp::MediaRenderer;
using lontavo::mrcp::MRCPProfile;
using lontavo::profile_utils::LocalContentInfo;
using qnd_utils::log::QND_LEVEL_DEBUG;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_LEVEL_INFO;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

// The profile while the control point exists (StartMrcp to StopMrcp), else null; and the id of
// the registration that started it.
std::atomic<MRCPProfile*> mrcpprofile(nullptr);
// Stored by StartMrcp after a successful start that did not find the profile running, handed to
// the profile's Stop by the stop, and then set back to 0.
std::atomic<int> mrcp_id(0);

// The function name is passed in as an argument because most log lines sit inside lambdas, where
// __func__ would name the lambda's call operator and not the flat function.
#define MRCP_LOG(function, level, ...) FLAT_LOG_AS(QND_MOD_MRCP, function, level, __VA_ARGS__)

// Runs `body`, turning an exception into a logged failure (1).
template <typename Body>
int Guarded(const char* function, Body&& body) {
    // The body runs before this returns, so lambdas may capture locals by reference. Callers cast
    // their result constants to int so that every return in a lambda has the same type, which
    // return type deduction demands.
    return lontavo::flatapi::Guarded(function, QND_MOD_MRCP, QND_FAILURE, std::forward<Body>(body));
}

// Between the renderer functions and the stop, which destroys the profile, the manager and the
// renderers they use.
FlatCallGate& RendererGate() {
    static FlatCallGate* const gate = new FlatCallGate();  // never destroyed: calls may be late
    return *gate;
}

// The profile from StartMrcp to StopMrcp, else null.
MRCPProfile* StartedProfile() {
    // A bare load holds nothing: the pointer can go stale unless the reader is inside the gate.
    // That is why FindRenderer asks Admitted() first and why ProfileInCall takes this function
    // together with the gate.
    return mrcpprofile.load();
}

// The profile for one function's call (null also while the stop destroys it), and a renderer
// held with its call.
using ProfileInCall = lontavo::flatapi::ProfileInCall<MRCPProfile>;
using RendererInCall = lontavo::flatapi::DeviceInCall<MediaRenderer>;

// How a failed lookup is logged.
enum class NotFoundLog { kPlain, kStrict, kPlay };

// The renderer of a UDN, held with the call: 0; 9002 before StartMrcp and after StopMrcp (and
// while the stop runs); 9001 when there is none.
int FindRenderer(const char* function, const char* udn, RendererInCall& renderer,
                 NotFoundLog log = NotFoundLog::kPlain) {
    // Admission comes before the load: the stop waits for admitted calls, so a non-null profile
    // read here stays alive for the whole call. A call that is refused at the gate gets the same
    // answer as one made after StopMrcp.
    MRCPProfile* profile = renderer.Admitted() ? StartedProfile() : nullptr;
    if (!profile) {
        MRCP_LOG(function, QND_LEVEL_ERROR, "mrcp not initialized!");
        return MRCP_NOT_STARTED;
    }
    // Both tests are needed: success with an empty pointer counts as not found, so callers may
    // dereference the renderer after a 0 without a check of their own. The string is built from
    // udn unchecked, so callers must have ruled out null before.
    if (profile->GetMediaRenderer(std::string(udn), renderer.Held()) == QND_SUCCESS && renderer)
        return QND_SUCCESS;
    // Only the wording of the log line depends on the choice; each case ends in the same 9001.
    switch (log) {
        case NotFoundLog::kPlain:
            MRCP_LOG(function, QND_LEVEL_STATUS, "DMR not found on UUID = %s", udn);
            break;
        case NotFoundLog::kStrict:
            MRCP_LOG(function, QND_LEVEL_STATUS, "Renderer not found for UDN %s", udn);
            break;
        case NotFoundLog::kPlay:
            MRCP_LOG(function, QND_LEVEL_STATUS, "DMR [%s] not found", udn);
            break;
    }
    return MRCP_DEVICE_NOT_FOUND;
}

// What a plain action logs besides its result.
struct ActionTexts {
    // Field order matters to the brace lists below: a list with one text sets this field and
    // leaves the other two at their defaults, with two texts it also sets invoking. A null text is
    // not logged.
    const char* failure = nullptr;                 // the operation failed (level 4)
    const char* invoking = nullptr;                // before the lookup, with the UDN (level 16)
    const char* invalid = "DMR UDN is not valid";  // arguments missing (level 1)
};

// The plain action: the UDN checked (9001, as a renderer that is not there), the id pointer and
// the `required` arguments (9000), the renderer looked up, the operation called with a local id of -1, which is then written to *id
// (0 while negative) and the operation's result returned. Nothing is written when it returns
// before the operation.
template <typename Operation>
int RendererAction(const char* function, const char* udn, int* id,
                   std::initializer_list<const void*> required, ActionTexts const& texts,
                   Operation&& operation) {
    return Guarded(function, [&] {
        // Checked ahead of the gate, so missing arguments are reported even when nothing is
        // started. The udn decides the code: MrcpSeek with both udn and mode null returns 9001,
        // with only mode null 9000.
        if (!udn || !id || !AllGiven(required)) {
            MRCP_LOG(function, QND_LEVEL_INFO, "%s", texts.invalid);
            return static_cast<int>(!udn ? MRCP_DEVICE_NOT_FOUND : MRCP_INVALID_ARGUMENT);
        }
        if (texts.invoking) MRCP_LOG(function, QND_LEVEL_STATUS, "%s%s", texts.invoking, udn);
        // This object keeps both the admission and the renderer until the lambda returns, so the
        // stop cannot destroy the renderer while the operation uses it.
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        int request = -1;
        // Cleared by an operation that gives up before it asks the renderer, such as MrcpXSetBGM
        // when its list cannot be converted. *id then stays as the caller had it and the failure
        // text is not logged on top.
        bool called = true;
        rc = operation(*renderer, request, called);
        if (!called) return rc;
        // A failure is logged but does not end the function: the id is stored as well. A request
        // still at -1 becomes 0, a request of 7 stays 7, and rc is returned in both cases.
        // StrictAction differs here, as it stores an id only after a success.
        if (rc != QND_SUCCESS && texts.failure)
            MRCP_LOG(function, QND_LEVEL_ERROR, "%s", texts.failure);
        *id = request < 0 ? 0 : request;
        return rc;
    });
}

// An action without arguments of its own, with its texts.
template <typename Operation>
int SimpleAction(const char* function, const char* udn, int* id, ActionTexts const& texts,
                 Operation&& operation) {
    // With an empty required list only udn and id are checked. The called flag is not passed on,
    // because these operations have no step of their own that could fail before the renderer is
    // asked.
    return RendererAction(
        function, udn, id, {}, texts,
        [&](MediaRenderer& renderer, int& request, bool&) { return operation(renderer, request); });
}

// The strict pattern of the vendor stopped-reason and playlist-update actions: *id is 0 after
// the check and the id only on success; a failure is returned with "Action invocation failed!".
template <typename Operation>
int StrictAction(const char* function, const char* udn, int* id, bool valid,
                 Operation&& operation) {
    return Guarded(function, [&] {
        // Unlike in RendererAction, a null udn gives 9000 here, the same as any other missing
        // argument. The valid flag carries the checks that only the calling function can make,
        // such as the empty-text tests of MrcpXUpdatePlayList.
        if (!udn || !id || !valid) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Invalid Arguments");
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        }
        *id = 0;
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer, NotFoundLog::kStrict);
        if (rc != QND_SUCCESS) return rc;
        // Starts at 0 instead of -1 and is not clamped later, since it reaches *id only when the
        // operation has succeeded.
        int request = 0;
        bool called = true;
        rc = operation(*renderer, request, called);
        // An operation that cleared the flag has logged its own reason, so the general message is
        // skipped. *id keeps the 0 written above.
        if (!called) return rc;
        if (rc != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Action invocation failed!");
            return rc;
        }
        *id = request;
        return static_cast<int>(QND_SUCCESS);
    });
}

// The flat records use null for a text that was not given, and a std::string must not be built
// from a null pointer.
std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// Null is tested first, since the second test reads the first character.
bool EmptyText(const char* text) {
    return !text || !*text;
}

// The local content to publish: the path, the title and the given MIME type, subtitle and
// album art.
LocalContentInfo LocalContent(const char* path, const Metadata& metadata, bool withTitle) {
    // The path goes straight into a string, so callers must have checked it for null; the other
    // texts may be missing. withTitle is false only for MrcpPlayLocalContentEx2, which leaves the
    // title empty and passes a converted item along beside the content.
    LocalContentInfo content;
    content.path = path;
    if (withTitle) content.title = TextOrEmpty(metadata.title);
    content.mime_type = TextOrEmpty(metadata.mime_type);
    content.subtitle_path = TextOrEmpty(metadata.subtitle_path);
    content.album_art_path = TextOrEmpty(metadata.album_art_path);
    return content;
}

// The album details of a web or relayed play; empty without a record.
lontavo::mrcp::AlbumDetailsInformation Album(const AlbumDetails* album) {
    lontavo::mrcp::AlbumDetailsInformation information;
    // The album is optional: WebPlayArguments does not look at it, so a null can arrive here from
    // each of the web and relay plays.
    if (!album) return information;
    information.album_artist = TextOrEmpty(album->artist);
    information.genre = TextOrEmpty(album->genre);
    information.date = TextOrEmpty(album->date);
    information.duration = TextOrEmpty(album->duration);
    information.album = TextOrEmpty(album->album_title);
    return information;
}

// The served URI for the caller when asked for: a malloc'd copy, NULL for an empty URI.
void HandOutUri(const char* function, const std::string& uri, char** servedUri) {
    if (!servedUri) return;
    // Tells a failed copy from the null that an empty URI gives. A failed copy is only logged,
    // because the operation has already run by now and the caller still needs its result and id.
    bool failed = false;
    *servedUri = lontavo::flatapi::CopyText(uri, failed);
    if (failed) MRCP_LOG(function, QND_LEVEL_ERROR, "Memory allocation failed");
}

// The play of media-server items (MrcpPlay and MrcpPlayEx).
int PlayItems(const char* function, const char* udn, playitemslist* items, const char* seekUnit,
              long start, int* id) {
    return Guarded(function, [&] {
        if (!udn || !items || !id) {
            // The udn may be the missing argument, so the log gets an empty text in its place; a
            // null pointer for %s would be undefined behaviour.
            MRCP_LOG(function, QND_LEVEL_STATUS, "Item is not valid for UUID = %s", udn ? udn : "");
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        }
        *id = 0;
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        std::list<lontavo::profile_utils::PlayItem> converted;
        // Done after the lookup, so an unknown UDN is reported as 9001 even if the list could not
        // be converted either. *id is 0 already and stays 0 on this path.
        if (QuendaliItemToPlayItemList(items, converted) != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_STATUS, "Error in creating  items for UDN: %s", udn);
            return static_cast<int>(QND_FAILURE);
        }
        MRCP_LOG(function, QND_LEVEL_STATUS, "Invoking PlayEx for DMR %s", udn);
        int request = -1;
        rc = renderer->PlayWithDmsIcon(converted, TextOrEmpty(seekUnit), start, request);
        // The renderer's own code goes back to the caller, while PlayWeb and PlayRelay reduce a
        // failed play to QND_FAILURE.
        if (rc != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Failed to MrcpPlay");
            return rc;
        }
        *id = request;
        return static_cast<int>(QND_SUCCESS);
    });
}

// The arguments of the web and relay plays; false (logged) when one is missing.
bool WebPlayArguments(const char* function, const char* udn, const char* uri,
                      const Metadata* metadata, int start, const int* id) {
    // The start must be 0 or more, so a -1, which MrcpPlay hands to PlayItems, is refused here.
    // The metadata record must be there, but each of its texts may be missing, and the album is
    // not examined.
    if (udn && uri && metadata && id && start >= 0) return true;
    MRCP_LOG(function, QND_LEVEL_STATUS, "DMR UDN [%s] is not valid", udn ? udn : "");
    return false;
}

int PlayWeb(const char* function, const char* udn, const char* uri, Metadata* metadata,
            AlbumDetails* album, int start, int* id) {
    return Guarded(function, [&] {
        if (!WebPlayArguments(function, udn, uri, metadata, start, id))
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer, NotFoundLog::kPlay);
        // *id is written only past this point, which gives three outcomes: untouched when an
        // argument or the renderer is missing, -1 when the play fails, and the request id on
        // success. PlayRelay uses 0 in place of -1 and writes it before the lookup.
        if (rc != QND_SUCCESS) return rc;
        *id = -1;
        int request = -1;
        rc = renderer->PlayWebContent(std::string(uri), TextOrEmpty(metadata->mime_type),
                                      TextOrEmpty(metadata->title), Album(album),
                                      static_cast<long long>(start), request);
        if (rc != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "PlayWebContent failed.");
            return static_cast<int>(QND_FAILURE);
        }
        *id = request;
        return static_cast<int>(QND_SUCCESS);
    });
}

int PlayRelay(const char* function, const char* udn, const char* uri, Metadata* metadata,
              AlbumDetails* album, int start, int* id, char** servedUri) {
    return Guarded(function, [&] {
        if (!WebPlayArguments(function, udn, uri, metadata, start, id))
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        *id = 0;
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer, NotFoundLog::kPlay);
        if (rc != QND_SUCCESS) return rc;
        MRCP_LOG(function, QND_LEVEL_STATUS, "For Relay - Web URI [%s]", uri);
        // Trimmed on a copy because the caller's text is const. PlayWeb, by contrast, passes its
        // URI on as given.
        std::string trimmed(uri);
        qnd_upnp::utils::StringUtils::TrimString(trimmed);
        // The path is left unset, as no local file stands behind a relayed URI. Unlike
        // LocalContent, this does not pass on the album art path of the metadata.
        LocalContentInfo content;
        content.title = TextOrEmpty(metadata->title);
        content.subtitle_path = TextOrEmpty(metadata->subtitle_path);
        content.mime_type = TextOrEmpty(metadata->mime_type);
        int request = -1;
        std::string served;
        rc = renderer->PlayRelayContent(trimmed, &content, Album(album),
                                        static_cast<long long>(start), request, served);
        // This return comes before HandOutUri, so after a failure *servedUri has not been written
        // and callers must not read or free it. *id keeps the 0 from above.
        if (rc != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "PlayRelayContent failed.");
            return static_cast<int>(QND_FAILURE);
        }
        HandOutUri(function, served, servedUri);
        *id = request;
        return static_cast<int>(QND_SUCCESS);
    });
}

// The renderer's device or service description into a malloc'd copy.
template <typename Read>
int RendererDescription(const char* function, const char* udn, char** description, Read&& read) {
    // Both udn and description must be non-null by now; the two public functions check them before
    // they call. What differs between the device and the service description is only the read
    // passed in.
    return Guarded(function, [&] {
        RendererInCall renderer(RendererGate());
        const int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        // The text arrives as a shared string, and the caller's copy is made while the renderer is
        // still held by this lambda.
        return lontavo::flatapi::CopyDescription(
            function, QND_MOD_MRCP, QND_FAILURE, nullptr, description,
            [&](boost::shared_ptr<std::string>& text) { return read(*renderer, text); });
    });
}

// The whole stop: the profile stopped, its listeners cleared, the manager destroyed (which
// waits for the results in delivery), the table released.
void StopRendererControlPoint(const char* function, MRCPProfile* profile) {
    Guarded(function, [&] {
        // No renderer function runs while the control point is destroyed.
        const FlatCallGate::Closed closed(RendererGate(), function, QND_MOD_MRCP);
        // The order matters: the profile is stopped first, then the listeners are cleared so that
        // it no longer points at the adapters, and only then is it destroyed. StopMrcp has already
        // taken the pointer out of mrcpprofile, so no new call can find the profile meanwhile.
        profile->Stop(mrcp_id.load());
        profile->SetDeviceStatusListener(nullptr);
        profile->SetPlaybackReponseListener(nullptr);
        profile->SetEventListener(nullptr);
        profile->SetRCSReponseListener(nullptr);
        MRCPProfile::DestroyInstance();
        // Reset only now, because the profile's Stop needed the old value.
        mrcp_id = 0;
        // Events and device notices are not counted by the manager: the table waits for them.
        MrcpCallbackTable::ClearAndWait(function, QND_MOD_MRCP);
        return static_cast<int>(QND_SUCCESS);
    });
}

}  // namespace

extern "C" {

// Works in a fixed order: pending stops, the gate, the profile, the callback table, the listeners,
// the start. A refusal in the steps ahead of the table leaves the installed callbacks and
// mrcpprofile as they were. Calling it again while the control point runs installs the new
// callbacks and keeps the registration id.
int StartMrcp(MrcpInitCallbacks* callbacks) {
    const char* const function = __func__;
    MRCP_LOG(function, QND_LEVEL_STATUS, "Enter");
    const int result = Guarded(function, [&] {
        if (!callbacks) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Error: Invalid arguments!");
            return static_cast<int>(QND_FAILURE);
        }
        // Asked before the gate is entered: a stop handed on from a callback may still be waiting
        // for its turn without having closed the gate, and could then tear down what this start
        // sets up.
        if (!lontavo::flatapi::DeferredStops::BeforeStart()) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "A stop asked for in a callback is still running");
            return static_cast<int>(QND_FAILURE);
        }
        // A stop that runs on another thread is waited for (refused inside a callback).
        const FlatCallGate::Call call(RendererGate(), true);
        if (!call.Admitted()) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "A stop is still running");
            return static_cast<int>(QND_FAILURE);
        }
        // Fetched inside the gate, so the instance cannot be the one that a running stop is about
        // to destroy.
        MRCPProfile* profile = MRCPProfile::GetInstance();
        if (!profile) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Error in initializing MRCPProfile");
            return static_cast<int>(QND_FAILURE);
        }
        // Comes before the listeners and the start, because the adapters read the table at each
        // call: a renderer reported before the table is in place would find no callback to go to.
        if (MrcpCallbackTable::Install(*callbacks) != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Failed to allocate memory");
            return static_cast<int>(QND_FAILURE);
        }
        MrcpAdapters& adapters = MrcpAdapters::Instance();
        profile->SetDeviceStatusListener(&adapters.device);
        profile->SetPlaybackReponseListener(&adapters.playback);
        profile->SetEventListener(&adapters.event);
        profile->SetRCSReponseListener(&adapters.rendering);
        // Read before Start, since afterwards a first start and a repeated one could no longer be
        // told apart. If the first start got id 3 and a repeated one gets 4, mrcp_id stays 3, and
        // the later stop uses 3.
        const bool running = profile->GetState() == MRCPProfile::STARTED;
        int id = 0;
        // Known before the start: the start reports the renderers listed already, and a
        // callback may act on them at once.
        mrcpprofile = profile;
        const int rc = profile->Start("1", id);
        // A start while running keeps the id of the registration that is in force.
        if (rc == QND_SUCCESS && !running) mrcp_id = id;
        // After a failed start mrcpprofile stays set, so StopMrcp still finds the profile and
        // carries out the whole stop, which also clears the listeners and the table.
        if (rc != QND_SUCCESS)
            MRCP_LOG(function, QND_LEVEL_ERROR, "Error in starting MRCPProfile, ErrorCode=[%d]",
                     rc);
        return rc;
    });
    MRCP_LOG(function, QND_LEVEL_STATUS, "Exit");
    return result;
}

void StopMrcp(void) {
    const char* const function = __func__;
    MRCP_LOG(function, QND_LEVEL_STATUS, "Enter");
    // The exchange lets one caller win: when two threads call StopMrcp at once, one gets the
    // profile and the other gets null and returns. From here on new lookups answer 9002, even
    // before the gate is closed.
    MRCPProfile* profile = mrcpprofile.exchange(nullptr);
    if (!profile) {
        MRCP_LOG(function, QND_LEVEL_STATUS, "mrcp not initialized!");
        return;
    }
    // From inside a callback no further callback reaches the caller, and the rest of the stop
    // waits on the stop thread for the results in delivery, this one among them.
    if (lontavo::flatapi::FlatCallbackScope::Inside()) MrcpCallbackTable::Clear();
    // Both values are captured by copy, because the stop may run on another thread after this
    // function has returned. The function name may be kept as a pointer, since __func__ has static
    // storage.
    lontavo::flatapi::DeferredStops::RunOrHandOn(
        function, [function, profile] { StopRendererControlPoint(function, profile); });
    MRCP_LOG(function, QND_LEVEL_STATUS, "Exit");
}

int MRCPGetDeviceList(deviceinfo** list) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        if (!list) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Invalid argument: list pointer null");
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        }
        // Keeps the gate entered until the lambda ends. The profile taken from it is a plain
        // pointer and may be used just as long.
        const ProfileInCall held(RendererGate(), &StartedProfile);
        MRCPProfile* profile = held.get();
        if (!profile) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "mrcp not initialized!");
            return static_cast<int>(MRCP_NOT_STARTED);
        }
        std::list<boost::shared_ptr<MediaRenderer> > renderers;
        if (profile->GetMediaRenderersList(renderers) != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, " Error in getting the MediaRenderers list");
            return static_cast<int>(QND_FAILURE);
        }
        // With no renderers the caller's pointer is not written, so callers must set it to null
        // beforehand to tell an empty list from a filled one.
        if (renderers.empty()) return static_cast<int>(QND_SUCCESS);
        deviceinfo* head = nullptr;
        // The head is stored in *list even when building failed, so with QND_FAILURE the pointer
        // holds whatever the builder left in it. The renderers stay alive through the shared
        // pointers of the local list while they are copied.
        const bool built =
            lontavo::flatapi::DeviceInfoChain(function, QND_MOD_MRCP, renderers, head);
        *list = head;
        return static_cast<int>(built ? QND_SUCCESS : QND_FAILURE);
    });
}

int MRCPRescanNetwork(void) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        const ProfileInCall held(RendererGate(), &StartedProfile);
        MRCPProfile* profile = held.get();
        if (!profile) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "mrcp not initialized!");
            return static_cast<int>(MRCP_NOT_STARTED);
        }
        // The profile's result is passed through unchanged, so codes other than the 9002 above
        // come from the rescan itself.
        return profile->RescanNetwork();
    });
}

void MrcpSetUserAgent(const char* userAgent) {
    const char* const function = __func__;
    if (!userAgent) {
        MRCP_LOG(function, QND_LEVEL_ERROR, "Invalid argument: user agent null");
        return;
    }
    Guarded(function, [&] {
        const ProfileInCall held(RendererGate(), &StartedProfile);
        MRCPProfile* profile = held.get();
        // While nothing is started the call has no effect and no log line, and there is no result
        // to tell the caller. The user agent therefore has to be set between StartMrcp and
        // StopMrcp.
        if (profile) profile->SetUserAgent(std::string(userAgent));
        return static_cast<int>(QND_SUCCESS);
    });
}

char* MrcpGetUserAgent(void) {
    const char* const function = __func__;
    // Stays null unless the lambda fills it. Callers thus get null when nothing is started, when
    // the user agent is empty and when the copy cannot be allocated; the log tells the first and
    // last of these apart.
    char* copy = nullptr;
    Guarded(function, [&] {
        const ProfileInCall held(RendererGate(), &StartedProfile);
        MRCPProfile* profile = held.get();
        if (!profile) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "mrcp not initialized!");
            return static_cast<int>(QND_FAILURE);
        }
        std::string userAgent;
        profile->GetUserAgent(userAgent);
        bool failed = false;
        copy = lontavo::flatapi::CopyText(userAgent, failed);
        if (failed) MRCP_LOG(function, QND_LEVEL_ERROR, "Memory allocation failed");
        return static_cast<int>(QND_SUCCESS);
    });
    return copy;
}

int MrcpStop(const char* udn, int* id) {
    // The UDN is appended directly to the second text, hence the space at its end.
    return SimpleAction(__func__, udn, id, {"Failed to MrcpStop", "Invoking Stop action to DMR "},
                        [](MediaRenderer& r, int& request) { return r.Stop(request); });
}

int MrcpSeek(const char* udn, const char* mode, int target, int* id) {
    // The mode is listed as required because the lambda builds a string from it, which must not
    // happen with null; RendererAction checks the list before it runs the lambda.
    return RendererAction(__func__, udn, id, {mode},
                          {"Failed to MrcpSeek", nullptr, "DMR UDN or seek mode is not valid"},
                          [&](MediaRenderer& r, int& request, bool&) {
                              return r.Seek(std::string(mode), static_cast<long long>(target),
                                            request);
                          });
}

int MrcpPause(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpPause"},
                        [](MediaRenderer& r, int& request) { return r.Pause(request); });
}

int MrcpResume(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpResume"},
                        [](MediaRenderer& r, int& request) { return r.Resume(request); });
}

int MrcpNext(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpNext"},
                        [](MediaRenderer& r, int& request) { return r.Next(request); });
}

int MrcpPrevious(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpPrevious"},
                        [](MediaRenderer& r, int& request) { return r.Previous(request); });
}

int MrcpGetMediaInfo(const char* udn, int* id) {
    // Without texts a failure shows only in the returned code, and the lookup is not announced
    // either.
    return SimpleAction(__func__, udn, id, ActionTexts{},
                        [](MediaRenderer& r, int& request) { return r.GetMediaInfo(request); });
}

int MrcpGetTransportInfo(const char* udn, int* id) {
    // The first text is null, which skips the failure line while the second one still announces
    // the action.
    return SimpleAction(__func__, udn, id,
                        {nullptr, "Invoking MrcpGetTransportInfo action to DMR "},
                        [](MediaRenderer& r, int& request) { return r.GetTransportInfo(request); });
}

int MrcpGetPlayPosition(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpGetPlayPosition"},
                        [](MediaRenderer& r, int& request) { return r.GetPlayPosition(request); });
}

int MrcpGetPlayerState(const char* udn, int* state, int* id) {
    return SimpleAction(
        __func__, udn, id, {"Failed to MrcpGetPlayerState"}, [&](MediaRenderer& r, int& request) {
            // Starts as unknown and is copied out whatever the result, so *state has a defined
            // value once the renderer was asked. When an argument or the renderer is missing it is
            // not written. Unlike id, the state pointer may be null.
            lontavo::mrcp::MediaRendererState known = lontavo::mrcp::MEDIA_RENDERER_UNKNOWN;
            const int rc = r.GetPlayerState(known, request);
            if (state) *state = static_cast<int>(known);
            return rc;
        });
}

int MrcpGetVolume(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpGetVolume"},
                        [](MediaRenderer& r, int& request) { return r.GetVolume(request); });
}

int MrcpSetVolume(const char* udn, int volume, int* id) {
    // The volume is passed on as given; no range is applied at this level.
    return SimpleAction(
        __func__, udn, id, {"Failed to MrcpSetVolume"},
        [volume](MediaRenderer& r, int& request) { return r.SetVolume(volume, request); });
}

int MrcpGetMute(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to MrcpGetMute"},
                        [](MediaRenderer& r, int& request) { return r.GetMute(request); });
}

int MrcpSetMute(const char* udn, bool mute, int* id) {
    return SimpleAction(
        __func__, udn, id, {"Failed to MrcpSetMute"},
        [mute](MediaRenderer& r, int& request) { return r.SetMute(mute, request); });
}

int MrcpGetDeviceStatusInfo(const char* udn, int* id) {
    return SimpleAction(
        __func__, udn, id,
        {"Failed to MrcpGetDeviceStatusInfo",
         "Invoking MrcpGetDeviceStatusInfo(WHA) action to DMR "},
        [](MediaRenderer& r, int& request) { return r.GetDeviceStatusInfo(request); });
}

int MrcpCreateParty(const char* udn, int* id) {
    return SimpleAction(
        __func__, udn, id,
        {"Failed to MrcpCreateParty", "Invoking MrcpCreateParty(WHA) action to DMR "},
        [](MediaRenderer& r, int& request) { return r.CreateParty(request); });
}

int MrcpJoinParty(const char* udn, const char* partyId, int* id) {
    // Goes through RendererAction instead of SimpleAction because the party id has to be checked
    // too: a null one gives 9000 before the gate is entered.
    return RendererAction(__func__, udn, id, {partyId},
                          {"Failed to MrcpJoinParty", "Invoking MrcpJoinParty(WHA) action to DMR "},
                          [&](MediaRenderer& r, int& request, bool&) {
                              std::string party(partyId);
                              return r.JoinParty(party, request);
                          });
}

int MrcpLeaveParty(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id,
                        {"Failed to MrcpLeaveParty", "Invoking MrcpLeaveParty(WHA) action to DMR "},
                        [](MediaRenderer& r, int& request) { return r.LeaveParty(request); });
}

int MrcpXGetZoomPort(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, ActionTexts{},
                        [](MediaRenderer& r, int& request) { return r.XGetZoomPort(request); });
}

int MrcpXGetStoppedReason(const char* udn, int* id) {
    // True stands for no checks beyond udn and id. A null udn gives 9000 here, but 9001 in
    // MrcpXGetZoomPort, which goes through RendererAction.
    return StrictAction(__func__, udn, id, true, [](MediaRenderer& r, int& request, bool&) {
        return r.XGetStoppedReason(request);
    });
}

int MrcpXSkipDynamicBuffer(const char* udn, int* id) {
    return SimpleAction(
        __func__, udn, id, {"Failed to MrcpXSkipDynamicBuffer"},
        [](MediaRenderer& r, int& request) { return r.X_SkipDynamicBuffer(request); });
}

int MrcpXStartSlideShow(const char* udn, int interval, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to send action MrcpXStartSlideShow"},
                        [interval](MediaRenderer& r, int& request) {
                            // An interval of 0 is raised to 1 and other values pass unchanged: 0
                            // becomes 1, 5 stays 5.
                            return r.XStartSlideShow(interval == 0 ? 1 : interval, request);
                        });
}

int MrcpXStopSlideShow(const char* udn, int* id) {
    return SimpleAction(__func__, udn, id, {"Failed to send action MrcpXStopSlideShow"},
                        [](MediaRenderer& r, int& request) { return r.XStopSlideShow(request); });
}

int MrcpXSetAutoSlideShowMode(const char* udn, bool on, int* id) {
    return SimpleAction(
        __func__, udn, id, {"Failed to send action XSetAutoSlideShowMode"},
        [on](MediaRenderer& r, int& request) { return r.XSetAutoSlideShowMode(on, request); });
}

int MrcpXSetSlideShowEffectHint(const char* udn, bool on, int* id) {
    return SimpleAction(__func__, udn, id, ActionTexts{}, [on](MediaRenderer& r, int& request) {
        return r.XSetSlideShowEffectHint(on, request);
    });
}

int MrcpXSetBGMVolume(const char* udn, int volume, int* id) {
    return SimpleAction(
        __func__, udn, id, {"Failed to send action MrcpXSetBGMVolume"},
        [volume](MediaRenderer& r, int& request) { return r.XSetBGMVolume(volume, request); });
}

int MrcpXSetBGM(const char* udn, bgmitems* list, int* id) {
    const char* const function = __func__;
    return RendererAction(function, udn, id, {}, {"Failed to MrcpXSetBGM"},
                          [&](MediaRenderer& r, int& request, bool& called) {
                              std::list<lontavo::profile_utils::BGMItem> items;
                              // The list is not among the required arguments, so it is this
                              // conversion that accepts or refuses a null one. It runs after the
                              // lookup, which means an unknown renderer is reported first.
                              if (QuendaliBGMItemToBGMListItem(list, items) != QND_SUCCESS) {
                                  MRCP_LOG(function, QND_LEVEL_STATUS,
                                           "Error in creating  items for UDN: %s", udn);
                                  // Tells RendererAction that no request was made: it then returns
                                  // this failure at once, without touching *id and without its own
                                  // failure text.
                                  called = false;
                                  return static_cast<int>(QND_FAILURE);
                              }
                              return r.X_SetBGM(items, request);
                          });
}

int MrcpXSetPlaylist(const char* udn, const char* albumTitle, playlistitems* list,
                     const char* currentPage, const char* totalPage, bool localFiles, int* id) {
    const char* const function = __func__;
    // The three texts must be non-null but may be empty. MrcpXUpdatePlayList sets other rules: its
    // album title and update text need content, while its page texts may be null.
    return RendererAction(
        function, udn, id, {albumTitle, currentPage, totalPage}, {"Failed to MrcpXSetPlaylist"},
        [&](MediaRenderer& r, int& request, bool& called) {
            std::list<lontavo::profile_utils::PlaylistItem> items;
            if (QuendaliPlayListItemToPlayListItem(list, items) == QND_FAILURE) {
                MRCP_LOG(function, QND_LEVEL_STATUS, "Error in creating  items for UDN: %s", udn);
                called = false;
                return static_cast<int>(QND_FAILURE);
            }
            std::string album(albumTitle), current(currentPage), total(totalPage);
            return r.XSetPlaylist(album, items, current, total, localFiles, request);
        });
}

int MrcpXUpdatePlayList(const char* udn, const char* albumTitle, playlistitems* list,
                        const char* currentPage, const char* totalPage, const char* update,
                        bool localFiles, int* id) {
    const char* const function = __func__;
    // Worked out here but acted on inside StrictAction, which gives 9000 with its common log text.
    // An empty album title is refused just like a null one, and so is a null list, before the
    // converter sees it.
    const bool valid = !EmptyText(albumTitle) && list && !EmptyText(update);
    return StrictAction(
        function, udn, id, valid, [&](MediaRenderer& r, int& request, bool& called) {
            std::list<lontavo::profile_utils::PlaylistItem> items;
            const int converted = QuendaliPlayListItemToPlayListItem(list, items);
            // The converter's own code is returned, where MrcpXSetPlaylist answers QND_FAILURE.
            // StrictAction has set *id to 0 by now, and it stays 0.
            if (converted != QND_SUCCESS) {
                MRCP_LOG(function, QND_LEVEL_ERROR, "QuendaliPlayListItemToPlayListItem failed!");
                called = false;
                return converted;
            }
            return r.XUpdatePlaylist(std::string(albumTitle), items, TextOrEmpty(currentPage),
                                     TextOrEmpty(totalPage), std::string(update), localFiles,
                                     request);
        });
}

int MrcpPlay(const char* udn, playitemslist* items, int* id) {
    // The null seek unit becomes an empty text in PlayItems, and the start of -1 travels with it
    // unchanged. MrcpPlayEx sends the caller's own pair down the same path.
    return PlayItems(__func__, udn, items, nullptr, -1, id);
}

int MrcpPlayEx(const char* udn, playitemslist* items, const char* seekUnit, long start, int* id) {
    return PlayItems(__func__, udn, items, seekUnit, start, id);
}

int MrcpPlayLocalContent(const char* udn, const char* path, Metadata* metadata, int start, int* id,
                         char** servedUri) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        // The title is required here and the MIME type is not; MrcpPlayLocalContentEx2 has it the
        // other way round. The record is tested before its title, so a null record is never read.
        if (!udn || !path || !metadata || !id || start < 0 || !metadata->title) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Invalid arguments!!!");
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        }
        *id = 0;
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer, NotFoundLog::kPlay);
        if (rc != QND_SUCCESS) return rc;
        LocalContentInfo content = LocalContent(path, *metadata, true);
        int request = -1;
        std::string served;
        rc = renderer->PlayLocalContent(&content, static_cast<long long>(start), request, served);
        // Whatever code the renderer gave, the caller sees QND_FAILURE. *id stays 0 and *servedUri
        // is not written.
        if (rc != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "PlayLocalContent failed.");
            return static_cast<int>(QND_FAILURE);
        }
        HandOutUri(function, served, servedUri);
        *id = request;
        return static_cast<int>(QND_SUCCESS);
    });
}

int MrcpPlayLocalContentEx2(const char* udn, const char* path, Metadata* metadata, int start,
                            playitemslist* item, int* id, char** servedUri) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        if (!udn || !path || !item || start < 0 || !id || !metadata || !metadata->mime_type) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Invalid local playback item");
            return static_cast<int>(MRCP_INVALID_ARGUMENT);
        }
        MRCP_LOG(function, QND_LEVEL_STATUS, "MrcpPlayLocalContentEx2 invoked for %s", path);
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        std::list<lontavo::profile_utils::PlayItem> converted;
        // A conversion that succeeds without yielding an item is refused too, because front() on
        // an empty list is undefined behaviour. *id has not been written at this point.
        if (QuendaliItemToPlayItemList(item, converted) != QND_SUCCESS || converted.empty()) {
            MRCP_LOG(function, QND_LEVEL_STATUS, "Error in creating  items for UDN: %s", udn);
            return static_cast<int>(QND_FAILURE);
        }
        LocalContentInfo content = LocalContent(path, *metadata, false);
        int request = -1;
        std::string served;
        // Only the first item goes to the renderer: of a list with three entries the second and
        // third are converted and then ignored.
        rc = renderer->PlayLocalContent(&content, static_cast<long long>(start), converted.front(),
                                        request, served);
        // A failure is logged but does not end the call: the URI and the id are still written, a
        // request of -1 as 0, and rc is returned unchanged. MrcpPlayLocalContent returns at the
        // same point instead.
        if (rc != QND_SUCCESS) MRCP_LOG(function, QND_LEVEL_ERROR, "Failed to MrcpPlay");
        HandOutUri(function, served, servedUri);
        *id = request < 0 ? 0 : request;
        return rc;
    });
}

int MrcpPlayWebContent(const char* udn, const char* uri, Metadata* metadata, AlbumDetails* album,
                       int* id) {
    // A start of 0 is the lowest that WebPlayArguments lets through; the Ex form leaves the value
    // to the caller.
    return PlayWeb(__func__, udn, uri, metadata, album, 0, id);
}

int MrcpPlayWebContentEx(const char* udn, const char* uri, Metadata* metadata, AlbumDetails* album,
                         int start, int* id) {
    return PlayWeb(__func__, udn, uri, metadata, album, start, id);
}

int MrcpPlayRelayContent(const char* udn, const char* uri, Metadata* metadata, AlbumDetails* album,
                         int* id, char** servedUri) {
    // Shares its path with the Ex form, so a start of 0 there behaves exactly like this call, the
    // handling of id and servedUri included.
    return PlayRelay(__func__, udn, uri, metadata, album, 0, id, servedUri);
}

int MrcpPlayRelayContentEx(const char* udn, const char* uri, Metadata* metadata,
                           AlbumDetails* album, int start, int* id, char** servedUri) {
    return PlayRelay(__func__, udn, uri, metadata, album, start, id, servedUri);
}

int MrcpSetNextTransportUri(const char* udn, iteminfo* items, int* id) {
    const char* const function = __func__;
    return RendererAction(
        function, udn, id, {},
        {"InvokeSetNextAVT failed", "Invoking MrcpSetNextTransportUri  action to DMR "},
        [&](MediaRenderer& r, int& request, bool& called) {
            std::list<lontavo::profile_utils::MediaItem> converted;
            // The item list is not checked in advance, so a null one is left to the converter. Its
            // refusal is reported as 9000, where the BGM and playlist functions answer QND_FAILURE
            // for a list they cannot convert.
            if (QuendaliItemToItemObjects(items, converted) != QND_SUCCESS) {
                MRCP_LOG(function, QND_LEVEL_STATUS, "Error in creating  items for UDN: %s", udn);
                called = false;
                return static_cast<int>(MRCP_INVALID_ARGUMENT);
            }
            return r.InvokeSetNextAVT(converted, request);
        });
}

int MrcpSetNextLocalTransportUri(const char* udn, const char* path, Metadata* metadata, const char*,
                                 int* id, char** servedUri) {
    const char* const function = __func__;
    return Guarded(function, [&] {
        if (!udn || !path || !metadata || !metadata->title || !id) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "Invalid Params!!!");
            // Gives the codes of RendererAction, 9001 for a null udn and 9000 otherwise. The body
            // is written out because, unlike RendererAction, it sets *id to 0 before the lookup
            // and hands back a URI.
            return static_cast<int>(!udn ? MRCP_DEVICE_NOT_FOUND : MRCP_INVALID_ARGUMENT);
        }
        *id = 0;
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        LocalContentInfo content = LocalContent(path, *metadata, true);
        MRCP_LOG(function, QND_LEVEL_STATUS,
                 "Invoking MrcpSetNextLocalTransportUri action to DMR %s", udn);
        int request = -1;
        std::string served;
        rc = renderer->InvokeLocalSetNextAVT(&content, request, served);
        // The renderer's code is returned as it is, unlike in MrcpPlayLocalContent. *id stays 0
        // and no URI is handed out.
        if (rc != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "InvokeLocalSetNextAVT Failed ");
            return rc;
        }
        HandOutUri(function, served, servedUri);
        *id = request;
        return static_cast<int>(QND_SUCCESS);
    });
}

int MrcpGetDeviceDescription(const char* udn, char** description) {
    // The udn is tested first, so with both arguments null the answer is 9001. Neither check
    // writes a log line.
    if (!udn) return MRCP_DEVICE_NOT_FOUND;
    if (!description) return MRCP_INVALID_ARGUMENT;
    return RendererDescription(__func__, udn, description,
                               [](MediaRenderer& r, boost::shared_ptr<std::string>& text) {
                                   return r.GetDeviceDescription(text);
                               });
}

int MrcpGetServiceDescription(const char* udn, const char* serviceType, char** description) {
    if (!udn) return MRCP_DEVICE_NOT_FOUND;
    // The service type has to be checked here, since the lambda builds a string from it later.
    if (!serviceType || !description) return MRCP_INVALID_ARGUMENT;
    return RendererDescription(__func__, udn, description,
                               [&](MediaRenderer& r, boost::shared_ptr<std::string>& text) {
                                   return r.GetServiceDescription(std::string(serviceType), text);
                               });
}

int MrcpGetProtocolInfo(const char* udn, protocolinfo** list) {
    const char* const function = __func__;
    // An empty UDN counts as a missing argument here and gives 9000. MrcpGetServiceDescription
    // would look an empty one up, and answers a null one with 9001.
    if (EmptyText(udn) || !list) return MRCP_INVALID_ARGUMENT;
    return Guarded(function, [&] {
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        std::list<lontavo::mrcp::ProtocolInformation> entries;
        if (renderer->GetProtocolInfoList(entries) != QND_SUCCESS) {
            MRCP_LOG(function, QND_LEVEL_ERROR, "GetProtocolInfoList failed!");
            return static_cast<int>(QND_FAILURE);
        }
        protocolinfo* head = nullptr;
        // Points at the link to fill next: first head itself, then the next field of the record
        // added last. The first entry needs no special case this way, and the list keeps the order
        // of the entries.
        protocolinfo** tail = &head;
        for (lontavo::mrcp::ProtocolInformation const& entry : entries) {
            protocolinfo* record = NewProtocolInfo(entry);
            // One refused entry ends the whole call: if the second of three has an empty field,
            // the first record is freed and *list is not written. The null can also mean a lack of
            // memory; both give QND_FAILURE. When the first entry fails, head is still null, which
            // FreeProtocolInfo accepts.
            if (!record) {
                FreeProtocolInfo(head);
                return static_cast<int>(QND_FAILURE);
            }
            *tail = record;
            tail = &record->next;
        }
        *list = head;
        // An empty list is a success too and has written null to *list, unlike MRCPGetDeviceList,
        // which leaves the pointer alone in that case.
        return static_cast<int>(QND_SUCCESS);
    });
}

// Accepts null and then does nothing. Records and texts must come from the malloc family, as those
// built by NewProtocolInfo do, and the call frees the whole rest of the chain, so it must be given
// the head.
void FreeProtocolInfo(protocolinfo* list) {
    while (list) {
        // Read before the record is freed, because the link is gone with it.
        protocolinfo* next = list->next;
        std::free(list->protocol);
        std::free(list->network);
        std::free(list->contentFormat);
        std::free(list->additionalInfo);
        std::free(list);
        list = next;
    }
}

int MrcpSubscribe(const char* udn) {
    const char* const function = __func__;
    // As in RendererAction, a null udn counts as a renderer that is not there.
    if (!udn) {
        MRCP_LOG(function, QND_LEVEL_INFO, "DMR UDN is not valid");
        return MRCP_DEVICE_NOT_FOUND;
    }
    return Guarded(function, [&] {
        MRCP_LOG(function, QND_LEVEL_INFO, "Invoking MrcpSubscribe  action to DMR %s", udn);
        RendererInCall renderer(RendererGate());
        int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        // Set before Subscribe, because a UPnP device sends a first event with its evented
        // variables as soon as it accepts a subscription, and that event must already find the
        // adapter. It is the same adapter that StartMrcp gives the profile, so subscribing again
        // does not change the listener.
        renderer->SetEventListener(&MrcpAdapters::Instance().event);
        rc = renderer->Subscribe();
        if (rc != QND_SUCCESS) MRCP_LOG(function, QND_LEVEL_ERROR, "Failed to MrcpSubscribe");
        return rc;
    });
}

int MrcpUnSubscribe(const char* udn) {
    const char* const function = __func__;
    if (!udn) {
        MRCP_LOG(function, QND_LEVEL_INFO, "DMR UDN is not valid");
        return MRCP_DEVICE_NOT_FOUND;
    }
    return Guarded(function, [&] {
        RendererInCall renderer(RendererGate());
        const int rc = FindRenderer(function, udn, renderer);
        if (rc != QND_SUCCESS) return rc;
        // The renderer keeps the event adapter (it refuses a null listener); with the
        // subscriptions ended no event reaches it.
        return renderer->UnSubscribe();
    });
}

}  // extern "C"

// Builds one record that is not linked to any other; the caller owns it, links it through next and
// releases it with FreeProtocolInfo. Null means either an incomplete entry or a lack of memory,
// and the log line tells which fields or copies were at issue.
protocolinfo* NewProtocolInfo(const lontavo::mrcp::ProtocolInformation& entry) {
    // In a UPnP protocolInfo an open field is written as *, so an empty one marks an incomplete
    // entry. Fields of http-get, *, video/mp4 and * pass; the same entry with an empty last field
    // is refused.
    if (entry.protocol.empty() || entry.network.empty() || entry.content_format.empty() ||
        entry.additional_info.empty()) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "PROTOCOL INFO fields validation failed");
        return nullptr;
    }
    protocolinfo* record = lontavo::flatapi::NewRecord<protocolinfo>();
    if (!record) return nullptr;
    // The four copies are made without checks in between, since the one test below catches a null
    // in whichever of them failed.
    record->protocol = lontavo::flatapi::CopyTextKeepEmpty(entry.protocol);
    record->network = lontavo::flatapi::CopyTextKeepEmpty(entry.network);
    record->contentFormat = lontavo::flatapi::CopyTextKeepEmpty(entry.content_format);
    record->additionalInfo = lontavo::flatapi::CopyTextKeepEmpty(entry.additional_info);
    if (!record->protocol || !record->network || !record->contentFormat ||
        !record->additionalInfo) {
        QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "Memory allocation failed");
        // Works on a half-filled record because free ignores null texts. FreeProtocolInfo also
        // follows next, so this relies on NewRecord handing out a record whose next is null.
        FreeProtocolInfo(record);
        return nullptr;
    }
    return record;
}
