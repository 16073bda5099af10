#ifndef QND_FLAT_API_QUENDALIFLATAPI_H
#define QND_FLAT_API_QUENDALIFLATAPI_H

/*
 * The flat function interface of the library: plain exported functions with integer results,
 * request ids handed out at once, the records of FlatRecords.h, and callback tables through
 * which the results arrive later on the library's own threads.
 *
 * Every function lets no exception out and takes NUL-terminated byte strings that stay the
 * caller's (they may be released when the function returns). Every text and out-pointer
 * argument is checked: a null one gives the argument error of the function's family (8000 for
 * the server functions, 9000 for the renderer functions, 13002 for the PC-sync functions), and
 * no out-pointer is written then; only those documented as optional may be NULL. A renderer
 * function that acts on one renderer answers a null UDN as a UDN of no renderer: 9001 (the play
 * functions, whose records are checked with it, and MrcpGetProtocolInfo give 9000).
 *
 * Framework: QuendaliInitialize starts the framework core, the network layer with the
 * framework's servers on every interface, discovery, control and eventing, and the device list;
 * QuendaliTerminate ends them. The control points are started and stopped by their own
 * functions, between these two.
 *
 * Every start copies the caller's table, so the caller may release its own at once. A stop may
 * be called from inside any callback of the interface: it then returns at once, no callback of
 * that control point follows, and the rest of the stop completes on a thread of the library as
 * soon as the callbacks in progress have returned (any later start or stop waits for it).
 *
 * Media servers: StartMscp copies the caller's table and starts the server control point;
 * StopMscp ends it. Between them, the action functions may be called from any thread at once;
 * StartMscp and StopMscp must not run concurrently with any other server function. Each action
 * returns 0 and its request id, or a code (8000 argument, 8006 not started, 8008 no such
 * server, or the server's own code); its result arrives once through the table under that id.
 *
 * This header compiles as C and as C++.
 */

#include "flat_api/FlatRecords.h"
#include "utils/ErrorCodes.h"

#ifndef __cplusplus
#include <stdbool.h>
typedef enum errorcodes errorcodes;
#endif

#if defined(__GNUC__)
#define QND_FLAT_EXPORT __attribute__((visibility("default")))
#else
#define QND_FLAT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** The server control point's callbacks, in slot order. Any slot may be NULL: that kind of
 *  result is then dropped. "id" is the request id the action function handed out. Texts are
 *  borrowed for the call and may be NULL when the server left the value out. */
typedef struct MscpInitCallbacks {
    /** 0: never called. */
    void (*network_exception)(char* first, char* second, char* third);
    /** 1: an event of a subscribed server; the list becomes the callee's (FreeEventList). */
    void (*event)(const char* udn, EventVar* list);
    /** 2: GetSearchCapabilities, GetSortCapabilities, GetSystemUpdateID. */
    void (*server_info)(unsigned int id, const char* action, errorcodes code, const char* value);
    /** 3: Browse and Search; the record becomes the callee's (FreeBrowseItemsList). With code
     *  8001 (the result could not be converted) it holds no objects, or is NULL when not even
     *  the record could be allocated. */
    void (*object_list)(unsigned int id, const char* action, errorcodes code, browselist* list);
    /** 4: CreateObject (the import URI of the created object), ImportResource, ExportResource
     *  (the transfer id). */
    void (*object_operation)(unsigned int id, const char* action, errorcodes code,
                             const char* value);
    /** 5: GetTransferProgress; length and total are 0 when missing or no number. */
    void (*transfer_progress)(unsigned int id, errorcodes code, const char* status,
                              unsigned int length, unsigned int total);
    /** 6: GetProtocolInfo. */
    void (*protocol_info)(unsigned int id, errorcodes code, const char* source, const char* sink);
    /** 7: any action answered with a failure: the UPnP error code and its description. */
    void (*error)(unsigned int id, unsigned int upnp_error, const char* description);
    /** 8: DestroyObject, DeleteResource, StopTransfer, XSetBookMark. */
    void (*common_result)(unsigned int id, errorcodes code);
    /** 9: a media server added or removed. */
    void (*device)(DEVICE_STATE state, const char* udn, const char* friendly_name);
    /** 10: upload progress; the record is freed by the library when the call returns. */
    void (*transport_status)(int transfer_id, transportitemstatus* status);
} MscpInitCallbacks;

