#ifndef QND_FLAT_API_MRCPCALLBACKTABLE_H
#define QND_FLAT_API_MRCPCALLBACKTABLE_H

#include "flat_api/HeldCallbackTable.h"
#include "flat_api/QuendaliFlatAPI.h"

namespace lontavo {
namespace flatapi {

/// The renderer callback table in force (StartMrcp to StopMrcp).
using MrcpCallbackTable = HeldCallbackTable<MrcpInitCallbacks, QND_FAILURE>;

}  // namespace flatapi
}  // namespace lontavo

#endif
