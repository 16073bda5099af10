/*
 * Turns each renderer answer into a plain record and passes it on at once with the udn, the
 * request id, an action name and the result code. Volume, mute and slide-show answers start from
 * Level and go to ReportRendering; party answers start from Status and go to ReportParty; errors
 * go to ReportRendererFault without a record. The result is never tested here, so a failed answer
 * is reported with a record too.
 */
#include "flat_api/RCSResponseListener.h"

#include "flat_api/MrcpReports.h"
#include "utils/QNDLog.h"

using lontavo::flatapi::ReportParty;
using lontavo::flatapi::ReportRendering;
using qnd_utils::log::QND_LEVEL_ERROR;
using qnd_utils::log::QND_MOD_MRCP;

namespace {

// The empty braces zero the whole record first, so a field that no handler sets reads as 0 and not
// as leftover stack bytes.
QuendaliRCSResponse Level(int volume) {
    QuendaliRCSResponse record{};
    record.value.volume = volume;
    return record;
}

// The party fields stay null or 0 until a handler fills them; join and leave answers are sent in
// just that state.
QuendaliWHAResponse Status(int actionStatus) {
    QuendaliWHAResponse record{};
    record.action_status = actionStatus;
    return record;
}

}  // namespace

void RCSResponseListener::OnGetVolumeResponseReceived(const std::string& udn, const int& volume,
                                                      errorcodes result, const int& requestId) {
    ReportRendering(udn, requestId, "GetVolume", result, Level(volume));
}

// The volume argument is ignored: an answer for volume 30 is still reported with 0, so the record
// does not tell the new level.
void RCSResponseListener::OnSetVolumeResponseReceived(const std::string& udn, const int&,
                                                      errorcodes result, const int& requestId) {
    ReportRendering(udn, requestId, "SetVolume", result, Level(0));
}

void RCSResponseListener::OnGetMuteResponseReceived(const std::string& udn, bool mute,
                                                    errorcodes result, const int& requestId) {
    // Starting from volume 0 leaves the flag as the one thing set in value: 1 for muted, 0 for
    // not.
    QuendaliRCSResponse record = Level(0);
    record.value.mute = mute ? 1 : 0;
    ReportRendering(udn, requestId, "GetMute", result, record);
}

void RCSResponseListener::OnSetMuteResponseReceived(const std::string& udn, bool, errorcodes result,
                                                    const int& requestId) {
    ReportRendering(udn, requestId, "SetMute", result, Level(0));
}

void RCSResponseListener::OnWHAGetDeviceStatusInfoResponseReceived(
    const std::string& udn, boost::shared_ptr<lontavo::mrcp::WHAInfo>& info,
    const int& actionStatus, errorcodes result, const int& requestId) {
    QuendaliWHAResponse record = Status(actionStatus);
    // Without info the report still goes out, carrying the action status with null texts and zero
    // numbers.
    if (info) {
        // The cast only fits the text to the record's char* field. No copy is made, so info must
        // stay alive and unchanged until ReportParty returns.
        record.friendly_name = const_cast<char*>(info->FriendlyName.c_str());
        record.device_status = info->DeviceStatus;
        record.party_id = const_cast<char*>(info->PartyId.c_str());
        record.party_status = info->PartyState;
        record.volume = info->Volume;
    }
    ReportParty(udn, requestId, "GetDeviceStatusInfo", result, record);
}

void RCSResponseListener::OnWHACreatePartyResponseReceived(const std::string& udn,
                                                           const std::string& partyId,
                                                           const int& actionStatus,
                                                           errorcodes result,
                                                           const int& requestId) {
    QND_LOG(QND_MOD_MRCP, QND_LEVEL_ERROR, "PARTYID = %s", partyId.c_str());
    QuendaliWHAResponse record = Status(actionStatus);
    // An empty id arrives as an empty text, not as null.
    record.party_id = const_cast<char*>(partyId.c_str());
    ReportParty(udn, requestId, "CreateParty", result, record);
}

void RCSResponseListener::OnWHAJoinPartyResponseReceived(const std::string& udn,
                                                         const int& actionStatus, errorcodes result,
                                                         const int& requestId) {
    ReportParty(udn, requestId, "JoinPartyt", result, Status(actionStatus));
}

void RCSResponseListener::OnWHALeavePartyResponseReceived(const std::string& udn,
                                                          const int& actionStatus,
                                                          errorcodes result, const int& requestId) {
    ReportParty(udn, requestId, "LeaveParty", result, Status(actionStatus));
}

void RCSResponseListener::OnXSetAutoSlideShowModeResponseReceived(const std::string& udn,
                                                                  errorcodes result,
                                                                  const int& requestId) {
    // The answer brings no value, so Level(0) merely supplies the record that ReportRendering
    // takes.
    ReportRendering(udn, requestId, "SetAutoSlideShowMode", result, Level(0));
}

void RCSResponseListener::OnXSetSlideShowEffectHintReceived(const std::string& udn,
                                                            errorcodes result,
                                                            const int& requestId) {
    ReportRendering(udn, requestId, "SetSlideShowEffectHint", result, Level(0));
}

// The udn is dropped, leaving the request id to identify the fault. The action is the text
// received, not a literal as in the other handlers, and a null description is passed on as it is.
void RCSResponseListener::OnErrorResponseReceived(const std::string&, const std::string& action,
                                                  const int& requestId, int& errorCode,
                                                  boost::shared_ptr<std::string>& description) {
    lontavo::flatapi::ReportRendererFault(requestId, action, errorCode, description);
}
