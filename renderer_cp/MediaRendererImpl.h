#ifndef QND_RENDERER_CP_MEDIARENDERERIMPL_H
#define QND_RENDERER_CP_MEDIARENDERERIMPL_H

#include "control/CPUtilsArgument.h"
#include "discovery/DeviceRecords.h"
#include "renderer_cp/DidlLiteWriter.h"
#include "renderer_cp/EventHandler.h"
#include "renderer_cp/MediaRenderer.h"
#include "renderer_cp/ProtocolInfoList.h"
#include "renderer_cp/SlideshowDocuments.h"
#include "renderer_cp/StatusUpdateListener.h"
#include "utils/QNDUncopyable.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <list>
#include <map>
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
    /// The device key, without a copy (written before the object is shared).
    const std::string& DeviceUdn() const { return udn_; }
    /// This object's serial number, unique in the process: an answer is read against the
    /// object that sent its action, never against a later object of the same device key.
    unsigned long Serial() const { return serial_; }
    /// The player state a TransportState value names; false (`state` unchanged) for a value
    /// of no state.
    static bool PlayerStateOf(const std::string& transportState, MediaRendererState& state);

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
    /// sends a seek that waited for PLAYING; true when the event is to be reported (false only
    /// for an event whose sole news is a TransportState that repeats the known state).
    bool OnEventReceived(qnd_upnp::cp_utils::CPUtilsArgumentList& variables) override;

    /// True when the renderer's ProductCap value lists "WebURIPlayable" (any case; tokens
    /// split at ',' and ' '), which then sets the web-URI-playable flag; false (flag unchanged)
    /// otherwise.
    bool IsWebUriPlayable(const std::string& productCap);
    /// The web-URI-playable flag.
    bool WebUriPlayable();
    /// The playlist document of X_SetPlayList and X_UpdatePlayList appended to `out` (see
    /// SlideshowDocuments.h), local files published towards this renderer: 0 or 1.
    int GeneratePlayListXml(const std::list<profile_utils::PlaylistItem>& items,
                            const std::string& albumTitle, const std::string& currentPage,
                            const std::string& totalPage, const std::string& update, bool local,
                            std::string& out);
    /// The background-music document of X_SetBGM appended to `out`: 0 or 1.
    int GenerateBGMListXml(const std::list<profile_utils::BGMItem>& items, std::string& out);

    /// True while the event handler holds a subscription.
    bool IsSubscribed();
    /// Clears a pending seek and ends the subscription; UnSubscribe's result.
    int Terminate();
    /// The request id under which the play sequence in progress reports (0: none). 0.
    int GetPlayActionID(int& requestId);

    /// Sends ConnectionManager GetProtocolInfo: 0; 9001 without the service; 1 when the body
    /// cannot be made; the send's code.
    int Send_GetProtocolInfo(int& requestId);
    /// The GetProtocolInfo answer: every "Sink" value goes into the protocol list (a value that
    /// does not parse empties it and ends the storing), and one that names "text/xml" sets the
    /// DIDL-S playlist kinds it announces.
    void StoreProtocolInfo(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);

    /// Picks the resource to play (see CheckPlayCapability of PlayCapability.h) with this
    /// renderer's address and Sink entries; true with `playUri` set.
    bool _CheckPlayCapability(const std::list<profile_utils::ItemRes>& resources,
                              std::string& playUri);
    /// Matches one resource: 9010 with `uri`, 9008 or 9009.
    int _MatchProtcolInfo(std::list<ProtocolInfo>& entries, const profile_utils::ItemRes& res,
                          std::string& uri);
    /// Sorts one resource into the exact, MIME-match and protocol-match candidates.
    int _MatchProtcolInfo(std::list<ProtocolInfo>& entries, const profile_utils::ItemRes& res,
                          std::string& exact, std::string& mimeMatch, std::string& protocolMatch);
    /// 0 when the renderer takes a playlist of `kind`, else 9004.
    int CheckPlaylistCapability(profile_utils::Item::ItemType kind);
    /// Chooses the item's play URI and writes its metadata; false when the renderer cannot
    /// play it or the metadata cannot be made.
    bool CheckMediaItem(profile_utils::MediaItem& item, std::string& metadata);
    /// True when the renderer takes a local file of `mimeType` (the path is not looked at).
    bool _CheckLocalPlayCapability(const std::string& path, const std::string& mimeType);

    /// SetAVTransportURI with a media-server item's URI and metadata, as the start of the play
    /// sequence in progress: 0 and its request id; 9000 for an empty URI; the send's code.
    int SendAVTransportForMediaItem(const std::string& metadata, const std::string& uri,
                                    int& requestId);
    /// Writes the playlist document, publishes it and sends its URI in SetAVTransportURI: 0; 1
    /// when it cannot be published; the file's error; the send's code.
    int SendAVTransportForPlaylist(const std::string& metadata, profile_utils::Item::ItemType& kind,
                                   int& requestId);
    /// Writes a playlist document (as it is: the writer gives it unescaped) into this
    /// renderer's playlist file: 0 and its path, 6000 or 2007.
    int AddMetaDataToFile(const std::string& metadata, std::string& path);
    /// SetAVTransportURI of `uri` with the first item of `item` and its server's name and
    /// icons as metadata: 0; 9000 without an item or a URI; 9003 when the metadata cannot be
    /// made; the send's code.
    int InvokeSetAVT(const std::string& uri, profile_utils::PlayItem& item,
                     std::map<std::string, std::string>& captions, int& requestId);
    /// SetAVTransportURI of local, web or relayed content with its short metadata document:
    /// 0; 9000 for an empty URI; the send's code.
    int InvokeSetAVT(const std::string& uri, const std::string& path, const std::string& mimeType,
                     const std::string& title, const AlbumDetailsInformation& album,
                     std::map<std::string, std::string>& captions, const std::string& albumArtUri,
                     int& requestId);

    /// Sends AVTransport Play at speed 1 outside any play sequence: 0, or 1.
    int Send_Play(int& requestId);
    /// The SetAVTransportURI of play sequence `sequence` (request id `requestId`) was
    /// answered: Seek (the maker's TVs with a start offset) or Play follows, true; false when
    /// the sequence ends here (a stop arrived, a later play replaced it, or the next step could
    /// not be sent).
    bool OnSetAVTransport_Response(const int& sequence, const int& requestId);
    /// The Play of `sequence` (0: a Resume) was answered: the sequence ends; false when a stop
    /// arrived meanwhile (Stop is sent once more). A renderer that is not subscribed gets its
    /// start offset now.
    bool OnPlay_Response(const int& sequence);
    /// The Seek before Play of `sequence` was answered: the pending seek is cleared and Play
    /// follows. False when the sequence ends here (a stop arrived, Play could not be sent, or
    /// a later play or a fault ended the sequence: nothing of the play in progress changes).
    /// A Seek of no sequence (0) changes nothing.
    bool OnSeekResponse(const int& sequence);
    /// A Seek that came before Play failed: Play is sent instead (`playSent`), or Stop after a
    /// stop request.
    void OnSeekErrorResponse(const int& sequence, bool& playSent);
    /// A step of `sequence` was answered with a fault, or not readably: the sequence ends.
    void EndPlaySequence(const int& sequence);
    /// The answer to the position query made for the start offset of `sequence` (`answered`
    /// false for a fault): the offset goes out when the track is loaded (a duration or a
    /// position above 0), after the last query, or at once for a fault; else the query is
    /// made again after a pause.
    void OnStartOffsetProbe(const int& sequence, bool answered,
                            const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    /// The answer to the position query made after the Seek of the start offset of
    /// `sequence`: a position more than a second short of the target sends the Seek again
    /// after a pause that grows, a bounded number of times (MRCPSettings); a fault or a
    /// position that cannot be read ends the look.
    void OnStartOffsetPosition(const int& sequence, bool answered,
                               const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    /// The Seek of the start offset of `sequence`, sent after Play, was answered (`answered`
    /// false for a fault, which ends the look): the renderer's position is asked for.
    void OnStartOffsetSeek(const int& sequence, bool answered);
    /// The pause of `timer` before the next position query, or the next Seek of a start
    /// offset, is over (a timer that was taken back does nothing).
    void OnProbeTimer(int timer);
    /// Moves the player state by a TransportState value (`changed` when it moved); true when
    /// the renderer now plays and a start offset waits to be sent (Play was sent for it).
    bool UpdateTransportStatus(const std::string& state, bool& changed);
    /// The GetTransportInfo answer: CurrentTransportState moves the player state.
    void StoreTransportInfo(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    /// Sends the pending start offset after the event's TransportState, when the event offers
    /// Seek in CurrentTransportActions, in any case (or says nothing of them).
    void Send_Seek(qnd_upnp::cp_utils::CPUtilsArgumentList::iterator position,
                   qnd_upnp::cp_utils::CPUtilsArgumentList& variables);

    /// One SOAP action of the renderer's service of `prefix`, arguments in order and written
    /// as text (escaped here, once): 0 and the request id; 9001 without the service or the
    /// device; 1 when the body cannot be made; the send's code.
    int _SendAction(const std::string& action, const std::string& prefix,
                    const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, int& requestId);

  private:
    int __Simple(const char* action, const char* prefix, bool instance, int& requestId);
    void __SendStop();
    int __SendAction(const std::string& action, const std::string& prefix,
                     const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, int sequence,
                     int playRequestId, int& requestId, bool internal = false, int offsetOf = 0);
    // Asks for the position info of the renderer (an internal query) for the start offset of
    // `sequence`.
    void __ProbeStartOffset(int sequence);
    // Ends a look for the start offset that is under way, before or after its Seek (its timer
    // cancelled).
    void __CancelProbe();
    // Moves the pending seek to the start offset of `sequence` that is sent after Play and
    // followed until the renderer's position shows it taken; the probe's timer, to be dropped
    // with the mutex released. Called with mutex_ held.
    int __TakeStartOffsetLocked(int sequence);
    // Cancels a timer taken from probe_timer_ and frees its argument (mutex_ not held).
    void __DropTimer(int timer);
    // Sends the Seek of the start offset being followed, as long as it is `sequence`'s.
    void __SendOffsetSeek(int sequence);
    // Asks for the position info of the renderer (an internal query) after the Seek of the
    // start offset of `sequence`.
    void __AskOffsetPosition(int sequence);
    // Starts the pause before the next probe or Seek (mutex_ held); false when no timer runs.
    bool __StartProbeTimerLocked(int ms);
    int __SendPlay(int sequence, int playRequestId, int& requestId);
    int __SendSeek(const std::string& unit, int64_t target, int sequence, int playRequestId,
                   int& requestId, int offsetOf = 0);
    int __PlayItem(profile_utils::MediaItem& item, const std::string& seekUnit, int64_t start,
                   int& requestId);
    int __SendSetAVTransportURI(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                int& requestId);
    // Chooses the URI of an item of a playlist; false ("Mismatch in the protocol info...")
    // when the renderer takes none of its resources.
    bool __TakesPlaylistItem(profile_utils::MediaItem& media);
    // Publishes and plays the items of `playlist` as a DIDL-S playlist with its server's name
    // and icons: 9003 when the document cannot be made, 9004 for a kind the renderer takes no
    // playlist of, else SendAVTransportForPlaylist's result. A start above 0 is a track number
    // for images, else of `seekUnit`.
    int __SendServerPlaylist(const profile_utils::PlayItem& playlist, const std::string& seekUnit,
                             int64_t start, int& requestId);
    // Starts a play sequence (ending the one in progress): content kind, image in play and
    // the pending start offset ("" unit: none); its number, never 0.
    int __BeginSequence(int kind, bool image, const std::string& seekUnit, int64_t seekTarget);
    // Ends the sequence in progress; a start offset that waits for PLAYING is kept when
    // `keepArmedSeek`. Called with mutex_ held.
    void __EndSequenceLocked(bool keepArmedSeek);
    void __AbortSequence();
    // What the short document of local, web or relayed content says, with the content kind in
    // play.
    ContentMetaData __ContentOf(const std::string& uri, const std::string& path,
                                const std::string& mimeType, const std::string& title);
    // Completes the content's MIME type and publishes it on the content server towards the
    // renderer; false ("URI is empty.") without a URI.
    bool __Publish(profile_utils::LocalContentInfo& content, const std::string& protocolInfo,
                   std::string& uri, std::map<std::string, std::string>& captions,
                   std::string& albumArtUri);
    std::list<ProtocolInfo> __ProtocolEntries();
    // Publishes a local path (a file, or the directory of a local playlist) towards the
    // renderer; the LocalPublisher of the slideshow documents.
    bool __PublishPath(const std::string& path, const std::string& mimeType, std::string& uri);
    LocalPublisher __Publisher();
    // Sends X_SetPlayList or X_UpdatePlayList with its document.
    int __SendPlaylist(const char* action, const std::string& albumTitle,
                       const std::string& document, int& requestId);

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
    ProtocolInfoList protocol_list_;   // guarded by mutex_
    MediaRendererState player_state_;  // guarded by mutex_
    std::string seek_unit_;            // guarded by mutex_
    int64_t seek_target_;              // guarded by mutex_
    int play_action_id_;               // guarded by mutex_
    bool web_uri_playable_;            // guarded by mutex_
    int content_kind_;                 // guarded by mutex_
    int didl_s_mask_;                  // guarded by mutex_
    bool seek_play_flag_;              // guarded by mutex_
    bool image_in_play_;               // guarded by mutex_
    bool stop_pending_;                // guarded by mutex_
    // The play sequence in progress (0: none): its number goes with each of its steps, so an
    // answer of an earlier sequence is never taken for one of the current sequence.
    int sequence_;        // guarded by mutex_
    int last_sequence_;   // guarded by mutex_
    bool seek_armed_;     // guarded by mutex_: Play was sent for the seek
    int probe_sequence_;  // guarded by mutex_: sequence whose offset is probed
    int probes_left_;     // guarded by mutex_
    int probe_timer_;     // guarded by mutex_: the pause before the next probe or Seek
    // The start offset sent after Play, followed until the renderer's position shows it.
    int offset_sequence_;      // guarded by mutex_: its sequence (0: none followed)
    std::string offset_unit_;  // guarded by mutex_
    int64_t offset_target_;    // guarded by mutex_
    int offset_tries_left_;    // guarded by mutex_: times its Seek may still be sent again
    int offset_pause_ms_;      // guarded by mutex_: the pause before the next one
    const unsigned long serial_;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
