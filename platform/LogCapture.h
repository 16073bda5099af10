#ifndef QND_PLATFORM_LOGCAPTURE_H
#define QND_PLATFORM_LOGCAPTURE_H

#include <cstddef>
#include <string>
#include <vector>

// Host-only: the lines written through the print calls of AndroidLog.h, kept in memory so that
// tests can read back exactly what was logged. The capture is off at load, so that a line
// costs neither a lock nor an allocation; a test that reads the log turns it on for as long as
// it needs it:
//
//     TEST(Something, LogsWhyItFails) {
//         qnd_platform::LogCaptureScope capture;  // on, and empty, until the end of the test
//         ...
//         EXPECT_TRUE(capture.Contains("StoreHeader failed!"));
//     }
//
// The capture is bounded: past `kLogCaptureLimit` lines the oldest are dropped.

namespace qnd_platform {

/// One line as the log library received it.
struct LogRecord {
    int priority;      ///< Android priority (2 verbose .. 6 error)
    std::string tag;   ///< the tag it was written under
    std::string text;  ///< the formatted line, as written
    bool switchable;   ///< true when it came through the switchable print call
};

/// Most lines kept at once.
constexpr std::size_t kLogCaptureLimit = 20000;

/// Copy of the captured lines, oldest first.
std::vector<LogRecord> CapturedLogLines();

/// Forgets every captured line.
void ClearCapturedLog();

/// Turns the capture on or off (off at load).
void SetLogCaptureEnabled(bool enabled);

/// True while the capture is on.
bool LogCaptureEnabled();

/// True when a captured line contains `needle` (a helper for tests).
bool CapturedLogContains(const std::string& needle);

/// Captured lines that contain `needle`.
int CapturedLogCount(const std::string& needle);

/// Turns the capture on, with an empty log, for its own lifetime; afterwards the capture is
/// as it was before and the lines are forgotten.
class LogCaptureScope {
  public:
    LogCaptureScope() : was_enabled_(LogCaptureEnabled()) {
        ClearCapturedLog();
        SetLogCaptureEnabled(true);
    }
    ~LogCaptureScope() {
        SetLogCaptureEnabled(was_enabled_);
        ClearCapturedLog();
    }
    LogCaptureScope(const LogCaptureScope&) = delete;
    LogCaptureScope& operator=(const LogCaptureScope&) = delete;

    /// The lines captured so far, oldest first.
    std::vector<LogRecord> Lines() const { return CapturedLogLines(); }
    /// True when a captured line contains `needle`.
    bool Contains(const std::string& needle) const { return CapturedLogContains(needle); }
    /// Captured lines that contain `needle`.
    int Count(const std::string& needle) const { return CapturedLogCount(needle); }
    /// Forgets the lines captured so far.
    void Clear() const { ClearCapturedLog(); }

  private:
    bool was_enabled_;
};

}  // namespace qnd_platform

#endif
