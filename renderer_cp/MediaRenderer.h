#ifndef QND_RENDERER_CP_MEDIARENDERER_H
#define QND_RENDERER_CP_MEDIARENDERER_H

#include "renderer_cp/MRCPListeners.h"
#include "renderer_cp/MediaRendererRecords.h"
#include "server_cp/GenericDevice.h"
#include "utils/ProfileRecords.h"

#include <list>
#include <string>

// One media renderer as the flat function API sees it: its identity (GenericDevice), the play
// operations, the AVTransport, RenderingControl, party and vendor actions, the queries of its
// known state, its listeners and its GENA subscription. Every action returns at once with 0 or
// an errorcodes value and gives its request id (the SOAP action id) through its last int&
// parameter; the result arrives later through the renderer listeners under that id. An action
// that fails to send leaves the id alone and no answer follows.

namespace lontavo {
namespace mrcp {

/// The abstract media renderer.
class MediaRenderer : public profile_utils::GenericDevice {
  public:
    /// Renderers are held by shared pointers of the control point.
    ~MediaRenderer() override = default;

    /// Plays one media-server item from `start` seconds on.
    virtual int Play(profile_utils::MediaItem& item, const long& start, int& requestId) = 0;
    /// Plays the server's items with the server's name and icons; `check` must not be negative.
    virtual int PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string& seekUnit,
                                const long& start, const long& check, int& requestId) = 0;
    /// Plays one media-server item from its beginning.
    virtual int Play(profile_utils::MediaItem& item, int& requestId) = 0;
    /// Plays the server's items with the server's name and icons.
    virtual int PlayWithDmsIcon(profile_utils::PlayItem& item, const std::string& seekUnit,
                                const long& start, int& requestId) = 0;
    /// Plays a list of media-server items (more than one as a playlist document).
    virtual int Play(std::list<profile_utils::MediaItem>& items, const std::string& seekUnit,
                     const long& start, int& requestId) = 0;
    /// Plays lists of server items with their servers' names and icons: one list as its one
    /// play item, several as one playlist document of every item the renderer takes (9003 when
    /// it takes none, 9004 when it takes no playlist of the first one's kind).
    virtual int PlayWithDmsIcon(std::list<profile_utils::PlayItem>& items,
                                const std::string& seekUnit, const long& start,
                                int& requestId) = 0;
    /// Plays a local file through the content server; the served URI comes back.
    virtual int PlayLocalContent(profile_utils::LocalContentInfo* content, const long long& start,
                                 int& requestId, std::string& servedUri) = 0;
    /// Plays a local file described as a media-server item.
    virtual int PlayLocalContent(profile_utils::LocalContentInfo* content, const long long& start,
                                 profile_utils::PlayItem& item, int& requestId,
                                 std::string& servedUri) = 0;
    /// Has the renderer fetch a web URI itself.
    virtual int PlayWebContent(const std::string& uri, const std::string& mimeType,
                               const std::string& title, const AlbumDetailsInformation& album,
                               const long long& start, int& requestId) = 0;
    /// Plays web content relayed through the phone; the served URI comes back.
    virtual int PlayRelayContent(const std::string& uri, profile_utils::LocalContentInfo* content,
                                 const AlbumDetailsInformation& album, const long long& start,
                                 int& requestId, std::string& servedUri) = 0;
    /// AVTransport Stop; a play sequence in progress is broken off at its next answer.
    virtual int Stop(int& requestId) = 0;
    /// AVTransport Seek to `target` in `unit` ("REL_TIME" seconds, "TRACK_NR", ...).
    virtual int Seek(const std::string& unit, const long long& target, int& requestId) = 0;
    /// AVTransport Pause.
    virtual int Pause(int& requestId) = 0;
    /// AVTransport Play at speed 1; answered as a Play.
    virtual int Resume(int& requestId) = 0;
    /// RenderingControl GetVolume of the Master channel.
    virtual int GetVolume(int& requestId) = 0;
    /// RenderingControl SetVolume of the Master channel; 9000 for a negative level.
    virtual int SetVolume(const int& level, int& requestId) = 0;
    /// RenderingControl GetMute of the Master channel.
    virtual int GetMute(int& requestId) = 0;
    /// RenderingControl SetMute of the Master channel.
    virtual int SetMute(bool mute, int& requestId) = 0;
    /// Party service GetDeviceStatusInfo.
    virtual int GetDeviceStatusInfo(int& requestId) = 0;
    /// Party service CreateParty.
    virtual int CreateParty(int& requestId) = 0;
    /// Party service JoinParty.
    virtual int JoinParty(std::string& partyId, int& requestId) = 0;
    /// Party service LeaveParty.
    virtual int LeaveParty(int& requestId) = 0;
    /// AVTransport Previous.
    virtual int Previous(int& requestId) = 0;
    /// AVTransport Next.
    virtual int Next(int& requestId) = 0;
    /// Vendor AVTransport X_GetZoomPort.
    virtual int XGetZoomPort(int& requestId) = 0;
    /// Vendor AVTransport X_GetStoppedReason.
    virtual int XGetStoppedReason(int& requestId) = 0;
    /// Vendor X_SetPlayList with a slideshow or playlist document.
    virtual int XSetPlaylist(std::string& albumTitle,
                             std::list<profile_utils::PlaylistItem>& items,
                             std::string& currentPage, std::string& totalPage, bool local,
                             int& requestId) = 0;
    /// Vendor X_UpdatePlayList.
    virtual int XUpdatePlaylist(const std::string& albumTitle,
                                const std::list<profile_utils::PlaylistItem>& items,
                                const std::string& currentPage, const std::string& totalPage,
                                const std::string& update, const bool& local,
                                int& requestId) = 0;
    /// Vendor AVTransport X_SkipDynamicBuffer.
    virtual int X_SkipDynamicBuffer(int& requestId) = 0;
    /// Vendor X_SetBGM with a background-music document.
    virtual int X_SetBGM(std::list<profile_utils::BGMItem>& items, int& requestId) = 0;
    /// Vendor AVTransport X_SetBGMVolume; 9000 for a negative level.
    virtual int XSetBGMVolume(const int& level, int& requestId) = 0;
    /// Vendor AVTransport X_StartSlideShow with an interval.
    virtual int XStartSlideShow(const int& interval, int& requestId) = 0;
    /// Vendor AVTransport X_StopSlideShow.
    virtual int XStopSlideShow(int& requestId) = 0;
    /// Vendor RenderingControl X_SetAutoSlideShowMode ON or OFF.
    virtual int XSetAutoSlideShowMode(bool on, int& requestId) = 0;
    /// Vendor RenderingControl X_SetSlideShowEffectHint ON or OFF.
    virtual int XSetSlideShowEffectHint(bool on, int& requestId) = 0;
    /// AVTransport GetPositionInfo.
    virtual int GetPlayPosition(int& requestId) = 0;
    /// The player state last learnt from answers and events (nothing sent); 0.
    virtual int GetPlayerState(MediaRendererState& state, int& requestId) = 0;
    /// Installs the process-wide playback listener; 1 for null.
    virtual int SetPlaybackResponseListener(MediaRendererPlaybackResponseListener* listener) = 0;
    /// Installs this renderer's event listener; 1 for null.
    virtual int SetEventListener(MediaRendererEventListener* listener) = 0;
    /// Installs the process-wide rendering-control and party listener; 1 for null.
    virtual int SetRCSResponseListener(MediaRendererRCSResponseListener* listener) = 0;
    /// Subscribes to every service of the renderer: 0, 1, 9001 or 9005.
    virtual int Subscribe() = 0;
    /// Ends the subscriptions: 0, or 9007 when not subscribed.
    virtual int UnSubscribe() = 0;
    /// Appends the renderer's Sink protocolInfo entries; 1 when it has none.
    virtual int GetProtocolInfoList(std::list<ProtocolInformation>& entries) = 0;
    /// AVTransport GetMediaInfo.
    virtual int GetMediaInfo(int& requestId) = 0;
    /// AVTransport GetTransportInfo.
    virtual int GetTransportInfo(int& requestId) = 0;
    /// SetNextAVTransportURI with the first media-server item of the list.
    virtual int InvokeSetNextAVT(std::list<profile_utils::MediaItem> items, int& requestId) = 0;
    /// SetNextAVTransportURI with a local file; the served URI comes back.
    virtual int InvokeLocalSetNextAVT(profile_utils::LocalContentInfo* content, int& requestId,
                                      std::string& servedUri) = 0;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
