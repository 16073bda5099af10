#ifndef QND_RENDERER_CP_MRCP_H
#define QND_RENDERER_CP_MRCP_H

#include "content_server/ContentServerOwner.h"
#include "content_server/MRCPServer.h"
#include "control/CPUtilsArgument.h"
#include "control/ControlResponseListener.h"
#include "discovery/DeviceRecords.h"
#include "renderer_cp/DeviceReports.h"
#include "renderer_cp/ListenerCalls.h"
#include "renderer_cp/MRCPListeners.h"
#include "renderer_cp/MediaRenderer.h"
#include "renderer_cp/MediaRendererImpl.h"
#include "renderer_cp/MrcpActionContext.h"
#include "renderer_cp/ResubscriptionMarks.h"
#include "utils/CallbackSingleton.h"
#include "utils/DeliveryGate.h"
#include "utils/QNDUncopyable.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <list>
#include <map>
#include <set>
#include <string>

namespace lontavo {
namespace mrcp {

/// The renderer control point's manager: registers the MediaRenderer device type with
/// discovery, keeps one renderer object per renderer it heard of, receives the result of every
/// renderer action and hands it to the playback or rendering-control listener of the action's
/// group, owns the content servers and hears of their interfaces, and keeps the listeners, the
/// user agent and the ids of the actions in flight.
///
/// Every play request (the SetAVTransportURI that starts a play sequence) gets exactly one
/// listener call under its request id: the result of the sequence's Play, or of the step at
/// which the sequence ended (a fault, a stop, a next step that could not go out, 9012 for a
/// sequence a later play replaced, 9001 for one whose renderer object is no longer listed);
/// the steps the renderer sends itself are reported under that id, but for a Seek before Play
/// that goes on with Play, reported under its own. Every other action whose sending succeeded
/// gets exactly one listener call under its own id while its group's listener is set, as it
/// came whether or not its renderer is still listed (a result with its values, or
/// OnErrorResponseReceived for a fault, a time-out, an answer that cannot be read or that names
/// another action); a renderer's own queries (MrcpActionContext::internal) reach no listener.
/// An answer is read against the renderer object that sent its action, never against a later
/// object of the same device key. Results reach the manager through a
/// listener of process lifetime counted by the use count, so a result in delivery never meets
/// a freed manager; DestroyInstance waits until none is in delivery and refuses later ones.
/// Every call of a listener (results, events, device notices, the start's report of the
/// renderers already listed) passes the delivery gate: Stop and DestroyInstance close it and
/// wait for the calls in progress, so nothing calls the listeners once they return (until the
/// next Start, or a manager made after the end).
///
/// Locks: the server-start mutex before the server-map mutex, and that before the renderer-list
/// mutex; the renderer-list mutex before the action-id mutex. The server-map mutex is never
/// held while a content server starts, forms a URI or is released. No manager mutex is held
/// while a listener is called or while a renderer subscribes or unsubscribes: renderers leave
/// the list under its mutex and are terminated after it is released. A playback or
/// rendering-control call only counts itself in its listener's ListenerCalls, which nothing but
/// a change of that listener waits for.
class Mrcp : public qnd_upnp::cp_control::ControlResponseListener,
             public ContentServerOwner,
             private QNDUncopyable {
  public:
    /// The singleton, created on first use.
    static Mrcp* GetInstance();
    /// Waits in steps until no result is in delivery, refuses later ones, destroys the manager.
    static void DestroyInstance();
    /// The listener that control and eventing calls for every renderer action.
    static qnd_upnp::cp_control::ControlResponseListener* ResponseListener();
    /// One result as control and eventing delivers it: dropped with "Received after CP
    /// termination" once the manager is terminated, else handled under a result use.
    static void DeliverResult(const int& actionId, const int& httpStatus, const std::string& body,
                              void* context);
    /// The gate every call of the renderer control point's listeners passes.
    static qnd_upnp::utils::DeliveryGate& Deliveries();

    /// Registers "urn:schemas-upnp-org:device:MediaRenderer:<version>" and takes a streaming
    /// reference: 0 and the control-point id, or the failing call's code.
    int Start(const std::string& version, int& cpId);
    /// Once started: reports every renderer discovery lists already to the device listener
    /// (once: discovery's own notice of a renderer listed meanwhile is not reported again).
    void ReportListedRenderers();
    /// Closes the delivery gate and waits for the listener calls in progress (but those of
    /// the calling thread: from inside a listener call the stop waits for none), empties the
    /// content servers, releases the streaming reference, unregisters, and terminates and drops
    /// every renderer. Never fails.
    int Stop(const int& cpId);
    /// Stores the user agent of actions and subscriptions (up to a first NUL).
    void SetUserAgent(const std::string& userAgent);
    /// Copies the user agent (empty until set).
    void GetUserAgent(std::string& userAgent);
    /// The process-wide playback listener (null removes it); 0.
    int SetPlaybackReponseListener(MediaRendererPlaybackResponseListener* listener);
    /// The process-wide rendering-control and party listener (null removes it); 0.
    int SetRCSReponseListener(MediaRendererRCSResponseListener* listener);
    /// The event listener given to every renderer created afterwards; 0.
    int SetEventListener(MediaRendererEventListener* listener);
    /// The device listener told of every arrival and of the departure of a renderer that was
    /// listed; a new listener of a started control point is told of the renderers discovery
    /// lists already. 0.
    int SetDeviceStatusListener(const MRCPDeviceNotificationListener* listener);

    /// Takes a result use; true (nothing taken) once terminated.
    bool IncrementUseCount();
    /// Gives a result use back.
    void DecrementUseCount();
    /// Keeps the id of an action in flight.
    void AddControlActionReference(const int& actionId);
    /// Forgets the first entry of the id, if any.
    void RemoveControlActionReference(const int& actionId);
    /// Cancels every action in flight in control and eventing and forgets them.
    void CancelAllControlActionReferences();

    /// The renderer of that key, created from discovery's details when not known: 0, or 9001.
    int GetMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRenderer>& renderer);
    /// Appends the renderers discovery lists (creating objects as needed): 0, or 1.
    int GetMediaRenderersList(std::list<boost::shared_ptr<MediaRenderer> >& renderers);
    /// Drops every renderer and searches again; renderers that were subscribed are subscribed
    /// again when they come back. 0.
    int RescanNetwork();
    /// Discovery's notice of a renderer added (1) or removed (2); a renderer that was subscribed
    /// when it left is subscribed again when it comes back (within the settings' time and
    /// count). A removal reaches the device listener only for a renderer that was listed (told
    /// to it as added, or held as an object).
    void _Device_Notification(qnd_upnp::cp_discovery::DeviceEventType type,
                              qnd_upnp::cp_discovery::DeviceInfo* info);

