/*
 * Makes the choice between calling a function and giving a fallback at run time. The weak
 * declarations leave the address of an unlinked function null, the two macros pass that address
 * with the function's name, and the templates test it before forwarding the arguments. A function
 * used with the macros but left out of the list would be an ordinary reference and could fail at
 * link time.
 */
#ifndef QND_JNI_PENDINGFLATFUNCTIONS_H
#define QND_JNI_PENDINGFLATFUNCTIONS_H

// The flat functions that QuendaliFlatAPI.h declares but whose definitions are not part of the
// library yet (framework start and stop, renderer, PC-sync): weak references, null until the
// definitions are linked in, so that the natives are written against their declarations now.
// QND_FLAT_CALL(fallback, Function, arguments...) calls one, or logs "<Function> is not in the
// library yet" and gives `fallback`.

#include "flat_api/QuendaliFlatAPI.h"
#include "utils/QNDLog.h"

#include <utility>

// decltype repeats the type from QuendaliFlatAPI.h, so a changed signature is followed without an
// edit here, but a name not declared there does not compile. The semicolon is part of the macro.
#define QND_PENDING_FLAT(name) extern "C" decltype(name) name __attribute__((weak));
QND_PENDING_FLAT(QuendaliInitialize)
QND_PENDING_FLAT(QuendaliTerminate)
QND_PENDING_FLAT(StartMrcp)
QND_PENDING_FLAT(StopMrcp)
QND_PENDING_FLAT(MrcpSetUserAgent)
QND_PENDING_FLAT(MrcpGetUserAgent)
QND_PENDING_FLAT(MrcpStop)
QND_PENDING_FLAT(MrcpSeek)
QND_PENDING_FLAT(MrcpPause)
QND_PENDING_FLAT(MrcpResume)
QND_PENDING_FLAT(MrcpNext)
QND_PENDING_FLAT(MrcpGetMediaInfo)
QND_PENDING_FLAT(MrcpGetTransportInfo)
QND_PENDING_FLAT(MrcpGetPlayPosition)
QND_PENDING_FLAT(MrcpGetPlayerState)
QND_PENDING_FLAT(MrcpGetVolume)
QND_PENDING_FLAT(MrcpSetVolume)
QND_PENDING_FLAT(MrcpGetMute)
QND_PENDING_FLAT(MrcpSetMute)
QND_PENDING_FLAT(MrcpGetDeviceStatusInfo)
QND_PENDING_FLAT(MrcpCreateParty)
QND_PENDING_FLAT(MrcpJoinParty)
QND_PENDING_FLAT(MrcpLeaveParty)
QND_PENDING_FLAT(MrcpXGetZoomPort)
QND_PENDING_FLAT(MrcpXGetStoppedReason)
QND_PENDING_FLAT(MrcpXSkipDynamicBuffer)
QND_PENDING_FLAT(MrcpXStartSlideShow)
QND_PENDING_FLAT(MrcpXStopSlideShow)
QND_PENDING_FLAT(MrcpXSetBGMVolume)
QND_PENDING_FLAT(MrcpXSetBGM)
QND_PENDING_FLAT(MrcpXSetPlaylist)
QND_PENDING_FLAT(MrcpPlayEx)
QND_PENDING_FLAT(MrcpPlayLocalContent)
QND_PENDING_FLAT(MrcpPlayLocalContentEx2)
QND_PENDING_FLAT(MrcpPlayWebContentEx)
QND_PENDING_FLAT(MrcpPlayRelayContentEx)
QND_PENDING_FLAT(MrcpSetNextTransportUri)
QND_PENDING_FLAT(MrcpSetNextLocalTransportUri)
QND_PENDING_FLAT(MrcpGetServiceDescription)
QND_PENDING_FLAT(MrcpSubscribe)
QND_PENDING_FLAT(MrcpUnSubscribe)
QND_PENDING_FLAT(StartDorvcp)
QND_PENDING_FLAT(StopDorvcp)
QND_PENDING_FLAT(DorvcpSetUserAgent)
QND_PENDING_FLAT(DorvcpGetUserAgent)
QND_PENDING_FLAT(DorvcpGetDeviceDescription)
QND_PENDING_FLAT(DorvcpGetServiceDescription)
QND_PENDING_FLAT(DorvcpSetSyncConnectionInfo)
QND_PENDING_FLAT(DorvcpSetAutoSyncConnectionInfo)
QND_PENDING_FLAT(DorvcpOptionalCommand)
QND_PENDING_FLAT(DorvcpSubscribe)
QND_PENDING_FLAT(DorvcpUnSubscribe)
#undef QND_PENDING_FLAT

namespace Quendali {

// R is deduced from the function and from the fallback, so both must have exactly the same type:
// for a function returning int, -1 is accepted and false is not. Args is a pack apart from Params,
// so arguments may still convert to the parameter types at the call.
template <class R, class... Params, class... Args>
R CallPendingFlat(R (*function)(Params...), const char* name, R fallback, Args&&... args) {
    // The arguments were evaluated before this point, so their side effects take place even when
    // nothing is called.
    if (function == nullptr) {
        QND_LOG(qnd_utils::log::QND_MOD_JNI, qnd_utils::log::QND_LEVEL_ERROR,
                "%s is not in the library yet", name);
        return fallback;
    }
    return function(std::forward<Args>(args)...);
}

// A void function has no result to replace, so this form takes no fallback and a skipped call
// shows just in the log.
template <class... Params, class... Args>
void CallPendingFlatVoid(void (*function)(Params...), const char* name, Args&&... args) {
    if (function == nullptr) {
        QND_LOG(qnd_utils::log::QND_MOD_JNI, qnd_utils::log::QND_LEVEL_ERROR,
                "%s is not in the library yet", name);
        return;
    }
    function(std::forward<Args>(args)...);
}

}  // namespace Quendali

// The ## removes the comma when no arguments follow: QND_FLAT_CALL(-1, F) becomes
// CallPendingFlat(&F, "F", -1).
#define QND_FLAT_CALL(fallback, function, ...) \
    ::Quendali::CallPendingFlat(&function, #function, fallback, ##__VA_ARGS__)
#define QND_FLAT_CALL_VOID(function, ...) \
    ::Quendali::CallPendingFlatVoid(&function, #function, ##__VA_ARGS__)

#endif
