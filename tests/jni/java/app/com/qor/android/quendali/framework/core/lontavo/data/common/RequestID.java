package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's RequestID: receives the request id of a call. */
public class RequestID {
    public int requestID;

    public RequestID() {}
}
