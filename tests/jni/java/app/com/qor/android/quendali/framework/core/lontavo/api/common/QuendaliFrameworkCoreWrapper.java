package com.qor.android.quendali.framework.core.lontavo.api.common;

import qndtest.bed.Calls;

/** Test double of the host's QuendaliFrameworkCoreWrapper: the framework wrapper singleton. Every call is recorded in {@link Calls}. */
public class QuendaliFrameworkCoreWrapper {
    private static final QuendaliFrameworkCoreWrapper INSTANCE = new QuendaliFrameworkCoreWrapper();

    public static QuendaliFrameworkCoreWrapper getInstance() {
        return Calls.singleton(QuendaliFrameworkCoreWrapper.class, INSTANCE);
    }

    public void onNetworkExceptionNotify(String a, String b, String c) {
        Calls.record("QuendaliFrameworkCoreWrapper.onNetworkExceptionNotify", a, b, c);
    }
}