    /// The result of one renderer action.
    void OnResponseReceived(const int& actionId, const int& httpStatus, const std::string& body,
                            void* context) override;
    /// Releases the context of a cancelled action.
    void DeleteContext(void* context) override;

    /// The content server of a listener lost its interface: marked not running.
    void ServerShutdownNotification(int listener_id) override;
    /// The content server of that interface runs again, maybe on a new address.
    void ServerStartNotification(std::string interface_name, std::string address, int port,
                                 int listener_id) override;

    /// Publishes a local file (kind 0) with its subtitles and album art, or forms the URI of a
    /// relay id (kind 1), on the content server of the local address `address` (started on
    /// port 3434 by the first request for that address). `uri` stays empty on failure: an
    /// empty address ("Renderer ip empty"), a server whose interface is down ("Server network
    /// interface is down") or one that cannot be started.
    void GenerateURI(const std::string& address, const profile_utils::LocalContentInfo* content,
                     const MrcpContentType& kind, const std::string& protocolInfo, std::string& uri,
                     std::map<std::string, std::string>& captions, std::string& albumArtUri);
    /// The same for a generated document known by an id (a playlist file) and a MIME type.
    void GenerateURI(const std::string& address, const std::string& id, const std::string& mimeType,
                     const MrcpContentType& kind, profile_utils::Item::ItemType& itemType,
                     std::string& uri);

  private:
    Mrcp();
    ~Mrcp() override;

    bool _CheckMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRendererImpl>& out);
    bool _CreateMediaRenderer(const std::string& udn, boost::shared_ptr<MediaRendererImpl>& out);
    bool _RemoveMediaRenderer(const std::string& udn,
                              boost::shared_ptr<MediaRendererImpl>& removed);
    bool _RemoveAllMediaRenderers(std::list<boost::shared_ptr<MediaRendererImpl> >& removed);
    void __Resubscribe(const boost::shared_ptr<MediaRendererImpl>& renderer);
    // The listed renderer object that sent the action of `step`; null when it is no longer
    // listed.
    boost::shared_ptr<MediaRendererImpl> __Find(const MrcpActionContext& step);
    // A renderer discovery lists: its object made when there is none (and subscribed again
    // when it left subscribed).
    void __Arrived(const std::string& udn);
    // Reports every renderer discovery lists that the device listener was not told of.
    void __ReportListed();
    void __TellDevice(MRCPDeviceStatus status, const std::string& name, const std::string& udn);
    // Stops the content servers and empties the shared content registry.
    void __EndContent();
    boost::shared_ptr<MRCPServer> __ServerFor(const std::string& address, bool document);
    boost::shared_ptr<MRCPServer> __KnownServer(const std::string& address, bool& known);

