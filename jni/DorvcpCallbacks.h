#ifndef QND_JNI_DORVCPCALLBACKS_H
#define QND_JNI_DORVCPCALLBACKS_H

#include "flat_api/QuendaliFlatAPI.h"

// The PC-sync control point's callbacks into Java, each calling one method of the
// DorvDeviceCPWrapper singleton on the thread that delivers the result, attached to the Java
// VM for the one call. A callback that cannot reach Java logs it and drops the result; one
// whose required texts are null logs "The paramter of callback : <name> contains NULL!". The
// event list handed over is freed on every path. Every result, fault and event reaches Java:
// a null result or description, and an empty or null variable value, arrive as "".

/// The table startDorvCP hands to StartDorvcp (which copies it), in slot order.
DorvcpInitCallbacks DorvcpCallbackTable();

/// Slot 0 (never called): all three texts required.
void dorvcpNetworkExceptionCallback(const char* first, const char* second, const char* third);
/// Slot 1: a null list is dropped.
void dorvcpEventCallback(EventVar* list);
/// Slot 2 (never called): both texts required.
void dorvcpGetDorvDeviceInfoCallback(int first, const char* second, int third, const char* fourth);
void dorvcpErrorResponseCallback(int id, int errorCode, const char* description);
/// Slots 4 to 6: the result text first and the request id second from the table; the request
/// id goes first to Java.
void dorvcpSetSyncConnectionInfoResponseCallback(const char* result, int id, int code);
void dorvcpSetAutoSyncConnectionInfoResponseCallback(const char* result, int id, int code);
void dorvcpOptionalCommandResponseCallback(const char* result, int id, int code);
/// Slot 7: the UDN required, a null name arrives as "".
void dorvcpDeviceNotifyCallback(int state, const char* udn, const char* name);

#endif