/** Starts the server control point with a copy of `callbacks`; *profileId gets the id to stop
 *  it with (also on a second start). 0; 8000 for a null argument; 8001 when the copy cannot be
 *  allocated; or the profile's code. */
QND_FLAT_EXPORT int StartMscp(MscpInitCallbacks* callbacks, int* profileId);
/** Stops every upload and the server control point, and releases the table copy. */
QND_FLAT_EXPORT void StopMscp(int* profileId);
/** The known media servers as a chain (the caller frees it with FreeDeviceInfoList), NULL when
 *  there is none. 0; 1 when the list cannot be made; 8000 for a null pointer. */
QND_FLAT_EXPORT int MSCPGetDeviceList(deviceinfo** list);
/** Searches again for media servers. 0; 1 when not started. */
QND_FLAT_EXPORT int MSCPRescanNetwork(void);
/** The user agent sent with the server actions (a null text is refused). */
QND_FLAT_EXPORT void MscpSetUserAgent(const char* userAgent);
/** A malloc'd copy of the user agent (the caller frees it); NULL while it is empty. */
QND_FLAT_EXPORT char* MscpGetUserAgent(void);

/** GetSearchCapabilities; result through slot 2. */
QND_FLAT_EXPORT int MscpGetSearchCapabilities(const char* udn, int* id);
/** GetSortCapabilities; result through slot 2. */
QND_FLAT_EXPORT int MscpGetSortCapabilities(const char* udn, int* id);
/** GetSystemUpdateID; result through slot 2. */
QND_FLAT_EXPORT int MscpGetSystemUpdateID(const char* udn, int* id);
/** Browse: the object's metadata when `children` is 0, else its direct children; slot 3. */
QND_FLAT_EXPORT int MscpBrowse(const char* udn, const char* objectId, int startIndex,
                               int requestedCount, int children, int* id);
/** Search with the filter "*" and no sort criteria; slot 3. */
QND_FLAT_EXPORT int MscpSearch(const char* udn, const char* containerId,
                               const char* searchCriteria, int startIndex, int requestedCount,
                               int* id);
/** CreateObject of the item's kind, title and resources (protocolInfo and URI); slot 4. */
QND_FLAT_EXPORT int MscpCreateObject(const char* udn, const char* containerId, iteminfo item,
                                     int* id);
/** DestroyObject; slot 8. */
QND_FLAT_EXPORT int MscpDestroyObject(const char* udn, const char* objectId, int* id);
/** ImportResource; slot 4. */
QND_FLAT_EXPORT int MscpImportResource(const char* udn, const char* sourceUri,
                                       const char* destinationUri, int* id);
/** ExportResource; slot 4. */
QND_FLAT_EXPORT int MscpExportResource(const char* udn, const char* sourceUri,
                                       const char* destinationUri, int* id);
/** DeleteResource; slot 8. */
QND_FLAT_EXPORT int MscpDeleteResource(const char* udn, const char* resourceUri, int* id);
/** StopTransferResource; slot 8. */
QND_FLAT_EXPORT int MscpStopTransfer(const char* udn, const char* transferId, int* id);
/** GetTransferProgress; slot 5. */
QND_FLAT_EXPORT int MscpGetTransferProgress(const char* udn, const char* transferId, int* id);
/** ConnectionManager GetProtocolInfo; slot 6. */
QND_FLAT_EXPORT int MscpGetProtocolInfo(const char* udn, int* id);
/** The vendor action X_SetBookmark; slot 8. */
QND_FLAT_EXPORT int MscpXSetBookMark(const char* udn, int categoryType, int rid,
                                     const char* objectId, int positionSeconds, int* id);

/** A malloc'd copy of the server's device description (the caller frees it). 0; 8000; the
 *  lookup's or the server's code; 8001 when the copy cannot be allocated. */
