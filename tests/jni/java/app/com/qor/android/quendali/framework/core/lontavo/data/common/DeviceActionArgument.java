package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's DeviceActionArgument: one evented variable. */
public class DeviceActionArgument {
    public String actionName;
    public String actionValue;

    public DeviceActionArgument() {}
}
