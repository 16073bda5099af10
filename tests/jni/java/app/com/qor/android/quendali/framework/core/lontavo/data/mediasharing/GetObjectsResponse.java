package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;

import java.util.ArrayList;
import com.qor.android.quendali.framework.core.lontavo.data.common.ServerDeviceIcon;

/** Test double of the host's GetObjectsResponse: a browse or search result. */
public class GetObjectsResponse {
    public int returnedCount;
    public int matchedCount;
    public int updateID;
    public ArrayList<QuendaliObject> objects;
    public ArrayList<ServerDeviceIcon> icons;

    public GetObjectsResponse() {}
}
