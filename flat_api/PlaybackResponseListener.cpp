/*
 * Turns each asynchronous playback answer from the renderer into one ReportPlayback call carrying
 * the device's udn, the request id, a fixed action text, the result code and a filled record.
 * Results are passed on whether they succeeded or not, so no callback here branches on the result
 * code. Basic transport actions start from TransportRecord(), while the X_ actions start from a
 * value-initialised record, and a callback overwrites just the fields its answer carries. Errors
 * take a separate path through ReportRendererFault. The class keeps no state between calls, so
 * callbacks depend on no particular order.
 */
#include "flat_api/PlaybackResponseListener.h"

#include "flat_api/MrcpReports.h"
#include "utils/QNDLog.h"

using lontavo::flatapi::ReportPlayback;
using lontavo::flatapi::TransportRecord;
using qnd_utils::log::QND_LEVEL_STATUS;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

// A transport result that reports a position.
QuendaliAVSResponse AtPosition(long position) {
    // Starting from TransportRecord() keeps the state at its "not reported" value of 4, so a
    // position answer isn't mistaken for a state answer.
    QuendaliAVSResponse record = TransportRecord();
    record.position = static_cast<int>(position);
    return record;
}

// The stopped reason's number.
int StoppedReason(const std::string& reason) {
    // The index in this table is the number reported to the caller, so reordering or inserting
    // entries changes the reported values.
    static const char* const kReasons[] = {"STOPPED_USER", "STOPPED_CP", "STOPPED_ERROR",
                                           "STOPPED_FINISHED"};
    // The match is exact and case-sensitive. "STOPPED_ERROR" matches at i = 2 and returns 2. The
    // bound must stay equal to the number of table entries.
    for (int i = 0; i < 4; ++i)
        if (reason == kReasons[i]) return i;
    // An empty or unknown reason ends up here. The value is one past the last index, so a new
    // table entry would need this number to move too.
    return 4;
}

}  // namespace

void PlaybackResponseListener::OnPlayResponseReceived(const std::string& udn, errorcodes result,
                                                      const int& requestId) {
    // Logged before the report, so the line appears in the log ahead of whatever the report
    // triggers.
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_STATUS, "Play response recieved from = %s", udn.c_str());
    ReportPlayback(udn, requestId, "Play", result, TransportRecord());
}

void PlaybackResponseListener::OnStopResponseReceived(const std::string& udn, errorcodes result,
                                                      const int& requestId) {
    ReportPlayback(udn, requestId, "Stop", result, TransportRecord());
}

void PlaybackResponseListener::OnSeekResponseReceived(const std::string& udn, const long& position,
                                                      errorcodes result, const int& requestId) {
    // The position is forwarded along with the result code even when the seek failed, so a
    // receiver should look at the result first.
    ReportPlayback(udn, requestId, "Seek", result, AtPosition(position));
}

void PlaybackResponseListener::OnPauseResponseReceived(const std::string& udn, errorcodes result,
                                                       const int& requestId) {
    ReportPlayback(udn, requestId, "Pause", result, TransportRecord());
}

void PlaybackResponseListener::OnGetMediaInfoResponseReceived(
    std::string udn, boost::shared_ptr<lontavo::mrcp::MediaInfo>& info, errorcodes result,
    const int& requestId) {
    QuendaliAVSResponse record = TransportRecord();
    // The info pointer may be null. The record then goes out with the text fields as
    // TransportRecord() left them, and the result code is still delivered.
    if (info) {
        // Both pointers refer to strings owned by info, which stays alive until ReportPlayback
        // returns. The const_cast just fits the record's char* fields; the text must not be
        // written through them.
        record.current_uri = const_cast<char*>(info->CurrentURI.c_str());
        record.duration = const_cast<char*>(info->MediaDuration.c_str());
    }
    ReportPlayback(udn, requestId, "GetMediaInfo", result, record);
}

void PlaybackResponseListener::OnSetNextAVTransportURIResponseReceived(std::string udn,
                                                                       errorcodes result,
                                                                       const int& requestId) {
    ReportPlayback(udn, requestId, "SetNextAVTransportURI", result, TransportRecord());
}

void PlaybackResponseListener::OnResumeResponseReceived(const std::string& udn, errorcodes result,
                                                        const int& requestId) {
    ReportPlayback(udn, requestId, "Resume", result, TransportRecord());
}

void PlaybackResponseListener::OnPreviousResponseReceived(const std::string& udn, errorcodes result,
                                                          const int& requestId) {
    ReportPlayback(udn, requestId, "Previous", result, TransportRecord());
}

void PlaybackResponseListener::OnNextResponseReceived(const std::string& udn, errorcodes result,
                                                      const int& requestId) {
    ReportPlayback(udn, requestId, "Next", result, TransportRecord());
}

