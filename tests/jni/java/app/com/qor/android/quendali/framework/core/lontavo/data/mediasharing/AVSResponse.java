package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's AVSResponse: a playback result. */
public class AVSResponse {
    public String dmrUDN;
    public int position;
    public String duration;
    public String currentUri;
    public int state;
    public String port;
    public int stoppedReason;
    public String additionalInfo;

    public AVSResponse() {}
}