QND_FLAT_EXPORT int MscpGetDeviceDescription(const char* udn, char** description);
/** The same for the first service whose type contains `serviceType`. */
QND_FLAT_EXPORT int MscpGetServiceDescription(const char* udn, const char* serviceType,
                                              char** description);
/** Subscribes to the server's events (slot 1). 0; 8000 for a null or empty UDN; the lookup's
 *  or the subscription's code. */
QND_FLAT_EXPORT int MscpSubscribe(const char* udn);
/** Ends the server's subscriptions. 0; 8000 for a null or empty UDN; the lookup's code. */
QND_FLAT_EXPORT int MscpUnSubscribe(const char* udn);

/** Uploads a local file, or a web source fetched and forwarded, by HTTP POST to the
 *  destination; progress through slot 10 under *transferId, written in every case after the
 *  arguments were checked (0 unless the upload got an id). 0; 1 when it cannot start, also
 *  while the framework is not running (before QuendaliInitialize, after QuendaliTerminate);
 *  8000. */
QND_FLAT_EXPORT int MscpPostObject(const char* destinationUri, const char* sourceLocation,
                                   const char* mimeType, int* transferId);
/** Stops an upload (its end arrives through slot 10). 0; 1 when no upload has that id. */
QND_FLAT_EXPORT int MscpPostObjectStopTransfer(int transferId);

/* ---- Framework start and stop ------------------------------------------------------------ */

/** Starts the framework: the core with the application name "Quendali(QND_DMC)", every
 *  interface, the servers (TCP 8187, SSDP 1900, unicast UDP 3942), the core marked started, the
 *  device list (which starts discovery, control and eventing), and automatic rescans off. Every
 *  step runs; the result is 0 or the first step's failure. 100 while the framework runs (nothing
 *  is configured again). */
QND_FLAT_EXPORT int QuendaliInitialize(void);
/** Stops the device list (and with it discovery, control and eventing), then the core and the
 *  network layer. The core's result: 0, or 101 when the framework was not started. From inside
 *  a callback it returns 0 at once and the stop completes on a thread of the library. */
QND_FLAT_EXPORT int QuendaliTerminate(void);

/* ---- Media renderers ---------------------------------------------------------------------- */

/** One Sink protocolInfo entry of a renderer; every text is a malloc'd copy and never empty.
 *  Freed with FreeProtocolInfo. */
typedef struct protocolinfo {
    char* protocol;        /**< first field ("http-get") */
    char* network;         /**< second field ("*") */
    char* contentFormat;   /**< third field (a MIME type) */
    char* additionalInfo;  /**< fourth field */
    struct protocolinfo* next;
} protocolinfo;

/** The renderer control point's callbacks, in slot order. Any slot may be NULL: that kind of
 *  result is then dropped. "id" is the request id the action function handed out; the action
 *  name is a fixed text per operation. Response records and texts are borrowed for the call. */
typedef struct MrcpInitCallbacks {
    /** 0: GetVolume, SetVolume, GetMute, SetMute, SetAutoSlideShowMode,
     *  SetSlideShowEffectHint. */
    void (*rcs_response)(unsigned int id, const char* action, errorcodes code,
                         QuendaliRCSResponse* response);
    /** 1: the party actions (GetDeviceStatusInfo, CreateParty, JoinParty, LeaveParty). */
    void (*wha_response)(unsigned int id, const char* action, errorcodes code,
                         QuendaliWHAResponse* response);
    /** 2: the transport actions and the vendor transport, slideshow and playlist actions. */
    void (*avs_response)(unsigned int id, const char* action, errorcodes code,
                         QuendaliAVSResponse* response);
    /** 3: an event of a subscribed renderer; the list becomes the callee's (FreeEventList),
     *  NULL for an event without variables. */
    void (*event)(const char* udn, EventVar* list);
    /** 4: a renderer added or removed. */
    void (*device)(DEVICE_STATE state, const char* udn, const char* friendly_name);
    /** 5: any action answered with a failure: the UPnP error code and its description. */
    void (*error)(unsigned int id, const char* action, unsigned int error_code,
                  const char* description);
} MrcpInitCallbacks;

