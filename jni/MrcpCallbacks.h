#ifndef QND_JNI_MRCPCALLBACKS_H
#define QND_JNI_MRCPCALLBACKS_H

#include "flat_api/QuendaliFlatAPI.h"

// The renderer control point's callbacks into Java: the table that startMrcp hands to
// StartMrcp, whose every slot turns its records into Java objects and calls one method of the
// MRCPWrapper singleton. They run on the thread that delivers the result, each attached to the
// Java VM for the one call; a callback that cannot reach Java (no VM, a class, singleton or
// method missing, an object that cannot be made) logs it and drops the result. The event list
// handed over is freed on every path; the response records stay the caller's.

/// The six callbacks in MrcpInitCallbacks order.
extern const MrcpInitCallbacks g_mrcp_init_callbacks;

void JniMrcpRCSControlCallback(unsigned int id, const char* action, errorcodes code,
                               QuendaliRCSResponse* response);
void JniMrcpWHAControlCallback(unsigned int id, const char* action, errorcodes code,
                               QuendaliWHAResponse* response);
void JniMrcpAVSControlCallback(unsigned int id, const char* action, errorcodes code,
                               QuendaliAVSResponse* response);
/// An empty value reaches Java as "", a null list as an empty ArrayList.
void JniMrcpEventCallback(const char* udn, EventVar* list);
void JniMrcpDeviceNotifyCallback(DEVICE_STATE state, const char* udn, const char* name);
void JniMrcpErrorNotifyCallback(unsigned int id, const char* action, unsigned int errorCode,
                                const char* description);

#endif
