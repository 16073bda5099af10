package com.qor.android.quendali.framework.core.lontavo.data.common;


/** Test double of the host's Message: receives a text (user agent, description). */
public class Message {
    public String value;

    public Message() {}
}
