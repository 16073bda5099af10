#include "sync_cp/DorvCallbackScope.h"

namespace lontavo {
namespace dorvcp {

namespace {

thread_local int t_depth = 0;  // marks held by this thread

}  // namespace

DorvCallbackScope::DorvCallbackScope() {
    ++t_depth;
}

DorvCallbackScope::~DorvCallbackScope() {
    --t_depth;
}

bool DorvCallbackScope::Inside() {
    return t_depth > 0;
}

}  // namespace dorvcp
}  // namespace lontavo
