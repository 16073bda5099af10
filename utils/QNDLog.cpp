/*
 * Formats log lines and hands them to the platform log under a tag that can be changed at run
 * time. QNDPrintLog settles on a platform priority, asks LogWritten whether such a line would be
 * kept, and only then formats into a stack buffer. Logging threads read the tag from one atomic
 * pointer, while SetTagLevel replaces it under a mutex. SetDebugAndModuleLevel keeps a checked
 * mask and level for the two getters.
 */
#include "utils/QNDLog.h"

#include "platform/AndroidLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace qnd_utils {
namespace log {
namespace {

struct ModuleName {
    int value;
    const char* name;
};

constexpr ModuleName kModules[] = {
    {QND_MOD_UTILS, "UTILS"},
    {QND_MOD_NETWORK_LAYER, "NETWORK_LAYER"},
    {QND_MOD_CP_CONTROL, "CP_CONTROL"},
    {QND_MOD_CP_DISCOVERY, "CP_DISCOVERY"},
    {QND_MOD_CD_CONTROL, "CD_CONTROL"},
    {QND_MOD_CD_DISCOVERY, "CD_DISCOVERY"},
    {QND_MOD_FRAMEWORK_CONTROLLER, "FRAMEWORK_CONTROLLER"},
    {QND_MOD_PROFILE_UTILS, "PROFILE_UTILS"},
    {QND_MOD_MRCP, "MRCP"},
    {QND_MOD_MSCP, "MSCP"},
    {QND_MOD_DORV_CP, "DORV_CP"},
    {QND_MOD_DMS, "DMS"},
    {QND_MOD_DMC, "DMC"},
    {QND_MOD_STREAMING, "STREAMING"},
    {QND_MOD_FTCP, "FTCP"},
    {QND_MOD_FTD, "FTD"},
    {QND_MOD_ACL, "ACL"},
    {QND_MOD_DMR, "DMR"},
    {QND_MOD_ADAPTATION, "ADAPTATION"},
    {QND_MOD_CP_UTILS, "CP_UTILS"},
    {QND_MOD_JNI, "JNI"},
    {QND_MOD_GCP, "GCP"},
    {QND_MOD_CECONTROL, "CECONTROL"},
    {QND_MOD_PC, "PC"},
    {QND_MOD_TV, "TV"},
    {QND_MOD_ALL, "ALL"},
};

// The tag is read by every logging thread without a lock: it points at an immutable text that
// is never freed. Replacements are interned (one copy per distinct text), so repeated
// replacements with the same few tags do not grow memory.
std::atomic<const char*> g_tag{kDefaultLogTag};

// The function-local static is built once on first use, even with several threads, so a tag set
// from another file's static constructor finds a ready mutex.
std::mutex& TagMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed
    return *m;
}

std::vector<const char*>& InternedTags() {  // guarded by TagMutex()
    static std::vector<const char*>* tags = new std::vector<const char*>;
    return *tags;
}

std::atomic<int> g_module_mask{0};
std::atomic<int> g_level{0};

}  // namespace

const char* GetModuleLevel(int module) {
    for (const ModuleName& m : kModules) {
        if (m.value == module) return m.name;
    }
    // An empty text, not NULL, because QNDPrintLog prints the result with %s.
    return "";
}

const char* GetDebugLevel(int level) {
    switch (level) {
        case QND_LEVEL_INFO:
            return "I";
        case QND_LEVEL_PRINT:
            return "P";
        case QND_LEVEL_ERROR:
            return "E";
        case QND_LEVEL_DEBUG:
            return "D";
        case QND_LEVEL_STATUS:
            return "S";
        case QND_LEVEL_ALL:
            return "A";
        default:
            return "";
    }
}

