package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's PlayPosition: a play position. */
public class PlayPosition {
    public String trackDuration;
    public String relativeTime;

    public PlayPosition() {}
}
