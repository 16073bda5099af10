/*
 * Creates the shared adapter set on the first call and returns the same one afterwards.
 */
#include "flat_api/DorvcpAdapters.h"

namespace lontavo {
namespace flatapi {

DorvcpAdapters& DorvcpAdapters::Instance() {
    static DorvcpAdapters* const adapters = new DorvcpAdapters();
    return *adapters;
}

}  // namespace flatapi
}  // namespace lontavo
