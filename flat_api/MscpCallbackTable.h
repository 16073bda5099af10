#ifndef QND_FLAT_API_MSCPCALLBACKTABLE_H
#define QND_FLAT_API_MSCPCALLBACKTABLE_H

#include "flat_api/QuendaliFlatAPI.h"

#include <memory>

// The caller's server callback table as the listener adapters read it: a malloc'd copy that
// StartMscp installs and StopMscp (or a later start) replaces. Every adapter call takes its own
// reference to the copy in force, so a copy released by StopMscp or by a second start is freed
// only when the last call that read it has returned; a report arriving on an upload, event or
// discovery thread after the stop finds no table and is dropped.

namespace lontavo {
namespace flatapi {

/// The server callback table in force.
class MscpCallbackTable {
  public:
    /// Installs a copy of `callbacks` in place of the one in force; 0, or 8001 when the copy
    /// cannot be allocated (the one in force then stays).
    static int Install(const MscpInitCallbacks& callbacks);
    /// Releases the copy in force.
    static void Clear();
    /// The copy in force; empty before the first start and after a stop.
    static std::shared_ptr<const MscpInitCallbacks> Current();

    MscpCallbackTable() = delete;
};

}  // namespace flatapi
}  // namespace lontavo

#endif
