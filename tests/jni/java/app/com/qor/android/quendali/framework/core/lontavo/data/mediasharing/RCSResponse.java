package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's RCSResponse: a rendering-control result. */
public class RCSResponse {
    public String dmrUDN;
    public boolean isMute;
    public int volume;

    public RCSResponse() {}
}
