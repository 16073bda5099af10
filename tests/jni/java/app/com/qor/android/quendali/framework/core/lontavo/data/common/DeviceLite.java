package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's DeviceLite: a device in brief. */
public class DeviceLite {
    public String name;
    public String UDN;
    public int type;

    public DeviceLite() {}
}
