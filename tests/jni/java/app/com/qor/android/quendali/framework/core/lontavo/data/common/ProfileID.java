package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's ProfileID: a control point's profile id. */
public class ProfileID {
    public int profileID;

    public ProfileID() {}
}
