#include "flat_api/FlatCallbackScope.h"

namespace lontavo {
namespace flatapi {

namespace {

thread_local int t_depth = 0;  // marks held by this thread

}  // namespace

FlatCallbackScope::FlatCallbackScope() {
    ++t_depth;
}

FlatCallbackScope::~FlatCallbackScope() {
    --t_depth;
}

bool FlatCallbackScope::Inside() {
    return t_depth > 0;
}

}  // namespace flatapi
}  // namespace lontavo
