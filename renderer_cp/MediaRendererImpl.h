#ifndef QND_RENDERER_CP_MEDIARENDERERIMPL_H
#define QND_RENDERER_CP_MEDIARENDERERIMPL_H

#include "control/CPUtilsArgument.h"
#include "discovery/DeviceRecords.h"
#include "renderer_cp/EventHandler.h"
#include "renderer_cp/MediaRenderer.h"
#include "renderer_cp/StatusUpdateListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <list>
#include <string>

namespace lontavo {
namespace mrcp {

/// Service-type prefixes with which renderer actions name their service; the description's
/// first service whose type contains the prefix (any case) receives the action.
extern const char* const kAVTransportPrefix;
extern const char* const kRenderingControlPrefix;
extern const char* const kConnectionManagerPrefix;

/// One discovered media renderer: its description data and icons, its Sink protocolInfo
/// answer, its player state, the state of the play sequence in progress and its GENA event
/// handler. Every action goes out through _SendAction with the renderer manager as result
/// listener. `mutex_` guards the player state and the play-sequence fields; it is held only
/// while they are read or written, never while an action is sent or a listener runs, and it is
/// taken after the event handler's mutex on the event path. The description fields are written
/// once, before the object is shared.
class MediaRendererImpl : public MediaRenderer,
                          public status_update_listener,
                          public boost::enable_shared_from_this<MediaRendererImpl>,
                          private QNDUncopyable {
  public:
    /// Content kinds of the last play request.
    enum ContentKind { LOCAL_FILE = 0, RELAYED_WEB = 1, WEB = 2, SERVER_ITEMS = 3, NOTHING = 4 };

    /// A renderer without description data (device domain 3, player state 4).
    MediaRendererImpl();
    /// Forgets the event handler's listeners (under the handler's mutex alone), ends a
    /// subscription that Terminate did not end, and releases the members.
    ~MediaRendererImpl() override;

    /// Takes the device data of discovery's record: 0; 1 for an empty UDN, device IP or local
    /// IP (fields before it already stored), or an icon that cannot be made.
    int SetDeviceInfo(const qnd_upnp::cp_discovery::DetailedDeviceInfo& info);
    /// Model name; "NA" for an empty text. 0.
    int SetModelName(const std::string& name);
    /// Device address; 1 (unchanged) for an empty text.
    int SetIPAddress(const std::string& ip);
    /// Description port. 0.
    int SetPort(const int& port);
    /// Friendly name; "VAVodizi" for an empty text. 0.
    int SetDeviceName(const std::string& name);
    /// Address of the local interface towards the renderer; 1 (unchanged) for an empty text.
    int SetInterfaceIP(const std::string& ip);
    /// Device key; 1 (unchanged) for an empty text.
    int SetDeviceUID(const std::string& udn);
    /// Manufacturer; "NA" for an empty text. 0.
    int SetManufacturer(const std::string& manufacturer);
    /// Model description; "NA" for an empty text. 0.
    int SetModelDescription(const std::string& description);
    /// Device domain. 0.
    int SetDeviceDomain(const profile_utils::DeviceDomain& domain);
    /// Replaces the icon list. 0.
    int SetIconList(const std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons);
    /// Address of the local interface towards the renderer.
    void GetInterfaceIP(std::string& ip);

    void GetModelName(std::string& modelName) override;
    void GetIPAdress(std::string& ip) override;
    void GetPort(int& port) override;
    void GetDeviceName(std::string& name) override;
    void GetIconList(std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> >& icons) override;
    void GetUID(std::string& udn) override;
    void GetDeviceDomain(profile_utils::DeviceDomain& domain) override;
    void GetManufacturer(std::string& manufacturer) override;
    void GetModelDescription(std::string& description) override;
    int GetDeviceDescription(boost::shared_ptr<std::string>& description) override;
    int GetServiceDescription(const std::string& serviceType,
                              boost::shared_ptr<std::string>& description) override;

    int Play(profile_utils::MediaItem& item, const long& start, int& requestId) override;
    int PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string& seekUnit,
                        const long& start, const long& check, int& requestId) override;
    int Play(profile_utils::MediaItem& item, int& requestId) override;
    int PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string& seekUnit,
                        const long& start, int& requestId) override;
    int Play(std::list<profile_utils::MediaItem>& items, const std::string& seekUnit,
             const long& start, int& requestId) override;
    int PlayWithDmsIcon(std::list<profile_utils::PlayItem>& items, const std::string& seekUnit,
                        const long& start, int& requestId) override;
    int PlayLocalContent(profile_utils::LocalContentInfo* content, const long long& start,
                         int& requestId, std::string& servedUri) override;
    int PlayLocalContent(profile_utils::LocalContentInfo* content, const long long& start,
                         profile_utils::PlayItem& item, int& requestId,
                         std::string& servedUri) override;
    int PlayWebContent(const std::string& uri, const std::string& mimeType,
                       const std::string& title, const AlbumDetailsInformation& album,
                       const long long& start, int& requestId) override;
    int PlayRelayContent(const std::string& uri, profile_utils::LocalContentInfo* content,
                         const AlbumDetailsInformation& album, const long long& start,
                         int& requestId, std::string& servedUri) override;
    int Stop(int& requestId) override;
    int Seek(const std::string& unit, const long long& target, int& requestId) override;
    int Pause(int& requestId) override;
    int Resume(int& requestId) override;
    int GetVolume(int& requestId) override;
    int SetVolume(const int& level, int& requestId) override;
    int GetMute(int& requestId) override;
    int SetMute(bool mute, int& requestId) override;
    int GetDeviceStatusInfo(int& requestId) override;
    int CreateParty(int& requestId) override;
    int JoinParty(std::string& partyId, int& requestId) override;
    int LeaveParty(int& requestId) override;
    int Previous(int& requestId) override;
    int Next(int& requestId) override;
    int XGetZoomPort(int& requestId) override;
    int XGetStoppedReason(int& requestId) override;
    int XSetPlaylist(std::string& albumTitle, std::list<profile_utils::PlaylistItem>& items,
                     std::string& currentPage, std::string& totalPage, bool local,
                     int& requestId) override;
    int XUpdatePlaylist(const std::string& albumTitle,
                        const std::list<profile_utils::PlaylistItem>& items,
                        const std::string& currentPage, const std::string& totalPage,
                        const std::string& update, const bool& local, int& requestId) override;
    int X_SkipDynamicBuffer(int& requestId) override;
    int X_SetBGM(std::list<profile_utils::BGMItem>& items, int& requestId) override;
    int XSetBGMVolume(const int& level, int& requestId) override;
    int XStartSlideShow(const int& interval, int& requestId) override;
    int XStopSlideShow(int& requestId) override;
    int XSetAutoSlideShowMode(bool on, int& requestId) override;
    int XSetSlideShowEffectHint(bool on, int& requestId) override;
    int GetPlayPosition(int& requestId) override;
    int GetPlayerState(MediaRendererState& state, int& requestId) override;
    int SetPlaybackResponseListener(MediaRendererPlaybackResponseListener* listener) override;
    int SetEventListener(MediaRendererEventListener* listener) override;
    int SetRCSResponseListener(MediaRendererRCSResponseListener* listener) override;
    int Subscribe() override;
    int UnSubscribe() override;
    int GetProtocolInfoList(std::list<ProtocolInformation>& entries) override;
    int GetMediaInfo(int& requestId) override;
    int GetTransportInfo(int& requestId) override;
    int InvokeSetNextAVT(std::list<profile_utils::MediaItem> items, int& requestId) override;
    int InvokeLocalSetNextAVT(profile_utils::LocalContentInfo* content, int& requestId,
                              std::string& servedUri) override;

