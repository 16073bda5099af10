#ifndef QND_SYNC_CP_DORVDEVICEEVENT_H
#define QND_SYNC_CP_DORVDEVICEEVENT_H

#include <string>

namespace lontavo {
namespace dorvcp {

/// One evented variable of a PC-sync device. Events travel as lists of shared pointers to
/// these records in document order; a list may be copied, the records are shared.
struct DorvDeviceEvent {
    std::string name;   ///< the variable's element name in the property set
    std::string value;  ///< its text
};

}  // namespace dorvcp
}  // namespace lontavo

#endif
