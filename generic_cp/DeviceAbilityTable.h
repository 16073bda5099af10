#ifndef QND_GENERIC_CP_DEVICEABILITYTABLE_H
#define QND_GENERIC_CP_DEVICEABILITYTABLE_H

#include <cstdint>

// The capability table of the device list: for each capability (AbilityTypeFlag) the rules
// that prove it, tried in table order. Classify 1: a description element contains a value (the
// tag is the element name); 2: a service offers an action and 3: a service's state variable
// allows values (the tag is a text the service type must contain); 6: the Sink of a
// GetProtocolInfo answer holds every '|'-separated piece of the value after its first ':'.
// Built once, read without a lock.

namespace lontavo {
namespace devicelistmanager {

/// The number of a capability.
enum AbilityTypeFlag : uint32_t {
    ABILITY_CREATE_OBJECT = 0,
    ABILITY_SEARCH = 1,
    ABILITY_SINK_IMAGE = 2,
    ABILITY_SINK_AUDIO = 3,
    ABILITY_SINK_VIDEO = 4,
    ABILITY_SINK_VENDOR_IMAGE = 5,
    ABILITY_SINK_VENDOR_AUDIO = 6,
    ABILITY_SINK_VENDOR_VIDEO = 7,
    ABILITY_IMAGE_ZOOM = 8,
    ABILITY_IMAGE_ROTATE = 9,
    ABILITY_IMAGE_MOVE = 10,
    ABILITY_SEEK_TRACK = 11,
    ABILITY_NAVIGATE_IN_PAUSE = 12,
    ABILITY_SLIDESHOW_EFFECT = 13,
    ABILITY_WEB_URI_PLAYABLE = 14,
    ABILITY_IMAGE_VIEW_CONTROL = 15,
    ABILITY_SLIDESHOW = 16,
    ABILITY_PRODUCT_TYPE = 17,
    ABILITY_PRODUCT_TYPE_2 = 18,
    ABILITY_MAKER = 19,
    ABILITY_MAKER_TV = 20,
    ABILITY_UNUSED = 21,
    ABILITY_SEEK_ON_PAUSED = 22,
    ABILITY_PARTY = 23,
};

/// The kind of rule that proves a capability.
enum AbilityClassify : uint32_t {
    CLASSIFY_DESCRIPTION_FIELD = 1,
    CLASSIFY_SERVICE_ACTION = 2,
    CLASSIFY_STATE_VARIABLE = 3,
    CLASSIFY_SINK_PROTOCOL = 6,
};

class DeviceAbilityTable {
  public:
    /// Fills the outputs (pointing into the table) from the `index`-th row (from 0) of `flag`:
    /// 1, or 0 when there is no such row or an output is null (logged).
    static int getAbilityStrByFlag(int index, AbilityTypeFlag flag, AbilityClassify* classify,
                                   char** tag, char** value);
    /// Number of rows, the end row not counted.
    static int Size();
};

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