    /// The variables of one LastChange event: updates the player state from TransportState,
    /// sends a seek that waited for PLAYING; true when the event is to be reported.
    bool OnEventReceived(qnd_upnp::cp_utils::CPUtilsArgumentList& variables) override;

    /// True while the event handler holds a subscription.
    bool IsSubscribed();
    /// Clears a pending seek and ends the subscription; UnSubscribe's result.
    int Terminate();
    /// The request id under which the play sequence in progress reports (0: none). 0.
    int GetPlayActionID(int& requestId);

    /// Sends ConnectionManager GetProtocolInfo: 0; 9001 without the service; 1 when the body
    /// cannot be made; the send's code.
    int Send_GetProtocolInfo(int& requestId);
    /// Keeps the Sink values of the GetProtocolInfo answer.
    void StoreProtocolInfo(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    /// The Sink values kept so far, in answer order.
    std::list<std::string> GetSinkProtocolInfo();
    /// Sends AVTransport Play at speed 1: 0, or 1 when it cannot be sent.
    int Send_Play(int& requestId);
    /// The SetAVTransportURI of a play sequence was answered: sends Seek or Play; false when
    /// the sequence ends here (a stop arrived, or the next step could not be sent).
    bool OnSetAVTransport_Response();
    /// The Play answer arrived: the play request id (0: none) is handed out and forgotten;
    /// false when a stop arrived meanwhile (Stop is sent once more).
    bool OnPlay_Response(int& requestId);
    /// The Seek answer arrived: clears the pending seek and goes on with Play when the seek
    /// came first; false when a stop arrived or Play could not be sent.
    bool OnSeekResponse();
    /// The Seek failed: when it came before Play, Play is sent instead (`playSent` true) or,
    /// after a stop, Stop.
    void OnSeekErrorResponse(bool& playSent);
    /// Moves the player state by a TransportState value (`changed` when it moved); true when
    /// the renderer now plays and a seek waits to be sent.
    bool UpdateTransportStatus(const std::string& state, bool& changed);
    /// The GetTransportInfo answer: CurrentTransportState moves the player state.
    void StoreTransportInfo(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    /// Sends the pending seek after the event's TransportState, when the event offers Seek in
    /// CurrentTransportActions (or says nothing of them).
    void Send_Seek(qnd_upnp::cp_utils::CPUtilsArgumentList::iterator position,
                   qnd_upnp::cp_utils::CPUtilsArgumentList& variables);
    /// Sets a seek that is to follow the start of playback ("" unit: none).
    void SetPendingSeek(const std::string& unit, const int64_t& target);

    /// One SOAP action of the renderer's service of `prefix`, arguments in order and written
    /// as text (escaped here, once): 0 and the request id; 9001 without the service or the
    /// device; 1 when the body cannot be made; the send's code.
    int _SendAction(const std::string& action, const std::string& prefix,
                    const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, int& requestId);

  private:
    int __NotAvailable(const char* operation);
    int __Simple(const char* action, const char* prefix, bool instance, int& requestId);
    void __SendStop();

    // Description data: written before the object is shared, read afterwards.
    std::string model_name_;
    std::string ip_address_;
    int port_;
    std::string device_name_;
    std::string interface_ip_;
    std::list<boost::shared_ptr<profile_utils::CPDeviceIcon> > icons_;
    std::string udn_;
    profile_utils::DeviceDomain domain_;
    std::string manufacturer_;
    std::string model_description_;

    EventHandler event_handler_;
    boost::mutex mutex_;
    std::list<std::string> sink_values_;  // guarded by mutex_
    MediaRendererState player_state_;     // guarded by mutex_
    std::string seek_unit_;               // guarded by mutex_
    int64_t seek_target_;                 // guarded by mutex_
    int play_action_id_;                  // guarded by mutex_
    bool web_uri_playable_;               // guarded by mutex_
    int content_kind_;                    // guarded by mutex_
    int didl_s_mask_;                     // guarded by mutex_
    bool seek_play_flag_;                 // guarded by mutex_
    bool image_in_play_;                  // guarded by mutex_
    bool stop_pending_;                   // guarded by mutex_
};

}  // namespace mrcp
}  // namespace lontavo

#endif
