/*
 * Sends log lines to the Android system log or, on other platforms, to stderr and to a bounded
 * list in memory that can be searched and cleared. Both print functions hand their arguments to
 * one writer per platform. Off Android, Write formats the line and stores it in the shared
 * Capture, from which the query functions read under the same mutex.
 */
#include "platform/AndroidLog.h"

#include "platform/LogCapture.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace qnd_platform {
namespace {

#ifndef __ANDROID__
// Never destroyed, so that lines written during static destruction are still safe.
struct Capture {
    std::mutex mutex;  // guards lines
    // Oldest line first, at most kLogCaptureLimit of them.
    std::deque<LogRecord> lines;
    std::atomic<bool> enabled{false};  // off at load: tests turn it on (LogCaptureScope)
    bool to_stderr = false;            // set once, before the capture is published
};

Capture& TheCapture() {
    // The initialiser runs once, even when several threads log their first line together.
    static Capture* capture = [] {
        Capture* c = new Capture;
        const char* env = std::getenv("QND_LOG_STDERR");
        // Any non-empty value turns the output on, "0" included.
        c->to_stderr = env != nullptr && env[0] != '\0';
        return c;
    }();
    return *capture;
}

char PriorityLetter(int priority) {
    switch (priority) {
        case kLogPriorityVerbose:
            return 'V';
        case kLogPriorityDebug:
            return 'D';
        case kLogPriorityInfo:
            return 'I';
        case kLogPriorityWarn:
            return 'W';
        case kLogPriorityError:
            return 'E';
        default:
            return '?';
    }
}

// Returns 0 when there is nowhere to write, -1 when formatting fails, and otherwise the length of
// the full text.
int Write(int priority, const char* tag, bool switchable, const char* format, va_list args) {
    Capture& c = TheCapture();
    // With nowhere to write, a line costs neither formatting nor the lock.
    if (!c.to_stderr && !c.enabled.load(std::memory_order_relaxed)) return 0;
    // Longer text is cut to 2047 characters, but the result is the uncut length: 3000 characters
    // give 3000. Formatting is done before the lock, to keep the locked part short.
    char line[2048];
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) return -1;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.to_stderr) {
        std::fprintf(stderr, "%c/%s: %s", PriorityLetter(priority), tag ? tag : "", line);
    }
    // Checked again because stderr alone may have let the line through, or the capture may have
    // been turned off since.
    if (c.enabled.load(std::memory_order_relaxed)) {
        // Dropping the oldest line before adding the new one keeps the list within its limit.
        if (c.lines.size() >= kLogCaptureLimit) c.lines.pop_front();
        c.lines.push_back(LogRecord{priority, tag ? tag : "", line, switchable});
    }
    return n;
}
#endif

}  // namespace

bool LogWritten(int priority) {
#ifdef __ANDROID__
    (void)priority;
    // The system log gets the lines of all priorities from here, so none is reported as unwritten.
    return true;
#else
    (void)priority;
    Capture& c = TheCapture();
    return c.to_stderr || c.enabled.load(std::memory_order_relaxed);
#endif
}

int LogPrint(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
#ifdef __ANDROID__
    int rc = __android_log_vprint(priority, tag, format, args);
#else
    int rc = Write(priority, tag, false, format, args);
#endif
    // The result is kept in rc because va_end has to run before the function returns.
    va_end(args);
    return rc;
}

int LogPrintSwitchable(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
#ifdef __ANDROID__
    int rc = __android_log_vprint(priority, tag, format, args);
#else
    // The flag is stored with the captured line and is the one difference from LogPrint; on
    // Android the two do the same.
    int rc = Write(priority, tag, true, format, args);
#endif
    va_end(args);
    return rc;
}

#ifndef __ANDROID__
std::vector<LogRecord> CapturedLogLines() {
    Capture& c = TheCapture();
    std::lock_guard<std::mutex> lock(c.mutex);
    // A copy, so lines logged later do not change what the caller holds.
    return std::vector<LogRecord>(c.lines.begin(), c.lines.end());
}

void ClearCapturedLog() {
    Capture& c = TheCapture();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.lines.clear();
}

void SetLogCaptureEnabled(bool enabled) {
    // Turning the capture off keeps the lines already stored; ClearCapturedLog removes them.
    TheCapture().enabled.store(enabled);
}

bool LogCaptureEnabled() {
    return TheCapture().enabled.load();
}

int CapturedLogCount(const std::string& needle) {
    Capture& c = TheCapture();
    std::lock_guard<std::mutex> lock(c.mutex);
    int n = 0;
    // Counts lines, not occurrences: "ab" in the line "abab" adds 1.
    for (const LogRecord& r : c.lines) n += r.text.find(needle) != std::string::npos;
    return n;
}

bool CapturedLogContains(const std::string& needle) {
    Capture& c = TheCapture();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (const LogRecord& r : c.lines) {
        if (r.text.find(needle) != std::string::npos) return true;
    }
    return false;
}
#endif

}  // namespace qnd_platform
