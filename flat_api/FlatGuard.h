#ifndef QND_FLAT_API_FLATGUARD_H
#define QND_FLAT_API_FLATGUARD_H

#include "utils/QNDLog.h"

#include <exception>
#include <initializer_list>
#include <new>

// What every function of the flat interface shares: its log lines carry the exported
// function's own name (a lambda's would be "operator()"), no exception leaves it, and its
// argument checks read as one list.

/// Logs as the exported function `function` under `module`.
#define FLAT_LOG_AS(module, function, level, ...) \
    ::qnd_utils::log::QNDPrintLog((function), __LINE__, (module), (level), __VA_ARGS__)

namespace lontavo {
namespace flatapi {

/// Runs `body`, turning an exception into a logged failure: `allocFailed` for an allocation
/// failure, 1 for any other.
template <typename Body>
int Guarded(const char* function, int module, int allocFailed, Body&& body) {
    try {
        return body();
    } catch (std::bad_alloc const& e) {
        FLAT_LOG_AS(module, function, ::qnd_utils::log::QND_LEVEL_ERROR, "Exception: %s", e.what());
        return allocFailed;
    } catch (std::exception const& e) {
        FLAT_LOG_AS(module, function, ::qnd_utils::log::QND_LEVEL_ERROR, "Exception: %s", e.what());
    }
    return 1;
}

/// True when no pointer of the list is null.
inline bool AllGiven(std::initializer_list<const void*> arguments) {
    for (const void* argument : arguments)
        if (!argument) return false;
    return true;
}

}  // namespace flatapi
}  // namespace lontavo

#endif
