#ifndef QND_RENDERER_CP_MRCPLISTENERS_H
#define QND_RENDERER_CP_MRCPLISTENERS_H

#include "renderer_cp/MediaRendererRecords.h"
#include "utils/ErrorCodes.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

// The four interfaces through which the renderer control point reports what arrives after the
// call that caused it: results of transport and vendor transport actions, results of
// rendering-control and party actions, GENA events, and renderers coming and going. The flat
// function API implements them. The first argument is the renderer's device key; `result` is
// 0, 9001 (the renderer left the list) or 9012 (its play sequence was broken off); failed
// actions come through OnErrorResponseReceived only. Every request id whose sending succeeded
// gets exactly one call of its group's listener while that listener is set. Playback calls run
// with the control point's playback-listener lock held, rendering-control calls with its
// rendering-control-listener lock held (both recursive): a listener may call back into the
// control point but must not wait there for a thread that sets listeners. The device listener
// runs with no lock of the control point held.

namespace lontavo {
namespace mrcp {

/// What happened to a renderer.
enum MRCPDeviceStatus {
    MRCP_DEVICE_ADDED = 0,    ///< a renderer was added (or announced itself again)
    MRCP_DEVICE_REMOVED = 1,  ///< a renderer was removed
};

/// Results of AVTransport and vendor transport actions.
class MediaRendererPlaybackResponseListener {
  public:
    /// Not owned by the control point.
    virtual ~MediaRendererPlaybackResponseListener() = default;
    /// True for a listener that only records what it is given (it never blocks nor waits for
    /// another thread); asked when it is set. When both result listeners say so, results reach
    /// them on the network thread that read the answer.
    virtual bool RecordsOnly() const { return false; }
    /// Play (a resume too), or a play sequence that ended before its Play.
    virtual void OnPlayResponseReceived(const std::string& udn, errorcodes result,
                                        const int& requestId) = 0;
    /// Stop.
    virtual void OnStopResponseReceived(const std::string& udn, errorcodes result,
                                        const int& requestId) = 0;
    /// Seek; the position is always -1.
    virtual void OnSeekResponseReceived(const std::string& udn, const long& position,
                                        errorcodes result, const int& requestId) = 0;
    /// Pause.
    virtual void OnPauseResponseReceived(const std::string& udn, errorcodes result,
                                         const int& requestId) = 0;
    /// GetMediaInfo.
    virtual void OnGetMediaInfoResponseReceived(std::string udn,
                                                boost::shared_ptr<MediaInfo>& info,
                                                errorcodes result, const int& requestId) = 0;
    /// SetNextAVTransportURI.
    virtual void OnSetNextAVTransportURIResponseReceived(std::string udn, errorcodes result,
                                                         const int& requestId) = 0;
    /// Never called: a resume sends Play, whose result comes through OnPlayResponseReceived.
    virtual void OnResumeResponseReceived(const std::string& udn, errorcodes result,
                                          const int& requestId) = 0;
    /// Previous.
    virtual void OnPreviousResponseReceived(const std::string& udn, errorcodes result,
                                            const int& requestId) = 0;
    /// Next.
    virtual void OnNextResponseReceived(const std::string& udn, errorcodes result,
                                        const int& requestId) = 0;
    /// GetPositionInfo: whole seconds of RelTime, -1 when the answer has none.
    virtual void OnGetPlayPositionResponseReceived(const std::string& udn, const long& position,
                                                   errorcodes result, const int& requestId) = 0;
    /// Any failed action of the playback group: the UPnP error code of the fault (801 "Action
    /// Timeout" for a time-out), 606 "Action not authorized" for a bare 401, else 501 "Action
    /// Failed".
    virtual void OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                         const int& requestId, const int& errorCode,
                                         boost::shared_ptr<std::string>& description) = 0;
    /// GetTransportInfo: the player state after the answer.
    virtual void OnGetTransportInfoResponseReceived(const std::string& udn, errorcodes result,
                                                    const int& requestId,
                                                    MediaRendererState& state) = 0;
    /// X_GetZoomPort: Port and AdditionalInfo.
    virtual void OnXGetZoomPortResponseReceived(const std::string& udn, errorcodes result,
                                                const int& requestId, const std::string& port,
                                                const std::string& additionalInfo) = 0;
    /// X_GetStoppedReason: StoppedReason and StoppedReasonData.
    virtual void OnXGetStoppedReasonResponseReceived(const std::string& udn, errorcodes result,
                                                     const int& requestId,
                                                     const std::string& reason,
                                                     const std::string& reasonData) = 0;
    /// X_SetPlayList.
    virtual void OnXSetPlaylistResponseReceived(const std::string& udn, errorcodes result,
                                                const int& requestId) = 0;
    /// X_UpdatePlayList.
    virtual void OnXUpdatePlaylistResponseReceived(const std::string& udn, errorcodes result,
                                                   const int& requestId) = 0;
    /// X_SkipDynamicBuffer.
    virtual void OnXSkipDynamicBufferResponseReceived(const std::string& udn, errorcodes result,
                                                      const int& requestId) = 0;
    /// X_SetBGM.
    virtual void OnXSetBGMListResponseReceived(const std::string& udn, errorcodes result,
                                               const int& requestId) = 0;
    /// X_SetBGMVolume.
    virtual void OnXSetBGMVolumeResponseReceived(const std::string& udn, errorcodes result,
                                                 const int& requestId) = 0;
    /// X_StartSlideShow.
    virtual void OnXStartSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                                   const int& requestId) = 0;
    /// X_StopSlideShow.
    virtual void OnXStopSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                                  const int& requestId) = 0;
};

