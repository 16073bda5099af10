#include "flat_api/MscpCallbackTable.h"

#include "flat_api/FlatAlloc.h"

#include <cstdlib>
#include <new>

namespace lontavo {
namespace flatapi {

namespace {

// The copy in force, read and replaced with the atomic shared-pointer operations.
std::shared_ptr<const MscpInitCallbacks> gstMscpinitcallback;

}  // namespace

int MscpCallbackTable::Install(const MscpInitCallbacks& callbacks) {
    MscpInitCallbacks* copy = NewRecord<MscpInitCallbacks>();
    if (!copy) return MSCP_ALLOC_FAILED;
    *copy = callbacks;
    std::shared_ptr<const MscpInitCallbacks> held;
    try {
        held.reset(copy, [](const MscpInitCallbacks* table) {
            std::free(const_cast<MscpInitCallbacks*>(table));
        });
    } catch (std::bad_alloc const&) {
        // reset has already released the copy through the deleter
        return MSCP_ALLOC_FAILED;
    }
    std::atomic_store(&gstMscpinitcallback, held);
    return QND_SUCCESS;
}

void MscpCallbackTable::Clear() {
    std::atomic_store(&gstMscpinitcallback, std::shared_ptr<const MscpInitCallbacks>());
}

std::shared_ptr<const MscpInitCallbacks> MscpCallbackTable::Current() {
    return std::atomic_load(&gstMscpinitcallback);
}

}  // namespace flatapi
}  // namespace lontavo