void PlaybackResponseListener::OnGetPlayPositionResponseReceived(const std::string& udn,
                                                                 const long& position,
                                                                 errorcodes result,
                                                                 const int& requestId) {
    // Builds the same record as a Seek answer, so the action text is what tells the two apart.
    ReportPlayback(udn, requestId, "GetPlayPosition", result, AtPosition(position));
}

// The udn is left unnamed because the fault report doesn't carry it; the request id is what ties a
// fault to its request. The description pointer is handed on without being dereferenced here.
void PlaybackResponseListener::OnErrorResponseReceived(
    const std::string&, const std::string& action, const int& requestId, const int& errorCode,
    boost::shared_ptr<std::string>& description) {
    lontavo::flatapi::ReportRendererFault(requestId, action, errorCode, description);
}

void PlaybackResponseListener::OnGetTransportInfoResponseReceived(
    const std::string& udn, errorcodes result, const int& requestId,
    lontavo::mrcp::MediaRendererState& state) {
    QuendaliAVSResponse record = TransportRecord();
    const int value = static_cast<int>(state);
    // Limits the enum to the range the caller knows: 2 stays 2, while 7 or -1 becomes 4, the same
    // number a record without a state carries.
    record.state = value >= 0 && value <= 3 ? value : 4;
    ReportPlayback(udn, requestId, "GetTransportInfo", result, record);
}

void PlaybackResponseListener::OnXGetZoomPortResponseReceived(const std::string& udn,
                                                              errorcodes result,
                                                              const int& requestId,
                                                              const std::string& port,
                                                              const std::string& additionalInfo) {
    // Unlike TransportRecord(), this leaves position and state at 0 instead of -1 and 4, so those
    // zeros are not real readings for X_ actions.
    QuendaliAVSResponse record{};
    // Both texts are borrowed from the parameters and are valid just until ReportPlayback returns.
    record.port = const_cast<char*>(port.c_str());
    record.additional_info = const_cast<char*>(additionalInfo.c_str());
    ReportPlayback(udn, requestId, "X_GetZoomPort", result, record);
}

void PlaybackResponseListener::OnXGetStoppedReasonResponseReceived(const std::string& udn,
                                                                   errorcodes result,
                                                                   const int& requestId,
                                                                   const std::string& reason,
                                                                   const std::string& reasonData) {
    QuendaliAVSResponse record{};
    // Stopped reason 0 means STOPPED_USER here, but the other zeroed records also hold 0 in this
    // field, so it has meaning only with this action text.
    record.stopped_reason = StoppedReason(reason);
    // Reason 1 is STOPPED_CP. For other reasons the detail is dropped and additional_info stays
    // null.
    if (record.stopped_reason == 1) record.additional_info = const_cast<char*>(reasonData.c_str());
    ReportPlayback(udn, requestId, "X_GetStoppedReason", result, record);
}

void PlaybackResponseListener::OnXSetPlaylistResponseReceived(const std::string& udn,
                                                              errorcodes result,
                                                              const int& requestId) {
    // The action text spells "PlayList" with a capital L, unlike the method name; code comparing
    // action texts has to use this spelling.
    ReportPlayback(udn, requestId, "X_SetPlayList", result, QuendaliAVSResponse{});
}

void PlaybackResponseListener::OnXUpdatePlaylistResponseReceived(const std::string& udn,
                                                                 errorcodes result,
                                                                 const int& requestId) {
    ReportPlayback(udn, requestId, "X_UpdatePlayList", result, QuendaliAVSResponse{});
}

void PlaybackResponseListener::OnXSkipDynamicBufferResponseReceived(const std::string& udn,
                                                                    errorcodes result,
                                                                    const int& requestId) {
    ReportPlayback(udn, requestId, "X_SkipDynamicBuffer", result, QuendaliAVSResponse{});
}

void PlaybackResponseListener::OnXSetBGMListResponseReceived(const std::string& udn,
                                                             errorcodes result,
                                                             const int& requestId) {
    // The action text is "X_SetBGM", without the "List" found in the method name.
    ReportPlayback(udn, requestId, "X_SetBGM", result, QuendaliAVSResponse{});
}

void PlaybackResponseListener::OnXSetBGMVolumeResponseReceived(const std::string& udn,
                                                               errorcodes result,
                                                               const int& requestId) {
    ReportPlayback(udn, requestId, "X_SetBGMVolume", result, QuendaliAVSResponse{});
}

void PlaybackResponseListener::OnXStartSlideShowResponseReceived(const std::string& udn,
                                                                 errorcodes result,
                                                                 const int& requestId) {
    ReportPlayback(udn, requestId, "X_StartSlideShow", result, QuendaliAVSResponse{});
}

void PlaybackResponseListener::OnXStopSlideShowResponseReceived(const std::string& udn,
                                                                errorcodes result,
                                                                const int& requestId) {
    // With no payload to carry, the result code and request id are the whole answer, as in the
    // other slideshow, playlist and BGM callbacks.
    ReportPlayback(udn, requestId, "X_StopSlideShow", result, QuendaliAVSResponse{});
}
