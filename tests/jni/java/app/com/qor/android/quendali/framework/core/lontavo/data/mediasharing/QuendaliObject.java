package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;

import java.util.ArrayList;

/** Test double of the host's QuendaliObject: a container or item of a media server. */
public class QuendaliObject {
    public String objectID;
    public String parentID;
    public String objectName;
    public String date;
    public String upnpClass;
    public int childCount;
    public int type;
    public ArrayList<QuendaliAttributes> attributes;
    public ArrayList<QuendaliResource> resources;
    public QuendaliThumbnailInfo thumbnail;

    public QuendaliObject() {}
}
