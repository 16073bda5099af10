package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's WHAResponse: a party-service result. */
public class WHAResponse {
    public String dmrUDN;
    public int actionStatus;
    public String friendlyName;
    public int deviceStatus;
    public String partyID;
    public int partyStatus;
    public int volume;

    public WHAResponse() {}
}
