package com.qor.android.quendali.framework.core.lontavo.api.common;

import com.qor.android.quendali.framework.core.lontavo.data.common.Device;
import qndtest.bed.Calls;

/** Test double of the host's DeviceListManagerWrapper: receives device-list changes (recorded
 *  in {@link Calls}). */
public class DeviceListManagerWrapper {
    public static void onDeviceChandedEvent(Device device, int changeType) {
        Calls.record("DeviceListManagerWrapper.onDeviceChandedEvent", device, changeType);
    }
}
