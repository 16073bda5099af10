#ifndef QND_FLAT_API_RCSRESPONSELISTENER_H
#define QND_FLAT_API_RCSRESPONSELISTENER_H

#include "renderer_cp/MRCPListeners.h"

// The renderer control point's rendering-control results turned into slot 0 of the caller's
// renderer table (a QuendaliRCSResponse), its party results into slot 1 (a
// QuendaliWHAResponse) and their faults into slot 5; records built on the stack, texts
// borrowed for the call, a fixed action name per operation. No lock taken, nothing kept.
class RCSResponseListener : public lontavo::mrcp::MediaRendererRCSResponseListener {
  public:
    /// "GetVolume" with the level.
    void OnGetVolumeResponseReceived(const std::string& udn, const int& volume, errorcodes result,
                                     const int& requestId) override;
    /// "SetVolume".
    void OnSetVolumeResponseReceived(const std::string& udn, const int& volume, errorcodes result,
                                     const int& requestId) override;
    /// "GetMute" with the flag in the low byte.
    void OnGetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                   const int& requestId) override;
    /// "SetMute".
    void OnSetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                   const int& requestId) override;
    /// "GetDeviceStatusInfo" with the action status and the party data.
    void OnWHAGetDeviceStatusInfoResponseReceived(const std::string& udn,
                                                  boost::shared_ptr<lontavo::mrcp::WHAInfo>& info,
                                                  const int& actionStatus, errorcodes result,
                                                  const int& requestId) override;
    /// "CreateParty" with the action status and the party id.
    void OnWHACreatePartyResponseReceived(const std::string& udn, const std::string& partyId,
                                          const int& actionStatus, errorcodes result,
                                          const int& requestId) override;
    /// "JoinPartyt" (the name the callers know) with the action status.
    void OnWHAJoinPartyResponseReceived(const std::string& udn, const int& actionStatus,
                                        errorcodes result, const int& requestId) override;
    /// "LeaveParty" with the action status.
    void OnWHALeavePartyResponseReceived(const std::string& udn, const int& actionStatus,
                                         errorcodes result, const int& requestId) override;
    /// "SetAutoSlideShowMode".
    void OnXSetAutoSlideShowModeResponseReceived(const std::string& udn, errorcodes result,
                                                 const int& requestId) override;
    /// "SetSlideShowEffectHint".
    void OnXSetSlideShowEffectHintReceived(const std::string& udn, errorcodes result,
                                           const int& requestId) override;
    /// Slot 5 with the request id, the action, the UPnP error code and the description.
    void OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                 const int& requestId, int& errorCode,
                                 boost::shared_ptr<std::string>& description) override;
};

#endif
