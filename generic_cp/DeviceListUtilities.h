#ifndef QND_GENERIC_CP_DEVICELISTUTILITIES_H
#define QND_GENERIC_CP_DEVICELISTUTILITIES_H

#include "utils/ErrorCodes.h"

// Free functions of the device list: the translation of the generic control point's codes to
// the device list's own, and three thread utilities of the exported interface (nothing in the
// system calls them).

namespace lontavo {
namespace devicelistmanager {

/// 0 to 0; 15000 to -1; 15001 to -1012; 15003 to -1011; 2001, 2200 and 15008 to -1000; every
/// other code to -5000.
int TranslateError(int code);

/// Runs entry(argument) on a new POSIX thread (default attributes, named "qnd-dlm-user") and
/// writes its id: 1, or 0 for a null id or when the thread cannot be made.
int QuendaliCreateThread(long* threadId, unsigned (*entry)(void*), void* argument);
/// Neither joins nor cancels the thread; logs for a null id.
void QuendaliDestroyThread(long* threadId);
/// Sleeps the given number of milliseconds.
void QuendaliSleepMSecs(unsigned milliseconds);

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
