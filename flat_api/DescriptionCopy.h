#ifndef QND_FLAT_API_DESCRIPTIONCOPY_H
#define QND_FLAT_API_DESCRIPTIONCOPY_H

#include "flat_api/FlatAlloc.h"
#include "flat_api/FlatGuard.h"

#include <boost/shared_ptr.hpp>

#include <string>

// The description queries of the control points' flat functions: the device (or one of its
// services) fills a fresh shared text, which the caller receives as a malloc'd copy.

namespace lontavo {
namespace flatapi {

/// `read` fills a fresh text; its failure is returned (and logged with `failure` when that is
/// given). Otherwise *description gets a malloc'd copy ("" included) and 0 is returned, or
/// `allocFailed` ("failed to allocate memory" logged, *description NULL) when it cannot be made.
template <typename Read>
int CopyDescription(const char* function, int module, int allocFailed, const char* failure,
                    char** description, Read&& read) {
    boost::shared_ptr<std::string> text(new std::string());
    const int rc = read(text);
    if (rc != 0) {
        if (failure)
            FLAT_LOG_AS(module, function, ::qnd_utils::log::QND_LEVEL_ERROR, "%s", failure);
        return rc;
    }
    *description = CopyTextKeepEmpty(text ? *text : std::string());
    if (!*description) {
        FLAT_LOG_AS(module, function, ::qnd_utils::log::QND_LEVEL_ERROR,
                    "failed to allocate memory");
        return allocFailed;
    }
    return 0;
}

}  // namespace flatapi
}  // namespace lontavo

#endif