/** Starts the renderer control point with a copy of `callbacks`. 0; 1 for a null table or when
 *  the copy or the profile cannot be made; or the profile's code. */
QND_FLAT_EXPORT int StartMrcp(MrcpInitCallbacks* callbacks);
/** Stops the renderer control point and releases the table copy; nothing before a start. */
QND_FLAT_EXPORT void StopMrcp(void);
/** The known renderers as a chain (the caller frees it with FreeDeviceInfoList); *list is left
 *  as it was when there is none. 0; 1 when the list cannot be made; 9000 for a null pointer;
 *  9002 when not started. */
QND_FLAT_EXPORT int MRCPGetDeviceList(deviceinfo** list);
/** Searches again for renderers. 0; 9002 when not started; or the rescan's code. */
QND_FLAT_EXPORT int MRCPRescanNetwork(void);
/** The user agent sent with the renderer actions and subscriptions (ignored before a start and
 *  for a null text). */
QND_FLAT_EXPORT void MrcpSetUserAgent(const char* userAgent);
/** A malloc'd copy of the user agent (the caller frees it); NULL while it is empty or before a
 *  start. */
QND_FLAT_EXPORT char* MrcpGetUserAgent(void);

/* Renderer actions. Each takes the renderer's UDN first and returns 0 when the request went out,
 * or a code: 9000 for a null text or out-pointer, 9001 when no renderer has that UDN (a null UDN
 * included, but for the play functions), 9002 when not started, or the renderer's own code (1
 * for a failed play). The request id goes to *id; its result arrives once through the table
 * under it. */

/** AVTransport Stop; slot 2 "Stop". */
QND_FLAT_EXPORT int MrcpStop(const char* udn, int* id);
/** AVTransport Seek in `mode` ("REL_TIME" seconds, "TRACK_NR", ...); slot 2 "Seek". */
QND_FLAT_EXPORT int MrcpSeek(const char* udn, const char* mode, int target, int* id);
/** AVTransport Pause; slot 2 "Pause". */
QND_FLAT_EXPORT int MrcpPause(const char* udn, int* id);
/** AVTransport Play at speed 1; slot 2 "Play". */
QND_FLAT_EXPORT int MrcpResume(const char* udn, int* id);
/** AVTransport Next; slot 2 "Next". */
QND_FLAT_EXPORT int MrcpNext(const char* udn, int* id);
/** AVTransport Previous; slot 2 "Previous". */
QND_FLAT_EXPORT int MrcpPrevious(const char* udn, int* id);
/** AVTransport GetMediaInfo; slot 2 "GetMediaInfo" with the current URI and duration. */
QND_FLAT_EXPORT int MrcpGetMediaInfo(const char* udn, int* id);
/** AVTransport GetTransportInfo; slot 2 "GetTransportInfo" with the player state. */
QND_FLAT_EXPORT int MrcpGetTransportInfo(const char* udn, int* id);
/** AVTransport GetPositionInfo; slot 2 "GetPlayPosition" with the position in seconds. */
QND_FLAT_EXPORT int MrcpGetPlayPosition(const char* udn, int* id);
/** The player state last learnt (0 stopped, 1 buffering, 2 playing, 3 paused, 4 unknown) into
 *  *state when given; nothing is sent and *id gets 0. */
