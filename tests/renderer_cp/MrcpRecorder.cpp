/*
 * Turns listener callbacks into plain records that a test can wait for and inspect. Every callback
 * builds an MrcpCall through Make, adds what its own arguments carry, and hands it to Record,
 * which stamps time and thread, appends it to calls_ under mutex_, wakes the waiters and then runs
 * the hook. Callbacks may arrive on other threads than the test's, so the query methods take the
 * same mutex and return copies. The list grows until Clear, and a wait scans the whole of it, so a
 * call recorded before the wait began also counts.
 */
#include "tests/renderer_cp/MrcpRecorder.h"

#include "tests/support/TestTime.h"

#include <pthread.h>

#include <chrono>

namespace qnd_test {

// Const because OnDeviceStatusChanged is a const override and ends here too; the mutex, the
// condition and the list are mutable for that. It runs on the thread that delivers the callback,
// so pthread_self names that thread. The time is taken before the lock, so with concurrent
// callbacks the order in calls_ can differ from the order of `at`.
void MrcpRecorder::Record(MrcpCall call) const {
    std::function<void(MrcpCall const&)> hook;
    call.at = std::chrono::steady_clock::now();
    // Zeroed so that a failed name lookup leaves an empty string. Linux limits a thread name to 16
    // bytes with its terminator, so 32 leaves room.
    char thread[32] = {0};
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    call.thread = thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // Copied under the lock but run after its release: mutex_ is not recursive, so a hook that
        // calls Calls, Clear or SetOnCall would deadlock if it ran inside. A waiter woken by the
        // notify may return before the hook has run.
        hook = on_call_;
        changed_.notify_all();
    }
    if (hook) hook(call);
}

namespace {
// Fills the fields that the callbacks share. `texts` and `media` stay empty for the caller to set,
// and `thread` and `at` are left to Record. A callback without a number of its own keeps value 0,
// so a 0 there is a real reading only for slots that pass one.
MrcpCall Make(const char* slot, std::string const& udn, int id, int result, long value = 0) {
    MrcpCall call;
    call.slot = slot;
    call.udn = udn;
    call.id = id;
    call.result = result;
    call.value = value;
    return call;
}
}  // namespace

