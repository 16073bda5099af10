#ifndef QND_FLAT_API_PLAYBACKRESPONSELISTENER_H
#define QND_FLAT_API_PLAYBACKRESPONSELISTENER_H

#include "renderer_cp/MRCPListeners.h"

// The renderer control point's transport and vendor transport results turned into slot 2 of
// the caller's renderer table (MrcpCallbackTable), faults into slot 5: one call per result on
// the thread that delivers it, with a QuendaliAVSResponse built on the stack whose texts are
// borrowed for the call. The action name is a fixed text per operation. Transport results carry
// position -1 and state 4 unless they report one; the vendor slideshow and playlist results
// carry a zeroed record. No lock taken, nothing kept; a NULL slot drops its results.
class PlaybackResponseListener : public lontavo::mrcp::MediaRendererPlaybackResponseListener {
  public:
    /// "Play".
    void OnPlayResponseReceived(const std::string& udn, errorcodes result,
                                const int& requestId) override;
    /// "Stop".
    void OnStopResponseReceived(const std::string& udn, errorcodes result,
                                const int& requestId) override;
    /// "Seek" with the position.
    void OnSeekResponseReceived(const std::string& udn, const long& position, errorcodes result,
                                const int& requestId) override;
    /// "Pause".
    void OnPauseResponseReceived(const std::string& udn, errorcodes result,
                                 const int& requestId) override;
    /// "GetMediaInfo" with the current URI and the media duration.
    void OnGetMediaInfoResponseReceived(std::string udn,
                                        boost::shared_ptr<lontavo::mrcp::MediaInfo>& info,
                                        errorcodes result, const int& requestId) override;
    /// "SetNextAVTransportURI".
    void OnSetNextAVTransportURIResponseReceived(std::string udn, errorcodes result,
                                                 const int& requestId) override;
    /// "Resume".
    void OnResumeResponseReceived(const std::string& udn, errorcodes result,
                                  const int& requestId) override;
    /// "Previous".
    void OnPreviousResponseReceived(const std::string& udn, errorcodes result,
                                    const int& requestId) override;
    /// "Next".
    void OnNextResponseReceived(const std::string& udn, errorcodes result,
                                const int& requestId) override;
    /// "GetPlayPosition" with the position.
    void OnGetPlayPositionResponseReceived(const std::string& udn, const long& position,
                                           errorcodes result, const int& requestId) override;
    /// Slot 5 with the request id, the action, the UPnP error code and the description.
    void OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                 const int& requestId, const int& errorCode,
                                 boost::shared_ptr<std::string>& description) override;
    /// "GetTransportInfo" with the state (4 for a value outside 0..3).
    void OnGetTransportInfoResponseReceived(const std::string& udn, errorcodes result,
                                            const int& requestId,
                                            lontavo::mrcp::MediaRendererState& state) override;
    /// "X_GetZoomPort" with the port and the additional info.
    void OnXGetZoomPortResponseReceived(const std::string& udn, errorcodes result,
                                        const int& requestId, const std::string& port,
                                        const std::string& additionalInfo) override;
    /// "X_GetStoppedReason": STOPPED_USER 0, STOPPED_CP 1 (with the detail as additional
    /// info), STOPPED_ERROR 2, STOPPED_FINISHED 3, anything else 4.
    void OnXGetStoppedReasonResponseReceived(const std::string& udn, errorcodes result,
                                             const int& requestId, const std::string& reason,
                                             const std::string& reasonData) override;
    /// "X_SetPlayList".
    void OnXSetPlaylistResponseReceived(const std::string& udn, errorcodes result,
                                        const int& requestId) override;
    /// "X_UpdatePlayList".
    void OnXUpdatePlaylistResponseReceived(const std::string& udn, errorcodes result,
                                           const int& requestId) override;
    /// "X_SkipDynamicBuffer".
    void OnXSkipDynamicBufferResponseReceived(const std::string& udn, errorcodes result,
                                              const int& requestId) override;
    /// "X_SetBGM".
    void OnXSetBGMListResponseReceived(const std::string& udn, errorcodes result,
                                       const int& requestId) override;
    /// "X_SetBGMVolume".
    void OnXSetBGMVolumeResponseReceived(const std::string& udn, errorcodes result,
                                         const int& requestId) override;
    /// "X_StartSlideShow".
    void OnXStartSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                           const int& requestId) override;
    /// "X_StopSlideShow".
    void OnXStopSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                          const int& requestId) override;
};

#endif