QND_FLAT_EXPORT int MrcpGetPlayerState(const char* udn, int* state, int* id);
/** RenderingControl GetVolume; slot 0 "GetVolume" with the volume. */
QND_FLAT_EXPORT int MrcpGetVolume(const char* udn, int* id);
/** RenderingControl SetVolume; slot 0 "SetVolume". */
QND_FLAT_EXPORT int MrcpSetVolume(const char* udn, int volume, int* id);
/** RenderingControl GetMute; slot 0 "GetMute" with the flag. */
QND_FLAT_EXPORT int MrcpGetMute(const char* udn, int* id);
/** RenderingControl SetMute; slot 0 "SetMute". */
QND_FLAT_EXPORT int MrcpSetMute(const char* udn, bool mute, int* id);
/** Party GetDeviceStatusInfo; slot 1. */
QND_FLAT_EXPORT int MrcpGetDeviceStatusInfo(const char* udn, int* id);
/** Party CreateParty; slot 1 with the party id. */
QND_FLAT_EXPORT int MrcpCreateParty(const char* udn, int* id);
/** Party JoinParty; slot 1. */
QND_FLAT_EXPORT int MrcpJoinParty(const char* udn, const char* partyId, int* id);
/** Party LeaveParty; slot 1. */
QND_FLAT_EXPORT int MrcpLeaveParty(const char* udn, int* id);
/** Vendor X_GetZoomPort; slot 2 "X_GetZoomPort" with the port and additional info. */
QND_FLAT_EXPORT int MrcpXGetZoomPort(const char* udn, int* id);
/** Vendor X_GetStoppedReason; slot 2 "X_GetStoppedReason" with the reason. */
QND_FLAT_EXPORT int MrcpXGetStoppedReason(const char* udn, int* id);
/** Vendor X_SkipDynamicBuffer; slot 2. */
QND_FLAT_EXPORT int MrcpXSkipDynamicBuffer(const char* udn, int* id);
/** Vendor X_StartSlideShow every `interval` seconds (0 is sent as 1); slot 2. */
QND_FLAT_EXPORT int MrcpXStartSlideShow(const char* udn, int interval, int* id);
/** Vendor X_StopSlideShow; slot 2. */
QND_FLAT_EXPORT int MrcpXStopSlideShow(const char* udn, int* id);
/** Vendor X_SetAutoSlideShowMode; slot 0 "SetAutoSlideShowMode". */
QND_FLAT_EXPORT int MrcpXSetAutoSlideShowMode(const char* udn, bool on, int* id);
/** Vendor X_SetSlideShowEffectHint; slot 0 "SetSlideShowEffectHint". */
QND_FLAT_EXPORT int MrcpXSetSlideShowEffectHint(const char* udn, bool on, int* id);
/** Vendor X_SetBGMVolume; slot 2. */
QND_FLAT_EXPORT int MrcpXSetBGMVolume(const char* udn, int volume, int* id);
/** Vendor X_SetBGM with the background-music list; slot 2 "X_SetBGM". */
QND_FLAT_EXPORT int MrcpXSetBGM(const char* udn, bgmitems* list, int* id);
/** Vendor X_SetPlayList with the slideshow playlist; slot 2 "X_SetPlayList". */
QND_FLAT_EXPORT int MrcpXSetPlaylist(const char* udn, const char* albumTitle,
                                     playlistitems* list, const char* currentPage,
                                     const char* totalPage, bool localFiles, int* id);
/** Vendor X_UpdatePlayList; the pages may be NULL (sent empty); slot 2 "X_UpdatePlayList". */
QND_FLAT_EXPORT int MrcpXUpdatePlayList(const char* udn, const char* albumTitle,
                                        playlistitems* list, const char* currentPage,
                                        const char* totalPage, const char* update,
                                        bool localFiles, int* id);
/** Plays the media-server items from their beginning; slot 2 "Play". *id is 0 unless it
 *  returns 0. */
QND_FLAT_EXPORT int MrcpPlay(const char* udn, playitemslist* items, int* id);
/** Plays the media-server items from `start` in `seekUnit` (NULL: none); slot 2 "Play". */
QND_FLAT_EXPORT int MrcpPlayEx(const char* udn, playitemslist* items, const char* seekUnit,
                               long start, int* id);
/** Plays a local file through the content server from `start` seconds; the metadata needs a
 *  title. *servedUri, when given, gets a malloc'd copy of the served URI (NULL when none). */
QND_FLAT_EXPORT int MrcpPlayLocalContent(const char* udn, const char* path, Metadata* metadata,
                                         int start, int* id, char** servedUri);