void MrcpRecorder::OnPlayResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) {
    Record(Make("Play", udn, id, result));
}
void MrcpRecorder::OnStopResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) {
    Record(Make("Stop", udn, id, result));
}
// The position travels in `value`; `result` keeps the error code, so a failed seek still shows the
// position it reported.
void MrcpRecorder::OnSeekResponseReceived(const std::string& udn, const long& position,
                                          errorcodes result, const int& id) {
    Record(Make("Seek", udn, id, result, position));
}
void MrcpRecorder::OnPauseResponseReceived(const std::string& udn, errorcodes result,
                                           const int& id) {
    Record(Make("Pause", udn, id, result));
}
void MrcpRecorder::OnGetMediaInfoResponseReceived(std::string udn,
                                                  boost::shared_ptr<lontavo::mrcp::MediaInfo>& info,
                                                  errorcodes result, const int& id) {
    // A null info leaves `media` default-constructed. The object is copied, so the record does not
    // depend on the shared pointer after the callback returns.
    MrcpCall call = Make("GetMediaInfo", udn, id, result);
    if (info) call.media = *info;
    Record(call);
}
void MrcpRecorder::OnSetNextAVTransportURIResponseReceived(std::string udn, errorcodes result,
                                                           const int& id) {
    Record(Make("SetNextAVTransportURI", udn, id, result));
}
void MrcpRecorder::OnResumeResponseReceived(const std::string& udn, errorcodes result,
                                            const int& id) {
    Record(Make("Resume", udn, id, result));
}
void MrcpRecorder::OnPreviousResponseReceived(const std::string& udn, errorcodes result,
                                              const int& id) {
    Record(Make("Previous", udn, id, result));
}
void MrcpRecorder::OnNextResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) {
    Record(Make("Next", udn, id, result));
}
void MrcpRecorder::OnGetPlayPositionResponseReceived(const std::string& udn, const long& position,
                                                     errorcodes result, const int& id) {
    Record(Make("GetPositionInfo", udn, id, result, position));
}
void MrcpRecorder::OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                           const int& id, const int& code,
                                           boost::shared_ptr<std::string>& description) {
    // Here `result` holds the error's own code instead of an errorcodes value. texts[0] is the
    // action and texts[1] the description, with "<null>" standing for a missing pointer so that a
    // test can tell it from an empty description.
    MrcpCall call = Make("Error", udn, id, code);
    call.texts = {action, description ? *description : std::string("<null>")};
    Record(call);
}
void MrcpRecorder::OnGetTransportInfoResponseReceived(const std::string& udn, errorcodes result,
                                                      const int& id,
                                                      lontavo::mrcp::MediaRendererState& state) {
    // The state enum converts to long and is compared by its number.
    Record(Make("GetTransportInfo", udn, id, result, state));
}
void MrcpRecorder::OnXGetZoomPortResponseReceived(const std::string& udn, errorcodes result,
                                                  const int& id, const std::string& port,
                                                  const std::string& additional) {
    MrcpCall call = Make("X_GetZoomPort", udn, id, result);
    call.texts = {port, additional};
    Record(call);
}
void MrcpRecorder::OnXGetStoppedReasonResponseReceived(const std::string& udn, errorcodes result,
                                                       const int& id, const std::string& reason,
                                                       const std::string& data) {
    MrcpCall call = Make("X_GetStoppedReason", udn, id, result);
    call.texts = {reason, data};
    Record(call);
}
void MrcpRecorder::OnXSetPlaylistResponseReceived(const std::string& udn, errorcodes result,
                                                  const int& id) {
    Record(Make("X_SetPlayList", udn, id, result));
}
void MrcpRecorder::OnXUpdatePlaylistResponseReceived(const std::string& udn, errorcodes result,
                                                     const int& id) {
    Record(Make("X_UpdatePlayList", udn, id, result));
}
void MrcpRecorder::OnXSkipDynamicBufferResponseReceived(const std::string& udn,
                                                        errorcodes result, const int& id) {
    Record(Make("X_SkipDynamicBuffer", udn, id, result));
}
void MrcpRecorder::OnXSetBGMListResponseReceived(const std::string& udn, errorcodes result,
                                                 const int& id) {
    Record(Make("X_SetBGM", udn, id, result));
}
void MrcpRecorder::OnXSetBGMVolumeResponseReceived(const std::string& udn, errorcodes result,
                                                   const int& id) {
    Record(Make("X_SetBGMVolume", udn, id, result));
}
void MrcpRecorder::OnXStartSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                                     const int& id) {
    Record(Make("X_StartSlideShow", udn, id, result));
}
void MrcpRecorder::OnXStopSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                                    const int& id) {
    Record(Make("X_StopSlideShow", udn, id, result));
}
void MrcpRecorder::OnGetVolumeResponseReceived(const std::string& udn, const int& volume,
                                               errorcodes result, const int& id) {
    Record(Make("GetVolume", udn, id, result, volume));
}
void MrcpRecorder::OnSetVolumeResponseReceived(const std::string& udn, const int& volume,
                                               errorcodes result, const int& id) {
    Record(Make("SetVolume", udn, id, result, volume));
}
void MrcpRecorder::OnGetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                             const int& id) {
    // Mute is stored as 1 or 0, so tests read it from `value` as they read a volume.
    Record(Make("GetMute", udn, id, result, mute ? 1 : 0));
}
void MrcpRecorder::OnSetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                             const int& id) {
    Record(Make("SetMute", udn, id, result, mute ? 1 : 0));
}
void MrcpRecorder::OnWHAGetDeviceStatusInfoResponseReceived(
    const std::string& udn, boost::shared_ptr<lontavo::mrcp::WHAInfo>& info, const int& status,
    errorcodes result, const int& id) {
    // `value` is the status argument of the callback, while texts[1] is the DeviceStatus inside
    // the info; the two are recorded separately.
    MrcpCall call = Make("GetDeviceStatusInfo", udn, id, result, status);
    // Five texts in fixed order: friendly name, device status, party id, party state, volume. With
    // a null info the list stays empty, so a test must check its size before indexing.
    if (info)
        call.texts = {info->FriendlyName, std::to_string(info->DeviceStatus), info->PartyId,
                      std::to_string(info->PartyState), std::to_string(info->Volume)};
    Record(call);
}
void MrcpRecorder::OnWHACreatePartyResponseReceived(const std::string& udn,
                                                    const std::string& partyId, const int& status,
                                                    errorcodes result, const int& id) {
    MrcpCall call = Make("CreateParty", udn, id, result, status);
    call.texts = {partyId};
    Record(call);
}
void MrcpRecorder::OnWHAJoinPartyResponseReceived(const std::string& udn, const int& status,
                                                  errorcodes result, const int& id) {
    Record(Make("JoinParty", udn, id, result, status));
}
void MrcpRecorder::OnWHALeavePartyResponseReceived(const std::string& udn, const int& status,
                                                   errorcodes result, const int& id) {
    Record(Make("LeaveParty", udn, id, result, status));
}
void MrcpRecorder::OnXSetAutoSlideShowModeResponseReceived(const std::string& udn,
                                                           errorcodes result, const int& id) {
    Record(Make("X_SetAutoSlideShowMode", udn, id, result));
}
void MrcpRecorder::OnXSetSlideShowEffectHintReceived(const std::string& udn, errorcodes result,
                                                     const int& id) {
    Record(Make("X_SetSlideShowEffectHint", udn, id, result));
}
// Differs from the other error overload only in taking `code` as a non-const reference. The two
// come from different listener interfaces, and the slot "RcsError" is what shows which one was
// called.
void MrcpRecorder::OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                           const int& id, int& code,
                                           boost::shared_ptr<std::string>& description) {
    MrcpCall call = Make("RcsError", udn, id, code);
    call.texts = {action, description ? *description : std::string("<null>")};
    Record(call);
}
void MrcpRecorder::OnEventReceived(
    const std::string& udn,
    std::list<boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> > events) {
    // Events answer no request, so id and result are 0. WaitForId and CallsOf skip this slot, or a
    // query for id 0 would pick events up.
    MrcpCall call = Make("Event", udn, 0, 0);
    // One text per event in delivery order, joined as name=value: a name of Volume with value 12
    // becomes "Volume=12".
    for (auto const& event : events) call.texts.push_back(event->name + "=" + event->value);
    Record(call);
}
void MrcpRecorder::OnDeviceStatusChanged(lontavo::mrcp::MRCPDeviceStatus status,
                                         boost::shared_ptr<std::string>& name,
                                         boost::shared_ptr<std::string>& udn) const {
    // Both pointers must be set, as name and udn are copied out of them. The status goes to
    // `value`, and the id is 0 as for events.
    MrcpCall call = Make("Device", *udn, 0, 0, status);
    call.texts = {*name};
    Record(call);
}

