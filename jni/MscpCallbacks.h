#ifndef QND_JNI_MSCPCALLBACKS_H
#define QND_JNI_MSCPCALLBACKS_H

#include "flat_api/QuendaliFlatAPI.h"

// The server control point's callbacks into Java: the table that the start native hands to
// StartMscp, whose every slot turns a flat record into Java objects and calls one method of the
// MSCPWrapper singleton (slot 0: of QuendaliFrameworkCoreWrapper; the flat API never calls it).
// They run on the thread that delivers the result, each attached to the Java VM for the one
// call; a callback that cannot reach Java (no VM, a class, singleton or method missing, an
// object that cannot be made) logs it and drops the result. The records handed over (the
// browse list of slot 3, the event list of slot 1) are freed on every path.

/// The eleven callbacks in MscpInitCallbacks order.
extern const MscpInitCallbacks g_mscp_init_callbacks;

void JniMscpNetworkExceptionCallback(char* first, char* second, char* third);
void JniMscpEventCallback(const char* udn, EventVar* list);
void JniMscpGetDMSInfoCallback(unsigned int id, const char* action, errorcodes code,
                               const char* value);
void JniMscpGetObjectListCallback(unsigned int id, const char* action, errorcodes code,
                                  browselist* list);
/// A null value (a created object without import URI) or action reaches Java as "".
void JniMscpObjectOperationCallback(unsigned int id, const char* action, errorcodes code,
                                    const char* value);
void JniMscpGetTransferProgressCallback(unsigned int id, errorcodes code, const char* status,
                                        unsigned int length, unsigned int total);
void JniMscpGetProtocolInfoCallback(unsigned int id, errorcodes code, const char* source,
                                    const char* sink);
void JniMscpErrorResponseCallback(unsigned int id, unsigned int error, const char* description);
void JniMscpCommonResponseCallback(unsigned int id, errorcodes code);
void JniMscpDeviceNotifyCallback(DEVICE_STATE state, const char* udn, const char* name);
/// The record stays the caller's (the flat API frees it after the call).
void JniMscpGetTransportStatusCallback(int transferId, transportitemstatus* status);

#endif
