package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's QuendaliResource: one resource of a media object. */
public class QuendaliResource {
    public String URI;
    public String transport;
    public String mimeType;
    public String bitrate;
    public long size;
    public String resolution;
    public String protocolInfo;
    public String duration;
    public String extension;

    public QuendaliResource() {}
}
