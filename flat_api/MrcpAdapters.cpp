/*
 * Hands every caller one adapter set, built thread-safely on first use.
 */
#include "flat_api/MrcpAdapters.h"

namespace lontavo {
namespace flatapi {

MrcpAdapters& MrcpAdapters::Instance() {
    static MrcpAdapters* const adapters = new MrcpAdapters();
    return *adapters;
}

}  // namespace flatapi
}  // namespace lontavo
