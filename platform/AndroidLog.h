#ifndef QND_PLATFORM_ANDROIDLOG_H
#define QND_PLATFORM_ANDROIDLOG_H

// The two print calls of the host's log library that the system uses. On Android they map
// to the platform's log; elsewhere they go to an in-memory capture that tests turn on (off at
// load, see LogCapture.h) and, when the environment variable QND_LOG_STDERR is set to a
// non-empty value, to stderr.

namespace qnd_platform {

/// Android log priorities used by the system.
enum LogPriority {
    kLogPriorityVerbose = 2,
    kLogPriorityDebug = 3,
    kLogPriorityInfo = 4,
    kLogPriorityWarn = 5,
    kLogPriorityError = 6,
};

/// The log library's plain print call: one line under `tag` at `priority`.
int LogPrint(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// False when a line at `priority` would go nowhere (on the host: capture and stderr both
/// off), so that the caller can skip formatting it.
bool LogWritten(int priority);

/// The log library's switchable print call (the same arguments); where the platform has none,
/// the plain print call stands in for it.
int LogPrintSwitchable(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace qnd_platform

#endif
