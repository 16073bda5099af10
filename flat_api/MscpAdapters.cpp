/*
 * Builds the process-wide adapter set once, thread-safely, and hands out references.
 */
#include "flat_api/MscpAdapters.h"

namespace lontavo {
namespace flatapi {

MscpAdapters& MscpAdapters::Instance() {
    static MscpAdapters* const adapters = new MscpAdapters();
    return *adapters;
}

}  // namespace flatapi
}  // namespace lontavo
