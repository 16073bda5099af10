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
    int sequence = 0;    ///< the renderer's play sequence the action is a step of (0: none)
    /// The request id of that sequence (its SetAVTransportURI's), under which the step's
    /// result is reported; 0 for the SetAVTransportURI itself and for actions of no sequence.
    int play_request_id = 0;
    /// The renderer's own query (whether a start offset can go out yet, or whether it was
    /// taken): its answer goes back to the renderer, never to a listener.
    bool internal = false;
    /// The play sequence whose start offset this Seek, sent after Play, moves to (or whose
    /// position this query of the renderer's own looks at); 0 for every other action.
    int offset_of = 0;
    /// The renderer object that sent the action (its serial number): the answer is read
    /// against that object only, never against a later one of the same device key.
    unsigned long renderer = 0;
};

}  // namespace mrcp
}  // namespace lontavo

#endif
