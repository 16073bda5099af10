#ifndef QND_GENERIC_CP_GENERICCPINTERFACE_H
#define QND_GENERIC_CP_GENERICCPINTERFACE_H

#include "generic_cp/GenericCPRecords.h"

// The plain functions of the generic control point: any number of native callers register
// device types with a callback table and get an odd handle (1, 3, 5, ...); with it they list
// devices and read their details and service descriptions, ask for searches, send SOAP actions
// (answered later through the action-response callback under the returned action id) and
// subscribe to the events of a device's services. Devices of a registered type are announced
// through the device callback as they come and go. Every function may be called from any
// thread, also from inside the callbacks; none throws (an exception inside is logged and
// reported as 15008). Before InitializeGenericCP, and after TerminateGenericCP, every function
// except the user-agent pair and CancelAction answers 15003. Results are errorcodes values of
// the 15000 family (names in utils/ErrorCodes.h) unless said otherwise. The functions have C++
// linkage: the device list's functions share some of their names.

/// Starts the UPnP profile (discovery with control and eventing) and registers the generic
/// control point with discovery: 0; 15002 when the profile does not start (also when it runs
/// already) or the registration fails; 15001 already registered; 15008 no manager.
int InitializeGenericCP();
/// Cancels every control point's actions and subscriptions, stops the profile and ends the
/// manager with its handles and user agent: 0, or 15003.
int TerminateGenericCP();
/// Stores a copy of the user agent of discovery's requests and of every action (null: none,
/// the default one of the lower layers). Works without the start.
void GenericCPSetUserAgent(const char* userAgent);
/// A malloc'd copy of the user agent (the caller frees it), or null while none is set.
char* GenericCPGetUserAgent();

/// Registers a control point for the non-null types of `types` (copied) with a copy of the
/// callback table (null: none): 0 and the handle; 15000 for null types or handle; 15003.
/// No search starts: RescanNetwork asks for one.
int RegisterCP(const CPDeviceTypeInfo* types, ControlPointCalbacks* callbacks, int* handle);
/// Unregisters a control point, cancelling its pending actions (no callback follows) and its
/// subscriptions: 0; 15000 unknown handle; 15003.
int UnRegisterCP(int handle);
/// The ready devices of `deviceType` ("upnp:rootdevice": all) as a chain for FreeDeviceList:
/// 0 and the chain (null when empty); 1 when none matches (`list` untouched); 15000 for null
/// arguments or an unknown handle; 15008; 15003.
int GetDeviceList(int handle, const char* deviceType, CPDeviceInfo** list);
/// The full record of a ready device for FreeDetailedDeviceInfo: 0; 1 unknown device; 15000;
/// 15008; 15003.
int GetDetailedDeviceInfo(int handle, const char* udn, CPDetailedDeviceInfo** info);
/// Releases a chain of GetDeviceList: 0, 15000 for null, 15003.
int FreeDeviceList(CPDeviceInfo* list);
/// Releases a record of GetDetailedDeviceInfo: 0, 15003.
int FreeDetailedDeviceInfo(CPDetailedDeviceInfo* info);
/// A malloc'd copy of the service description (SCPD) of the device's first service whose
/// type contains `serviceType` (the caller frees it): 0; 1 unknown device or service; 15000;
/// 15008; 15003.
int GetServiceDescription(int handle, const char* udn, const char* serviceType,
                          char** description);
/// Searches for `deviceType`, or (null or empty) once for every type of the control point:
/// 0; 1 unknown handle; 15003.
int RescanNetwork(int handle, const char* deviceType);

/// Sends `actionName` with the `arguments` chain (null: none; an argument without a name is
/// left out, one without a value goes empty) to the service of the device whose type contains
/// `serviceType`: 0 and the id; 15000 null argument or unknown handle; 15005 no action-response
/// callback (nothing sent); 15004 not formable or not sent; 15003. Exactly one callback
/// follows unless the action is cancelled or its control point unregistered: 0 with the output
/// arguments, or 15006 with the fault's description ("Action Failed" when it has none, "Action
/// Timeout" after the time-out) or with none when the answer cannot be read.
int SendAction(int handle, const char* udn, const char* serviceType, const char* actionName,
               CPArgument* arguments, int* actionId);
/// Cancels an action of that control point still pending: no callback follows. Nothing for an
/// answered id, an unknown handle or another control point's action. Works without the start.
void CancelAction(int handle, int actionId);

/// Subscribes every service of a device in description order: 0 or the first failing code
/// (the subscriptions made stay); 15000 null UDN, unknown handle or device; 15003.
int SubscribeDevice(int handle, const char* udn);
/// Unsubscribes every service of a device, the results not looked at: 0; 15000; 15003.
int UnSubscribeDevice(int handle, const char* udn);
/// Subscribes the first service of the device whose type contains `serviceType`: 0; 15000;
/// 15009 the same (UDN, type) texts are subscribed; 15004 no such service or no local TCP
/// server on the device's local address; 3001 no event URL; control and eventing's code; 15003.
int SubscribeService(int handle, const char* udn, const char* serviceType);
/// Unsubscribes the subscription made with exactly these texts: 0; 15000; 15010 none; 5000 or
/// 5001 from control and eventing (the entry stays); 15003.
int UnSubscribeService(int handle, const char* udn, const char* serviceType);

#endif
