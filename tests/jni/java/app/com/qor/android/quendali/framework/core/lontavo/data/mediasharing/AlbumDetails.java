package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's AlbumDetails: album data of web content. */
public class AlbumDetails {
    public String artist;
    public String genre;
    public String album_title;
    public String date;
    public String duration;

    public AlbumDetails() {}
}
