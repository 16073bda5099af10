#ifndef QND_SERVER_CP_MEDIASERVEREVENT_H
#define QND_SERVER_CP_MEDIASERVEREVENT_H

#include <string>

namespace lontavo {
namespace mscp {

/// One evented state variable of a media server, handed out by shared pointer.
struct MediaServerEvent {
    std::string name;   ///< the variable's element name in the property set
    std::string value;  ///< its text
};

}  // namespace mscp
}  // namespace lontavo

#endif
