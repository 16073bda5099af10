#ifndef QND_GENERIC_CP_DEVICELISTLISTENER_H
#define QND_GENERIC_CP_DEVICELISTLISTENER_H

#include "generic_cp/QuendaliDevice.h"

// What the device list tells its listeners, and its result codes.

/// The change a listener hears of.
enum DeviceChangeType {
    DEVICE_CHANGE_ADDED = 1,    ///< the device came, with its capabilities
    DEVICE_CHANGE_REMOVED = 2,  ///< the device left
};

/// A device-list listener: the record belongs to the device list and is freed after the call
/// returns (a listener copies what it keeps). Called with no lock of the device list held, so
/// it may call the device-list functions.
typedef void (*DeviceListListener)(QuendaliDevice* device, DeviceChangeType change);

/// Result codes of the device list.
enum DeviceListResult {
    DLM_SUCCESS = 0,                ///< success
    DLM_INVALID_PARAMS = -1,        ///< invalid parameters
    DLM_NO_MEMORY = -1000,          ///< allocation failure
    DLM_NULL_POINTER = -1005,       ///< a null pointer argument
    DLM_NOT_STARTED = -1011,        ///< no control point registered, or not started
    DLM_ALREADY_INITIALIZED = -1012,  ///< the generic control point is already initialised
    DLM_NOT_FOUND = -1020,          ///< no table row, no device, no listener registration
    DLM_FAILURE = -5000,            ///< any other failure
};

#endif
