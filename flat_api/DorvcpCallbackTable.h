#ifndef QND_FLAT_API_DORVCPCALLBACKTABLE_H
#define QND_FLAT_API_DORVCPCALLBACKTABLE_H

#include "flat_api/HeldCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"

namespace lontavo {
namespace flatapi {

/// The PC-sync callback table in force (StartDorvcp to StopDorvcp).
using DorvcpCallbackTable = HeldCallbackTable<DorvcpInitCallbacks, DORVCP_ALLOC_FAILED>;

}  // namespace flatapi
}  // namespace lontavo

#endif
