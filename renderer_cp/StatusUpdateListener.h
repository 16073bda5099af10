#ifndef QND_RENDERER_CP_STATUSUPDATELISTENER_H
#define QND_RENDERER_CP_STATUSUPDATELISTENER_H

#include "control/CPUtilsArgument.h"

namespace lontavo {
namespace mrcp {

/// The renderer's player-state side of its event handler: it sees the variables of each
/// LastChange event before they are reported.
class status_update_listener {
  public:
    /// Not owned by the event handler.
    virtual ~status_update_listener() = default;
    /// The variables of one event (InstanceID first); true when they are to be reported.
    virtual bool OnEventReceived(qnd_upnp::cp_utils::CPUtilsArgumentList& variables) = 0;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