/** Plays a local file described by the first item of `item`; the metadata needs a MIME type.
 *  The served URI is handed out whenever asked. */
QND_FLAT_EXPORT int MrcpPlayLocalContentEx2(const char* udn, const char* path,
                                            Metadata* metadata, int start, playitemslist* item,
                                            int* id, char** servedUri);
/** Has the renderer fetch a web URI itself; `album` may be NULL. */
QND_FLAT_EXPORT int MrcpPlayWebContent(const char* udn, const char* uri, Metadata* metadata,
                                       AlbumDetails* album, int* id);
/** The same from `start` seconds. */
QND_FLAT_EXPORT int MrcpPlayWebContentEx(const char* udn, const char* uri, Metadata* metadata,
                                         AlbumDetails* album, int start, int* id);
/** Plays web content relayed through the content server; `album` may be NULL. */
QND_FLAT_EXPORT int MrcpPlayRelayContent(const char* udn, const char* uri, Metadata* metadata,
                                         AlbumDetails* album, int* id, char** servedUri);
/** The same from `start` seconds. */
QND_FLAT_EXPORT int MrcpPlayRelayContentEx(const char* udn, const char* uri,
                                           Metadata* metadata, AlbumDetails* album, int start,
                                           int* id, char** servedUri);
/** SetNextAVTransportURI with the first media-server item of the chain; slot 2
 *  "SetNextAVTransportURI". */
QND_FLAT_EXPORT int MrcpSetNextTransportUri(const char* udn, iteminfo* items, int* id);
/** SetNextAVTransportURI with a local file (the metadata needs a title); `unused` may be NULL
 *  and is not read. */
QND_FLAT_EXPORT int MrcpSetNextLocalTransportUri(const char* udn, const char* path,
                                                 Metadata* metadata, const char* unused,
                                                 int* id, char** servedUri);

/** A malloc'd copy of the renderer's device description (the caller frees it). 0; 9000; 9001;
 *  9002; 1 when the copy cannot be made; or the renderer's code. */
QND_FLAT_EXPORT int MrcpGetDeviceDescription(const char* udn, char** description);
/** The same for the first service whose type contains `serviceType`. */
QND_FLAT_EXPORT int MrcpGetServiceDescription(const char* udn, const char* serviceType,
                                              char** description);
/** The renderer's Sink protocolInfo entries as a chain (the caller frees it with
 *  FreeProtocolInfo), NULL when it has none. 0; 9000 for a null or empty UDN or a null
 *  pointer; 9001; 9002; 1 when an entry has an empty field or the chain cannot be made (*list
 *  untouched). */
QND_FLAT_EXPORT int MrcpGetProtocolInfo(const char* udn, protocolinfo** list);
/** Frees a protocolinfo chain; NULL does nothing. */
QND_FLAT_EXPORT void FreeProtocolInfo(protocolinfo* list);
/** Subscribes to the renderer's events (slot 3). 0; 9000; 9001; 9002; or the subscription's
 *  code. */
QND_FLAT_EXPORT int MrcpSubscribe(const char* udn);
/** Ends the renderer's subscriptions. 0; 9000; 9001; 9002; or 9007 when not subscribed. */
QND_FLAT_EXPORT int MrcpUnSubscribe(const char* udn);

/* ---- PC-sync devices ---------------------------------------------------------------------- */

/** The PC-sync control point's callbacks, in slot order. Any slot may be NULL. Texts are
 *  borrowed for the call. */
typedef struct DorvcpInitCallbacks {
    /** 0: never called. */
    void (*network_exception)(const char* first, const char* second, const char* third);
    /** 1: the variables of one event of a subscribed device, in document order; the list
     *  becomes the callee's (FreeEventList). An empty value is "". */
    void (*event)(EventVar* list);
    /** 2: never called. */
    void (*device_info)(int first, const char* second, int third, const char* fourth);
    /** 3: any action answered with a failure: the UPnP error code and its description. */
    void (*error)(int id, int error_code, const char* description);
    /** 4: SetSyncConnectionInfo answered: its Result and the errorcodes value. */
    void (*set_sync_connection_info)(const char* result, int id, int code);
    /** 5: SetAutoSyncConnectionInfo answered. */
    void (*set_auto_sync_connection_info)(const char* result, int id, int code);
    /** 6: OptionalCommand answered. */
    void (*optional_command)(const char* result, int id, int code);
    /** 7: a PC-sync device added (0) or removed (1). */
    void (*device)(int state, const char* udn, const char* friendly_name);
} DorvcpInitCallbacks;

