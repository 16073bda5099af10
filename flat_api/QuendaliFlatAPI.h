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
 * the server functions), and no out-pointer is written then.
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
 *  arguments were checked (0 unless the upload got an id). 0; 1 when it cannot start; 8000. */
QND_FLAT_EXPORT int MscpPostObject(const char* destinationUri, const char* sourceLocation,
                                   const char* mimeType, int* transferId);
/** Stops an upload (its end arrives through slot 10). 0; 1 when no upload has that id. */
QND_FLAT_EXPORT int MscpPostObjectStopTransfer(int transferId);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* QND_FLAT_API_QUENDALIFLATAPI_H */
