#ifndef QND_PLATFORM_LOGCAPTURE_H
#define QND_PLATFORM_LOGCAPTURE_H

#include <cstddef>
#include <string>
#include <vector>

// Host-only: the lines written through the print calls of AndroidLog.h, kept in memory so that
// tests can read back exactly what was logged. The capture is bounded: past `kLogCaptureLimit`
// lines the oldest are dropped.

namespace qnd_platform {

/// One line as the log library received it.
struct LogRecord {
    int priority;     ///< Android priority (2 verbose .. 6 error)
    std::string tag;  ///< the tag it was written under
    std::string text; ///< the formatted line, as written
    bool switchable;  ///< true when it came through the switchable print call
};

/// Most lines kept at once.
constexpr std::size_t kLogCaptureLimit = 20000;

/// Copy of the captured lines, oldest first.
std::vector<LogRecord> CapturedLogLines();

/// Forgets every captured line.
void ClearCapturedLog();

/// Turns the capture on or off (on at load).
void SetLogCaptureEnabled(bool enabled);

/// True when a captured line contains `needle` (a helper for tests).
bool CapturedLogContains(const std::string& needle);

}  // namespace qnd_platform

#endif