// `match` runs with mutex_ held, so it must not call back into the recorder. The list is checked
// before the first sleep and again after each wake-up, which covers calls that came early and
// spurious wake-ups. To wait for a new call of a kind already seen, call Clear first or let
// `match` count.
bool MrcpRecorder::WaitUntil(std::function<bool(MrcpCall const&)> const& match, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, qnd_test::Scaled(timeout_ms), [&] {
        for (MrcpCall const& call : calls_)
            if (match(call)) return true;
        return false;
    });
}

// An "Error" or "RcsError" with this id ends the wait as well, so true means that an answer came,
// not that it succeeded; check `result` through CallsOf.
bool MrcpRecorder::WaitForId(int id, int timeout_ms) {
    return WaitUntil(
        [id](MrcpCall const& call) {
            return call.id == id && call.slot != "Event" && call.slot != "Device";
        },
        timeout_ms);
}

// Applies the filter of WaitForId, so after a successful wait the result is not empty unless Clear
// ran in between. The calls come in recording order, and a request answered twice yields two of
// them.
std::vector<MrcpCall> MrcpRecorder::CallsOf(int id) {
    std::vector<MrcpCall> found;
    std::lock_guard<std::mutex> lock(mutex_);
    for (MrcpCall const& call : calls_)
        if (call.id == id && call.slot != "Event" && call.slot != "Device") found.push_back(call);
    return found;
}

// A snapshot: calls recorded later do not show up in it.
std::vector<MrcpCall> MrcpRecorder::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// A callback that has already copied the old hook may still run it after this returns, so what a
// hook captures must outlive callbacks in flight.
void MrcpRecorder::SetOnCall(std::function<void(MrcpCall const&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_call_ = hook;
}

// The hook stays installed.
void MrcpRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

}  // namespace qnd_test
