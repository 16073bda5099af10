package com.qor.android.quendali.framework.core.lontavo.data.mediasharing;


/** Test double of the host's QuendaliAttributes: one property of a media object. */
public class QuendaliAttributes {
    public String name;
    public String value;

    public QuendaliAttributes() {}
}
