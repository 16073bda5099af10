#ifndef QND_UTILS_QNDLOG_H
#define QND_UTILS_QNDLOG_H

#include <string>

// The one logging call of the system. Every line reads "[MODULE] Function: line: message".

namespace qnd_utils {
namespace log {

/// Module bits: the first argument of every log line, printed as the module name.
enum LogModule {
    QND_MOD_UTILS = 0x1,
    QND_MOD_NETWORK_LAYER = 0x2,
    QND_MOD_CP_CONTROL = 0x4,
    QND_MOD_CP_DISCOVERY = 0x8,
    QND_MOD_CD_CONTROL = 0x10,
    QND_MOD_CD_DISCOVERY = 0x20,
    QND_MOD_FRAMEWORK_CONTROLLER = 0x40,
    QND_MOD_PROFILE_UTILS = 0x80,
    QND_MOD_MRCP = 0x100,
    QND_MOD_MSCP = 0x200,
    QND_MOD_DORV_CP = 0x400,
    QND_MOD_DMS = 0x800,
    QND_MOD_DMC = 0x1000,
    QND_MOD_STREAMING = 0x2000,
    QND_MOD_FTCP = 0x4000,
    QND_MOD_FTD = 0x8000,
    QND_MOD_ACL = 0x10000,
    QND_MOD_DMR = 0x20000,
    QND_MOD_ADAPTATION = 0x40000,
    QND_MOD_CP_UTILS = 0x80000,
    QND_MOD_JNI = 0x100000,
    QND_MOD_GCP = 0x200000,
    QND_MOD_CECONTROL = 0x400000,
    QND_MOD_PC = 0x800000,
    QND_MOD_TV = 0x1000000,
    QND_MOD_ALL = 0x0FFFFFFF,
};

/// Levels: they choose the log priority and the print call (see QNDPrintLog).
enum LogLevel {
    QND_LEVEL_INFO = 1,     ///< "I": verbose priority, switchable print
    QND_LEVEL_PRINT = 2,    ///< "P": never written
    QND_LEVEL_ERROR = 4,    ///< "E": error priority
    QND_LEVEL_DEBUG = 8,    ///< "D": info priority
    QND_LEVEL_STATUS = 16,  ///< "S": debug priority, switchable print
    QND_LEVEL_ALL = 255,    ///< "A": never written
};

/// The tag in force from load until the first SetTagLevel.
constexpr const char* kDefaultLogTag = "Quendali(QND_CORE)";

/// Formats one message (at most 511 characters) and writes "[%s] %s: %d: %s\n" with the
/// module's name, the function name and the line under the current tag. Always 0.
int QNDPrintLog(const char* function, int line, int module, int level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

/// Short form: "%s: %d: %s" at debug priority, no module name. Always 0.
int QNDPrintLog(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Stores the module mask and level; 1 (nothing stored) when the mask lies outside
/// 1..0x0FFFFFFF or the level outside 1..255, else 0. Nothing filters on them.
int SetDebugAndModuleLevel(const int& module_mask, const int& level);

/// Replaces the log tag; an empty text leaves it as it is. Always 0.
int SetTagLevel(std::string tag);

/// The tag lines are written under now.
const char* GetLogTag();

/// Letter of a level ("I", "P", "E", "D", "S", "A"; "" for any other value).
const char* GetDebugLevel(int level);

/// Printed name of a module bit ("" for an unlisted value).
const char* GetModuleLevel(int module);

/// The stored mask and level (0 until SetDebugAndModuleLevel succeeds).
int GetStoredModuleMask();
int GetStoredLevel();

}  // namespace log
}  // namespace qnd_utils

/// Logs with the calling function's name and line.
#define QND_LOG(module, level, ...) \
    ::qnd_utils::log::QNDPrintLog(__func__, __LINE__, (module), (level), __VA_ARGS__)

#endif