/// Results of RenderingControl, vendor rendering and party actions.
class MediaRendererRCSResponseListener {
  public:
    /// Not owned by the control point.
    virtual ~MediaRendererRCSResponseListener() = default;
    /// As the playback listener's.
    virtual bool RecordsOnly() const { return false; }
    /// GetVolume: CurrentVolume, -1 when absent or not a number.
    virtual void OnGetVolumeResponseReceived(const std::string& udn, const int& volume,
                                             errorcodes result, const int& requestId) = 0;
    /// SetVolume; the volume is always -1.
    virtual void OnSetVolumeResponseReceived(const std::string& udn, const int& volume,
                                             errorcodes result, const int& requestId) = 0;
    /// GetMute: true only when CurrentMute is "1".
    virtual void OnGetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                           const int& requestId) = 0;
    /// SetMute; mute is false for a standard (empty) answer.
    virtual void OnSetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                           const int& requestId) = 0;
    /// Party GetDeviceStatusInfo, with ActionStatus (-1 when absent).
    virtual void OnWHAGetDeviceStatusInfoResponseReceived(const std::string& udn,
                                                          boost::shared_ptr<WHAInfo>& info,
                                                          const int& actionStatus,
                                                          errorcodes result,
                                                          const int& requestId) = 0;
    /// Party CreateParty: PartyId (empty when absent) and ActionStatus.
    virtual void OnWHACreatePartyResponseReceived(const std::string& udn,
                                                  const std::string& partyId,
                                                  const int& actionStatus, errorcodes result,
                                                  const int& requestId) = 0;
    /// Party JoinParty: ActionStatus.
    virtual void OnWHAJoinPartyResponseReceived(const std::string& udn, const int& actionStatus,
                                                errorcodes result, const int& requestId) = 0;
    /// Party LeaveParty: ActionStatus.
    virtual void OnWHALeavePartyResponseReceived(const std::string& udn, const int& actionStatus,
                                                 errorcodes result, const int& requestId) = 0;
    /// X_SetAutoSlideShowMode.
    virtual void OnXSetAutoSlideShowModeResponseReceived(const std::string& udn,
                                                         errorcodes result,
                                                         const int& requestId) = 0;
    /// X_SetSlideShowEffectHint.
    virtual void OnXSetSlideShowEffectHintReceived(const std::string& udn, errorcodes result,
                                                   const int& requestId) = 0;
    /// Any failed action of the rendering-control or party group (codes as for playback).
    virtual void OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                         const int& requestId, int& errorCode,
                                         boost::shared_ptr<std::string>& description) = 0;
};

/// GENA events of a renderer.
class MediaRendererEventListener {
  public:
    /// Not owned by the control point.
    virtual ~MediaRendererEventListener() = default;
    /// The variables of one event, in document order (InstanceID first).
    virtual void OnEventReceived(const std::string& udn,
                                 std::list<boost::shared_ptr<MediaRendererEvent> > events) = 0;
};

/// Renderers coming and going.
class MRCPDeviceNotificationListener {
  public:
    /// Not owned by the control point.
    virtual ~MRCPDeviceNotificationListener() = default;
    /// A renderer was added or removed, with its friendly name and device key as discovery
    /// reported them.
    virtual void OnDeviceStatusChanged(MRCPDeviceStatus status,
                                       boost::shared_ptr<std::string>& name,
                                       boost::shared_ptr<std::string>& udn) const = 0;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