    void __Handle(const int& actionId, const int& httpStatus, const std::string& body,
                  void* context);
    // The answer of a renderer's own query goes back to the renderer alone.
    void __HandleInternal(const MrcpActionContext& step, const int& httpStatus,
                          const std::string& body);
    static void __OutputArguments(const std::string& xml,
                                  qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    void _ControlResponseReceived(const MrcpActionContext& step, const int& actionId,
                                  qnd_upnp::cp_utils::CPUtilsArgumentList& arguments);
    void _OnPlayback_Response_Received(const MrcpActionContext& step,
                                       qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                       const int& actionId);
    void _OnRCS_Response_Received(const std::string& action,
                                  qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                  const int& actionId, const std::string& udn);
    void _OnWHA_Response_Received(const std::string& action,
                                  qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                  const int& actionId, const std::string& udn);
    void _ResponseErrorHandle(const int& httpStatus, const std::string& action,
                              const std::string& body, const int& actionId, const std::string& udn);
    void __ReportError(const std::string& action, const int& actionId, const std::string& udn,
                       int code, const std::string& description);

    static void _ExtractMediaInfo(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                  MediaInfo& info);
    static void _OnPlayback_Extract_Position(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, long& position);
    static void _OnPlayback_Handle_XGetZoomPort(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, std::string& port,
        std::string& additionalInfo);
    static void _OnPlayback_Handle_XGetStoppedReason(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, std::string& reason,
        std::string& reasonData);
    void _OnPlayback_Handle_GetTransportInfo(
        const MrcpActionContext& step, const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
        MediaRendererState& state);
    errorcodes _OnPlayback_Handle_Seek(const MrcpActionContext& step);
    errorcodes _OnPlayback_Handle_Play(const MrcpActionContext& step);
    errorcodes _OnPlayback_Handle_AVTransport(const MrcpActionContext& step, const int& actionId,
                                              bool& goesOn);
    static bool _CheckPlayFlag(const std::string& action);
    static void _OnVolume_Extract_Volumelevel(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, int& volume);
    static void _OnVolume_Extract_Mutestatus(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, bool& mute);
    static void _OnWHA_Extract_DeviceInfo(const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments,
                                          WHAInfo& info, int& actionStatus);
    static void _OnWHA_Extract_Create_PartyId(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, std::string& partyId,
        int& actionStatus);
    static void _OnWHA_Extract_ActionStatus(
        const qnd_upnp::cp_utils::CPUtilsArgumentList& arguments, int& actionStatus);

    boost::mutex action_id_mutex_;
    std::list<int> action_ids_;     // guarded by action_id_mutex_
    std::set<int> answered_early_;  // guarded by action_id_mutex_: answered before registered
    boost::mutex version_mutex_;
    std::string version_;  // guarded by version_mutex_
    std::atomic<const MRCPDeviceNotificationListener*> device_listener_;
    DeviceReports reports_;  // what the device listener was told
    std::atomic<bool> registered_;  // between a successful Start and Stop
    ListenerCalls playback_listener_mutex_;
    MediaRendererPlaybackResponseListener*
        playback_listener_;  // guarded by playback_listener_mutex_
    ListenerCalls rcs_listener_mutex_;
    MediaRendererRCSResponseListener* rcs_listener_;  // guarded by rcs_listener_mutex_
    std::atomic<MediaRendererEventListener*> event_listener_;
    boost::mutex renderer_list_mutex_;
    std::list<boost::shared_ptr<MediaRendererImpl> > renderers_;  // guarded by renderer_list_mutex_
    ResubscriptionMarks resubscribe_;  // guarded by renderer_list_mutex_: subscribed when
                                       // they left (a rescan, a goodbye)
    boost::mutex server_start_mutex_;    // held while a first URI request starts a server
    boost::mutex server_map_mutex_;
    std::map<std::string, boost::shared_ptr<MRCPServer> > servers_;  // guarded by server_map_mutex_
    boost::mutex agent_mutex_;
    std::string user_agent_;  // guarded by agent_mutex_

    static std::atomic<Mrcp*> instance_;   // written under singleton_mutex_
    static boost::mutex singleton_mutex_;  // guards creation and deletion of instance_
    // Results in delivery; all ones once terminated. Static: the result gate meets it after
    // the manager is gone.
    static qnd_upnp::utils::CallbackUseCount use_count_;
    // Listener calls in progress; closed by Stop and during the end.
    static qnd_upnp::utils::DeliveryGate deliveries_;
};

/// The callback given to discovery: creates the manager when there is none and hands it the
/// event.
void device_notification_callback(int cpId, qnd_upnp::cp_discovery::DeviceEventType type,
                                  qnd_upnp::cp_discovery::DeviceInfo* info);

}  // namespace mrcp
}  // namespace lontavo

#endif
