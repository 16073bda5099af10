package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's Metadata: what to show while content plays. */
public class Metadata {
    public String subtitlePath;
    public String mimeType;
    public String title;
    public String album_art_path;

    public Metadata() {}
}