/** Starts the PC-sync control point with a copy of `callbacks`; *profileId gets the id to stop
 *  it with (also on a second start). 0; 13002 for a null argument; 13001 when the copy cannot
 *  be made; or the profile's code. */
QND_FLAT_EXPORT int StartDorvcp(const DorvcpInitCallbacks* callbacks, int* profileId);
/** Stops the PC-sync control point and releases the table copy (13002 is logged for a null
 *  pointer, and the profile is stopped all the same with the id of its start). */
QND_FLAT_EXPORT void StopDorvcp(int* profileId);
/** The known PC-sync devices as a chain (the caller frees it with FreeDeviceInfoList); *devices
 *  is left as it was when there is none. 0; 1 when not started or the list cannot be made;
 *  13002 for a null pointer. */
QND_FLAT_EXPORT int DorvcpGetDeviceList(deviceinfo** devices);
/** The user agent of the PC-sync actions and subscriptions (a null text is refused). */
QND_FLAT_EXPORT void DorvcpSetUserAgent(const char* userAgent);
/** A malloc'd copy of the user agent (the caller frees it); NULL while it is empty. */
QND_FLAT_EXPORT char* DorvcpGetUserAgent(void);
/** A malloc'd copy of the device's description (the caller frees it). 0; 13002; 13001; 1 when
 *  not started, unknown or without description. */
QND_FLAT_EXPORT int DorvcpGetDeviceDescription(const char* udn, char** description);
/** The same for the first service whose type contains `serviceType`. */
QND_FLAT_EXPORT int DorvcpGetServiceDescription(const char* udn, const char* serviceType,
                                                char** description);
/** SetSyncConnectionInfo; slot 4 or 3. 0; 13002 for a null argument; 1 when not started or
 *  unknown; or the device's code. *requestId is written once the device was found. */
QND_FLAT_EXPORT int DorvcpSetSyncConnectionInfo(const char* udn, const char* ipAddress,
                                                const char* portNumber, const char* deviceModel,
                                                const char* connectionType, int* requestId);
/** SetAutoSyncConnectionInfo with the UDN as the unique device id; slot 5 or 3. */
QND_FLAT_EXPORT int DorvcpSetAutoSyncConnectionInfo(const char* udn, const char* ipAddress,
                                                    const char* portNumber,
                                                    const char* deviceModel,
                                                    const char* connectionType,
                                                    int* requestId);
/** OptionalCommand; slot 6 or 3. */
QND_FLAT_EXPORT int DorvcpOptionalCommand(const char* udn, const char* ipAddress,
                                          const char* commandName, const char* argument1,
                                          const char* argument2, int* requestId);
/** Subscribes to every service of the device (slot 1). 0; 13002 for a null or empty UDN; 1;
 *  or the device's code. */
QND_FLAT_EXPORT int DorvcpSubscribe(const char* udn);
/** Ends the device's subscriptions. 0; 13002 for a null or empty UDN; 1. */
QND_FLAT_EXPORT int DorvcpUnSubscribe(const char* udn);

#ifdef __cplusplus
}  /* extern "C" */

namespace lontavo {
namespace mrcp {
struct ProtocolInformation;
}  // namespace mrcp
}  // namespace lontavo

/// A new protocolinfo (next NULL) with copies of the four fields, or NULL when a field is empty
/// or an allocation fails.
QND_FLAT_EXPORT protocolinfo* NewProtocolInfo(const lontavo::mrcp::ProtocolInformation& entry);
#endif

#endif /* QND_FLAT_API_QUENDALIFLATAPI_H */
