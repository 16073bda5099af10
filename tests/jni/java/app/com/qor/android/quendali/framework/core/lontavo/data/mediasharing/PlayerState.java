package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's PlayerState: receives a renderer's player state. */
public class PlayerState {
    public int state;

    public PlayerState() {}
}
