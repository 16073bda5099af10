package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's QuendaliThumbnailInfo: a media object's thumbnail. */
public class QuendaliThumbnailInfo {
    public String resolution;
    public String protocolinfo;
    public String uri;
    public String size;

    public QuendaliThumbnailInfo() {}
}
