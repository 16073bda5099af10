#ifndef QND_RENDERER_CP_MRCPACTIONCONTEXT_H
#define QND_RENDERER_CP_MRCPACTIONCONTEXT_H

#include <string>

namespace lontavo {
namespace mrcp {

/// What travels with one renderer action: made by the renderer when it sends the action,
/// released by the manager when the result arrives or the action is cancelled.
struct MrcpActionContext {
    std::string udn;     ///< the renderer's device key
    std::string action;  ///< the action's name as sent
};

}  // namespace mrcp
}  // namespace lontavo

#endif
