package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's DeviceIcon: an icon of a listed device. */
public class DeviceIcon {
    public String URL;
    public String mimeType;
    public int depth;
    public int width;
    public int height;

    public DeviceIcon() {}
}
