package com.qor.android.quendali.framework.core.lontavo.api.mediasharing;

import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceActionArgument;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;
import java.util.ArrayList;
import qndtest.bed.Calls;

/** Test double of the host's MSCPWrapper: receives the media server results. Every call is recorded in {@link Calls}. */
public class MSCPWrapper {
    private static final MSCPWrapper INSTANCE = new MSCPWrapper();

    public static MSCPWrapper getInstance() {
        return Calls.singleton(MSCPWrapper.class, INSTANCE);
    }

    public void onEventNotify(String udn, ArrayList<DeviceActionArgument> variables) {
        Calls.record("MSCPWrapper.onEventNotify", udn, variables);
    }

    public void onGetDMSInfoResponse(int requestId, String action, int error, String value) {
        Calls.record("MSCPWrapper.onGetDMSInfoResponse", requestId, action, error, value);
    }

    public void onGetObjectListResponse(int requestId, String action, int error, GetObjectsResponse response) {
        Calls.record("MSCPWrapper.onGetObjectListResponse", requestId, action, error, response);
    }

    public void onObjectOperationResponse(int requestId, String action, int error, String value) {
        Calls.record("MSCPWrapper.onObjectOperationResponse", requestId, action, error, value);
    }

    public void onGetTransferProgressResponse(int requestId, int error, String status, int length, int total) {
        Calls.record("MSCPWrapper.onGetTransferProgressResponse", requestId, error, status, length, total);
    }

    public void onGetProtocolInfoResponse(int requestId, int error, String source, String sink) {
        Calls.record("MSCPWrapper.onGetProtocolInfoResponse", requestId, error, source, sink);
    }

    public void onErrorResponse(int requestId, int errorCode, String description) {
        Calls.record("MSCPWrapper.onErrorResponse", requestId, errorCode, description);
    }

    public void onCommonResponse(int requestId, int error) {
        Calls.record("MSCPWrapper.onCommonResponse", requestId, error);
    }

    public void onDeviceNotify(int state, String udn, String friendlyName) {
        Calls.record("MSCPWrapper.onDeviceNotify", state, udn, friendlyName);
    }

    public void onGetTransportStatusResponse(int transferId, String name, int status, long fileSize, long bytesSent) {
        Calls.record("MSCPWrapper.onGetTransportStatusResponse", transferId, name, status, fileSize, bytesSent);
    }
}