int QNDPrintLog(const char* function, int line, int module, int level, const char* format, ...) {
    // Levels that are never written are not formatted either (hot paths log at level 255),
    // and neither is a line that the log library would throw away.
    int priority = 0;
    bool switchable = false;
    switch (level) {
        case QND_LEVEL_ERROR:
            priority = qnd_platform::kLogPriorityError;
            break;
        // The names do not line up with the platform's: DEBUG goes out at info priority, and
        // STATUS at debug priority.
        case QND_LEVEL_DEBUG:
            priority = qnd_platform::kLogPriorityInfo;
            break;
        case QND_LEVEL_INFO:
            priority = qnd_platform::kLogPriorityVerbose;
            switchable = true;
            break;
        case QND_LEVEL_STATUS:
            priority = qnd_platform::kLogPriorityDebug;
            switchable = true;
            break;
        // PRINT, ALL and any unlisted value end here without output.
        default:
            return 0;
    }
    if (!qnd_platform::LogWritten(priority)) return 0;
    const char* module_name = GetModuleLevel(module);
    char message[512];
    std::memset(message, 0, sizeof message);
    va_list args;
    va_start(args, format);
    // Output longer than 511 characters is cut, with the terminator kept. The text is later passed
    // as a %s argument, so percent signs in it are not read as format codes.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    // Acquire pairs with the release store in SetTagLevel, so the characters of a new tag are
    // visible before its pointer is used.
    const char* tag = g_tag.load(std::memory_order_acquire);
    const char* fn = function ? function : "";
    if (switchable) {
        qnd_platform::LogPrintSwitchable(priority, tag, "[%s] %s: %d: %s\n", module_name, fn, line,
                                         message);
    } else {
        qnd_platform::LogPrint(priority, tag, "[%s] %s: %d: %s\n", module_name, fn, line, message);
    }
    return 0;
}

// Chosen when the third argument is a text instead of a module number. It writes at debug
// priority, names no module and cuts messages at 1023 characters.
int QNDPrintLog(const char* function, int line, const char* format, ...) {
    if (!qnd_platform::LogWritten(qnd_platform::kLogPriorityDebug)) return 0;
    char message[1024];
    std::memset(message, 0, sizeof message);
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    qnd_platform::LogPrint(qnd_platform::kLogPriorityDebug, g_tag.load(std::memory_order_acquire),
                           "%s: %d: %s", function ? function : "", line, message);
    return 0;
}

int SetDebugAndModuleLevel(const int& module_mask, const int& level) {
    unsigned mask = static_cast<unsigned>(module_mask);
    // The cast turns a negative mask into a large unsigned value, so the upper bound rejects it:
    // -1 becomes 0xFFFFFFFF. A rejected call leaves both stored values as they were.
    if (mask < 1u || mask > 0x0FFFFFFFu || level < 1 || level > 255) return 1;
    g_module_mask.store(module_mask);
    g_level.store(level);
    return 0;
}

int SetTagLevel(std::string tag) {
    // An empty tag is ignored and the current one stays in use.
    if (tag.empty()) return 0;
    std::lock_guard<std::mutex> lock(TagMutex());
    const char* chosen = nullptr;
    // The default tag reuses its constant, so switching back to it adds no copy.
    if (tag == kDefaultLogTag) chosen = kDefaultLogTag;
    for (const char* t : InternedTags()) {
        if (chosen) break;
        if (tag == t) chosen = t;
    }
    if (!chosen) {
        char* copy = new char[tag.size() + 1];
        std::memcpy(copy, tag.c_str(), tag.size() + 1);
        InternedTags().push_back(copy);
        chosen = copy;
    }
    g_tag.store(chosen, std::memory_order_release);
    return 0;
}

// The pointer stays valid after later SetTagLevel calls, because replaced tags are kept.
const char* GetLogTag() {
    return g_tag.load(std::memory_order_acquire);
}

int GetStoredModuleMask() {
    return g_module_mask.load();
}
int GetStoredLevel() {
    return g_level.load();
}

}  // namespace log
}  // namespace qnd_utils
