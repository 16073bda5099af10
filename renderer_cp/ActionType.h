#ifndef QND_RENDERER_CP_ACTIONTYPE_H
#define QND_RENDERER_CP_ACTIONTYPE_H

#include <string>

// The groups of renderer actions whose results go to one listener: "playback" (AVTransport and
// its vendor extensions), "volume" (RenderingControl and its vendor extensions) and
// "rideruvorazova" (the party service). GetProtocolInfo belongs to none.

namespace lontavo {
namespace mrcp {

/// True and the group's type text when `action` is one of a group's action names (compared
/// exactly); false and "unknown" otherwise ("Action type is unknown." logged).
bool GetActionType(const std::string& action, std::string& type);

}  // namespace mrcp
}  // namespace lontavo

#endif
