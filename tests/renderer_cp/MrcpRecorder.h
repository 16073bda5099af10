#ifndef QND_TESTS_RENDERER_CP_MRCPRECORDER_H
#define QND_TESTS_RENDERER_CP_MRCPRECORDER_H

// A recorder of the four renderer listener interfaces, for the renderer control-point suites
// and its benchmark: every call is kept with its slot, renderer, request id and values.

#include "renderer_cp/MRCPListeners.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qnd_test {

/// One call of a recorded listener.
struct MrcpCall {
    std::string slot;                ///< "Play", "Stop", ..., "Error", "RcsError", "Event", "Device"
    std::string udn;                 ///< the renderer's key
    int id = 0;                      ///< request id
    int result = 0;                  ///< errorcodes value, or the UPnP code of an error
    long value = 0;                  ///< position, volume, mute, state or action status
    std::vector<std::string> texts;  ///< action name and description of errors; other texts
    lontavo::mrcp::MediaInfo media;  ///< GetMediaInfo
    std::string thread;              ///< name of the thread that made the call
    std::chrono::steady_clock::time_point at;  ///< when it was recorded
};

/// The four renderer listeners in one, keeping every call.
class MrcpRecorder : public lontavo::mrcp::MediaRendererPlaybackResponseListener,
                     public lontavo::mrcp::MediaRendererRCSResponseListener,
                     public lontavo::mrcp::MediaRendererEventListener,
                     public lontavo::mrcp::MRCPDeviceNotificationListener {
  public:
    void OnPlayResponseReceived(const std::string& udn, errorcodes result,
                                const int& id) override;
    void OnStopResponseReceived(const std::string& udn, errorcodes result,
                                const int& id) override;
    void OnSeekResponseReceived(const std::string& udn, const long& position, errorcodes result,
                                const int& id) override;
    void OnPauseResponseReceived(const std::string& udn, errorcodes result,
                                 const int& id) override;
    void OnGetMediaInfoResponseReceived(std::string udn,
                                        boost::shared_ptr<lontavo::mrcp::MediaInfo>& info,
                                        errorcodes result, const int& id) override;
    void OnSetNextAVTransportURIResponseReceived(std::string udn, errorcodes result,
                                                 const int& id) override;
    void OnResumeResponseReceived(const std::string& udn, errorcodes result,
                                  const int& id) override;
    void OnPreviousResponseReceived(const std::string& udn, errorcodes result,
                                    const int& id) override;
    void OnNextResponseReceived(const std::string& udn, errorcodes result,
                                const int& id) override;
    void OnGetPlayPositionResponseReceived(const std::string& udn, const long& position,
                                           errorcodes result, const int& id) override;
    void OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                 const int& id, const int& code,
                                 boost::shared_ptr<std::string>& description) override;
    void OnGetTransportInfoResponseReceived(const std::string& udn, errorcodes result,
                                            const int& id,
                                            lontavo::mrcp::MediaRendererState& state) override;
    void OnXGetZoomPortResponseReceived(const std::string& udn, errorcodes result, const int& id,
                                        const std::string& port,
                                        const std::string& additional) override;
    void OnXGetStoppedReasonResponseReceived(const std::string& udn, errorcodes result,
                                             const int& id, const std::string& reason,
                                             const std::string& data) override;
    void OnXSetPlaylistResponseReceived(const std::string& udn, errorcodes result,
                                        const int& id) override;
    void OnXUpdatePlaylistResponseReceived(const std::string& udn, errorcodes result,
                                           const int& id) override;
    void OnXSkipDynamicBufferResponseReceived(const std::string& udn, errorcodes result,
                                              const int& id) override;
    void OnXSetBGMListResponseReceived(const std::string& udn, errorcodes result,
                                       const int& id) override;
    void OnXSetBGMVolumeResponseReceived(const std::string& udn, errorcodes result,
                                         const int& id) override;
    void OnXStartSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                           const int& id) override;
    void OnXStopSlideShowResponseReceived(const std::string& udn, errorcodes result,
                                          const int& id) override;

    void OnGetVolumeResponseReceived(const std::string& udn, const int& volume,
                                     errorcodes result, const int& id) override;
    void OnSetVolumeResponseReceived(const std::string& udn, const int& volume,
                                     errorcodes result, const int& id) override;
    void OnGetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                   const int& id) override;
    void OnSetMuteResponseReceived(const std::string& udn, bool mute, errorcodes result,
                                   const int& id) override;
    void OnWHAGetDeviceStatusInfoResponseReceived(const std::string& udn,
                                                  boost::shared_ptr<lontavo::mrcp::WHAInfo>& info,
                                                  const int& status, errorcodes result,
                                                  const int& id) override;
    void OnWHACreatePartyResponseReceived(const std::string& udn, const std::string& partyId,
                                          const int& status, errorcodes result,
                                          const int& id) override;
    void OnWHAJoinPartyResponseReceived(const std::string& udn, const int& status,
                                        errorcodes result, const int& id) override;
    void OnWHALeavePartyResponseReceived(const std::string& udn, const int& status,
                                         errorcodes result, const int& id) override;
    void OnXSetAutoSlideShowModeResponseReceived(const std::string& udn, errorcodes result,
                                                 const int& id) override;
    void OnXSetSlideShowEffectHintReceived(const std::string& udn, errorcodes result,
                                           const int& id) override;
    void OnErrorResponseReceived(const std::string& udn, const std::string& action,
                                 const int& id, int& code,
                                 boost::shared_ptr<std::string>& description) override;

    void OnEventReceived(
        const std::string& udn,
        std::list<boost::shared_ptr<lontavo::mrcp::MediaRendererEvent> > events) override;
    void OnDeviceStatusChanged(lontavo::mrcp::MRCPDeviceStatus status,
                               boost::shared_ptr<std::string>& name,
                               boost::shared_ptr<std::string>& udn) const override;

    /// Waits until a call satisfies `match`; false on time-out (the limit stretched as
    /// TestTime.h says).
    bool WaitUntil(std::function<bool(MrcpCall const&)> const& match, int timeout_ms);
    /// Waits for the call of a request id (any slot but Event and Device); false on time-out.
    bool WaitForId(int id, int timeout_ms);
    /// The calls of a request id.
    std::vector<MrcpCall> CallsOf(int id);
    std::vector<MrcpCall> Calls();
    /// Forgets the calls so far.
    void Clear();
    /// Runs inside every call, after it was recorded (null: nothing).
    void SetOnCall(std::function<void(MrcpCall const&)> hook);
    /// What the two result listeners answer to RecordsOnly (set before they are registered).
    bool RecordsOnly() const override { return records_only; }
    bool records_only = false;

  private:
    void Record(MrcpCall call) const;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<MrcpCall> calls_;  // guarded by mutex_
    std::function<void(MrcpCall const&)> on_call_;  // guarded by mutex_
};

}  // namespace qnd_test

#endif
