package com.qor.android.quendali.framework.core.lontavo.api.dorvsharing;

import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceActionArgument;
import java.util.ArrayList;
import qndtest.bed.Calls;

/** Test double of the host's DorvDeviceCPWrapper: receives the PC-sync results. Every call is recorded in {@link Calls}. */
public class DorvDeviceCPWrapper {
    private static final DorvDeviceCPWrapper INSTANCE = new DorvDeviceCPWrapper();

    public static DorvDeviceCPWrapper getInstance() {
        return Calls.singleton(DorvDeviceCPWrapper.class, INSTANCE);
    }

    public void onNetworkExcetption(String a, String b, String c) {
        Calls.record("DorvDeviceCPWrapper.onNetworkExcetption", a, b, c);
    }

    public void onEventNotify(ArrayList<DeviceActionArgument> variables) {
        Calls.record("DorvDeviceCPWrapper.onEventNotify", variables);
    }

    public void onGetDorvDeviceInfo(int a, String b, int c, String d) {
        Calls.record("DorvDeviceCPWrapper.onGetDorvDeviceInfo", a, b, c, d);
    }

    public void onErrorResponse(int requestId, int errorCode, String description) {
        Calls.record("DorvDeviceCPWrapper.onErrorResponse", requestId, errorCode, description);
    }

    public void onSetSyncConnectionInfoResponse(int requestId, int error, String result) {
        Calls.record("DorvDeviceCPWrapper.onSetSyncConnectionInfoResponse", requestId, error, result);
    }

    public void onSetAutoSyncConnectionInfoResponse(int requestId, int error, String result) {
        Calls.record("DorvDeviceCPWrapper.onSetAutoSyncConnectionInfoResponse", requestId, error, result);
    }

    public void onOptionalCommandResponse(int requestId, int error, String result) {
        Calls.record("DorvDeviceCPWrapper.onOptionalCommandResponse", requestId, error, result);
    }

    public void onDeviceNotify(int state, String udn, String friendlyName) {
        Calls.record("DorvDeviceCPWrapper.onDeviceNotify", state, udn, friendlyName);
    }
}
