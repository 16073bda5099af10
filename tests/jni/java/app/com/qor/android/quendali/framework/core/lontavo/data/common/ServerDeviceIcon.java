package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's ServerDeviceIcon: an icon of a media server. */
public class ServerDeviceIcon {
    public String URL;
    public String mimeType;
    public String width;
    public String height;
    public String depth;

    public ServerDeviceIcon() {}
}
