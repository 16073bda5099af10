#ifndef QND_FLAT_API_MSCPCALLBACKTABLE_H
#define QND_FLAT_API_MSCPCALLBACKTABLE_H

#include "flat_api/HeldCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"

namespace lontavo {
namespace flatapi {

/// The server callback table in force (StartMscp to StopMscp).
using MscpCallbackTable = HeldCallbackTable<MscpInitCallbacks, MSCP_ALLOC_FAILED>;

}  // namespace flatapi
}  // namespace lontavo

#endif
