package com.qor.android.quendali.framework.core.lontavo.api.mediasharing;

import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceActionArgument;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.AVSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.RCSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.WHAResponse;
import java.util.ArrayList;
import qndtest.bed.Calls;

/** Test double of the host's MRCPWrapper: receives the renderer results. Every call is recorded in {@link Calls}. */
public class MRCPWrapper {
    private static final MRCPWrapper INSTANCE = new MRCPWrapper();

    public static MRCPWrapper getInstance() {
        return Calls.singleton(MRCPWrapper.class, INSTANCE);
    }

    public void onRCSControlResponse(int requestId, String action, int error, RCSResponse response) {
        Calls.record("MRCPWrapper.onRCSControlResponse", requestId, action, error, response);
    }

    public void onWHAControlResponse(int requestId, String action, int error, WHAResponse response) {
        Calls.record("MRCPWrapper.onWHAControlResponse", requestId, action, error, response);
    }

    public void onAVSControlResponse(int requestId, String action, int error, AVSResponse response) {
        Calls.record("MRCPWrapper.onAVSControlResponse", requestId, action, error, response);
    }

    public void onEventNotify(String udn, ArrayList<DeviceActionArgument> variables) {
        Calls.record("MRCPWrapper.onEventNotify", udn, variables);
    }

    public void onDeviceNotify(int state, String udn, String friendlyName) {
        Calls.record("MRCPWrapper.onDeviceNotify", state, udn, friendlyName);
    }

    public void onErrorNotify(int requestId, String action, int errorCode, String description) {
        Calls.record("MRCPWrapper.onErrorNotify", requestId, action, errorCode, description);
    }
}
