#ifndef QND_GENERIC_CP_DEVICELISTINTERFACE_H
#define QND_GENERIC_CP_DEVICELISTINTERFACE_H

#include "generic_cp/DeviceListListener.h"
#include "generic_cp/QuendaliDevice.h"
#include "utils/QuendaliList.h"

// The plain functions of the device list: start and stop, searches, device lists and single
// devices by type mask (type code in the upper 16 bits, subtype bits below: a device is
// listed when its type code is the mask's and its subtype bits hold all of the mask's), and
// listeners per type mask. IntializeDeviceListMgr comes once after the framework core is
// started (it starts the generic control point and with it the UPnP profile); listeners may be
// registered before or after it; TerminateDeviceListMgr comes once at shutdown and also drops
// the listeners. Every function may be called from any thread, also from inside a listener;
// none throws. Results are the device list's codes (DeviceListResult): 0, -1, -1000, -1005,
// -1011, -1012, -1020, -5000.

/// Starts the device list: 0, or -1011, -1012, -1000, -5000 (also when the generic control
/// point runs already).
int IntializeDeviceListMgr();
/// Stops it and ends it with its listeners: the stop's code.
int TerminateDeviceListMgr();
/// A search for every device: 0, -1011.
int RescanDevice();
/// A search for each device type of the mask's type code: 0 (also for a code without types),
/// -1011, or the first failure.
int RescanDeviceByType(unsigned long mask);
/// The devices of the mask in a new list the caller destroys (QuendaliListDestroy): 0,
/// -1005, -1011, -1020 when none, -1000.
int GetDeviceList(unsigned long mask, QuendaliList** list);
/// The device of that UDN if it is of the mask, in a new record the caller frees
/// (freeQuendaliDevice); a record already in `*device` is freed first. 0, -1005, -1011,
/// -1020, -1000.
int GetDevice(unsigned long mask, char* udn, QuendaliDevice** device);
/// Registers the listener for the mask (once per change whatever its masks): 0, -1005.
int RegisterListener(unsigned long mask, DeviceListListener listener);
/// Removes the mask from the listener: 0, -1020 when it did not hold it, -1005.
int RemoveListener(unsigned long mask, DeviceListListener listener);

#endif
